#!/usr/bin/env bash
# Compares every file two builds of toranik-cli write, byte for byte: the page files, the combined
# file in each format (txt, md, json, docx), the job record and the searchable PDF, on every fixture
# (the real engine), on the manual of the benchmarks (scripts/fetch_manual.sh) with an engine that
# answers at once, and on its OCR pages with the real engine. Set aside: the job's start time, paths
# and the input's time in the JSON files, the dates inside DOCX and PDF files and the PDF's ID; DOCX
# files are compared part by part. For a change that must not change any output (a faster build).
#   scripts/compare_outputs.sh BEFORE_CLI AFTER_CLI    prints each job that differs and a count
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh
. scripts/lib/fast_engine.sh
ensure_packages python3
before=$(realpath "$1")
after=$(realpath "$2")
manual=$(bash scripts/fetch_manual.sh)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fake=$work/fake-tesseract
write_fast_engine "$fake"
cat >"$work/listing.py" <<'LISTING'
import sys, os, re, hashlib, zipfile
root, out = sys.argv[1], sys.argv[2]
for folder, dirs, files in sorted(os.walk(root)):
    dirs.sort()
    for name in sorted(files):
        path = os.path.join(folder, name)
        rel = re.sub(r'_ocr_\d{8}_\d{6}(_\d+)?', '_JOB', os.path.relpath(path, root))
        data = open(path, 'rb').read()
        if name.endswith('.json'):
            t = data.decode('utf-8-sig', 'replace').replace(out, 'OUT')
            t = re.sub(r'OUT/[ab]_', 'OUT/X_', t)
            t = re.sub(r'"created_at": *"[^"]*"', '', t)
            t = re.sub(r'_ocr_\d{8}_\d{6}(_\d+)?', '_JOB', t)
            t = re.sub(r'"(mtime|modified)": *[0-9"\-:TZ.]+', '', t)
            data = t.encode()
        elif name.endswith('.docx'):
            z = zipfile.ZipFile(path)
            parts = []
            for part in sorted(z.namelist()):
                c = z.read(part)
                if part == 'docProps/core.xml':
                    c = re.sub(rb'<dcterms:(created|modified)[^<]*</dcterms:\w+>', b'', c)
                parts.append(part.encode() + b'\0' + c)
            data = b'\1'.join(parts)
        elif name.endswith('.pdf'):
            data = re.sub(rb'/(CreationDate|ModDate)\s*\(D:[^)]*\)', b'', data)
            data = re.sub(rb'/ID\s*\[\s*<[0-9A-Fa-f]*>\s*<[0-9A-Fa-f]*>\s*\]', b'', data)
            data = re.sub(rb'<(xmp:\w+Date|xmp:MetadataDate)>[^<]*</', b'<', data)
            data = re.sub(rb'(xmp:\w*Date|xmpMM:\w*ID)="[^"]*"', b'', data)
        print(rel, len(data), hashlib.md5(data).hexdigest())
LISTING
same=0
differ=0
# One job with each build, into folders of their own; then their listings compared.
job() {
  local label=$1
  shift
  "$before" -q --name job -o "$work/a_$label" "$@" >/dev/null 2>&1
  echo $? >"$work/a_$label.status"
  "$after" -q --name job -o "$work/b_$label" "$@" >/dev/null 2>&1
  echo $? >"$work/b_$label.status"
  if diff <(python3 "$work/listing.py" "$work/a_$label" "$work") <(python3 "$work/listing.py" "$work/b_$label" "$work") \
       >"$work/diff" && cmp -s "$work/a_$label.status" "$work/b_$label.status"; then
    same=$((same + 1))
  else
    differ=$((differ + 1))
    echo "differs: $label"
    head -n 6 "$work/diff"
  fi
}
for format in txt md json docx; do
  job "manual_$format" --format "$format" --tesseract "$fake" "$manual"
done
for pdf in tests/fixtures/*.pdf; do
  name=$(basename "$pdf" .pdf)
  for format in txt md json docx; do job "${name}_$format" --format "$format" --keep-going "$pdf"; done
  job "${name}_pdf" --pdf --keep-going "$pdf"
done
ocr_pages=1-3,69,97,98
job manual_ocr --pages "$ocr_pages" "$manual"
job manual_ocr_pdf --pdf --pages "$ocr_pages" "$manual"
echo "jobs alike: $same, differing: $differ"
[ "$differ" -eq 0 ]
