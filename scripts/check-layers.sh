#!/usr/bin/env bash
# Fails when a source file includes one of a higher layer. Layers, lowest first:
#   support < app < subsystems (store auth skins update presence site status game)
#           < commands, desktop < shell
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
  case "$1" in
    support) echo 0 ;;
    app) echo 1 ;;
    store | auth | skins | update | presence | site | status | game) echo 2 ;;
    commands | desktop) echo 3 ;;
    shell) echo 4 ;;
    *) echo -1 ;;
  esac
}

status=0
while IFS= read -r line; do
  file=${line%%:*}
  inc=$(sed -E 's/^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
  from=$(rank "$(cut -d/ -f2 <<<"$file")")
  to=$(rank "${inc%%/*}")
  if [ "$from" -lt 0 ]; then
    echo "layers: $file is in no known layer"
    status=1
  elif [ "$to" -gt "$from" ]; then
    echo "layers: $file includes $inc, which sits higher"
    status=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' src)
exit $status
