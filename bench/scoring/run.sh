#!/bin/sh
# "/score" in this process against a RapidJSON parse of the same body, in one
# run (route_bench): the CPU a request costs the route over the CPU of the
# parse, for a 50 KB and a 5 KB page report (made by make_score_body.py),
# scored with a policy that weighs every page-family tag.
#   targets: 50 KB at most 1.5x the parse, 5 KB at most 3x.
# The figure over HTTP, with the agent's server, is run_wrk.sh's.
#
# Usage: [ROUNDS=15] [PARTS=1] bench/scoring/run.sh [build-dir]
#   PARTS: also time the route's parts (parse, decode, score, verdict)
#   build-dir: a Release build with -DPELAGRIN_BENCH=ON, default build/release
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/release}
bench=$build/bench/scoring/route_bench
[ -x "$bench" ] || { echo "missing $bench (configure with -DPELAGRIN_BENCH=ON)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
python3 "$root/bench/net/make_score_body.py" 50000 > "$tmp/score50k.json"
python3 "$root/bench/net/make_score_body.py" 5000 > "$tmp/score5k.json"

"$bench" --rounds "${ROUNDS:-15}" ${PARTS:+--parts} "$tmp/score50k.json" "$tmp/score5k.json" |
  tee "$tmp/out"
echo
awk '/bytes, verdict/ { big = ($2 > 20000) }
  /ratio/ { r = $(NF - 4) + 0; t = big ? 1.5 : 3.0
    printf "%s body: /score over RapidJSON %.2f (target <= %.1f)\n", big ? "50 KB" : "5 KB", r, t }' \
  "$tmp/out"
