#!/usr/bin/env bash
# Sets up what is missing, checks that includes between the folders of src/
# point down, builds with AddressSanitizer and UndefinedBehaviorSanitizer in
# build/asan (warnings in our code are errors), runs the whole suite, the
# fuzz targets' short runs, the ThreadSanitizer run (scripts/tsan.sh), and
# the Windows build with its tests under wine (scripts/windows.sh).
# PELAGRIN_CLEAN_BUILDS=1 (as .ci/run sets it) removes each build tree once
# its step has passed.
#
# ctest runs at PELAGRIN_TEST_SLOTS (3) times the cores: a test that works
# takes that many slots, a test that only waits (label "waits") one, so the
# working tests run one per core and the waiting ones beside them (see
# CONTRIBUTING.md). The fuzz build runs beside the suite, the
# ThreadSanitizer build beside the fuzz runs, and the Windows build and its
# tests beside the ThreadSanitizer run. At the end it prints each
# step's time (a build step: what was left to wait for), then the suite's
# summary.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

# A clone anywhere shares ccache's entries with every other: paths under
# the checkout are hashed relative to it (CCACHE_BASEDIR), and the build
# folder that debug information records is mapped to one relative to it
# (CMake takes CXXFLAGS and CFLAGS into a build tree it configures first).
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CXXFLAGS="${CXXFLAGS:+$CXXFLAGS }-fdebug-prefix-map=$PWD=."
export CFLAGS="${CFLAGS:+$CFLAGS }-fdebug-prefix-map=$PWD=."

cores=$(nproc)
slots=${PELAGRIN_TEST_SLOTS:-3}
export PELAGRIN_CTEST_JOBS=$((cores * slots))

steps=()
summary=""
background_pid=""
report() {
  local status=$?
  if [ -n "${background_pid:-}" ]; then
    kill -- -"$background_pid" 2>/dev/null || true
    wait "$background_pid" 2>/dev/null || true
  fi
  if ((${#steps[@]})); then
    echo "== step times =="
    printf '%s\n' "${steps[@]}"
    printf '%-12s %4ds\n' total "$SECONDS"
  fi
  if [ -n "$summary" ] && [ -f "$summary" ]; then
    cat "$summary"
    rm -f "$summary"
  fi
  return "$status"
}
trap report EXIT

# step NAME COMMAND...: runs the command and notes its time.
step() {
  local name=$1
  shift
  local start=$SECONDS
  local status=0
  "$@" || status=$?
  steps+=("$(printf '%-12s %4ds%s' "$name" $((SECONDS - start)) "$([ "$status" -eq 0 ] || echo " FAILED ($status)")")")
  return "$status"
}

clean() {
  if [ -n "${PELAGRIN_CLEAN_BUILDS:-}" ]; then rm -rf "$1"; fi
}

asan_build() {
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELAGRIN_SANITIZE=ON -DPELAGRIN_WERROR=ON \
    -DPELAGRIN_TEST_SLOTS="$slots" >/dev/null &&
    cmake --build build/asan
}

asan_tests() {
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  local log=build/asan/ctest.log
  local status=0
  (cd build/asan && ctest --output-on-failure -j "$PELAGRIN_CTEST_JOBS" --timeout 300) 2>&1 |
    tee "$log" || status=$?
  # ctest's closing lines, printed again last: whoever reads the end of the
  # output sees the suite's counts.
  summary=$(mktemp)
  grep -E '^[0-9]+% tests passed|^Total Test time' "$log" >"$summary" || true
  return "$status"
}

# A build that runs beside a step, at a lower priority: its output goes to
# a log, and its own time is noted with the step that waits for it.
background_log=""
background_start=0
in_background() {
  background_log=$1
  shift
  background_start=$SECONDS
  mkdir -p "$(dirname "$background_log")"
  # A process group of its own, ended with the script whatever happens.
  setsid nice -n 10 "$@" >"$background_log" 2>&1 &
  background_pid=$!
}
await_background() {
  local status=0
  wait "$background_pid" || status=$?
  background_pid=""
  steps+=("$(printf '%-12s %4ds in all, beside the step before' \
    "($(basename "$background_log" .log))" $((SECONDS - background_start)))")
  if [ "$status" -ne 0 ]; then
    echo "$(basename "$background_log" .log) failed; the end of its log ($background_log):"
    tail -n 50 "$background_log"
  fi
  return "$status"
}

# The Windows step's end: its ctest summary, whatever the result.
windows_result() {
  local status=0
  await_background || status=$?
  grep -E '^[0-9]+% tests passed|^Total Test time' build/logs/windows.log | sed 's/^/windows: /' || true
  return "$status"
}

step setup scripts/setup.sh
step includes python3 scripts/check_includes.py
step asan-build asan_build
# The fuzz targets build while the suite runs (much of it waits).
in_background build/logs/fuzz-build.log env FUZZ_STEP=build scripts/fuzz_ci.sh
step asan-tests asan_tests
clean build/asan
step fuzz-build await_background
# The ThreadSanitizer build goes on while the fuzz targets run for their
# fixed time.
in_background build/logs/tsan-build.log env TSAN_STEP=build scripts/tsan.sh
step fuzz env FUZZ_STEP=run scripts/fuzz_ci.sh
clean build/fuzz
step tsan-build await_background
# The Windows build (scripts/windows.sh: the libraries from the cache, the
# cross build, its tests under wine) goes on beside the ThreadSanitizer run.
in_background build/logs/windows.log scripts/windows.sh
step tsan env TSAN_STEP=run scripts/tsan.sh
clean build/tsan
step windows windows_result
clean build/windows
