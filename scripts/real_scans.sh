#!/usr/bin/env bash
# Rebuilds the real-scan pages of the benchmark bench_real_scans from a copy of the public repository
# OpenArabic/OCR_GS_Data (double-checked line images of printed Arabic-script books with their
# transcriptions). Nothing of it goes into this repository; this script takes the line images by
# commit and path and writes, into OUT (default /work/data/real_scans):
#   real.pdf     lines of three books stacked into pages at their own pixels (300 DPI declared)
#   turned.pdf   real pages turned by 90, 180 and 270 degrees
#   tilted.pdf   real pages tilted by 1 to 5 degrees
#   lit.pdf      real pages as a phone photo under uneven light shows them (falling light, a
#                shadow, grey ink, a slight blur, noise)
#   SET.pageN.txt  the true text of page N of each set; SET.tsv  where each page came from
#   scripts/real_scans.sh [REPO_GIT_DIR [OUT]]
# REPO_GIT_DIR is a clone (or bare mirror) of github.com/OpenArabic/OCR_GS_Data that holds COMMIT.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh
ensure_packages python3 python3-pil img2pdf poppler-utils

REPO=${1:-/work/.mirror/OpenArabic+OCR_GS_Data/repo}
OUT=${2:-/work/data/real_scans}
COMMIT=43eee6f4f1f5bf052400f12dec8189d5cf9f2c1b
BOOKS=(book_IbnAthir.Kamil book_IbnQutayba.Adab book_Jahiz.Hayawan)
GIT=(git --git-dir="$REPO")
[ -d "$REPO/.git" ] && GIT=(git -C "$REPO")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
for book in "${BOOKS[@]}"; do
  "${GIT[@]}" archive "$COMMIT" "ara/$book/7_final" | tar -x -C "$WORK"
done
mkdir -p "$OUT"
/usr/bin/python3 scripts/real_scans/make_pages.py "$WORK/ara" "$OUT" "${BOOKS[@]}"
echo "$COMMIT" > "$OUT/SOURCE_COMMIT"
echo "Pages written to $OUT from OpenArabic/OCR_GS_Data at $COMMIT"
