#!/usr/bin/env bash
# Sets up the machine, builds the release launcher and its RPM package:
# build/package/tavrin-launcher-VERSION-1.x86_64.rpm (see README "The RPM package").
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=${TAVRIN_JOBS:-$(nproc)}
# The tree of the test command: its plain build holds the release executable too.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_BUILD_SHELL=ON >/dev/null
cmake --build build -j "$jobs" --target tavrin-launcher third_party_licenses
cpack --config build/CPackConfig.cmake
