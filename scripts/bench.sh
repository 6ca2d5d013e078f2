#!/usr/bin/env bash
# Builds the benchmarks in an optimised build and runs them. Extra arguments go to the
# benchmarks (for example --repeat 5).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BUILD_SHELL=OFF >/dev/null
cmake --build build-bench --target bench_download bench_install bench_console -j "$(nproc)"
build-bench/bench/bench_download --scratch build-bench/bench-scratch "$@"
build-bench/bench/bench_install --scratch build-bench/bench-scratch-install "$@"
build-bench/bench/bench_console --scratch build-bench/bench-scratch-console "$@"
# The page: the console with 10,000 entries in headless Chromium.
(cd ui && npm run --silent bench)
# The real launcher on a throwaway desktop: first paint and settled memory of its processes.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_BUILD_SHELL=ON >/dev/null
cmake --build build --target tavrin-launcher-test -j "$(nproc)"
scripts/with-session.sh sh -c 'openbox --sm-disable >/dev/null 2>&1 & exec python3 bench/launcher_startup.py build'
