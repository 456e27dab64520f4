#!/bin/sh
# The memory of one large "/score" request, on the release agent: a page
# report of 2.6 million empty forms (about 54 MB) is posted twice, each on a
# connection of its own. After each request the script reads the agent's
# peak (VmHWM) and resident size (VmRSS) from /proc, then follows the
# resident size for a few seconds.
#
# Target: the peak stays below 12x the body; the resident size returns near
# its value before the request.
#
# Usage: bench/net/run_memory.sh [build-dir] [forms]
#   build-dir: a Release build, default build/release
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/release}
forms=${2:-2600000}
agent=$build/src/agent/pelagrin-agent
[ -x "$agent" ] || { echo "missing $agent" >&2; exit 1; }
. "$root/bench/agent.sh"

make_temp

start_agent "$agent" "$root/model/model.bin" "$root/config/policy.json" "$tmp"
port=$agent_port

python3 - "$forms" > "$tmp/body.json" <<'PY'
import sys
n = int(sys.argv[1])
out = sys.stdout
out.write('{"url":"https://login.example.com/","heur":30,"signals":{"forms":[')
out.write(",".join(['{"action_etld1":""}'] * n))
out.write("]}}")
PY
body=$(wc -c < "$tmp/body.json")

kib() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$agent_pid/status"; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }
base_rss=$(kib VmRSS)
echo "body: $body bytes ($forms forms)"
echo "before: VmRSS $(mb "$base_rss"), VmHWM $(mb "$(kib VmHWM)")"

post() {  # name
  start=$(date +%s.%N)
  code=$(curl -s -o "$tmp/resp" -w '%{http_code}' -H 'Content-Type: application/json' \
    --data-binary "@$tmp/body.json" "http://127.0.0.1:$port/score")
  end=$(date +%s.%N)
  hwm=$(kib VmHWM)
  rss=$(kib VmRSS)
  echo "$1: status $code in $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f s", b - a }'); VmHWM $(mb "$hwm") ($(awk -v h="$hwm" -v b="$body" 'BEGIN { printf "%.2f", h * 1024 / b }')x the body), VmRSS $(mb "$rss")"
  for s in 1 2 3; do
    sleep 1
    echo "  after ${s} s: VmRSS $(mb "$(kib VmRSS)")"
  done
}
post "request 1"
post "request 2"
hwm=$(kib VmHWM)
awk -v h="$hwm" -v b="$body" \
  'BEGIN { printf "peak/body: %.2f (target < 12)\n", h * 1024 / b }'
awk -v r="$(kib VmRSS)" -v b="$base_rss" \
  'BEGIN { printf "resident after/before: %.2f\n", r / b }'
