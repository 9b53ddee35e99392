#!/usr/bin/env bash
# Installs every Debian package the project needs (idempotent), then configures and builds.
#   scripts/setup.sh            install + build
#   scripts/setup.sh --no-build install only
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  file help2man            # cpack -G DEB needs file; the manual pages are made by help2man
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libpoppler-qt6-dev libpoppler-private-dev poppler-utils
  nlohmann-json3-dev libzip-dev libqpdf-dev
  libhunspell-dev myspell-fa
  libgtest-dev googletest
  tesseract-ocr tesseract-ocr-fas tesseract-ocr-eng tesseract-ocr-osd
  fonts-noto-core fonts-noto-mono fonts-farsiweb fonts-dejavu-core
  qt6-translations-l10n
  xvfb xauth
)

ensure_packages "${PACKAGES[@]}"

[ "${1:-}" = "--no-build" ] && exit 0

BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
WERROR=OFF
[ -n "${CI:-}" ] && WERROR=ON
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DTORANIK_WERROR="$WERROR"
cmake --build build
