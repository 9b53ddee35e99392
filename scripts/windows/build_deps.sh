#!/usr/bin/env bash
# Cross-builds, for 64-bit Windows, the libraries and the engine the program is built against, from
# Debian's own source packages (the versions the Linux build uses), into a prefix under the user's
# cache folder. Each package is rebuilt only when its Debian version (or its recipe below) changes.
#
#   scripts/windows/build_deps.sh            everything, in order
#   scripts/windows/build_deps.sh qtbase     only the named packages (their order is the caller's)
#
# TORANIK_WINDOWS_PREFIX   where sources, build trees and the prefix go (~/.cache/toranik/windows)
# TORANIK_JOBS             parallel compile jobs (8); every build runs under nice -n 19
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
. "$ROOT/scripts/lib/packages.sh"

TOP="${TORANIK_WINDOWS_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/toranik/windows}"
SRC="$TOP/src"; BLD="$TOP/build"; PREFIX="$TOP/prefix"; STAMPS="$PREFIX/stamps"; LOGS="$TOP/logs"
JOBS="${TORANIK_JOBS:-8}"
TRIPLE=x86_64-w64-mingw32
TOOLCHAIN="$HERE/mingw-w64-x86_64.cmake"
export TORANIK_WINDOWS_SYSROOT="$PREFIX"
mkdir -p "$SRC" "$BLD" "$PREFIX" "$STAMPS" "$LOGS"

ensure_packages g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 \
  wine64 wine nsis cmake ninja-build pkgconf dpkg-dev xz-utils perl python3 autoconf automake libtool make \
  qt6-base-dev qt6-base-dev-tools qt6-l10n-tools \
  tesseract-ocr-fas tesseract-ocr-eng tesseract-ocr-osd

sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
# apt-get source needs the source indexes: add deb-src to Debian's own entries once.
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "Adding deb-src to /etc/apt/sources.list.d/debian.sources"
  $sudo sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
  $sudo apt-get update -qq
fi
apt-cache showsrc zlib >/dev/null 2>&1 || $sudo apt-get update -qq

# The cross pkg-config reads only the prefix.
PKGCONFIG="$TOP/bin/$TRIPLE-pkg-config"
mkdir -p "$TOP/bin"
cat > "$PKGCONFIG" <<PC
#!/bin/sh
PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig:$PREFIX/share/pkgconfig" PKG_CONFIG_SYSROOT_DIR= exec pkgconf "\$@"
PC
chmod +x "$PKGCONFIG"
export PATH="$TOP/bin:$PATH"

# Debian's versions of a source package, highest first.
src_versions() { apt-cache showsrc "$1" | awk '/^Version:/{print $2}' | sort -uVr; }

