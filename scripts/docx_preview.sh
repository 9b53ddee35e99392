#!/usr/bin/env bash
# Writes the sample right-to-left DOCX (the combined writer's three-page case) and has LibreOffice
# convert it, headless, to PDF and to plain text, then renders the first PDF page to PNG, so anyone
# can look at where the Persian paragraphs sit. Installs LibreOffice Writer itself when missing.
#   scripts/docx_preview.sh [output-folder]     (default: build/docx_preview)
# Environment: BUILD_DIR (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh

BUILD_DIR=${BUILD_DIR:-build}
OUT=${1:-$BUILD_DIR/docx_preview}

PACKAGES=(libreoffice-writer-nogui poppler-utils fonts-dejavu-core)
ensure_packages "${PACKAGES[@]}"

[ -f "$BUILD_DIR/build.ninja" ] || cmake -S . -B "$BUILD_DIR" -G Ninja
cmake --build "$BUILD_DIR" --target test_docx

mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
rm -f "$OUT"/sample.docx "$OUT"/sample.pdf "$OUT"/sample.txt "$OUT"/sample-*.png

# The test that checks the sample's XML also writes it where it is told to.
TORANIK_DOCX_SAMPLE="$OUT/sample.docx" "$BUILD_DIR/test_docx" --gtest_filter='DocxSample.*' --gtest_brief=1

# A profile of its own, so a running LibreOffice or a missing home folder cannot get in the way.
PROFILE=$(mktemp -d)
trap 'rm -rf "$PROFILE"' EXIT
soffice_convert() {
  soffice -env:UserInstallation="file://$PROFILE" --headless --norestore --convert-to "$1" \
    --outdir "$OUT" "$OUT/sample.docx" > /dev/null 2> >(grep -v javaldx >&2)
}
soffice_convert pdf
soffice_convert 'txt:Text (encoded):UTF8'
pdftoppm -png -r 60 -f 1 -l 1 "$OUT/sample.pdf" "$OUT/sample"

echo "== text as LibreOffice reads it ($OUT/sample.txt)"
cat "$OUT/sample.txt"
echo
echo "== where the lines of page 1 sit (PDF points; the page is $(pdfinfo "$OUT/sample.pdf" | awk '/Page size/ {print $3 " x " $5}'))"
# A right-to-left paragraph that sits at the right margin ends near the right edge and starts far
# from the left one; one that sits at the left margin does the opposite.
pdftotext -f 1 -l 1 -bbox-layout "$OUT/sample.pdf" - |
  awk -F'"' '/<page / {for (i = 1; i < NF; i++) if ($i ~ /width=$/) width = $(i + 1)}
             /<line / {for (i = 1; i < NF; i++) {if ($i ~ /xMin=$/) xmin = $(i + 1); if ($i ~ /xMax=$/) xmax = $(i + 1)}
                       printf "  line from x=%6.1f to x=%6.1f  (left gap %5.1f, right gap %5.1f)\n",
                              xmin, xmax, xmin, width - xmax}'
echo "== files"
ls -1 "$OUT"/sample.docx "$OUT"/sample.pdf "$OUT"/sample.txt "$OUT"/sample-*.png
