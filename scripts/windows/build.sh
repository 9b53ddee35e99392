#!/usr/bin/env bash
# Builds toranik.exe and toranik-cli.exe for 64-bit Windows against the prefix of build_deps.sh, lays
# out the program folder (the programs, the DLLs they load, Qt's plugins and Persian translation, the
# engine copy in tesseract\ with its tessdata) and makes the installer toranik-setup-{version}.exe.
#   scripts/windows/build.sh            build-windows/ beside the sources; the tests are built too
#   TORANIK_WINDOWS_TESTS=OFF scripts/windows/build.sh     only the programs
# Output: build-windows/dist/Toranik/ (the program folder) and build-windows/toranik-setup-{version}.exe
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
. "$ROOT/scripts/lib/packages.sh"
ensure_packages nsis binutils-mingw-w64-x86-64 tesseract-ocr-fas tesseract-ocr-eng tesseract-ocr-osd

TOP="${TORANIK_WINDOWS_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/toranik/windows}"
PREFIX="$TOP/prefix"
B="${TORANIK_WINDOWS_BUILD:-$ROOT/build-windows}"
JOBS="${TORANIK_JOBS:-8}"
TRIPLE=x86_64-w64-mingw32
[ -f "$PREFIX/stamps/poppler" ] || { echo "No Windows prefix at $PREFIX: run scripts/windows/build_deps.sh first" >&2; exit 1; }
export TORANIK_WINDOWS_SYSROOT="$PREFIX"
export PATH="$TOP/bin:$PATH"

t0=$SECONDS
nice -n 19 cmake -S "$ROOT" -B "$B" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$HERE/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$PREFIX" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DPKG_CONFIG_EXECUTABLE="$TOP/bin/$TRIPLE-pkg-config" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST -DTORANIK_BUILD_BENCH=OFF -DTORANIK_BUILD_TESTS="${TORANIK_WINDOWS_TESTS:-ON}" ${TORANIK_WERROR:+-DTORANIK_WERROR=$TORANIK_WERROR} >/dev/null
nice -n 19 cmake --build "$B" -j "$JOBS" --target toranik toranik-cli
echo "Programs built in $((SECONDS - t0)) s"

VERSION="$(sed -n 's/^project(toranik VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
DIST="$B/dist/Toranik"
rm -rf "$B/dist"; mkdir -p "$DIST/tesseract/tessdata" "$DIST/platforms" "$DIST/styles" "$DIST/translations"

