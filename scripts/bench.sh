#!/usr/bin/env bash
# Builds the benchmarks in an optimised build and runs them. Extra arguments go to the
# benchmarks (for example --repeat 5).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BUILD_SHELL=OFF >/dev/null
# BENCH_ORDER picks the benchmarks and their order (no figure may depend on it); "page",
# "webview" and "launcher" are the three below.
BENCH_ORDER=${BENCH_ORDER:-bench_download bench_install bench_listing bench_console page webview launcher}
read -r -a order <<<"$BENCH_ORDER"
benches=()
for b in "${order[@]}"; do [[ $b == bench_* ]] && benches+=("$b"); done
if [ ${#benches[@]} -gt 0 ]; then
  cmake --build build-bench --target "${benches[@]}" -j "$(nproc)"
fi

# Each benchmark starts in a folder of its own on a file system left the same way: whatever
# ran before deleted and synced, and the kernel's unwritten data low again (Dirty + Writeback of
# /proc/meminfo at most 4 MiB, syncing again while they are not, for at most 30 s). Gigabytes
# deleted but not synced are still written back or, on a file system mounted with discard,
# their blocks discarded while the next clock runs. bench_install also settles so before each
# of its timed runs.
scratch=build-bench/scratch
settle() {
  rm -rf "$scratch"
  local tries=0 unwritten
  while :; do
    sync
    unwritten=$(awk '/^(Dirty|Writeback):/ { kib += $2 } END { print kib + 0 }' /proc/meminfo)
    [ "$unwritten" -le 4096 ] && break
    if [ "$tries" -ge 600 ]; then
      echo "bench: $unwritten KiB still unwritten after 30 s" >&2
      break
    fi
    tries=$((tries + 1))
    sleep 0.05
  done
}
for bench in "${benches[@]}"; do
  settle
  mkdir -p "$scratch"
  "build-bench/bench/$bench" --scratch "$scratch/$bench" "$@"
done
settle

for b in "${order[@]}"; do
  case $b in
    page)
      # The console with 10,000 entries in headless Chromium.
      (cd ui && npm run --silent bench)
      ;;
    webview)
      # The console with 10,000 entries in the real launcher's web view: frame gaps per step.
      cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_BUILD_SHELL=ON >/dev/null
      cmake --build build --target tavrin-launcher-test -j "$(nproc)"
      scripts/with-session.sh sh -c 'openbox --sm-disable >/dev/null 2>&1 & exec python3 bench/console_webview.py build'
      ;;
    launcher)
      # The real launcher on a throwaway desktop: first paint and settled memory of its processes.
      cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_BUILD_SHELL=ON >/dev/null
      cmake --build build --target tavrin-launcher-test -j "$(nproc)"
      scripts/with-session.sh sh -c 'openbox --sm-disable >/dev/null 2>&1 & exec python3 bench/launcher_startup.py build'
      ;;
  esac
done
