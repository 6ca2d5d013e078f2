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
