#!/bin/sh
# Makes the corpus of real documents for the PDF benchmark: the PDF manuals
# of a few Debian documentation packages, downloaded with apt-get and
# unpacked with dpkg-deb into bench/out/corpus (git ignores bench/out/).
# Prints the corpus folder. Files over the route's 25 MiB limit are left out
# (the agent refuses them before any parsing); of a package with more than
# PER_PACKAGE manuals (default 90) an evenly spaced PER_PACKAGE are taken.
# The mixed corpus is every PDF of a few other packages (manuals, slides,
# class and package documentation, music engraving, graphics), made in
# bench/out/corpus-mixed.
#
#   bench/pdf/corpus.sh            # the default packages
#   bench/pdf/corpus.sh mixed      # the mixed corpus
#   PACKAGES="a-doc b-doc" bench/pdf/corpus.sh
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ "${1:-}" = mixed ]; then
  out=${CORPUS_DIR:-$root/bench/out/corpus-mixed}
  packages=${PACKAGES:-"c++-annotations-pdf docbook-xsl-doc-pdf auto-multiple-choice-doc-pdf gri-pdf-doc ghostscript-doc texlive-latex-base-doc texlive-pictures-doc lilypond-doc-pdf"}
  per=${PER_PACKAGE:-1000000}
else
  out=${CORPUS_DIR:-$root/bench/out/corpus}
  packages=${PACKAGES:-"texlive-latex-base-doc r-doc-pdf octave-doc gnuplot-doc asymptote-doc auto-multiple-choice-doc-pdf"}
  per=${PER_PACKAGE:-90}
fi
rm -rf "$out/tree" "$out/pdf"
mkdir -p "$out/debs" "$out/tree" "$out/pdf"
cd "$out/debs"
for p in $packages; do
  ls "${p}"_*.deb >/dev/null 2>&1 || apt-get download "$p" >&2
  deb=$(ls "${p}"_*.deb | head -n 1)
  mkdir -p "$out/tree/$p"
  dpkg-deb -x "$deb" "$out/tree/$p"
  # Manuals shipped compressed are unpacked beside the others.
  find "$out/tree/$p" -type f -name '*.pdf.gz' | while read -r z; do
    gzip -dc "$z" > "${z%.gz}" && rm -f "$z"
  done
  # One flat folder of the manuals, named after the package and their path.
  list=$(find "$out/tree/$p" -type f -name '*.pdf' -size -25M | sort)
  n=$(printf '%s\n' "$list" | grep -c . || true)
  step=$(( (n + per - 1) / per ))
  [ "$step" -ge 1 ] || step=1
  printf '%s\n' "$list" | grep . | awk -v s="$step" '(NR - 1) % s == 0' | while read -r f; do
    rel=${f#"$out/tree/$p/"}
    cp "$f" "$out/pdf/$p:$(printf '%s' "$rel" | tr '/' '_')"
  done
done
echo "$out/pdf"
