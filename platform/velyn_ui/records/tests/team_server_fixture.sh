#!/usr/bin/env bash
# Starts (start INFO TEAMROOM) or stops (stop INFO TEAMROOM) the PostgreSQL
# server the team room tests share: a fresh cluster in a temporary directory,
# made by scripts/teamroom on a free loopback port, with members member_a of
# workspace ws-a and member_b of ws-b. INFO receives the directory's path.
set -euo pipefail
cmd=$1 info=$2 teamroom=$3

stop() {
  [ -f "$info" ] || return 0
  local dir; dir=$(cat "$info")
  if [ -d "$dir" ]; then
    VELYN_TEAMROOM_DIR=$dir "$teamroom" stop >/dev/null 2>&1 || true
    rm -rf "$dir"
  fi
  rm -f "$info"
}

case "$cmd" in
  start)
    stop  # a server a crashed run left behind
    dir=$(mktemp -d /tmp/velyn-teamroom-test.XXXXXX)
    printf '%s\n' "$dir" > "$info"
    export VELYN_TEAMROOM_DIR=$dir VELYN_TEAMROOM_FSYNC=off
    "$teamroom" start >"$dir/start.log" 2>&1 || { cat "$dir/start.log" >&2; exit 1; }
    "$teamroom" grant member_a ws-a >/dev/null
    "$teamroom" grant member_b ws-b >/dev/null
    echo "team room test server in $dir on port $(cat "$dir/port")"
    ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop INFO TEAMROOM" >&2; exit 2 ;;
esac
