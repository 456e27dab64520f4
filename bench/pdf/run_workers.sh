#!/bin/sh
# Builds the worker benchmark (optimised, no sanitizers) and runs it on the
# corpus of run.sh: the PDF manuals that Debian packages carry plus
# generated documents.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build/pdf-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELAGRIN_BENCH=ON -DPELAGRIN_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target workers_bench pelagrin-pdf-worker
gen=$(mktemp -d)
trap 'rm -rf "$gen"' EXIT
files=$(find /usr/share/doc ${PDF_DIRS:-} -name '*.pdf' -size +20k 2>/dev/null | sort | head -n "${MAX_FILES:-12}")
# shellcheck disable=SC2086
"$build/bench/pdf/workers_bench" --rounds "${ROUNDS:-5}" --seconds "${SECONDS_EACH:-20}" --generate "$gen" $files
