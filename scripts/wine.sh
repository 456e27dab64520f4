#!/usr/bin/env bash
# The Windows tests' wine prefix (made afresh by scripts/windows.sh for each
# run; CMakeLists.txt runs every Windows test through "run"):
#   wine.sh make WINE PREFIX           makes PREFIX afresh and starts its
#                                      server, which stays until "end"
#   wine.sh run WINE PREFIX EXE ARGS   runs EXE in PREFIX and passes on its
#                                      output and exit status
#   wine.sh end WINE PREFIX            ends the server and every process
#                                      still running in PREFIX
# WINE is wine's 64-bit loader; its server lies beside it.
set -euo pipefail
action=$1 wine=$2 prefix=$3
shift 3
server=$(dirname "$wine")/wineserver64
[ -x "$server" ] || server=$(dirname "$wine")/wineserver
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all}
case $action in
  make)
    if [ -d "$prefix" ]; then "$server" -k 2>/dev/null || true; fi
    rm -rf "$prefix"
    mkdir -p "$(dirname "$prefix")"
    "$wine" wineboot --init </dev/null >"$prefix.log" 2>&1
    "$server" -w
    # Persistent from here on: the tests' wine processes share one server
    # instead of starting and ending one each.
    "$server" -p </dev/null >>"$prefix.log" 2>&1
    ;;
  run)
    # Wine's own processes (its services, device host) start with the first
    # program that needs them and outlive it, holding what it was given as
    # its output. So the program writes to files, not to the caller's pipes
    # (ctest waits for its pipes to close), and the files are passed on once
    # it has ended.
    out=$(mktemp)
    err=$(mktemp)
    trap 'rm -f "$out" "$err"' EXIT
    child=""
    trap '[ -n "$child" ] && kill "$child" 2>/dev/null; exit 143' TERM INT
    status=0
    "$wine" "$@" </dev/null >"$out" 2>"$err" &
    child=$!
    wait "$child" || status=$?
    child=""
    cat "$out"
    cat "$err" >&2
    exit "$status"
    ;;
  end)
    "$server" -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 make|run|end WINE PREFIX [EXE ARGS...]" >&2
    exit 2
    ;;
esac
