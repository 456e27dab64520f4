#!/bin/sh
# The agent's GET /healthz ("ok") against nginx on loopback, in one run:
#   wrk with its latency histogram, keep-alive, 8 and then 256 connections
#   (CONNS), ROUNDS rounds of nginx and the agent one after the other;
#   rate, p99 and maximum of each, and per connection count the median of
#   the rounds' ratios agent/nginx. Target: rate at least 1.00x nginx's,
#   p99 at most 1.00x.
# nginx is set up as a fair peer: one worker a core of the agent's
# (worker_processes as many as CPUS holds), access log off, "ok" from a
# static file. nginx and the agent are held to the same cores (CPUS), wrk
# to others (WRK_CPUS), so that the agent runs one reactor a core of CPUS
# and neither server shares its cores with the load generator; each server
# runs in a session of its own. On a shared machine take the ratios of one
# run, and the load beside them.
# Then, against the agent (its model and policy from the source tree),
# POST /score with a 50 KB and a 5 KB page report (made by
# make_score_body.py) beside its own GET /healthz: figures only, with no
# target (decoding and scoring a page report costs what it costs; the
# server's own part is its body read).
#
# Usage: [CPUS=0-3] [WRK_CPUS=4-7] [WRK_THREADS=4] [CONNS="8 256"] [ROUNDS=3]
#        [NGINX_ONLY=1] [BEFORE=agent] bench/net/run_wrk.sh [build-dir] [seconds]
#   CPUS, WRK_CPUS: taskset lists; by default, on a machine of 8 cores or
#           more, the first four and the next four; on a smaller one,
#           nothing is held (nginx then runs a worker a core)
#   NGINX_ONLY: stop after the comparison with nginx
#   BEFORE: another build's pelagrin-agent (an earlier commit), run beside
#           ours in each round, and for /score, for same-run ratios
#   build-dir: a build with -DPELAGRIN_BENCH=ON (Release), default build/bench
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/bench/agent.sh"
build=${1:-$root/build/bench}
secs=${2:-10}
agent=$build/src/agent/pelagrin-agent
[ -x "$agent" ] || { echo "missing $agent" >&2; exit 1; }
command -v wrk > /dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }
command -v nginx > /dev/null || { echo "nginx is not installed (apt-get install nginx)" >&2; exit 1; }

if [ -z "${CPUS+set}" ] && [ "$(nproc)" -ge 8 ]; then
  CPUS=0-3
  WRK_CPUS=${WRK_CPUS:-4-7}
fi
CPUS=${CPUS:-}
WRK_CPUS=${WRK_CPUS:-}
# Runs a command on the given cores (none: anywhere).
held() {  # cpus command...
  c=$1
  shift
  if [ -n "$c" ]; then taskset -c "$c" "$@"; else "$@"; fi
}
cores=$(held "$CPUS" nproc)

