#!/usr/bin/env bash
# A long run of one fuzz target: campaign.sh TARGET SECONDS OUT [libFuzzer flags...]
#
# Runs OUT/bin/fuzz_TARGET (a copy of the built target, so that a rebuild
# does not touch the running one) over OUT/corpus/TARGET, seeded from
# fuzz/corpus and fuzz/regressions, until SECONDS have passed in all. A
# finding ends libFuzzer; its input stays in OUT/findings/ and the run
# starts again over the grown corpus for the time that is left (with the
# binary now in OUT/bin, which may hold a fix). Logs: OUT/logs/TARGET.N.log;
# each run's final statistics are in its log.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
t=$1 total=$2 out=$3
shift 3
corpus="$out/corpus/$t"
mkdir -p "$corpus" "$out/findings" "$out/logs"
cp -n "$here/corpus/$t"/* "$corpus"/ 2>/dev/null || true
[ -d "$here/regressions/$t" ] && cp -n "$here/regressions/$t"/* "$corpus"/ 2>/dev/null
case "$t" in
  siem_*) dict=siem ;;
  http_request) dict=http ;;
  *) dict=$t ;;
esac
start=$(date +%s)
n=0
while :; do
  left=$((total - ($(date +%s) - start)))
  ((left > 10)) || break
  n=$((n + 1))
  "$out/bin/fuzz_$t" "$corpus" -dict="$here/dict/$dict.dict" -max_total_time="$left" \
    -print_final_stats=1 -artifact_prefix="$out/findings/$t-" "$@" >"$out/logs/$t.$n.log" 2>&1
  rc=$?
  echo "$(date -u +%FT%TZ) run $n of $t ended: $rc" >>"$out/logs/$t.runs"
done
