#!/bin/sh
# The PDF workers' joint memory bound: the release agent gets DOCS (24)
# documents whose cross-reference stream lists 3,000,000 objects (23 KB
# each, made by make_xref_flood.py) posted at once to "/score-pdf". The
# resident size of the agent and its workers together is sampled every
# 0.1 s from the posts to the last answer, and compared with a quarter of
# the machine's memory (the pool's default share); each answer's time and
# tags are printed (target: every one within 20 s).
#
#   bench/pdf/run_pool_bound.sh
#   BUILD_DIR=build/release DOCS=24 bench/pdf/run_pool_bound.sh
#   AGENT_ARGS="-pdf-memory-share 50" bench/pdf/run_pool_bound.sh
#   CONSOLE=/tmp/console.txt bench/pdf/run_pool_bound.sh  (keeps the agent's console)
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/bench/agent.sh"
build=${BUILD_DIR:-$root/build/release}
docs=${DOCS:-24}
if [ -z "$NO_BUILD" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j 6 --target pelagrin-agent pelagrin-pdf-worker >/dev/null
fi
make_temp
python3 "$here/make_xref_flood.py" "$tmp/xref.pdf"
echo "document: $(wc -c < "$tmp/xref.pdf") bytes"
# shellcheck disable=SC2086
start_agent "$build/src/agent/pelagrin-agent" "$root/model/model.bin" "$root/config/policy.json" \
  "$tmp" "$tmp/console.txt" ${AGENT_ARGS:-}

machine_kib=$(awk '/^MemTotal:/ {print $2}' /proc/meminfo)
echo "machine: $((machine_kib / 1024)) MiB, a quarter: $((machine_kib / 4096)) MiB"
echo "agent alone: $(( $(resident_kib) / 1024 )) MiB"
peak=0
posts=
i=0
while [ "$i" -lt "$docs" ]; do
  i=$((i + 1))
  curl -sS -o "$tmp/answer$i.json" -w '%{time_total}\n' -H 'Content-Type: application/pdf' \
    --data-binary "@$tmp/xref.pdf" "http://127.0.0.1:$agent_port/score-pdf" > "$tmp/time$i.txt" &
  posts="$posts $!"
done
running() {
  for p in $posts; do kill -0 "$p" 2>/dev/null && return 0; done
  return 1
}
peak_procs=0
while running; do
  now=$(resident_kib)
  [ "$now" -gt "$peak" ] && peak=$now
  procs=$(( $(ps -o pid= --ppid "$agent_pid" | wc -l) + 1 ))
  [ "$procs" -gt "$peak_procs" ] && peak_procs=$procs
  sleep 0.1
done
for p in $posts; do wait "$p" || true; done
slowest=0
i=0
while [ "$i" -lt "$docs" ]; do
  i=$((i + 1))
  t=$(cat "$tmp/time$i.txt")
  printf 'answer %2d after %5.2f s: %s\n' "$i" "$t" "$(sed 's/.*"tags":\(\[[^]]*\]\).*/\1/' "$tmp/answer$i.json")"
  slowest=$(echo "$t $slowest" | awk '{print ($1 > $2) ? $1 : $2}')
done
echo "peak: $((peak / 1024)) MiB in at most $peak_procs processes (a quarter of the machine: $((machine_kib / 4096)) MiB)"
echo "slowest answer: $slowest s (target 20)"
grep -c 'memory' "$tmp/console.txt" | sed 's/^/console lines about memory: /' || true
stop_agent
[ -z "$CONSOLE" ] || cp "$tmp/console.txt" "$CONSOLE"
