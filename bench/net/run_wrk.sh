#!/bin/sh
# Compares our HTTP server with nginx on loopback, in one run:
#   wrk, 8 and then 256 connections (CONNS), GET /healthz ("ok") on each,
#   against our server alone (net_healthz_server) and the agent's own
#   /healthz; targets: our rate at least nginx's at each, our p99 at most
#   nginx's (the maximum latency is shown beside, with no target).
# nginx is set up as a fair peer: Debian's default configuration from a
# temporary prefix, serving a static file "ok", with as many workers as our
# server has reactors (one a core this process may run on, at most 16) and
# no access log; its daemon runs in a session of its own, and so do our
# server and the agent (setsid), apart from wrk (see bench/agent.sh).
# Then, against the agent itself (its model and policy from the source
# tree), POST /score with a 50 KB and a 5 KB page report (made by
# make_score_body.py) beside its own GET /healthz, all in the same run:
# figures only, with no target (bench/scoring holds the /score targets).
#
# Usage: [WRK_THREADS=4] [CONNS="8 256"] [NGINX_ONLY=1] bench/net/run_wrk.sh [build-dir] [seconds]
#   NGINX_ONLY: stop after the comparison with nginx
#   BEFORE: another build's net_healthz_server (an earlier commit), run
#           beside ours at each connection count, and that build's agent
#           beside ours for /score, for same-run ratios
#   build-dir: a build with -DPELAGRIN_BENCH=ON (Release), default build/bench
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/bench/agent.sh"
build=${1:-$root/build/bench}
secs=${2:-10}
ours=$build/bench/net/net_healthz_server
[ -x "$ours" ] || { echo "missing $ours (configure with -DPELAGRIN_BENCH=ON)" >&2; exit 1; }

