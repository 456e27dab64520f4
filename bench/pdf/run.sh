#!/bin/sh
# Builds the PDF benchmark (optimised, no sanitizers) and runs it on the PDF
# manuals that Debian packages carry plus a few generated documents; with
# CORPUS=1, on the corpus that corpus.sh makes, with the corpus figures
# (CORPUS=mixed: on its mixed corpus).
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build/pdf-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELAGRIN_BENCH=ON -DPELAGRIN_TESTS=OFF >/dev/null
cmake --build "$build" -j 3 --target pdf_vs_tools
if [ -n "${CORPUS:-}" ]; then
  # The corpus of Debian manuals (corpus.sh) against pdftotext and qpdf.
  if [ "$CORPUS" = mixed ]; then dir=$("$here/corpus.sh" mixed); else dir=$("$here/corpus.sh"); fi
  # shellcheck disable=SC2046
  exec "$build/bench/pdf/pdf_vs_tools" --rounds "${ROUNDS:-1}" --corpus $(find "$dir" -name '*.pdf' | sort)
fi
gen=$(mktemp -d)
trap 'rm -rf "$gen"' EXIT
# PDF_DIRS adds folders to search (for example manuals unpacked from Debian
# documentation packages with dpkg -x).
files=$(find /usr/share/doc ${PDF_DIRS:-} -name '*.pdf' -size +20k 2>/dev/null | sort | head -n "${MAX_FILES:-12}")
# shellcheck disable=SC2086
"$build/bench/pdf/pdf_vs_tools" --rounds "${ROUNDS:-5}" --generate "$gen" $files
