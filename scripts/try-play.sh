#!/usr/bin/env bash
# Presses "play" as a new player would, on a private desktop with everything on loopback: the
# game hosts, a signed game configuration (TAVRIN_MANIFEST_DIR) and the stand-in game. Starts
# the real launcher (its test build), calls `play` through the page bridge, and leaves in
# build/try-play/ what the game received and what the console showed:
#   arguments.txt    the stand-in game's argument vector, one per line (token masked)
#   console.txt      the console's entries as the page reads them (level and message)
#   game-output.log  the launcher's log of the game's output
#   quit.txt         onLaunch "quit" without keepInTray: the launcher ends, the game lives on
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_BUILD_SHELL=ON >/dev/null
cmake --build build -j "$(nproc)" --target tavrin-launcher-test test_shell stand_in_game
rm -rf build/try-play
scripts/with-session.sh build/tests/test_shell --gtest_filter='PlayFromThePage.*'
for f in arguments.txt console.txt quit.txt; do
  echo "== build/try-play/$f"
  cat "build/try-play/$f"
done
