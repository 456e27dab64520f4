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

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELAGRIN_FUZZ=ON -DPELAGRIN_TESTS=OFF -DPELAGRIN_BENCH=OFF >/dev/null
# Only the targets and the libraries they link.
cmake --build "$build" "${jobs[@]}" --target fuzz_all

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
failed=()
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  rm -rf "$work"
  mkdir -p "$work"
  seeds=("fuzz/corpus/$t")
  [ -d "fuzz/regressions/$t" ] && seeds+=("fuzz/regressions/$t")
  dict=fuzz/dict/$(dict_of "$t").dict
  dict_arg=()
  [ -f "$dict" ] && dict_arg=(-dict="$dict")
  echo "fuzz: $t for ${seconds}s"
  if ! "$build/fuzz/fuzz_$t" "$work" "${seeds[@]}" "${dict_arg[@]}" \
      -seed=1 -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=25 -max_len=131072 \
      -print_final_stats=1 -artifact_prefix="$findings/$t-" >"$build/fuzz_$t.log" 2>&1; then
    echo "fuzz: $t FAILED (log: $build/fuzz_$t.log, input: $findings/$t-*)" >&2
    grep -a -E "ERROR|SUMMARY|runtime error" "$build/fuzz_$t.log" | head -n 5 >&2 || true
    failed+=("$t")
  else
    grep -a -E "^stat::number_of_executed_units|DONE" "$build/fuzz_$t.log" | tail -n 1 || true
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran without a finding"
