#!/bin/sh
# Writes hyperref-paper.pdf, the real manual of the shipped-policy test:
# hyperref's paper.pdf from Debian 12's texlive-latex-base-doc
# 2022.20230122-3 (LaTeX Project Public License). It links a source
# archive on CTAN, the finding that 8% of the Debian-docs manuals carry and
# that the shipped weights keep below the warning threshold.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
apt-get download texlive-latex-base-doc=2022.20230122-3 >&2
dpkg-deb -x texlive-latex-base-doc_2022.20230122-3_all.deb tree
cp tree/usr/share/doc/texlive-doc/latex/hyperref/paper.pdf "$here/hyperref-paper.pdf"
echo "31629237d207b5b4c511e52991f9804de5bb6cbe39cec8a8a2d4adb67c62bf0e  $here/hyperref-paper.pdf" |
  sha256sum -c -
