#!/usr/bin/env bash
# Builds the test executables that start threads with ThreadSanitizer in
# build/tsan and runs their tests; any report fails the run. A test
# binary's reports go to build/tsan/tsan-reports and are printed at the end;
# the children the tests start (the agent, PDF workers, whose sandbox opens
# no file for writing) report on their standard error, which the agent
# relays into its log and the tests turn into a failure that shows it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
jobs=${PELAGRIN_JOBS:-$(nproc)}
# ctest's slots: a test that works takes PELAGRIN_TEST_SLOTS of them, one
# that only waits one (see test.sh).
slots=${PELAGRIN_TEST_SLOTS:-3}
ctest_jobs=${PELAGRIN_CTEST_JOBS:-$((jobs * slots))}

# Executables run whole: the server and client, the platform fakes that
# drive the monitor, the policy watcher, the classifier's sessions, the
# reference-data watcher, the identity refresher and the SIEM flusher and
# queue, the monitor consumer and delivery, the log's upkeep and the service
# dispatcher, and the end-to-end tests with the agent they start.
whole=(net_tests platform_tests records_tests urlmodel_tests refdata_tests enterprise_tests
  monitor_tests agent_tests e2e_tests)
# Executables of which only these tests start threads: the log, the clocks
# and stack capture; concurrent scoring; OCR and the PDF worker pool.
# Left out (left_out): the crash handler's stack, which the clang build's
# worker writes empty; and a worker's crash in its text stage, whose
# handler symbolises the stack after the Crash frame (knowingly not
# signal-safe), which the clang build reports; the ASan suite runs them.
declare -A left_out=(
  [pdf_tests]='^WorkerPool\.SegmentationFaultCarriesTheHandlersStack$'
  [e2e_tests]='^PdfWorker\.WorkerKilledWithSIGSEGVInTheTextStage$'
)
declare -A some=(
  [base_tests]='^(LogTest|Clock|Crash)\.'
  [scoring_tests]='^ScoringTest\.Concurrent'
  [pdf_tests]='^(RunOCR|WorkerPool)\.'
)

# TSAN_STEP: build, run, or both (default); test.sh builds while the fuzz
# targets run.
tsan_step=${TSAN_STEP:-both}
# Built with clang, whose -Wthread-safety checks the lock annotations of
# base/thread_annotations.h: a broken one fails the build. Other warnings are
# left to the gcc builds, where they are errors (clang's own set differs).
# A tree configured with another compiler is configured anew.
if [ "$tsan_step" != run ]; then
  if [ -f build/tsan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' build/tsan/CMakeCache.txt; then
    rm -rf build/tsan
  fi
  CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELAGRIN_SANITIZE=thread \
    -DPELAGRIN_WERROR=OFF -DPELAGRIN_TEST_SLOTS="$slots" \
    -DCMAKE_CXX_FLAGS="-Wthread-safety -Werror=thread-safety" >/dev/null
  cmake --build build/tsan -j "$jobs" --target "${whole[@]}" "${!some[@]}"
fi
[ "$tsan_step" = build ] && exit 0

reports=$root/build/tsan/tsan-reports
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp log_path=$reports/report ${TSAN_OPTIONS:-}"

status=0
cd build/tsan
# An executable's tests are labelled with its name, those that only wait
# with its name and ".waits".
labels=$(IFS='|'; echo "${whole[*]}")
left_whole=()
for exe in "${whole[@]}"; do
  if [ -n "${left_out[$exe]:-}" ]; then left_whole+=("${left_out[$exe]}"); fi
done
left_whole_re=$(IFS='|'; echo "${left_whole[*]:-^\$}")
ctest --output-on-failure -j "$ctest_jobs" --timeout 600 -L "^($labels)(\.waits)?\$" \
  -E "$left_whole_re" || status=1
for exe in "${!some[@]}"; do
  ctest --output-on-failure -j "$ctest_jobs" --timeout 600 -L "^$exe(\.waits)?\$" -R "${some[$exe]}" \
    -E "${left_out[$exe]:-^\$}" || status=1
done

shopt -s nullglob
found=("$reports"/report.*)
if ((${#found[@]})); then
  echo "tsan: ${#found[@]} report file(s):"
  cat "${found[@]}"
  status=1
fi
exit "$status"