tmp=$(mktemp -d)
chmod 755 "$tmp"  # nginx workers run as another user
agent_run_pid= before_run_pid=
cleanup() {
  stop_agent
  for p in $agent_run_pid $before_run_pid; do
    agent_pid=$p
    stop_agent
  done
  [ -f "$tmp/nginx.pid" ] && kill "$(cat "$tmp/nginx.pid")" 2>/dev/null || true
  sleep 0.5
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

# The agents, each started through a script that holds it to CPUS (its
# reactors follow the cores it may run on); start_agent puts it in a
# session of its own, as nginx puts itself, and as a service runs: where
# the scheduler groups threads by session (autogroups), a server in this
# script's session would share its group's share of the cores with wrk.
pinned() {  # name agent-binary: prints the script's path
  cat > "$tmp/$1.sh" <<SH
#!/bin/sh
exec ${CPUS:+taskset -c $CPUS} "$2" "\$@"
SH
  chmod 755 "$tmp/$1.sh"
  echo "$tmp/$1.sh"
}
start_pinned() {  # name agent-binary
  start_agent "$(pinned "$1" "$2")" "$root/model/model.bin" "$root/config/policy.json" \
    "$tmp/$1" "$tmp/$1.log"
}

# nginx: a worker a core of CPUS, no access log, from a temporary prefix.
ngx_port=$(free_port)
mkdir -p "$tmp/www" "$tmp/logs"
printf ok > "$tmp/www/healthz"
cat > "$tmp/nginx.conf" <<CONF
worker_processes $cores;
pid $tmp/nginx.pid;
error_log $tmp/logs/error.log;
events { worker_connections 1024; }
http {
  sendfile on;
  tcp_nopush on;
  types_hash_max_size 2048;
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  access_log off;
  client_body_temp_path $tmp/body;
  proxy_temp_path $tmp/proxy;
  fastcgi_temp_path $tmp/fastcgi;
  uwsgi_temp_path $tmp/uwsgi;
  scgi_temp_path $tmp/scgi;
  server {
    listen 127.0.0.1:$ngx_port;
    root $tmp/www;
    location = /healthz { default_type text/plain; }
  }
}
CONF
held "$CPUS" nginx -p "$tmp" -c "$tmp/nginx.conf"
for _ in 1 2 3 4 5 6 7 8 9 10; do
  curl -fsS "http://127.0.0.1:$ngx_port/healthz" > /dev/null 2>&1 && break
  sleep 0.2
done

run() {  # name url [connections] [wrk options...]
  name=$1 url=$2 conns=${3:-8}
  shift 2
  [ $# -gt 0 ] && shift
  echo "== $name"
  held "$WRK_CPUS" wrk -t "${WRK_THREADS:-4}" -c "$conns" -d "${secs}s" --latency "$@" "$url" \
    | tee "$tmp/$name.out"
}
rps() { awk '/^Requests\/sec/ {print $2}' "$tmp/$1.out"; }
p99() { awk '$1 == "99%" {print $2}' "$tmp/$1.out"; }
maxl() { awk '$1 == "Latency" {print $4; exit}' "$tmp/$1.out"; }
# wrk's latencies as milliseconds ("512.00us", "2.50ms", "1.20s", "1.00m").
ms() {
  echo "$1" | awk '/us$/ { sub(/us$/, ""); print $1 / 1000; next }
    /ms$/ { sub(/ms$/, ""); print $1; next } /m$/ { sub(/m$/, ""); print $1 * 60000; next }
    /s$/ { sub(/s$/, ""); print $1 * 1000 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

# The comparison: in each round, at each connection count, nginx, the
# agent and BEFORE's agent one after the other, each for `secs`.
start_pinned agent "$agent"
agent_addr=127.0.0.1:$agent_port
agent_run_pid=$agent_pid
before_addr=
if [ -n "${BEFORE:-}" ]; then
  agent_pid=
  start_pinned before "$BEFORE"
  before_addr=127.0.0.1:$agent_port
  before_run_pid=$agent_pid
fi
echo "nginx and the agent on cores ${CPUS:-any} ($cores; nginx $cores workers," \
  "access log off), wrk on ${WRK_CPUS:-any}; load before: $(loadavg)"
rounds=${ROUNDS:-3}
round=1
while [ "$round" -le "$rounds" ]; do
  for c in ${CONNS:-8 256}; do
    run "nginx$c.$round" "http://127.0.0.1:$ngx_port/healthz" "$c"
    run "agent$c.$round" "http://$agent_addr/healthz" "$c"
    [ -z "$before_addr" ] || run "before$c.$round" "http://$before_addr/healthz" "$c"
  done
  round=$((round + 1))
done
echo
echo "load after: $(loadavg)"
printf '%-6s %-5s %-7s %11s %10s %10s\n' conns round server req/s p99 max
for c in ${CONNS:-8 256}; do
  round=1
  while [ "$round" -le "$rounds" ]; do
    for s in nginx agent ${before_addr:+before}; do
      printf '%-6s %-5s %-7s %11s %10s %10s\n' "$c" "$round" "$s" "$(rps "$s$c.$round")" \
        "$(p99 "$s$c.$round")" "$(maxl "$s$c.$round")"
    done
    round=$((round + 1))
  done
done
# Per round, a server's rate, p99 and maximum beside nginx's; their ratios'
# medians.
for s in agent ${before_addr:+before}; do
  for c in ${CONNS:-8 256}; do
    : > "$tmp/ratios$s$c"
    round=1
    while [ "$round" -le "$rounds" ]; do
      echo "$(rps "$s$c.$round") $(rps "nginx$c.$round")" \
        "$(ms "$(p99 "$s$c.$round")") $(ms "$(p99 "nginx$c.$round")")" \
        "$(ms "$(maxl "$s$c.$round")") $(ms "$(maxl "nginx$c.$round")")" >> "$tmp/ratios$s$c"
      round=$((round + 1))
    done
    rate=$(awk '{ print $1 / $2 }' "$tmp/ratios$s$c" | median)
    p=$(awk '{ print $3 / $4 }' "$tmp/ratios$s$c" | median)
    m=$(awk '{ print $5 / $6 }' "$tmp/ratios$s$c" | median)
    awk -v s="$s" -v c="$c" -v r="$rate" -v p="$p" -v m="$m" -v n="$rounds" 'BEGIN {
      printf "%d connections, median of %d rounds: %s/nginx rate %.2f (target >= 1.00),", c, n, s, r
      printf " p99 %.2f (target <= 1.00), max %.2f\n", p, m }'
  done
done
[ -z "${NGINX_ONLY:-}" ] || exit 0

# The agent: /score against its own /healthz (and, with BEFORE, the same
# on BEFORE's agent, for a same-run ratio).
python3 "$here/make_score_body.py" 50000 > "$tmp/score50k.json"
python3 "$here/make_score_body.py" 5000 > "$tmp/score5k.json"
for f in score50k score5k; do
  cat > "$tmp/$f.lua" <<LUA
local f = io.open("$tmp/$f.json", "rb")
wrk.method = "POST"
wrk.body = f:read("*a")
f:close()
wrk.headers["Content-Type"] = "application/json"
LUA
done
agent_bench() {  # name address
  for f in score50k score5k; do
    code=$(curl -s -o /dev/null -w '%{http_code}' --data-binary "@$tmp/$f.json" \
      "http://$2/score")
    [ "$code" = 200 ] || { echo "/score answered $code for $f" >&2; exit 1; }
  done
  run "$1_healthz" "http://$2/healthz"
  for f in score50k score5k; do
    run "$1_$f" "http://$2/score" 8 -s "$tmp/$f.lua"
  done
}
agent_bench agent "$agent_addr"
[ -z "$before_addr" ] || agent_bench before_agent "$before_addr"
echo
for a in agent ${before_addr:+before_agent}; do
  echo "$a /healthz: $(rps "${a}_healthz") req/s"
  echo "$a /score 50 KB ($(wc -c < "$tmp/score50k.json") bytes): $(rps "${a}_score50k") req/s"
  echo "$a /score 5 KB ($(wc -c < "$tmp/score5k.json") bytes): $(rps "${a}_score5k") req/s"
  for f in score50k score5k; do
    awk -v a="$(rps "${a}_$f")" -v b="$(rps "${a}_healthz")" -v n="$a" -v f="$f" \
      'BEGIN { printf "%s %s/healthz: %.2f\n", n, f, a / b }'
  done
done
if [ -n "$before_addr" ]; then
  for f in score50k score5k; do
    awk -v a="$(rps "agent_$f")" -v b="$(rps "before_agent_$f")" -v f="$f" \
      'BEGIN { printf "%s ours/before: %.2f\n", f, a / b }'
  done
fi