tmp=$(mktemp -d)
chmod 755 "$tmp"  # nginx workers run as another user
ngx_pid= ours_pid= before_pid=
cleanup() {
  [ -n "$ours_pid" ] && kill "$ours_pid" 2>/dev/null || true
  [ -n "$before_pid" ] && kill "$before_pid" 2>/dev/null || true
  stop_agent
  [ -f "$tmp/nginx.pid" ] && kill "$(cat "$tmp/nginx.pid")" 2>/dev/null || true
  sleep 0.5
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

# nginx: the Debian default nginx.conf with its paths moved to $tmp, as
# many workers as our server's reactors and no access log.
cores=$(nproc)
[ "$cores" -le 16 ] || cores=16
ngx_port=$(free_port)
mkdir -p "$tmp/www" "$tmp/logs"
printf ok > "$tmp/www/healthz"
cat > "$tmp/nginx.conf" <<CONF
worker_processes $cores;
pid $tmp/nginx.pid;
error_log $tmp/logs/error.log;
events { worker_connections 768; }
http {
  sendfile on;
  tcp_nopush on;
  types_hash_max_size 2048;
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  access_log off;
  gzip on;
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
have_nginx=
if command -v nginx > /dev/null; then
  nginx -p "$tmp" -c "$tmp/nginx.conf"
  have_nginx=1
else
  echo "nginx is not installed: the comparison with nginx is left out" >&2
fi

# Waits for a started server's first line, its address.
addr_of() {  # file
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    [ -s "$1" ] && break
    sleep 0.2
  done
  head -1 "$1"
}

# Ours (and the earlier build's).
# In a session of their own, as nginx's daemon is (agent.sh says why).
$(own_session) "$ours" 127.0.0.1:0 > "$tmp/ours.addr" &
ours_pid=$!
ours_addr=$(addr_of "$tmp/ours.addr")
if [ -n "${BEFORE:-}" ]; then
  $(own_session) "$BEFORE" 127.0.0.1:0 > "$tmp/before.addr" &
  before_pid=$!
  before_addr=$(addr_of "$tmp/before.addr")
fi
sleep 0.5

[ -z "$have_nginx" ] || curl -fsS "http://127.0.0.1:$ngx_port/healthz" > /dev/null
curl -fsS "http://$ours_addr/healthz" > /dev/null

run() {  # name url [connections]
  echo "== $1"
  wrk -t "${WRK_THREADS:-4}" -c "${3:-8}" -d "${secs}s" --latency "$2" | tee "$tmp/$1.out"
}
rps() { awk '/^Requests\/sec/ {print $2}' "$tmp/$1.out"; }
p99() { awk '$1 == "99%" {print $2}' "$tmp/$1.out"; }
# wrk's latencies as milliseconds ("512.00us", "2.50ms", "1.20s").
ms() {
  echo "$1" | awk '/us$/ { sub(/us$/, ""); print $1 / 1000; next }
    /ms$/ { sub(/ms$/, ""); print $1; next } /s$/ { sub(/s$/, ""); print $1 * 1000 }'
}
maxlat() { awk '$1 == "Latency" && $2 != "Distribution" {print $4}' "$tmp/$1.out"; }
if [ -n "$have_nginx" ]; then
  # The agent's own /healthz beside the server alone.
  start_agent "$build/src/agent/pelagrin-agent" "$root/model/model.bin" \
    "$root/config/policy.json" "$tmp/hz_agent" "$tmp/hz_agent.log"
  for c in ${CONNS:-8 256}; do
    run "nginx$c" "http://127.0.0.1:$ngx_port/healthz" "$c"
    run "ours$c" "http://$ours_addr/healthz" "$c"
    run "agent$c" "http://127.0.0.1:$agent_port/healthz" "$c"
    [ -z "${BEFORE:-}" ] || run "before$c" "http://$before_addr/healthz" "$c"
  done
  stop_agent
  echo
  echo "nginx: $cores workers, access log off; our server: $cores reactors"
  for c in ${CONNS:-8 256}; do
    for w in nginx ours agent; do
      echo "$c connections: $w $(rps "$w$c") req/s, p99 $(p99 "$w$c"), max $(maxlat "$w$c")"
    done
    for w in ours agent; do
      awk -v a="$(rps "$w$c")" -v b="$(rps "nginx$c")" -v pa="$(ms "$(p99 "$w$c")")" \
        -v pb="$(ms "$(p99 "nginx$c")")" -v ma="$(ms "$(maxlat "$w$c")")" \
        -v mb="$(ms "$(maxlat "nginx$c")")" -v c="$c" -v w="$w" 'BEGIN {
        printf "%d connections: %s/nginx rate %.2f (target >= 1.00), p99 %.2f (target <= 1.00),",
          c, w, a / b, pa / pb
        printf " max %.2f\n", ma / mb }'
    done
    [ -z "${BEFORE:-}" ] || awk -v a="$(rps "ours$c")" -v b="$(rps "before$c")" \
      -v p="$(p99 "before$c")" -v c="$c" \
      'BEGIN { printf "%d connections: ours/before rate %.2f (before: p99 %s)\n", c, a / b, p }'
  done
fi
[ -z "${NGINX_ONLY:-}" ] || exit 0

# The agent: /score against its own /healthz (and, with BEFORE, the same
# on the agent of BEFORE's build, for a same-run ratio).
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
agent_bench() {  # name agent-binary
  start_agent "$2" "$root/model/model.bin" "$root/config/policy.json" "$tmp/$1" "$tmp/$1.log"
  for f in score50k score5k; do
    code=$(curl -s -o /dev/null -w '%{http_code}' --data-binary "@$tmp/$f.json" \
      "http://127.0.0.1:$agent_port/score")
    [ "$code" = 200 ] || { echo "/score answered $code for $f" >&2; exit 1; }
  done
  run "$1_healthz" "http://127.0.0.1:$agent_port/healthz"
  for f in score50k score5k; do
    echo "== $1_$f"
    wrk -t "${WRK_THREADS:-4}" -c 8 -d "${secs}s" --latency -s "$tmp/$f.lua" \
      "http://127.0.0.1:$agent_port/score" | tee "$tmp/$1_$f.out"
  done
  stop_agent
}
agent_bench agent "$build/src/agent/pelagrin-agent"
[ -z "${BEFORE:-}" ] || agent_bench before_agent "$(dirname "$BEFORE")/../../src/agent/pelagrin-agent"
echo
for a in agent ${BEFORE:+before_agent}; do
  echo "$a /healthz: $(rps "${a}_healthz") req/s"
  echo "$a /score 50 KB ($(wc -c < "$tmp/score50k.json") bytes): $(rps "${a}_score50k") req/s"
  echo "$a /score 5 KB ($(wc -c < "$tmp/score5k.json") bytes): $(rps "${a}_score5k") req/s"
  for f in score50k score5k; do
    awk -v a="$(rps "${a}_$f")" -v b="$(rps "${a}_healthz")" -v n="$a" -v f="$f" \
      'BEGIN { printf "%s %s/healthz: %.2f\n", n, f, a / b }'
  done
done
if [ -n "${BEFORE:-}" ]; then
  for f in score50k score5k; do
    awk -v a="$(rps "agent_$f")" -v b="$(rps "before_agent_$f")" -v f="$f" \
      'BEGIN { printf "%s ours/before: %.2f\n", f, a / b }'
  done
fi
