#!/bin/sh
# The agent with 10,000 idle keep-alive connections held open (hold_idle.py)
# while wrk runs GET /healthz at 8 connections, against the same run
# without them, in one run of the release agent:
#   - the rate with them stays within 10% of the rate without them;
#   - the agent's threads (the most seen in /proc/PID/task during the run)
#     stay under 64 plus the requests running at once (8).
# Each round makes its idle connections anew and checks at its end that the
# agent closed none of them (hold_idle.py uses each every 2 s: the agent
# closes one that sends no next request within its 5 s header limit).
#
# Usage: [ROUNDS=3] [IDLE=10000] [WRK_THREADS=2] bench/net/run_idle.sh [build-dir] [seconds]
#   build-dir: a Release build, default build/release
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/release}
secs=${2:-10}
rounds=${ROUNDS:-3}
idle=${IDLE:-10000}
agent=$build/src/agent/pelagrin-agent
[ -x "$agent" ] || { echo "missing $agent" >&2; exit 1; }
. "$root/bench/agent.sh"

tmp=$(mktemp -d)
hold_pid=
cleanup() {
  [ -n "$hold_pid" ] && kill "$hold_pid" 2>/dev/null || true
  stop_agent
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

start_agent "$agent" "$root/model/model.bin" "$root/config/policy.json" "$tmp" "$tmp/agent.log"
port=$agent_port
url="http://127.0.0.1:$port/healthz"
echo "agent threads at rest: $(ls /proc/$agent_pid/task | wc -l)"

# Runs wrk while sampling the agent's threads; prints "rate p99 maxthreads".
measure() {  # name
  echo 0 > "$tmp/max"
  (
    max=0
    while [ ! -e "$tmp/stop" ]; do
      n=$(ls "/proc/$agent_pid/task" | wc -l)
      [ "$n" -gt "$max" ] && max=$n && echo "$max" > "$tmp/max"
      sleep 0.1
    done
  ) &
  sampler=$!
  wrk -t "${WRK_THREADS:-2}" -c 8 -d "${secs}s" --latency "$url" > "$tmp/$1.out"
  touch "$tmp/stop"
  wait "$sampler"
  rm -f "$tmp/stop"
  rate=$(awk '/^Requests\/sec/ {print $2}' "$tmp/$1.out")
  p99=$(awk '$1 == "99%" {print $2}' "$tmp/$1.out")
  echo "$rate $p99 $(cat "$tmp/max")"
}

wrk -t 2 -c 8 -d 2s "$url" > /dev/null  # warm-up
i=1
while [ "$i" -le "$rounds" ]; do
  set -- $(measure plain)
  plain_rate=$1 plain_p99=$2 plain_threads=$3
  rm -f "$tmp/fifo"
  mkfifo "$tmp/fifo"
  python3 "$here/hold_idle.py" "127.0.0.1:$port" "$idle" < "$tmp/fifo" > "$tmp/hold.out" &
  hold_pid=$!
  exec 3> "$tmp/fifo"
  for _ in $(seq 1 600); do
    grep -q '^held' "$tmp/hold.out" 2>/dev/null && break
    sleep 0.1
  done
  held=$(awk '/^held/ {print $2}' "$tmp/hold.out")
  set -- $(measure idle)
  idle_rate=$1 idle_p99=$2 idle_threads=$3
  exec 3>&-
  wait "$hold_pid"
  hold_pid=
  still=$(awk '/^still open/ {print $3}' "$tmp/hold.out")
  echo "round $i: without idle $plain_rate req/s (p99 $plain_p99, threads $plain_threads);" \
    "with $held idle $idle_rate req/s (p99 $idle_p99, threads $idle_threads), $still still open"
  awk -v a="$idle_rate" -v b="$plain_rate" -v t="$idle_threads" 'BEGIN {
    printf "round ratio with/without: %.3f (target >= 0.90); threads %d (target < 72)\n", a / b, t }'
  i=$((i + 1))
done
