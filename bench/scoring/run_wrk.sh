#!/bin/sh
# "/score" over HTTP as the extension posts it, against a RapidJSON parse of
# the same body, in one run: the agent's CPU a request (user and system time
# of all its threads over a wrk run, over the requests answered) for a 50 KB
# and a 5 KB page report (made by make_score_body.py), beside the CPU of
# RapidJSON's parse of that body (route_bench --rapidjson) and the route's
# own figure in this process (route_bench).
#   targets: 50 KB at most 1.5x the parse, 5 KB at most 3x (the route in
#   process, as run.sh gives it); over HTTP the server's part (the request's
#   reading, the answer, the log file) comes on top, shown with no target.
# The agent runs in the console with the fixture model (the classifier on),
# the bench policy (route_bench's, which weighs every page-family tag) and
# ProgramData and HOME in a temporary folder; it writes its log file as in
# service. wrk runs 8 connections, /healthz beside for the server's own
# rate.
#
# Usage: [WRK_THREADS=4] [CONNS=8] bench/scoring/run_wrk.sh [build-dir] [seconds]
#   build-dir: a Release build with -DPELAGRIN_BENCH=ON, default build/release
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/release}
secs=${2:-10}
agent=$build/src/agent/pelagrin-agent
bench=$build/bench/scoring/route_bench
for f in "$agent" "$bench"; do
  [ -x "$f" ] || { echo "missing $f (configure with -DPELAGRIN_BENCH=ON)" >&2; exit 1; }
done
command -v wrk > /dev/null || { echo "wrk is not installed" >&2; exit 1; }
. "$root/bench/agent.sh"

make_temp
"$bench" --policy-json > "$tmp/policy.json"
python3 "$root/bench/net/make_score_body.py" 50000 > "$tmp/score50k.json"
python3 "$root/bench/net/make_score_body.py" 5000 > "$tmp/score5k.json"
for f in score50k score5k; do
  cat > "$tmp/$f.lua" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local f = io.open("$tmp/$f.json", "rb")
wrk.body = f:read("*a")
f:close()
LUA
done

start_agent "$agent" "$root/testdata/urlmodel/constant.onnx" "$tmp/policy.json" "$tmp"
for f in score50k score5k; do
  code=$(curl -s -o /dev/null -w '%{http_code}' --data-binary "@$tmp/$f.json" \
    "http://127.0.0.1:$agent_port/score")
  [ "$code" = 200 ] || { echo "/score answered $code for $f" >&2; exit 1; }
done

tick=$(getconf CLK_TCK)
# The agent's user and system time so far, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$agent_pid/stat"; }
run() {  # name wrk-args...
  name=$1
  shift
  echo "== $name"
  before=$(cpu_ticks)
  wrk -t "${WRK_THREADS:-4}" -c "${CONNS:-8}" -d "${secs}s" --latency "$@" | tee "$tmp/$name.out"
  after=$(cpu_ticks)
  echo $((after - before)) > "$tmp/$name.ticks"
}
requests() { awk '/requests in/ { print $1 }' "$tmp/$1.out"; }
rps() { awk '/^Requests\/sec/ { print $2 }' "$tmp/$1.out"; }
p99() { awk '$1 == "99%" { print $2 }' "$tmp/$1.out"; }
# Microseconds of the agent's CPU a request.
cpu_us() {
  awk -v t="$(cat "$tmp/$1.ticks")" -v n="$(requests "$1")" -v hz="$tick" \
    'BEGIN { printf "%.1f", t / hz * 1e6 / n }'
}

run healthz "http://127.0.0.1:$agent_port/healthz"
for f in score50k score5k; do
  run "$f" -s "$tmp/$f.lua" "http://127.0.0.1:$agent_port/score"
done
stop_agent

echo "== RapidJSON parse and the route in this process"
"$bench" --rapidjson "$tmp/score50k.json" "$tmp/score5k.json" | tee "$tmp/rapid.out"
"$bench" "$tmp/score50k.json" "$tmp/score5k.json" | tee "$tmp/route.out"
# The same with the agent's URL model run on each request, for the share
# of the classifier in the figure over HTTP. Its figures are the process's
# CPU: the inference library's threads count, and they spin between calls
# run back to back (which inflates the parse's figure in that run as well).
"$bench" --rounds 7 --model "$root/testdata/urlmodel/constant.onnx" "$tmp/score50k.json" \
  "$tmp/score5k.json" 2> /dev/null | tee "$tmp/model.out"
rapid_us() { awk -v f="$tmp/$1.json:" '$1 == f { print $(NF - 2) }' "$tmp/rapid.out"; }
# The route's CPU a request and its ratio, from route_bench's output $2.
route_field() {  # body out field
  awk -v f="$tmp/$1.json:" -v k="$3" '$1 == f { on = 1; next }
    on && /ratio/ { print k == "ratio" ? $(NF - 4) : $2; exit }' "$tmp/$2.out"
}

echo
echo "healthz: $(rps healthz) req/s, p99 $(p99 healthz), agent CPU $(cpu_us healthz) us a request"
for f in score50k score5k; do
  target=3.0
  [ "$f" = score50k ] && target=1.5
  echo "$f ($(wc -c < "$tmp/$f.json") bytes): $(rps "$f") req/s, p99 $(p99 "$f")," \
    "agent CPU $(cpu_us "$f") us a request; RapidJSON parse $(rapid_us "$f") us"
  echo "  in process: the route $(route_field "$f" route us) us, with the URL model" \
    "$(route_field "$f" model us) us (its threads' spinning included)"
  awk -v a="$(cpu_us "$f")" -v b="$(rapid_us "$f")" -v r="$(route_field "$f" route ratio)" \
    -v f="$f" -v t="$target" 'BEGIN {
      printf "%s: over HTTP / RapidJSON %.2f (server, URL model and log included);", f, a / b
      printf " in process %.2f (target <= %.1f)\n", r, t }'
done
