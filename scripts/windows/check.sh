#!/usr/bin/env bash
# Checks the Windows build under Wine, in a fresh Wine prefix whose user has a Persian name:
#   1. the unit tests, cross-built, through CTest (CMAKE_CROSSCOMPILING_EMULATOR is wine_test.sh);
#   2. the installer run silently into Program Files: files, Start-menu entry, "Open with" keys;
#   3. the installed toranik-cli.exe on a text-layer PDF, a scanned PDF (bundled engine) and a damaged one;
#   4. toranik.exe --runtime-check, its report compared byte for byte;
#   5. a second install into a folder with Persian letters, from which a scanned PDF in a Persian
#      folder is recognised and the self-check run (the engine's arguments and TESSDATA_PREFIX);
#   6. the window under Xvfb: a finished job, screenshot to build-windows/check/;
#   7. the silent uninstall leaves nothing behind.
# Needs scripts/windows/build_deps.sh and scripts/windows/build.sh to have run. Prints a summary.
#   scripts/windows/check.sh [--no-tests]
set -uo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
. "$ROOT/scripts/lib/packages.sh"
ensure_packages wine64 xvfb xauth x11-apps x11-utils xdotool imagemagick

TOP="${TORANIK_WINDOWS_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/toranik/windows}"
PREFIX="$TOP/prefix"
B="${TORANIK_WINDOWS_BUILD:-$ROOT/build-windows}"
OUT="$B/check"
FIX="$ROOT/tests/fixtures"
VERSION="$(sed -n 's/^project(toranik VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
SETUP="$B/toranik-setup-$VERSION.exe"
[ -f "$SETUP" ] || { echo "No installer at $SETUP: run scripts/windows/build.sh first" >&2; exit 1; }
RUN_TESTS=1; [ "${1:-}" = --no-tests ] && RUN_TESTS=0

rm -rf "$OUT"; mkdir -p "$OUT"
# Letter ranges in grep need a UTF-8 locale; it also gives Wine a Western ANSI code page, the case
# where Persian paths are hardest for the engine.
export LC_ALL=C.UTF-8
# No Mono or Gecko prompts, no debugger waiting on a crash, and no menu entries of the installed program in the desktop of this machine.
export WINEPREFIX="$OUT/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"
# The Wine user, and so the profile folder C:\users\..., has a Persian name.
WINE_USER="کاربر"
export USER="$WINE_USER"
W() { nice -n 19 wine "$@"; }
winpath() { winepath -w "$1" 2>/dev/null; }

declare -a RESULTS
result() { RESULTS+=("$1  $2"); echo "[$1] $2"; }
t_all=$SECONDS

