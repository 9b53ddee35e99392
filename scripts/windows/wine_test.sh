#!/usr/bin/env bash
# Runs one cross-built Windows test program under Wine: CTest's CMAKE_CROSSCOMPILING_EMULATOR for
# the Windows build (set by mingw-w64-x86_64.cmake), for the tests' listing and for each test.
#   scripts/windows/wine_test.sh PROGRAM.exe [ARGS...]
# The program finds the prefix's DLLs (Qt, Poppler, ...), the compiler's own and, as "tesseract" on
# the search path, the program folder's engine copy (build-windows/dist/Toranik/tesseract), with its
# language data as TESSDATA_PREFIX. Qt's Windows build has no offscreen platform: it needs a display
# (an Xvfb one; scripts/windows/check.sh starts it). WINEPREFIX is the caller's, else a prefix of
# the build folder's own.
set -uo pipefail
exe="$1"; shift
B="$(cd "$(dirname "$exe")" && pwd)"
TOP="${TORANIK_WINDOWS_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/toranik/windows}"
export WINEPREFIX="${WINEPREFIX:-$B/wineprefix-tests}" WINEARCH=win64 WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko prompts, no debugger waiting on a crash (a crash ends the test at once).
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d}"
# Windows' name of a host path: Wine's drive Z: is the host's / (spelt here, not asked of winepath,
# which would cost a Wine start per test).
winpath() { local p="${1//\//\\}"; echo "Z:$p"; }
if [ -z "${WINEPATH:-}" ]; then
  gcc_dlls="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
  export WINEPATH="$(winpath "$TOP/prefix/bin");$(winpath "$gcc_dlls");$(winpath "$B/dist/Toranik/tesseract")"
fi
[ -n "${TESSDATA_PREFIX:-}" ] || export TESSDATA_PREFIX="$(winpath "$B/dist/Toranik/tesseract/tessdata")"
# Wine keeps the host's QT_* variables out of a Windows program's environment (they are meant for
# the host's Qt); it hands on WINE{NAME} as {NAME}. CTest's QT_QPA_PLATFORM goes through that way.
for v in $(compgen -e | grep '^QT_'); do export "WINE$v=${!v}"; done
exec wine "$exe" "$@"
