#!/bin/sh
# Compares our HTTP server with nginx on loopback, in one run:
#   wrk, 8 connections, GET /healthz ("ok") on each.
# nginx runs Debian's default configuration (one worker per core, access
# log on) from a temporary prefix, serving a static file "ok".
# Then, against the agent itself (its model and policy from the source
# tree), POST /score with a 50 KB and a 5 KB page report (made by
# make_score_body.py) against its own GET /healthz, all in the same run.
#
# Usage: [WRK_THREADS=4] bench/net/run_wrk.sh [build-dir] [seconds]
#   build-dir: a build with -DPELAGRIN_BENCH=ON (Release), default build/bench
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/bench}
secs=${2:-10}
ours=$build/bench/net/net_healthz_server
[ -x "$ours" ] || { echo "missing $ours (configure with -DPELAGRIN_BENCH=ON)" >&2; exit 1; }
. "$root/bench/agent.sh"

tmp=$(mktemp -d)
chmod 755 "$tmp"  # nginx workers run as another user
ours_pid=
cleanup() {
  [ -n "$ours_pid" ] && kill "$ours_pid" 2>/dev/null || true
  stop_agent
  [ -f "$tmp/nginx.pid" ] && kill "$(cat "$tmp/nginx.pid")" 2>/dev/null || true
  sleep 0.5
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

# nginx: the Debian default nginx.conf with its paths moved to $tmp.
ngx_port=$(free_port)
mkdir -p "$tmp/www" "$tmp/logs"
printf ok > "$tmp/www/healthz"
cat > "$tmp/nginx.conf" <<CONF
worker_processes auto;
pid $tmp/nginx.pid;
error_log $tmp/logs/error.log;
events { worker_connections 768; }
http {
  sendfile on;
  tcp_nopush on;
  types_hash_max_size 2048;
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  access_log $tmp/logs/access.log;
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

# Ours.
"$ours" 127.0.0.1:0 > "$tmp/ours.addr" &
ours_pid=$!
for _ in 1 2 3 4 5 6 7 8 9 10; do
  [ -s "$tmp/ours.addr" ] && break
  sleep 0.2
done
ours_addr=$(head -1 "$tmp/ours.addr")
sleep 0.5

[ -z "$have_nginx" ] || curl -fsS "http://127.0.0.1:$ngx_port/healthz" > /dev/null
curl -fsS "http://$ours_addr/healthz" > /dev/null

run() {  # name url
  echo "== $1"
  wrk -t "${WRK_THREADS:-4}" -c 8 -d "${secs}s" --latency "$2" | tee "$tmp/$1.out"
}
rps() { awk '/^Requests\/sec/ {print $2}' "$tmp/$1.out"; }
p99() { awk '$1 == "99%" {print $2}' "$tmp/$1.out"; }
if [ -n "$have_nginx" ]; then
  run nginx "http://127.0.0.1:$ngx_port/healthz"
  run ours "http://$ours_addr/healthz"
  echo
  echo "nginx: $(rps nginx) req/s, p99 $(p99 nginx)"
  echo "ours:  $(rps ours) req/s, p99 $(p99 ours)"
  awk -v a="$(rps ours)" -v b="$(rps nginx)" 'BEGIN { printf "ours/nginx: %.2f (target >= 0.50)\n", a / b }'
fi

# The agent: /score against its own /healthz.
agent=$build/src/agent/pelagrin-agent
[ -x "$agent" ] || { echo "missing $agent" >&2; exit 1; }
start_agent "$agent" "$root/model/model.bin" "$root/config/policy.json" "$tmp" "$tmp/agent.log"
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
  code=$(curl -s -o /dev/null -w '%{http_code}' --data-binary "@$tmp/$f.json" \
    "http://127.0.0.1:$agent_port/score")
  [ "$code" = 200 ] || { echo "/score answered $code for $f" >&2; exit 1; }
done
run agent_healthz "http://127.0.0.1:$agent_port/healthz"
echo "== score50k"
wrk -t "${WRK_THREADS:-4}" -c 8 -d "${secs}s" --latency -s "$tmp/score50k.lua" \
  "http://127.0.0.1:$agent_port/score" | tee "$tmp/score50k.out"
echo "== score5k"
wrk -t "${WRK_THREADS:-4}" -c 8 -d "${secs}s" --latency -s "$tmp/score5k.lua" \
  "http://127.0.0.1:$agent_port/score" | tee "$tmp/score5k.out"
echo
echo "agent /healthz: $(rps agent_healthz) req/s"
echo "/score 50 KB ($(wc -c < "$tmp/score50k.json") bytes): $(rps score50k) req/s"
echo "/score 5 KB ($(wc -c < "$tmp/score5k.json") bytes): $(rps score5k) req/s"
awk -v a="$(rps score50k)" -v b="$(rps agent_healthz)" \
  'BEGIN { printf "score50k/healthz: %.2f (target >= 0.30)\n", a / b }'
awk -v a="$(rps score5k)" -v b="$(rps agent_healthz)" \
  'BEGIN { printf "score5k/healthz: %.2f (target >= 0.50)\n", a / b }'
