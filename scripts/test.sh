#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the unit and integration
# suites, the same suites under AddressSanitizer and UndefinedBehaviorSanitizer (the window
# tests with a sanitised test build of the launcher), the fuzz targets on their seeds, and the
# page's tests. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=${TAVRIN_JOBS:-$(nproc)}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_BUILD_SHELL=ON >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_SANITIZE=ON -DTAVRIN_BUILD_SHELL=ON >/dev/null
cmake --build build-asan -j "$jobs"

status=0
# The C++ sources follow .clang-format.
if ! find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run --Werror; then
  echo "test: sources are not formatted (run scripts/format.sh)"
  status=1
fi
# Includes point only downwards through the layers.
scripts/check-layers.sh || status=1
scripts/with-session.sh ctest --test-dir build --output-on-failure -j "$jobs" || status=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  scripts/with-session.sh ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE nosan || status=1
# The fuzz targets still build with clang and pass their seeds.
scripts/fuzz.sh --check || status=1
if [ -f ui/package.json ] && grep -q '"test"' ui/package.json; then
  (cd ui && npm test) || status=1
fi
if [ $status -ne 0 ]; then echo "test: FAILED"; else echo "test: all suites passed"; fi
exit $status
