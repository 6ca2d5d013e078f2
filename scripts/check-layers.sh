#!/usr/bin/env bash
# Fails when a source file includes one of a higher layer, or one of a subsystem beside its own.
# Layers, lowest first:
#   support < app < subsystems (store auth skins update presence site status game)
#           < commands, desktop < shell
# Subsystems sit side by side: each includes app, support and its own folders only. The parts
# of src/game include each other downwards (game_rank below). Where one subsystem needs
# another, the commands hand it a value or a small interface; the few includes kept on purpose
# are listed in `kept`.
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

# The parts of src/game, lowest first; a part includes only parts ranked below it.
game_rank() {
  case "$1" in
    download) echo 0 ;;
    manifest | java | console) echo 1 ;;
    mods | install) echo 2 ;;
    modrinth | launch) echo 3 ;;
    personal) echo 4 ;;
    *) echo -1 ;;
  esac
}

# Includes between subsystems kept on purpose: "<folder> <header>", each with its reason.
kept=(
  # A skin change refreshes the session; when that fails, the sign-in's own text is shown.
  "skins auth/auth_error.h"
)

is_kept() {
  local pair
  for pair in "${kept[@]}"; do
    [ "$pair" = "$1 $2" ] && return 0
  done
  return 1
}

# The subsystem a path (under src/, or as included) belongs to: game/<part> or the folder.
subsystem() {
  local top=${1%%/*} rest=${1#*/}
  if [ "$top" = game ]; then echo "game/${rest%%/*}"; else echo "$top"; fi
}

status=0
while IFS= read -r line; do
  file=${line%%:*}
  inc=$(sed -E 's/^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
  from_top=$(cut -d/ -f2 <<<"$file")
  to_top=${inc%%/*}
  from=$(rank "$from_top")
  to=$(rank "$to_top")
  if [ "$from" -lt 0 ]; then
    echo "layers: $file is in no known layer"
    status=1
  elif [ "$to" -gt "$from" ]; then
    echo "layers: $file includes $inc, which sits higher"
    status=1
  elif [ "$from" -eq 2 ] && [ "$to" -eq 2 ]; then
    mine=$(subsystem "${file#src/}")
    theirs=$(subsystem "$inc")
    [ "$mine" = "$theirs" ] && continue
    if [ "$from_top" = game ] && [ "$to_top" = game ]; then
      if [ "$(game_rank "${theirs#game/}")" -ge "$(game_rank "${mine#game/}")" ] ||
        [ "$(game_rank "${mine#game/}")" -lt 0 ]; then
        echo "layers: $file includes $inc, a part of src/game that is not below $mine"
        status=1
      fi
    elif ! is_kept "$mine" "$inc"; then
      echo "layers: $file includes $inc, from $theirs beside $mine (not a kept pair)"
      status=1
    fi
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' src)
exit $status
