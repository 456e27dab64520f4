#!/bin/bash
# Remakes ../../go_paths.inc: builds main.go for Windows with Debian's
# golang-go and runs it under wine64 in a fresh prefix.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
GOOS=windows GOARCH=amd64 GOCACHE=$tmp/cache GOPATH=$tmp/go go build -o "$tmp/paths.exe" main.go
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all
/usr/lib/wine/wine64 "$tmp/paths.exe" | tr -d '\r' >../../go_paths.inc
# The prefix goes only once its server has ended.
/usr/lib/wine/wineserver -w
