#!/bin/sh
# The memory the PDF workers give back: the release agent gets the 8
# largest documents of the corpus (bench/pdf/corpus.sh) posted at once to
# "/score-pdf"; the resident size of the agent plus its workers is sampled
# every 0.2 s from the posts on, and read again 70 s after the last answer
# (target: at most 120 MiB then). Prints the peak and the figure at 70 s.
#
#   bench/pdf/run_memory.sh [CORPUS_DIR]
#   BUILD_DIR=build/rel DOCS=8 AFTER=70 bench/pdf/run_memory.sh
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/bench/agent.sh"
build=${BUILD_DIR:-$root/build/rel}
corpus=${1:-$root/bench/out/corpus/pdf}
docs=${DOCS:-8}
after=${AFTER:-70}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELAGRIN_BENCH=ON >/dev/null
cmake --build "$build" -j 3 --target pelagrin-agent pelagrin-pdf-worker >/dev/null
make_temp
start_agent "$build/src/agent/pelagrin-agent" "$root/model/model.bin" "$root/config/policy.json" "$tmp"

echo "agent alone: $(( $(resident_kib) / 1024 )) MiB"
files=$(ls -S "$corpus"/*.pdf | head -n "$docs")
peak=0
i=0
posts=
for f in $files; do
  i=$((i + 1))
  curl -sS -o "$tmp/answer$i.json" -H 'Content-Type: application/pdf' \
    --data-binary "@$f" "http://127.0.0.1:$agent_port/score-pdf" &
  posts="$posts $!"
done
# Sampled until every answer is in.
running() {
  for p in $posts; do kill -0 "$p" 2>/dev/null && return 0; done
  return 1
}
while running; do
  now=$(resident_kib)
  [ "$now" -gt "$peak" ] && peak=$now
  sleep 0.2
done
for p in $posts; do wait "$p" || true; done
for a in "$tmp"/answer*.json; do printf '%s: %s\n' "$(basename "$a")" "$(cut -c1-160 "$a")"; done
echo "right after the answers: $(( $(resident_kib) / 1024 )) MiB in $(( $(ps -o pid= --ppid "$agent_pid" | wc -l) + 1 )) processes"
sleep "$after"
at=$(resident_kib)
echo "peak: $((peak / 1024)) MiB"
echo "${after} s after: $((at / 1024)) MiB in $(( $(ps -o pid= --ppid "$agent_pid" | wc -l) + 1 )) processes (target 120)"
for p in $agent_pid $(ps -o pid= --ppid "$agent_pid"); do
  printf '  pid %s %s: %s MiB\n' "$p" "$(cat "/proc/$p/comm" 2>/dev/null)" \
    "$(( $(awk '/^VmRSS:/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0) / 1024 ))"
done
stop_agent
