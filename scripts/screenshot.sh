#!/usr/bin/env bash
# Starts the launcher on a throwaway desktop (Xvfb, session bus, openbox) and saves a
# screenshot of its main window: scripts/screenshot.sh [OUTPUT.png] (default build/screenshot.png).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshot.png}")
if [ "${TAVRIN_SCREENSHOT_INNER:-}" != 1 ]; then
  scripts/setup.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$(nproc)" --target tavrin-launcher
  export TAVRIN_SCREENSHOT_INNER=1 NO_AT_BRIDGE=1
  exec xvfb-run -a -s '-screen 0 1280x800x24' dbus-run-session -- "$0" "$out"
fi
home=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$home"' EXIT
openbox --sm-disable >/dev/null 2>&1 &
HOME="$home" build/tavrin-launcher >/dev/null 2>&1 &
win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tavrin Launcher$' | head -1)
sleep 6  # let the page paint
# The web view paints outside the window's own pixmap: grab the screen, cut the window out.
eval "$(xdotool getwindowgeometry --shell "$win")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
echo "screenshot: $out"