# Where the DLLs that a program imports are looked for; one not found here is Windows' own.
GCC_DLLS="$(dirname "$($TRIPLE-g++-posix -print-libgcc-file-name)")"
DLL_DIRS=("$PREFIX/bin" "$PREFIX/lib" "$GCC_DLLS" "/usr/$TRIPLE/lib")
find_dll() {
  local d
  for d in "${DLL_DIRS[@]}"; do
    [ -f "$d/$1" ] && { echo "$d/$1"; return 0; }
  done
  # The import tables spell names in any case.
  for d in "${DLL_DIRS[@]}"; do
    local f; f="$(find "$d" -maxdepth 1 -iname "$1" -print -quit 2>/dev/null)"
    [ -n "$f" ] && { echo "$f"; return 0; }
  done
  return 1
}
# Copies, beside the given modules in FOLDER, every DLL they import that is not Windows' own,
# and the DLLs those import, until nothing new turns up.
copy_imports() {
  local folder="$1"; shift
  local queue=("$@") seen=" " m name dll
  while [ ${#queue[@]} -gt 0 ]; do
    m="${queue[0]}"; queue=("${queue[@]:1}")
    while read -r name; do
      case "$seen" in *" ${name,,} "*) continue ;; esac
      seen+="${name,,} "
      if dll="$(find_dll "$name")"; then
        [ -f "$folder/$(basename "$dll")" ] || cp "$dll" "$folder/"
        queue+=("$folder/$(basename "$dll")")
      fi
    done < <($TRIPLE-objdump -p "$m" | sed -n 's/^\s*DLL Name: //p')
  done
}

cp "$B/toranik.exe" "$B/toranik-cli.exe" "$DIST/"
cp "$PREFIX/plugins/platforms/qwindows.dll" "$DIST/platforms/"
[ -f "$PREFIX/plugins/styles/qwindowsvistastyle.dll" ] && cp "$PREFIX/plugins/styles/qwindowsvistastyle.dll" "$DIST/styles/"
cp "$PREFIX/translations/qtbase_fa.qm" "$DIST/translations/"
# Qt looks for its plugins and translations beside the program, not at the prefix it was built for.
printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' > "$DIST/qt.conf"
copy_imports "$DIST" "$DIST/toranik.exe" "$DIST/toranik-cli.exe" "$DIST"/platforms/*.dll "$DIST"/styles/*.dll

# The engine copy: tesseract\tesseract.exe with its own DLLs beside it and tesseract\tessdata.
cp "$PREFIX/bin/tesseract.exe" "$DIST/tesseract/"
copy_imports "$DIST/tesseract" "$DIST/tesseract/tesseract.exe"
for l in fas eng osd; do cp /usr/share/tesseract-ocr/5/tessdata/$l.traineddata "$DIST/tesseract/tessdata/"; done

$TRIPLE-strip --strip-unneeded "$DIST"/*.exe "$DIST"/*.dll "$DIST"/*/*.dll "$DIST"/tesseract/*.exe 2>/dev/null || true

# Anything imported that is neither beside the module nor Windows' own would stop it at start.
missing=0
while read -r mod; do
  while read -r name; do
    case "${name,,}" in
      kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|shell32.dll|ole32.dll|oleaut32.dll|ws2_32.dll|\
      comdlg32.dll|imm32.dll|winmm.dll|version.dll|uxtheme.dll|dwmapi.dll|shlwapi.dll|msvcrt.dll|\
      netapi32.dll|userenv.dll|mpr.dll|winspool.drv|setupapi.dll|wtsapi32.dll|d3d9.dll|d3d11.dll|dxgi.dll|\
      dwrite.dll|authz.dll|bcrypt.dll|crypt32.dll|secur32.dll|comctl32.dll|cfgmgr32.dll|rpcrt4.dll|\
      ntdll.dll|shcore.dll|api-ms-win-*|ext-ms-win-*|iphlpapi.dll|dnsapi.dll|imagehlp.dll|dbghelp.dll|d2d1.dll|wininet.dll) ;;
      *) [ -f "$(dirname "$mod")/$name" ] || [ -f "$DIST/$name" ] || { echo "missing beside $mod: $name"; missing=1; } ;;
    esac
  done < <($TRIPLE-objdump -p "$mod" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$DIST" -iname '*.exe' -o -iname '*.dll')
[ $missing -eq 0 ] || { echo "The program folder lacks DLLs" >&2; exit 1; }

makensis -V2 -DVERSION="$VERSION" -DDIST="$DIST" -DOUTFILE="$B/toranik-setup-$VERSION.exe" \
  "$ROOT/packaging/windows/toranik.nsi"
echo "Program folder: $DIST ($(du -sh "$DIST" | cut -f1), $(find "$DIST" -type f | wc -l) files)"
echo "Installer: $B/toranik-setup-$VERSION.exe ($(du -h "$B/toranik-setup-$VERSION.exe" | cut -f1))"
echo "build.sh took $((SECONDS - t0)) s"

if [ "${TORANIK_WINDOWS_TESTS:-ON}" = ON ]; then
  t1=$SECONDS
  # Every test program that builds is built; the summary names those that do not.
  nice -n 19 cmake --build "$B" -j "$JOBS" -- -k 0 > "$B/tests-build.log" 2>&1 || true
  echo "Tests built in $((SECONDS - t1)) s; not built: $(sed -n 's/^FAILED: .*CMakeFiles\/\([^/]*\)\.dir.*/\1/p' "$B/tests-build.log" | sort -u | tr '\n' ' ')"
fi
