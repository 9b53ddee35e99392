#!/usr/bin/env bash
# Fetches a real Persian XeTeX manual for the batch benchmarks: "lshort-persian" (147 pages,
# xdvipdfmx, presentation forms in its text layer, a few pages drawn as pictures), from the Debian 12
# package texlive-lang-arabic, downloaded with apt-get (not installed) and unpacked into
# build/bench-data. Prints the PDF's path. Not part of the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
data=build/bench-data
pdf=$data/texlive-lang-arabic/usr/share/doc/texlive-doc/latex/lshort-persian/lshort.pdf
if [ ! -f "$pdf" ]; then
  mkdir -p "$data"
  (cd "$data" && apt-get download texlive-lang-arabic >/dev/null 2>&1 ||
    { apt-get update -qq && apt-get download texlive-lang-arabic >/dev/null; })
  dpkg-deb -x "$(ls -t "$data"/texlive-lang-arabic_*.deb | head -n1)" "$data/texlive-lang-arabic"
fi
realpath "$pdf"
