#!/bin/sh
# What the browser extension waits for on a PDF, against pdftotext, in one
# run: each document of corpus.sh's corpora (its default one, then its mixed
# one) POSTed to the built agent's "/score-pdf" (its worker pool, over one
# keep-alive connection) beside `pdftotext FILE -`, file by file; the totals
# and the median of the files' ratios, with scorePDFBytes in this process
# beside (pdf_vs_tools --agent --corpus). Then the same with the agent and
# pdftotext both held to two cores (taskset).
#   targets: total and median per file at most 0.5x pdftotext, also on two
#   cores.
#
# Usage: [CORPUS=default|mixed] [EVERY=N] [ROUNDS=N] [TWO_CORES=0,1] [ALL_ONLY=1]
#        bench/pdf/run.sh
#   CORPUS: one corpus only; EVERY: every Nth file of each (default 1, all);
#   TWO_CORES: the two cores of the second pass; ALL_ONLY: no second pass.
#   LOCAL=1: the older figure instead, scorePDFBytes in this process on the
#   manuals under /usr/share/doc (and PDF_DIRS) plus generated documents.
#   BUILD_DIR: the build to use, default build/pdf-bench (made here when
#   missing: Release, no sanitizers).
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build/pdf-bench}

if [ -n "${PDF_RUN_PASS:-}" ]; then
  # One pass, under the affinity the caller set: the agent, then the files.
  . "$root/bench/agent.sh"
  make_temp
  start_agent "$build/src/agent/pelagrin-agent" "$root/testdata/urlmodel/constant.onnx" \
    "$root/config/policy.json" "$tmp" "$tmp/agent.out"
  set +e
  # shellcheck disable=SC2086
  "$build/bench/pdf/pdf_vs_tools" --rounds "${ROUNDS:-1}" --corpus \
    --agent "127.0.0.1:$agent_port" $PDF_RUN_FILES
  rc=$?
  stop_agent
  exit $rc
fi

# A build given that is configured already is used as it is.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELAGRIN_BENCH=ON \
    -DPELAGRIN_TESTS=OFF > /dev/null
fi
cmake --build "$build" -j 3 --target pdf_vs_tools pelagrin-agent pelagrin-pdf-worker

if [ -n "${LOCAL:-}" ]; then
  gen=$(mktemp -d)
  trap 'rm -rf "$gen"' EXIT
  # PDF_DIRS adds folders to search (for example manuals unpacked from
  # Debian documentation packages with dpkg -x).
  files=$(find /usr/share/doc ${PDF_DIRS:-} -name '*.pdf' -size +20k 2>/dev/null | sort |
    head -n "${MAX_FILES:-12}")
  # shellcheck disable=SC2086
  exec "$build/bench/pdf/pdf_vs_tools" --rounds "${ROUNDS:-5}" --generate "$gen" $files
fi

command -v pdftotext > /dev/null || { echo "pdftotext is not installed (poppler-utils)" >&2; exit 1; }
status=0
for c in ${CORPUS:-default mixed}; do
  if [ "$c" = mixed ]; then dir=$("$here/corpus.sh" mixed); else dir=$("$here/corpus.sh"); fi
  files=$(find "$dir" -name '*.pdf' | sort | awk -v n="${EVERY:-1}" '(NR - 1) % n == 0')
  echo "== $c corpus ($(printf '%s\n' "$files" | grep -c .) files), all cores"
  PDF_RUN_PASS=1 PDF_RUN_FILES=$files "$0" || status=1
  [ -z "${ALL_ONLY:-}" ] || continue
  echo "== $c corpus, the agent and pdftotext on cores ${TWO_CORES:-0,1}"
  PDF_RUN_PASS=1 PDF_RUN_FILES=$files taskset -c "${TWO_CORES:-0,1}" "$0" || status=1
done
exit $status
