#!/usr/bin/env bash
# Checks the searchable PDF in the PDF engines of the common viewers: pdf.js (Firefox, with its own
# find controller), MuPDF, PDFium (Chrome) and Poppler. Makes the searchable PDFs of the project's
# scanned fixtures with the built toranik-cli --pdf and prints one table row per engine:
#   lines exact | lines with letters and word order right (spaces and U+200C aside) | the same over
#   lines without Latin or digits | words with U+200C kept | searches that find every occurrence
# A second table measures a Persian PDF printed by Chromium from the same text, the bar for MuPDF.
# A third measures layers of given lines that mix directions (mixed_lines.txt, english_lines.txt).
# Fails when a figure falls below scripts/check_searchable/baseline.json, below baseline_lines.json
# on the mixed lines (and, on a run by hand that measures the generated scans too, below
# baseline_scans.json), when the images of a page are not those of the input (pdfimages -list), or
# when a file grows by more than 10 KB a page.
#   scripts/check_searchable.sh [--no-install | --install-only] [--update-baseline] [BUILD_DIR]
# The npm packages go into ~/.cache/toranik/npm (TORANIK_NPM_DIR), outside the repository; after
# the first run everything works offline. --no-install never installs anything and exits with 77
# (skipped) when something is missing, which is how the test suite runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh

install=1
update=0
build=build
for arg in "$@"; do
  case "$arg" in
    --no-install) install=0 ;;
    --update-baseline) update=1 ;;
    --install-only) install=2 ;;
    *) build=$arg ;;
  esac
done
here=scripts/check_searchable
npm_dir=${TORANIK_NPM_DIR:-$HOME/.cache/toranik/npm}
skip() { echo "skipped: $*"; exit 77; }

if [ "$install" -ge 1 ]; then
  # Debian 12's own Node.js is 18, older than pdf.js 5 needs (20.19): where the machine has no newer
  # one the check is skipped below, not failed.
  command -v node >/dev/null || ensure_packages nodejs
  command -v npm >/dev/null || ensure_packages npm
  ensure_packages poppler-utils
  # Chromium only for the by-hand comparison below, not for CI's install.
  [ "$install" -eq 1 ] && ensure_packages chromium fonts-noto-core
  mkdir -p "$npm_dir"
  if command -v npm >/dev/null && { ! cmp -s "$here/package.json" "$npm_dir/package.json" || [ ! -d "$npm_dir/node_modules/mupdf" ]; }; then
    cp "$here/package.json" "$npm_dir/package.json"
    (cd "$npm_dir" && npm install --no-audit --no-fund --loglevel=error)
  fi
fi
[ "$install" -eq 2 ] && exit 0
command -v node >/dev/null || skip "node is not installed"
node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' ||
  skip "Node.js $(node --version) is older than pdf.js needs (20.19)"
command -v pdftotext >/dev/null || skip "poppler-utils is not installed"
cmp -s "$here/package.json" "$npm_dir/package.json" && [ -d "$npm_dir/node_modules/@embedpdf/pdfium" ] ||
  skip "the npm packages are not in $npm_dir (run scripts/check_searchable.sh once)"
cli="$build/toranik-cli"
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

fail=0
cases="["
for name in image_only_fa mixed; do
  input=tests/fixtures/$name.pdf
  out="$work/$name"
  "$cli" -q --pdf --format json --no-job-folder --name "$name" -o "$out" "$input"
  pdf="$out/$name.pdf"
  # The images: the same list (sizes, encodings, sizes in bytes) apart from their object numbers.
  if ! diff <(pdfimages -list "$input" | awk 'NR>2 {$11=""; print}') <(pdfimages -list "$pdf" | awk 'NR>2 {$11=""; print}') >/dev/null; then
    echo "FAIL: the images of $name.pdf changed"; fail=1
  fi
  pages=$(pdfinfo "$input" | awk '/^Pages:/ {print $2}')
  growth=$(( $(stat -c %s "$pdf") - $(stat -c %s "$input") ))
  echo "$name.pdf: $pages pages, $growth bytes more ($(( growth / pages )) a page)"
  [ "$growth" -le $(( pages * 10240 )) ] || { echo "FAIL: $name.pdf grew by more than 10 KB a page"; fail=1; }
  cases+="{\"pdf\": \"$pdf\", \"json\": \"$out/$name.json\"},"
done
cases="${cases%,}]"
echo "$cases" > "$work/cases.json"

echo
echo "Searchable PDFs of the fixtures' scanned pages:"
TORANIK_NPM_DIR="$npm_dir" node "$here/engines.mjs" "$work/cases.json" "$work/result.json"

# Layers of given lines over a blank page (tests/layer_lines_pdf): Persian lines that mix in Latin
# words, numbers, brackets and quotes, and English lines with Persian words in them, a page each,
# each engine's figures held by baseline_lines.json.
lines_bin="$build/layer_lines_pdf"
if [ -x "$lines_bin" ]; then
  "$lines_bin" "$work/lines.pdf" "$here/mixed_lines.txt" 2>/dev/null
  "$lines_bin" "$work/english_lines.pdf" "$here/english_lines.txt" 2>/dev/null
  node -e '
    const fs = require("fs");
    const page = (pdf, txt) => ({ pdf, texts: { "1": fs.readFileSync(txt, "utf8") } });
    fs.writeFileSync(process.argv[5], JSON.stringify([page(process.argv[2], process.argv[1]), page(process.argv[4], process.argv[3])]));
  ' "$here/mixed_lines.txt" "$work/lines.pdf" "$here/english_lines.txt" "$work/english_lines.pdf" "$work/lines_cases.json"
  echo
  echo "Layers of lines that mix directions (mixed_lines.txt, english_lines.txt):"
  TORANIK_NPM_DIR="$npm_dir" TORANIK_FAILURES=0 node "$here/engines.mjs" "$work/lines_cases.json" "$work/lines.json"