t=$SECONDS
wineboot -i >/dev/null 2>&1; wineserver -w
DRIVE_C="$WINEPREFIX/drive_c"
PROFILE="$DRIVE_C/users/$WINE_USER"
# Wine links the profile's Documents, Desktop, ... to the Unix home folder: they become folders of
# the prefix, so that nothing the checks write lands outside it.
for link in "$PROFILE"/*; do
  [ -L "$link" ] && rm "$link" && mkdir "$link"
done
[ -d "$PROFILE" ] && result PASS "fresh Wine prefix with the Persian user folder C:\\users\\$WINE_USER ($((SECONDS - t)) s)" \
                  || result FAIL "fresh Wine prefix: no profile folder $PROFILE"

# 1. Unit tests, through CTest: each test is listed (PRE_TEST discovery) and run by CTest under
# Wine, through scripts/windows/wine_test.sh as CMAKE_CROSSCOMPILING_EMULATOR. Qt on Windows has no
# offscreen platform and makes a hidden window even without a screen, so the run gets an Xvfb display.
if [ $RUN_TESTS -eq 1 ]; then
  t=$SECONDS
  # Wine's desktop process belongs to the display it was started with: none so far.
  wineserver -k 2>/dev/null; wineserver -w
  # The Wine session (its services, and the desktop process that the first window of a display
  # starts) is started on that display by a program of its own, a Notepad that stays until the
  # tests are done, with no standard stream of CTest's: the session's processes keep the streams of
  # the program that started them, and a test that had started them would keep CTest waiting for
  # its output to end until the time limit, after the test had passed.
  (cd "$B" && xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
     wine notepad < /dev/null > /dev/null 2>&1 & keeper=$!
     for i in $(seq 60); do xdotool search --name Notepad > /dev/null 2>&1 && break; sleep 1; done
     nice -n 19 ctest -j "$1" --timeout 90 --output-on-failure; rc=$?
     wineserver -k 2>/dev/null; wait $keeper; wineserver -w
     exit $rc' _ "${TORANIK_TEST_JOBS:-6}" > "$OUT/ctest.log" 2>&1)
  passed="$(grep -c '^ *[0-9]*/[0-9]* Test *#[0-9]*: .* Passed' "$OUT/ctest.log")"
  failed="$(grep -c '^ *[0-9]*/[0-9]* Test *#[0-9]*: .*\*\*\*\(Failed\|Exception\)' "$OUT/ctest.log")"
  timeouts="$(grep -c '^ *[0-9]*/[0-9]* Test *#[0-9]*: .*\*\*\*Timeout' "$OUT/ctest.log")"
  not_run="$(grep -c '^ *[0-9]*/[0-9]* Test *#[0-9]*: .*\(\*\*\*Skipped\|\*\*\*Not Run\)' "$OUT/ctest.log")"
  sed -n '/The following tests \(FAILED\|did not run\)/,$p' "$OUT/ctest.log" > "$OUT/ctest_failed.txt"
  # Test programs ended by the time limit can leave Windows processes behind on the gone display.
  wineserver -k 2>/dev/null; wineserver -w
  result INFO "unit tests under Wine (ctest): $passed passed, $failed failed, $timeouts timed out, $not_run not run or skipped ($((SECONDS - t)) s; list in $OUT/ctest_failed.txt, log in $OUT/ctest.log)"
fi

# 2. Silent install into Program Files.
t=$SECONDS
W "$(winpath "$SETUP")" /S; wineserver -w
INST="$DRIVE_C/Program Files/Toranik"
if [ -f "$INST/toranik.exe" ] && [ -f "$INST/toranik-cli.exe" ] && [ -f "$INST/tesseract/tesseract.exe" ] &&
   [ -f "$INST/tesseract/tessdata/fas.traineddata" ] && [ -f "$INST/uninstall.exe" ]; then
  result PASS "installer /S into C:\\Program Files\\Toranik ($(find "$INST" -type f | wc -l) files, $(du -sh "$INST" | cut -f1), $((SECONDS - t)) s)"
else
  result FAIL "installer /S: the program folder is incomplete"
fi
LNK="$(find "$DRIVE_C" -iname 'Toranik.lnk' 2>/dev/null | head -1)"
[ -n "$LNK" ] && result PASS "Start-menu entry: ${LNK#$DRIVE_C/}" || result FAIL "Start-menu entry missing"
if W reg query 'HKLM\Software\Classes\.pdf\OpenWithProgids' 2>/dev/null | grep -q Toranik.PDF &&
   W reg query 'HKLM\Software\Classes\Toranik.PDF\shell\open\command' 2>/dev/null | grep -q 'toranik.exe'; then
  result PASS "\"Open with\" for .pdf registered (Toranik.PDF)"
else
  result FAIL "\"Open with\" for .pdf not registered"
fi

CLI="C:\\Program Files\\Toranik\\toranik-cli.exe"
GUI="C:\\Program Files\\Toranik\\toranik.exe"
JOBS="$PROFILE/jobs"; mkdir -p "$JOBS"
JOBS_W="C:\\users\\$WINE_USER\\jobs"

