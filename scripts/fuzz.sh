#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs one of them.
#   bash scripts/fuzz.sh                 list the targets
#   bash scripts/fuzz.sh NAME [SECONDS]  run fuzz_NAME (default 300 s) on a copy of its seeds
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_FUZZ=ON \
  -DTAVRIN_BUILD_SHELL=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$(nproc)"
if [ $# -eq 0 ]; then
  ls build-fuzz/bin | sed 's/^fuzz_//'
  exit 0
fi
name=$1
seconds=${2:-300}
work=build-fuzz/corpus/$name
mkdir -p "$work"
[ -d "fuzz/corpus/$name" ] && cp -n fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true
exec "build-fuzz/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$work"
