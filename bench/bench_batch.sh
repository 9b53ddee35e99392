#!/usr/bin/env bash
# Batch figures of toranik-cli, side by side in one run (median of RUNS runs each):
#   1. eight one-page scanned PDFs: one toranik-cli batch against `parallel -j N toranik-cli --jobs 1`
#      with one PDF per job (N: the processors);
#   2. a real 147-page XeTeX manual (lshort-persian, from Debian's texlive-lang-arabic, fetched by
#      scripts/fetch_manual.sh) with the real engine: the whole job against its slowest OCR page
#      alone plus its text pages alone;
#   3. the same manual with a fast fake engine (so the text-layer path is what is timed) against
#      `pdftotext`, in pages per second, and the same for the generated text fixture (persian_text.pdf
#      50 times over, 150 pages); each run of ours is followed at once by one of pdftotext's, so
#      that both see the same load of a shared machine.
#   bench/bench_batch.sh [RUNS] [--text]    default 3 runs; --text: only the text-layer figures (3.)
#   run from the source folder after building
#   TORANIK_CLI=path/to/toranik-cli bench/bench_batch.sh    another build (an older one, to compare)
#   TORANIK_CLI_BEFORE=path/to/toranik-cli bench/bench_batch.sh 5 --text    the text-layer figures of an
#     older build too, each run of it beside the same run of this one and of pdftotext
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
only_text=${2:-}
cli=$(realpath "${TORANIK_CLI:-build/toranik-cli}")
[ -x "$cli" ] || { echo "build first: cmake --build build" >&2; exit 1; }
. scripts/lib/packages.sh
. scripts/lib/fast_engine.sh
ensure_packages parallel poppler-utils
manual=$(bash scripts/fetch_manual.sh)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
n=$(nproc)

seconds() { date +%s.%N; }
# Median wall time of a command run $runs times (each run in a fresh output folder).
median() {
  local times=() i start
  for i in $(seq "$runs"); do
    rm -rf "$work/out"
    start=$(seconds)
    "$@" >/dev/null 2>&1 || true
    times+=("$(awk -v a="$start" -v b="$(seconds)" 'BEGIN { print b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END { printf "%.2f", t[int((NR + 1) / 2)] }'
}

# The page selection of pages 1 to N without the pages listed in the second argument ("1-68,70-96").
pages_but() {
  awk -v n="$1" -v skip="$2" 'BEGIN {
    split(skip, s, " "); for (i in s) no[s[i]] = 1; sep = ""; out = ""; start = 0
    for (p = 1; p <= n + 1; p++) {
      if (p <= n && !(p in no)) { if (!start) start = p; continue }
      if (start) { out = out sep (start == p - 1 ? start : start "-" (p - 1)); sep = ","; start = 0 }
    }
    print out }'
}

echo "== $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg) (a shared machine: read the ratios)"

