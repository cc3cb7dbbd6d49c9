#!/usr/bin/env bash
# Takes docs/own-account-window.png: the own account window with 300 made-up sub-accounts,
# shown under Xvfb (xvfb-run) and grabbed by tools/owninfo_screenshot.
#   scripts/screenshot-owninfo.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DREDUZER_WERROR=ON >/dev/null
fi
cmake --build "$build" --target owninfo_screenshot -j 2
mkdir -p docs
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/src/owninfo/owninfo_screenshot" --rows 300 --output docs/own-account-window.png
