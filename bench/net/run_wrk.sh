#!/bin/sh
# Compares our HTTP server with nginx on loopback, in one run:
#   wrk, 8 connections, GET /healthz ("ok") on each.
# nginx runs Debian's default configuration (one worker per core, access
# log on) from a temporary prefix, serving a static file "ok".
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

tmp=$(mktemp -d)
chmod 755 "$tmp"  # nginx workers run as another user
ngx_pid= ours_pid=
cleanup() {
  [ -n "$ours_pid" ] && kill "$ours_pid" 2>/dev/null || true
  [ -f "$tmp/nginx.pid" ] && kill "$(cat "$tmp/nginx.pid")" 2>/dev/null || true
  sleep 0.5
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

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
nginx -p "$tmp" -c "$tmp/nginx.conf"

# Ours.
"$ours" 127.0.0.1:0 > "$tmp/ours.addr" &
ours_pid=$!
for _ in 1 2 3 4 5 6 7 8 9 10; do
  [ -s "$tmp/ours.addr" ] && break
  sleep 0.2
done
ours_addr=$(head -1 "$tmp/ours.addr")
sleep 0.5

curl -fsS "http://127.0.0.1:$ngx_port/healthz" > /dev/null
curl -fsS "http://$ours_addr/healthz" > /dev/null

run() {  # name url
  echo "== $1"
  wrk -t "${WRK_THREADS:-4}" -c 8 -d "${secs}s" --latency "$2" | tee "$tmp/$1.out"
}
run nginx "http://127.0.0.1:$ngx_port/healthz"
run ours "http://$ours_addr/healthz"

rps() { awk '/^Requests\/sec/ {print $2}' "$tmp/$1.out"; }
p99() { awk '$1 == "99%" {print $2}' "$tmp/$1.out"; }
echo
echo "nginx: $(rps nginx) req/s, p99 $(p99 nginx)"
echo "ours:  $(rps ours) req/s, p99 $(p99 ours)"
awk -v a="$(rps ours)" -v b="$(rps nginx)" 'BEGIN { printf "ours/nginx: %.2f (target >= 0.50)\n", a / b }'