if [ "$only_text" != --text ]; then
# 1. Eight one-page scans.
mkdir -p "$work/scans"
pdfseparate tests/fixtures/image_only_fa.pdf "$work/scans/a%d.pdf"
for i in 1 2 3 4; do cp "$work/scans/a$i.pdf" "$work/scans/b$i.pdf"; done
batch=$(median "$cli" -q -o "$work/out" "$work"/scans/*.pdf)
par=$(median sh -c "ls '$work'/scans/*.pdf | parallel -j $n '$cli' --jobs 1 -q -o '$work/out' {}")
echo
echo "| eight one-page scans (fas+eng, 300 DPI) | wall |"
echo "|---|---:|"
echo "| \`toranik-cli -o out *.pdf\` (one batch) | $batch s |"
echo "| \`parallel -j $n toranik-cli --jobs 1\`, one PDF per job | $par s |"
echo "| speed of the batch against parallel | $(awk -v a="$batch" -v b="$par" 'BEGIN { printf "%.2f", b / a }') × (target 0.9 ×) |"

# 2. The manual with the real engine: which pages the engine reads, each alone, then the rest.
ocr_pages=$("$cli" -o "$work/probe" "$manual" 2>&1 | sed -n 's/.*صفحه \([0-9]*\): OCR انجام شد.*/\1/p' | tr '\n' ' ')
total=$(pdfinfo "$manual" | awk '/^Pages:/ { print $2 }')
text_spec=$(pages_but "$total" "$ocr_pages")
whole=$(median "$cli" -q -o "$work/out" "$manual")
slowest=0
for p in $ocr_pages; do
  t=$(median "$cli" -q --pages "$p" -o "$work/out" "$manual")
  slowest=$(awk -v a="$slowest" -v b="$t" 'BEGIN { print (b > a ? b : a) }')
done
texts=$(median "$cli" -q --pages "$text_spec" -o "$work/out" "$manual")
echo
echo "| lshort-persian, $total pages, OCR pages: $ocr_pages| wall |"
echo "|---|---:|"
echo "| the whole job | $whole s |"
echo "| its slowest OCR page alone + its other pages alone | $slowest s + $texts s |"
echo "| whole job against that sum | $(awk -v w="$whole" -v a="$slowest" -v b="$texts" 'BEGIN { printf "%.2f", w / (a + b) }') × (target at most 1.2 ×) |"

fi
total=$(pdfinfo "$manual" | awk '/^Pages:/ { print $2 }')

# 3. The text-layer path: the OCR pages given to an engine that answers at once.
fake=$work/fake-tesseract
write_fast_engine "$fake"
text_pdf=$work/text150.pdf
pdfunite $(for i in $(seq 50); do echo tests/fixtures/persian_text.pdf; done) "$text_pdf"
text_total=$(pdfinfo "$text_pdf" | awk '/^Pages:/ { print $2 }')
# Wall times of each command of the list, run after one another RUNS times; the medians, one a line.
medians_side_by_side() {
  local i c start
  local -a all=()
  for i in $(seq "$runs"); do
    for c in "$@"; do
      rm -rf "$work/out"
      start=$(seconds)
      sh -c "$c" >/dev/null 2>&1 || true
      all+=("$c|$(awk -v a="$start" -v b="$(seconds)" 'BEGIN { print b - a }')")
    done
  done
  for c in "$@"; do
    printf '%s\n' "${all[@]}" | awk -F'|' -v c="$c" '$1 == c { print $2 }' | sort -g |
      awk '{ t[NR] = $1 } END { printf "%.3f\n", t[int((NR + 1) / 2)] }'
  done
}
# The manual's text pages alone: the pages the job gives to the engine left out by the page selection
# (pdftotext still reads all of them; those few are pictures, nearly free for it).
engine_pages=$("$cli" --tesseract "$fake" -o "$work/probe" "$manual" 2>&1 |
  sed -n 's/.*صفحه \([0-9]*\): OCR انجام شد.*/\1/p' | tr '\n' ' ')
text_pages=$(pages_but "$total" "$engine_pages")
text_page_count=$((total - $(wc -w <<<"$engine_pages")))
before=${TORANIK_CLI_BEFORE:+$(realpath "$TORANIK_CLI_BEFORE")}
before_commands=()
if [ -n "$before" ]; then
  before_commands=("'$before' -q --tesseract '$fake' -o '$work/out' '$manual'"
                   "'$before' -q --jobs 1 --tesseract '$fake' -o '$work/out' '$manual'"
                   "'$before' -q --tesseract '$fake' -o '$work/out' '$text_pdf'")
fi
mapfile -t figures < <(medians_side_by_side \
  "'$cli' -q --tesseract '$fake' -o '$work/out' '$manual'" "pdftotext '$manual' '$work/manual.txt'" \
  "'$cli' -q --jobs 1 --tesseract '$fake' -o '$work/out' '$manual'" \
  "'$cli' -q --tesseract '$fake' -o '$work/out' '$text_pdf'" "pdftotext '$text_pdf' '$work/text.txt'" \
  "'$cli' -q --tesseract '$fake' --pages '$text_pages' -o '$work/out' '$manual'" \
  "${before_commands[@]}")
rate() { awk -v p="$1" -v s="$2" 'BEGIN { printf "%.0f", p / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }
echo
echo "| text-layer path (OCR pages to an engine that answers at once) | wall | pages/s |"
echo "|---|---:|---:|"
echo "| lshort-persian ($total pages): toranik-cli, the job's choice of pages in flight | ${figures[0]} s | $(rate "$total" "${figures[0]}") |"
echo "| lshort-persian: pdftotext | ${figures[1]} s | $(rate "$total" "${figures[1]}") |"
echo "| lshort-persian: toranik-cli --jobs 1 | ${figures[2]} s | $(rate "$total" "${figures[2]}") |"
echo "| lshort-persian: ours against pdftotext | $(ratio "${figures[0]}" "${figures[1]}") × | |"
echo "| lshort-persian's $text_page_count text pages alone (pages $engine_pages left out): toranik-cli | ${figures[5]} s | $(rate "$text_page_count" "${figures[5]}") |"
echo "| its text pages: ours against pdftotext's pages per second | $(awk -v a="$(rate "$text_page_count" "${figures[5]}")" -v b="$(rate "$total" "${figures[1]}")" 'BEGIN { printf "%.2f", a / b }') × (target at least 1 ×) | |"
echo "| text fixture ($text_total pages): toranik-cli | ${figures[3]} s | $(rate "$text_total" "${figures[3]}") |"
echo "| text fixture: pdftotext | ${figures[4]} s | $(rate "$text_total" "${figures[4]}") |"
echo "| text fixture: ours against pdftotext | $(ratio "${figures[3]}" "${figures[4]}") × | |"
if [ -n "$before" ]; then
  echo
  echo "| the same, before (\`$before\`) and after (\`$cli\`), in the same runs | before | after | pdftotext |"
  echo "|---|---:|---:|---:|"
  echo "| lshort-persian, pages/s | $(rate "$total" "${figures[6]}") | $(rate "$total" "${figures[0]}") | $(rate "$total" "${figures[1]}") |"
  echo "| lshort-persian against pdftotext | $(ratio "${figures[6]}" "${figures[1]}") × | $(ratio "${figures[0]}" "${figures[1]}") × | |"
  echo "| lshort-persian --jobs 1, pages/s | $(rate "$total" "${figures[7]}") | $(rate "$total" "${figures[2]}") | |"
  echo "| text fixture, pages/s | $(rate "$text_total" "${figures[8]}") | $(rate "$text_total" "${figures[3]}") | $(rate "$text_total" "${figures[4]}") |"
  echo "| text fixture against pdftotext | $(ratio "${figures[8]}" "${figures[4]}") × | $(ratio "${figures[3]}" "${figures[4]}") × | |"
fi
