#!/usr/bin/env bash
# Sets up what is missing, checks that includes between the folders of src/
# point down, builds with AddressSanitizer and UndefinedBehaviorSanitizer in
# build/asan (warnings in our code are errors), runs the whole suite, the
# fuzz targets' short runs, and the ThreadSanitizer run (scripts/tsan.sh).
# PELAGRIN_CLEAN_BUILDS=1 (as .ci/run sets it) removes each build tree once
# its step has passed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/setup.sh
python3 scripts/check_includes.py
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELAGRIN_SANITIZE=ON -DPELAGRIN_WERROR=ON >/dev/null
cmake --build build/asan
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
clean() {
  if [ -n "${PELAGRIN_CLEAN_BUILDS:-}" ]; then rm -rf "$1"; fi
}
(cd build/asan && ctest --output-on-failure -j "$(nproc)" --timeout 300)
clean build/asan
scripts/fuzz_ci.sh
clean build/fuzz
scripts/tsan.sh
clean build/tsan
