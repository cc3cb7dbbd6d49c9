#!/usr/bin/env bash
# Takes the pictures of the desktop client's main window and dialogs under a virtual X server
# and puts them into docs/:
#   scripts/screenshots.sh [BUILD_DIR]      (default: build; build it first with ./run build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
exe="$build/src/app/reduzer-dealer-admin"
if [ ! -x "$exe" ]; then
    echo "screenshots: $exe is missing; build it first (./run build)" >&2
    exit 1
fi
mkdir -p docs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
    env QT_QPA_PLATFORM=xcb "$exe" --data-dir "$work" --screenshot "$work/shots"
for name in main-window create-account recharge-account extend-support add-credits; do
    cp "$work/shots/$name.png" "docs/$name.png"
    echo "docs/$name.png"
done
