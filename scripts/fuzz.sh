#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs one of them.
#   bash scripts/fuzz.sh                 list the targets
#   bash scripts/fuzz.sh NAME [SECONDS]  run fuzz_NAME (default 300 s) on a copy of its seeds
#   bash scripts/fuzz.sh --check         what the test command runs: every target built
#                                        unoptimised in build-fuzz-check/ and run once on
#                                        each of its seeds (TAVRIN_JOBS caps the build jobs)
set -euo pipefail
cd "$(dirname "$0")/.."

configure() {  # DIR, then cmake options
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DTAVRIN_FUZZ=ON -DTAVRIN_BUILD_SHELL=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "$@" >/dev/null
}

if [ "${1:-}" = --check ]; then
  # The machine is the test command's, already set up. Only a break matters here: without
  # optimisation or debug information the build costs about half as much.
  configure build-fuzz-check -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS=-O0 -DCMAKE_CXX_FLAGS=-O0
  cmake --build build-fuzz-check -j "${TAVRIN_JOBS:-$(nproc)}"
  status=0
  for bin in build-fuzz-check/bin/fuzz_*; do
    name=${bin##*/fuzz_}
    seeds=(fuzz/corpus/"$name"/*)
    if [ ! -e "${seeds[0]}" ]; then
      echo "fuzz: $name has no seeds in fuzz/corpus/$name"
      status=1
      continue
    fi
    # Files rather than the folder: each runs once, and nothing is written beside them.
    if ! out=$("$bin" -timeout=10 -rss_limit_mb=2048 "${seeds[@]}" 2>&1); then
      printf '%s\n' "$out"
      echo "fuzz: $name fails on its seeds"
      status=1
    fi
  done
  [ $status -eq 0 ] && echo "fuzz: every target builds and passes its seeds"
  exit $status
fi

scripts/setup.sh
configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo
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
