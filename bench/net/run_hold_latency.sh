#!/bin/sh
# A fresh GET /healthz's latency while LONG (1,000) long requests are held
# on the bench server (net_healthz_server's "/hold", HOLD_MS each): timed
# at once after each burst and again while all are held (hold_burst.py);
# target under 50 ms for both, the median of ROUNDS rounds and their max.
#
# Usage: [LONG=1000] [ROUNDS=5] [HOLD_MS=3000] bench/net/run_hold_latency.sh [build-dir]
#   build-dir: a build with -DPELAGRIN_BENCH=ON, default build/bench
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/bench}
server=$build/bench/net/net_healthz_server
[ -x "$server" ] || { echo "missing $server (configure with -DPELAGRIN_BENCH=ON)" >&2; exit 1; }

tmp=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

HOLD_MS=${HOLD_MS:-3000} "$server" 127.0.0.1:0 > "$tmp/addr" &
pid=$!
for _ in 1 2 3 4 5 6 7 8 9 10; do
  [ -s "$tmp/addr" ] && break
  sleep 0.2
done
addr=$(head -1 "$tmp/addr")
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$here/hold_burst.py" "$addr" "${LONG:-1000}" "${ROUNDS:-5}"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg) (target: both medians and maxes under 50 ms)"
