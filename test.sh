#!/usr/bin/env bash
# Sets up what is missing, checks that includes between the folders of src/
# point down, builds with AddressSanitizer and UndefinedBehaviorSanitizer in
# build/asan (warnings in our code are errors), and runs the whole suite.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/setup.sh
python3 scripts/check_includes.py
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELAGRIN_SANITIZE=ON -DPELAGRIN_WERROR=ON >/dev/null
cmake --build build/asan
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd build/asan
ctest --output-on-failure -j "$(nproc)" --timeout 300
../../scripts/fuzz_ci.sh
