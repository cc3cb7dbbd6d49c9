#!/usr/bin/env bash
# Takes the pictures of the desktop client's main window, dialogs and own account window under a
# virtual X server and puts them into docs/:
#   scripts/screenshots.sh [BUILD_DIR]      (default: build-screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-screenshots}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DREDUZER_TESTS=OFF -DREDUZER_BENCH=OFF >/dev/null
fi
cmake "$build" -DREDUZER_SCREENSHOTS=ON >/dev/null
cmake --build "$build" --target reduzer-screenshots -j "$(nproc)"
mkdir -p docs
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
    "$build/tools/screenshots/reduzer-screenshots" --output docs --rows 300