# 3. The command line on the fixtures.
t=$SECONDS
W "$CLI" --no-job-folder -o "$JOBS_W\\text" --format json "$(winpath "$FIX/persian_text.pdf")" > "$OUT/cli_text.out" 2>&1
rc=$?
# The page files start with the byte-order mark of the form's "utf-8-sig" and end without a line end.
plain() { LC_ALL=C sed -e '1s/^\xEF\xBB\xBF//' -e '$a\' "$1" | tr -d '\r'; }
if [ $rc -eq 0 ] && cmp -s <(plain "$JOBS/text/pages/page_0001.txt" 2>/dev/null) <(plain "$FIX/persian_text.page1.txt"); then
  result PASS "toranik-cli, text layer (persian_text.pdf): page 1 as on Linux ($((SECONDS - t)) s)"
else
  result FAIL "toranik-cli, text layer: exit $rc, see $OUT/cli_text.out and $JOBS/text"
fi
t=$SECONDS
W "$CLI" --no-job-folder -o "$JOBS_W\\scan" --pages 1 "$(winpath "$FIX/image_only_fa.pdf")" > "$OUT/cli_scan.out" 2>&1
rc=$?
scan_text="$JOBS/scan/pages/$(ls "$JOBS/scan/pages" 2>/dev/null | head -1)"
if [ $rc -eq 0 ] && [ -s "$scan_text" ] && grep -qP '[\x{0621}-\x{06CC}]' "$scan_text"; then
  result PASS "toranik-cli, scanned page with the bundled engine (image_only_fa.pdf page 1): $(wc -m < "$scan_text") characters of Persian ($((SECONDS - t)) s)"
else
  result FAIL "toranik-cli, scanned page: exit $rc, see $OUT/cli_scan.out"
fi
W "$CLI" -o "$JOBS_W\\damaged" "$(winpath "$FIX/damaged.pdf")" > "$OUT/cli_damaged.out" 2>&1
rc=$?
if [ $rc -ne 0 ] && grep -qP '[\x{0621}-\x{06CC}]' "$OUT/cli_damaged.out"; then
  result PASS "toranik-cli, damaged PDF: exit $rc with a Persian message: $(grep -m1 -P '[\x{0621}-\x{06CC}]' "$OUT/cli_damaged.out" | tr -d '\r')"
else
  result FAIL "toranik-cli, damaged PDF: exit $rc, see $OUT/cli_damaged.out"
fi

# 4. The self-check report, exactly, with CR LF line ends.
runtime_check() {  # PROGRAM REPORT_UNIX REPORT_WINDOWS LABEL
  local rc expected
  W "$1" --runtime-check "$3" > "$OUT/runtime_check_$4.out" 2>&1; rc=$?
  local ver; ver="$(W "${1%\\*}\\tesseract\\tesseract.exe" --version 2>/dev/null | head -1 | tr -d '\r')"
  expected="$(printf '{\r\n  "status": "ok",\r\n  "app_version": "%s",\r\n  "pdfium_available": true,\r\n  "tesseract_version": "%s",\r\n  "languages": [\r\n    "eng",\r\n    "fas",\r\n    "osd"\r\n  ]\r\n}' "$VERSION" "$ver")"
  if [ $rc -eq 0 ] && [ "$(cat "$2" 2>/dev/null)" = "$expected" ] && [ "$(tail -c1 "$2" | od -An -c | tr -d ' ')" = "}" ]; then
    result PASS "toranik.exe --runtime-check ($4): the exact report, CR LF, \"tesseract_version\": \"$ver\""
  else
    result FAIL "toranik.exe --runtime-check ($4): exit $rc, see $2 and $OUT/runtime_check_$4.out"
  fi
}
runtime_check "C:\\Program Files\\Toranik\\toranik.exe" "$PROFILE/report.json" "C:\\users\\$WINE_USER\\report.json" "Program Files"
cp "$PROFILE/report.json" "$OUT/report.json" 2>/dev/null

# 6. The window under Xvfb: the installed program opened with a PDF ("Open with"), Start pressed, the
# finished job photographed.
t=$SECONDS
GUI_JOBS="$PROFILE/Documents"; mkdir -p "$GUI_JOBS"
cp "$FIX/mixed.pdf" "$GUI_JOBS/نمونه.pdf"
wineserver -k 2>/dev/null; wineserver -w
# The form's output folder starts as the working folder: the job goes into the user's Documents.
(cd "$GUI_JOBS" && xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  wine "$1" "$2" & pid=$!
  wid=""
  for i in $(seq 90); do wid=$(xdotool search --name "^Toranik " 2>/dev/null | head -1); [ -n "$wid" ] && break; sleep 1; done
  sleep 5
  xwd -root -silent | convert xwd:- "$3/window_filled.png"
  # Start is the form'"'"'s default button: Return starts the job. Xvfb has no window manager to
  # activate the window, so the key goes to it directly.
  xdotool key --window "$wid" Return
  sleep 45
  xwd -root -silent | convert xwd:- "$3/window_finished.png"
  kill $pid 2>/dev/null; wineserver -k; wineserver -w
' _ "$GUI" "C:\\users\\$WINE_USER\\Documents\\نمونه.pdf" "$OUT" > "$OUT/window.log" 2>&1)
if [ -f "$OUT/window_finished.png" ] && find "$GUI_JOBS" -path '*_ocr_*' -name 'نمونه.txt' | grep -q .; then
  result PASS "window under Xvfb: a finished job, $(find "$GUI_JOBS" -path '*_ocr_*' -name 'page_*.txt' | wc -l) page files in Documents; $OUT/window_finished.png ($((SECONDS - t)) s; look at it)"
elif [ -f "$OUT/window_finished.png" ]; then
  result INFO "window under Xvfb: $OUT/window_filled.png, $OUT/window_finished.png ($((SECONDS - t)) s; look at them)"
else
  result FAIL "window under Xvfb: no screenshot, see $OUT/window.log"
fi

# 7. Silent uninstall.
W "C:\\Program Files\\Toranik\\uninstall.exe" /S; sleep 3; wineserver -w
left="$(find "$INST" 2>/dev/null | head -5)"
lnk_left="$(find "$DRIVE_C" -iname 'Toranik.lnk' 2>/dev/null | head -1)"
if [ -z "$left" ] && [ -z "$lnk_left" ] && ! W reg query 'HKLM\Software\Classes\Toranik.PDF' >/dev/null 2>&1 &&
   ! W reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Toranik' >/dev/null 2>&1; then
  result PASS "uninstaller /S: folder, Start-menu entry and registry keys gone"
else
  result FAIL "uninstaller /S left: ${left:-} ${lnk_left:-} (or registry keys)"
fi

# 5. A second install into a folder with Persian letters; a scanned PDF from a Persian folder.
t=$SECONDS
P_INST_W="C:\\users\\$WINE_USER\\برنامه‌ها\\تورانیک"
P_INST="$PROFILE/برنامه‌ها/تورانیک"
W "$(winpath "$SETUP")" /S "/D=$P_INST_W"; wineserver -w
if [ -f "$P_INST/tesseract/tesseract.exe" ]; then
  mkdir -p "$PROFILE/کتاب‌ها"; cp "$FIX/image_only_fa.pdf" "$PROFILE/کتاب‌ها/کتاب اسکن‌شده.pdf"
  W "$P_INST_W\\toranik-cli.exe" -o "C:\\users\\$WINE_USER\\خروجی" --pages 1 --format docx --pdf \
    "C:\\users\\$WINE_USER\\کتاب‌ها\\کتاب اسکن‌شده.pdf" > "$OUT/cli_persian.out" 2>&1
  rc=$?
  f="$(find "$PROFILE/خروجی" -name 'page_*.txt' 2>/dev/null | head -1)"
  if [ $rc -eq 0 ] && [ -n "$f" ] && grep -qP '[\x{0621}-\x{06CC}]' "$f" && find "$PROFILE/خروجی" -name '*.docx' | grep -q . &&
     find "$PROFILE/خروجی" -name '*.pdf' | grep -q .; then
    result PASS "Persian paths: engine in ...\\برنامه‌ها\\تورانیک\\tesseract, PDF and output in Persian folders, DOCX and searchable PDF too: ${f#$PROFILE/} ($((SECONDS - t)) s)"
  else
    result FAIL "Persian paths: exit $rc, see $OUT/cli_persian.out"
  fi
  runtime_check "$P_INST_W\\toranik.exe" "$PROFILE/گزارش/report.json" "C:\\users\\$WINE_USER\\گزارش\\report.json" "Persian folder"
  W "$P_INST_W\\uninstall.exe" /S; sleep 3; wineserver -w
else
  result FAIL "install into $P_INST_W failed"
fi

wineserver -k 2>/dev/null
echo
echo "== Summary (check.sh took $((SECONDS - t_all)) s)"
printf '%s\n' "${RESULTS[@]}"
! printf '%s\n' "${RESULTS[@]}" | grep -q '^FAIL'
