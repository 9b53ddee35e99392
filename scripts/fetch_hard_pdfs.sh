#!/bin/bash
# Rebuilds, outside the repository, the damaged PDFs that bench_hard_inputs is run on, from the
# public repository that holds them, by commit and path:
#   scripts/fetch_hard_pdfs.sh MIRROR [OUT]
# MIRROR is a git clone (or bare mirror) of https://github.com/mozilla/pdf.js; OUT defaults to
# build/hard_pdfs. Nothing fetched goes into this repository.
set -euo pipefail
mirror=${1:?usage: fetch_hard_pdfs.sh MIRROR [OUT]}
out=${2:-build/hard_pdfs}
mkdir -p "$out"
# pdf.js's test corpus: bomb_giant.pdf, 123 242 bytes, one page whose content streams decode to far
# more than they hold (Poppler: minutes and 2.4 GB for page 1's text).
commit=41e47c8b6ffaca5c01a15809d6fc5833b96b3554
git -C "$mirror" show "$commit:test/pdfs/bomb_giant.pdf" > "$out/bomb_giant.pdf" ||
  git -C "$mirror" show "HEAD:test/pdfs/bomb_giant.pdf" > "$out/bomb_giant.pdf"
echo "$(wc -c < "$out/bomb_giant.pdf") bytes: $out/bomb_giant.pdf"
echo "then: build/bench/bench_hard_inputs --pdf $out/bomb_giant.pdf"
