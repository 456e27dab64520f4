#!/usr/bin/env bash
# Builds the fuzz targets with clang in build/fuzz (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for FUZZ_SECONDS (30) over its seed
# corpus (fuzz/corpus/<target>) and the inputs of earlier findings
# (fuzz/regressions/<target>). Fails when a target finds a crash, a leak, a
# time-out or an out-of-memory; the input is kept in build/fuzz/findings/.
# The random seed is fixed, so a run that finds something finds it again
# (long campaigns with fresh seeds: fuzz/campaign.sh).
#
#   FUZZ_SECONDS   seconds per target (default 30)
#   FUZZ_TARGETS   the targets to run (default: every fuzz/*.cpp)
#   FUZZ_JOBS      build parallelism (default: the build tool's)
#   FUZZ_STEP      build, run, or both (default): test.sh builds while the
#                  suite runs
#   FUZZ_PARALLEL  targets run at once (default: the cores, at most 4);
#                  each runs on one core
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${FUZZ_SECONDS:-30}
build=build/fuzz
jobs=()
[ -n "${FUZZ_JOBS:-}" ] && jobs=(-j "$FUZZ_JOBS")

if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  targets=()
  for f in fuzz/fuzz_*.cpp; do
    t=$(basename "$f" .cpp)
    targets+=("${t#fuzz_}")
  done
fi

fuzz_step=${FUZZ_STEP:-both}
if [ "$fuzz_step" != run ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELAGRIN_FUZZ=ON -DPELAGRIN_TESTS=OFF -DPELAGRIN_BENCH=OFF >/dev/null
  # Only the targets and the libraries they link.
  cmake --build "$build" "${jobs[@]}" --target fuzz_all
fi
[ "$fuzz_step" = build ] && exit 0

# The dictionary of each target (fuzz/dict/).
dict_of() {
  case "$1" in
    siem_*) echo siem ;;
    http_request) echo http ;;
    *) echo "$1" ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
findings="$build/findings"
mkdir -p "$findings"
cores=$(nproc)
parallel=${FUZZ_PARALLEL:-$((cores < 4 ? cores : 4))}

# One target's run; its exit status goes to $build/fuzz_<target>.status.
run_target() {
  local t=$1
  local work="$build/corpus/$t"
  rm -rf "$work"
  mkdir -p "$work"
  local seeds=("fuzz/corpus/$t")
  [ -d "fuzz/regressions/$t" ] && seeds+=("fuzz/regressions/$t")
  local dict
  dict=fuzz/dict/$(dict_of "$t").dict
  local dict_arg=()
  [ -f "$dict" ] && dict_arg=(-dict="$dict")
  local status=0
  "$build/fuzz/fuzz_$t" "$work" "${seeds[@]}" "${dict_arg[@]}" \
    -seed=1 -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=25 -max_len=131072 \
    -print_final_stats=1 -artifact_prefix="$findings/$t-" >"$build/fuzz_$t.log" 2>&1 || status=$?
  echo "$status" >"$build/fuzz_$t.status"
}

for t in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  echo "fuzz: $t for ${seconds}s"
  rm -f "$build/fuzz_$t.status"
  run_target "$t" &
done
wait

failed=()
for t in "${targets[@]}"; do
  if [ "$(cat "$build/fuzz_$t.status" 2>/dev/null || echo missing)" != 0 ]; then
    echo "fuzz: $t FAILED (log: $build/fuzz_$t.log, input: $findings/$t-*)" >&2
    grep -a -E "ERROR|SUMMARY|runtime error" "$build/fuzz_$t.log" | head -n 5 >&2 || true
    failed+=("$t")
  else
    echo "fuzz: $t: $(grep -a -E "^stat::number_of_executed_units|DONE" "$build/fuzz_$t.log" | tail -n 1 || true)"
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran without a finding"