fi

# The bar for MuPDF: the same text as a Persian PDF that Chromium prints (its own shaped glyphs and
# ToUnicode maps), one printed page per recognised page.
# Only on a run by hand: the suite keeps to the figures that can drop, on the fixtures.
# 12 worn office scans of generated prose with Latin words, digits, dates and codes (two fonts,
# 12 to 16 pt; bench_searchable_pdf --scans), the lines that mix directions being the hard part.
bench_bin="$build/bench/bench_searchable_pdf"
if [ -x "$bench_bin" ] && [ "$install" -eq 1 ]; then
  "$bench_bin" --scans "$work/scans.pdf" 12 >/dev/null 2>&1
  "$cli" -q --pdf --format json --no-job-folder --name scans -o "$work/scans" "$work/scans.pdf"
  echo "[{\"pdf\": \"$work/scans/scans.pdf\", \"json\": \"$work/scans/scans.json\"}]" > "$work/scans_cases.json"
  echo
  echo "Generated scans with Latin words and digits (12 pages):"
  TORANIK_NPM_DIR="$npm_dir" TORANIK_FAILURES=0 node "$here/engines.mjs" "$work/scans_cases.json" "$work/scans.json"
fi

# Only on a run by hand: the suite keeps to the figures that can drop.
chromium_bin=$(command -v chromium || true)
if [ -n "$chromium_bin" ] && [ "$install" -eq 1 ]; then
  node -e '
    const fs = require("fs");
    const cases = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
    const esc = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;");
    let html = "<!doctype html><html lang=\"fa\" dir=\"rtl\"><meta charset=\"utf-8\"><style>" +
      "body{font-family:\"Noto Naskh Arabic\";font-size:14pt} p{margin:0 0 8pt;white-space:nowrap}" +
      "section{page-break-after:always}</style><body>";
    const texts = {};
    let n = 0;
    for (const c of cases)
      for (const p of JSON.parse(fs.readFileSync(c.json, "utf8").replace(/^\uFEFF/, "")).pages)
        if (p.source === "ocr") {
          texts[String(++n)] = p.text;
          html += "<section>" + p.text.split("\n").map((l) => "<p>" + esc(l) + "</p>").join("") + "</section>";
        }
    fs.writeFileSync(process.argv[2], html + "</body></html>");
    fs.writeFileSync(process.argv[3], JSON.stringify([{ pdf: process.argv[4], texts }]));
  ' "$work/cases.json" "$work/reference.html" "$work/reference_cases.json" "$work/reference.pdf"
  "$chromium_bin" --headless --no-sandbox --disable-gpu --no-pdf-header-footer \
    --print-to-pdf="$work/reference.pdf" "file://$work/reference.html" >/dev/null 2>&1 || true
  if [ -s "$work/reference.pdf" ]; then
    echo
    echo "The same text printed by Chromium ($("$chromium_bin" --version 2>/dev/null | head -1)):"
    TORANIK_NPM_DIR="$npm_dir" node "$here/engines.mjs" "$work/reference_cases.json" "$work/reference.json"
  fi
fi

# write_baseline RESULT BASELINE / below_baseline RESULT BASELINE (prints each figure that fell)
write_baseline() {
  node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const out = {};
    for (const [e, f] of Object.entries(r))
      out[e] = { exact: f.exact, letters: f.letters, plain_letters: f.plain_letters, zwnj_words: f.zwnj_words, searches: f.searches };
    require("fs").writeFileSync(process.argv[2], JSON.stringify(out, null, 2) + "\n");
  ' "$1" "$2"
  echo "baseline written: $2"
}
below_baseline() {
  node -e '
    const fs = require("fs");
    const r = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
    const b = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
    let bad = 0;
    for (const [engine, figures] of Object.entries(b))
      for (const [key, least] of Object.entries(figures)) {
        const got = r[engine] ? r[engine][key] : undefined;
        if (got === undefined || got + 1e-9 < least) {
          console.log(`FAIL: ${process.argv[3]}${engine} ${key} ${got === undefined ? "missing" : (100 * got).toFixed(1) + " %"} < ${(100 * least).toFixed(1)} %`);
          bad = 1;
        }
      }
    process.exit(bad);
  ' "$1" "$2" "${3:-}"
}

if [ "$update" -eq 1 ]; then
  write_baseline "$work/result.json" "$here/baseline.json"
  if [ -s "$work/scans.json" ]; then write_baseline "$work/scans.json" "$here/baseline_scans.json"; fi
  if [ -s "$work/lines.json" ]; then write_baseline "$work/lines.json" "$here/baseline_lines.json"; fi
fi
below_baseline "$work/result.json" "$here/baseline.json" || fail=1
if [ -s "$work/scans.json" ] && [ -f "$here/baseline_scans.json" ]; then
  below_baseline "$work/scans.json" "$here/baseline_scans.json" "scans: " || fail=1
fi

if [ -s "$work/lines.json" ] && [ -f "$here/baseline_lines.json" ]; then
  below_baseline "$work/lines.json" "$here/baseline_lines.json" "lines: " || fail=1
elif [ -f "$here/baseline_lines.json" ]; then
  echo "FAIL: no $lines_bin to write the layer of mixed lines"; fail=1
fi

[ "$fail" -eq 0 ] && echo "check_searchable: no drop" || echo "check_searchable: FAILED"
exit "$fail"