# The version to build: the highest whose files the mirror has (some mirrors lack the security
# pool's sources). Decided once per set of versions Debian offers, so a new upload is noticed.
src_version() {
  local pkg="$1" offered v
  offered="$(src_versions "$pkg" | tr '\n' ' ')"
  if [ -f "$SRC/$pkg.version" ] && [ "$(head -1 "$SRC/$pkg.version")" = "$offered" ]; then
    tail -1 "$SRC/$pkg.version"; return 0
  fi
  for v in $offered; do
    rm -rf "$SRC/.probe"; mkdir -p "$SRC/.probe"
    if (cd "$SRC/.probe" && apt-get source -qq --download-only "$pkg=$v" >/dev/null 2>&1); then
      mkdir -p "$SRC/dl/$pkg"; mv "$SRC/.probe"/* "$SRC/dl/$pkg/"; rm -rf "$SRC/.probe"
      printf '%s\n%s\n' "$offered" "$v" > "$SRC/$pkg.version"; echo "$v"; return 0
    fi
  done
  echo "no source of $pkg could be fetched (offered: $offered)" >&2; return 1
}

# Unpacks (with Debian's patches) the source package once; prints its folder.
fetch_source() {
  local pkg="$1" ver="$2" dir dsc
  dir="$SRC/$pkg-${ver#*:}"
  if [ ! -f "$dir/.unpacked" ]; then
    dsc="$(ls "$SRC/dl/$pkg/"*"_${ver#*:}.dsc" 2>/dev/null | head -1)"
    if [ -z "$dsc" ]; then
      mkdir -p "$SRC/dl/$pkg"; (cd "$SRC/dl/$pkg" && apt-get source -qq --download-only "$pkg=$ver" >/dev/null)
      dsc="$(ls "$SRC/dl/$pkg/"*"_${ver#*:}.dsc" | head -1)"
    fi
    rm -rf "$dir"
    dpkg-source --no-check -x "$dsc" "$dir" >/dev/null
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

cmake_build() {  # NAME SOURCE_DIR [cmake args...]
  local name="$1" src="$2"; shift 2
  # A tree configured from the same sources is built on (a changed recipe re-sets its options);
  # one from another version starts afresh.
  grep -qsx "CMAKE_HOME_DIRECTORY:INTERNAL=$src" "$BLD/$name/CMakeCache.txt" || rm -rf "$BLD/$name"
  nice -n 19 cmake -S "$src" -B "$BLD/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DPKG_CONFIG_EXECUTABLE="$PKGCONFIG" -DBUILD_SHARED_LIBS=ON -DBUILD_TESTING=OFF \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "$@" &&
  nice -n 19 cmake --build "$BLD/$name" -j "$JOBS" &&
  nice -n 19 cmake --install "$BLD/$name"
}

# Recipes: the Debian source package and how it is built. RECIPE_REV changes force a rebuild.
RECIPE_REV=1
declare -A SOURCE=(
  [zlib]=zlib [libpng]=libpng1.6 [libjpeg]=libjpeg-turbo [freetype]=freetype [openjpeg]=openjpeg2
  [libzip]=libzip [qpdf]=qpdf [hunspell]=hunspell [leptonica]=leptonlib [tesseract]=tesseract
  [json]=nlohmann-json3 [googletest]=googletest [qtbase]=qt6-base [qttranslations]=qt6-translations
  [poppler]=poppler
)
ORDER=(zlib libpng libjpeg freetype openjpeg libzip qpdf hunspell leptonica tesseract json googletest
       qtbase qttranslations poppler)

build_zlib() {
  # Debian's tarball leaves out win32/, whose resource file only names the DLL's version.
  mkdir -p "$1/win32"; [ -f "$1/win32/zlib1.rc" ] || echo '1 VERSIONINFO BEGIN END' > "$1/win32/zlib1.rc"
  # Its CMake names the import library libzlib; qpdf and Leptonica link -lz.
  cmake_build zlib "$1" -DZLIB_BUILD_EXAMPLES=OFF && cp "$PREFIX/lib/libzlib.dll.a" "$PREFIX/lib/libz.dll.a"
}
build_libpng()   { cmake_build libpng "$1" -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF; }
build_libjpeg()  { cmake_build libjpeg "$1" -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DENABLE_STATIC=OFF; }
build_freetype() { cmake_build freetype "$1" -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BZIP2=ON \
                     -DFT_DISABLE_BROTLI=ON -DFT_REQUIRE_PNG=ON -DFT_REQUIRE_ZLIB=ON; }
build_openjpeg() { cmake_build openjpeg "$1" -DBUILD_CODEC=OFF -DBUILD_JPIP=OFF -DBUILD_DOC=OFF; }
build_libzip()   { cmake_build libzip "$1" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
                     -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DBUILD_TOOLS=OFF \
                     -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF; }
# Its AES code uses uint32_t without <cstdint>, which glibc's headers bring in and mingw's do not.
# Its build copies the DLLs qpdf.exe needs, looking for them along LIB.
build_qpdf()     { LIB="$PREFIX/bin:$(dirname "$($TRIPLE-g++-posix -print-libgcc-file-name)"):/usr/$TRIPLE/lib" \
                     cmake_build qpdf "$1" -DCMAKE_CXX_FLAGS="-include cstdint" -DREQUIRE_CRYPTO_NATIVE=ON -DUSE_IMPLICIT_CRYPTO=OFF \
                     -DBUILD_STATIC_LIBS=OFF -DBUILD_DOC=OFF -DINSTALL_EXAMPLES=OFF -DINSTALL_MANUAL=OFF; }
build_hunspell() {
  local src="$1" b="$BLD/hunspell"
  rm -rf "$b"; cp -a "$src" "$b"
  (cd "$b" && { [ -x configure ] || nice -n 19 autoreconf -fi; } &&
   nice -n 19 ./configure -q --host=$TRIPLE --prefix="$PREFIX" --disable-nls --without-ui --without-readline \
     --enable-shared --disable-static CC=$TRIPLE-gcc-posix CXX=$TRIPLE-g++-posix &&
   nice -n 19 make -s -j "$JOBS" -C src/hunspell && make -s -C src/hunspell install &&
   mkdir -p "$PREFIX/lib/pkgconfig" && cp hunspell.pc "$PREFIX/lib/pkgconfig/")
}
# Its pkg-config probe for OpenJPEG keeps the library's name but not its folder.
build_leptonica() { cmake_build leptonica "$1" -DCMAKE_SHARED_LINKER_FLAGS="-L$PREFIX/lib" -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON -DSW_BUILD=OFF -DBUILD_PROG=OFF -DENABLE_GIF=OFF \
                      -DENABLE_WEBP=OFF -DENABLE_TIFF=OFF -DENABLE_OPENJPEG=OFF -DENABLE_ZLIB=ON \
                      -DENABLE_PNG=ON -DENABLE_JPEG=ON; }
# It links "Ws2_32", spelt as on Windows, whose file systems ignore case; and Leptonica's "openjp2"
# needs the prefix's folder.
build_tesseract() {
  ln -sf "/usr/$TRIPLE/lib/libws2_32.a" "$PREFIX/lib/libWs2_32.a"
  cmake_build tesseract "$1" -DCMAKE_EXE_LINKER_FLAGS="-L$PREFIX/lib" -DCMAKE_SHARED_LINKER_FLAGS="-L$PREFIX/lib" -DSW_BUILD=OFF -DBUILD_TRAINING_TOOLS=OFF \
                      -DGRAPHICS_DISABLED=ON -DDISABLE_ARCHIVE=ON -DDISABLE_CURL=ON -DOPENMP_BUILD=OFF \
                      -DBUILD_TESTS=OFF -DENABLE_LTO=OFF -DDISABLE_TIFF=ON -DLeptonica_DIR="$PREFIX/lib/cmake/leptonica"
}
build_json()      { cmake_build json "$1" -DJSON_BuildTests=OFF -DJSON_Install=ON -DBUILD_SHARED_LIBS=OFF; }
build_googletest() { cmake_build googletest "$1" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF; }
build_qtbase() {
  # Debian's own Qt 6.4.2 gives the host tools (moc, rcc, uic); only what the program uses is built.
  # Debian's tarball leaves out the Wintab headers, so there are no tablet events (the program has
  # no use for a pen). Without OpenGL, 6.4's Windows plugin still asks for the dynamic-GL context in
  # one place (fixed upstream later): the check is made to need OpenGL too.
  sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(opengl) \&\& QT_CONFIG(dynamicgl)/' \
    "$1/src/plugins/platforms/windows/qwindowswindow.cpp"
  # The same for the DirectWrite font database, which Gui builds only along with Direct2D.
  sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
    "$1/src/plugins/platforms/windows/qwindowsintegration.cpp"
  cmake_build qtbase "$1" -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF -DFEATURE_freetype=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_sql_sqlite=OFF -DFEATURE_qmake=OFF -DFEATURE_androiddeployqt=OFF \
    -DFEATURE_tabletevent=OFF
}
build_qttranslations() {
  # Only the Persian translation of Qt's own texts (the standard buttons and dialogs). The .qm file
  # is the same on every platform; where the mirror lacks the source tarball, Debian's built one
  # (qt6-translations-l10n, from the same source version) is taken.
  mkdir -p "$PREFIX/translations"
  if [ -n "$1" ] && [ -f "$1/translations/qtbase_fa.ts" ]; then
    /usr/lib/qt6/bin/lrelease -silent "$1/translations/qtbase_fa.ts" -qm "$PREFIX/translations/qtbase_fa.qm"
  else
    ensure_packages qt6-translations-l10n
    cp /usr/share/qt6/translations/qtbase_fa.qm "$PREFIX/translations/"
  fi
}
build_poppler() { cmake_build poppler "$1" -DENABLE_QT6=ON -DENABLE_QT5=OFF -DENABLE_GLIB=OFF \
                    -DENABLE_CPP=OFF -DENABLE_UTILS=OFF -DENABLE_BOOST=OFF -DENABLE_LIBCURL=OFF \
                    -DENABLE_NSS3=OFF -DENABLE_GPGME=OFF -DENABLE_LCMS=OFF -DENABLE_LIBTIFF=OFF \
                    -DENABLE_DCTDECODER=libjpeg -DENABLE_LIBOPENJPEG=openjpeg2 -DBUILD_GTK_TESTS=OFF \
                    -DBUILD_QT5_TESTS=OFF -DBUILD_QT6_TESTS=OFF -DBUILD_CPP_TESTS=OFF \
                    -DBUILD_MANUAL_TESTS=OFF -DRUN_GPERF_IF_PRESENT=OFF -DFONT_CONFIGURATION=win32 \
                    -DENABLE_GOBJECT_INTROSPECTION=OFF -DWITH_Cairo=OFF -DWITH_NSS3=OFF -DWITH_TIFF=OFF \
                    -DCMAKE_DISABLE_FIND_PACKAGE_Boost=ON; }

build_package() {
  local name="$1" pkg="${SOURCE[$1]}" ver want
  if [ "$name" = qttranslations ]; then
    ver="$(src_versions "$pkg" | head -1)"
  else
    ver="$(src_version "$pkg")"
  fi
  want="$pkg $ver recipe $RECIPE_REV"
  if [ -f "$STAMPS/$name" ] && [ "$(cat "$STAMPS/$name")" = "$want" ]; then
    echo "== $name: $pkg $ver is built"; return 0
  fi
  local t0=$SECONDS src
  echo "== $name: $pkg $ver"
  if [ "$name" = qttranslations ]; then
    src="$(fetch_source "$pkg" "$ver" 2>/dev/null)" || src=""
  else
    src="$(fetch_source "$pkg" "$ver")"
  fi
  if ! "build_$name" "$src" >"$LOGS/$name.log" 2>&1; then
    echo "!! $name failed; the end of $LOGS/$name.log:"; tail -30 "$LOGS/$name.log"; return 1
  fi
  echo "$want" > "$STAMPS/$name"
  echo "   $name built in $((SECONDS - t0)) s" | tee -a "$LOGS/times.txt"
}

names=("$@"); [ ${#names[@]} -gt 0 ] || names=("${ORDER[@]}")
for n in "${names[@]}"; do
  [ -n "${SOURCE[$n]:-}" ] || { echo "unknown package: $n (known: ${ORDER[*]})" >&2; exit 2; }
  build_package "$n"
done
echo "Prefix: $PREFIX ($(du -sh "$PREFIX" | cut -f1)); sources and build trees: $(du -sh "$TOP" | cut -f1) in all"
