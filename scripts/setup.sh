#!/usr/bin/env bash
# Installs every Debian package the project needs (idempotent), then configures and builds.
#   scripts/setup.sh            install + build
#   scripts/setup.sh --no-build install only
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libpoppler-qt6-dev poppler-utils
  nlohmann-json3-dev libzip-dev
  libgtest-dev googletest
  tesseract-ocr tesseract-ocr-fas tesseract-ocr-eng
  fonts-noto-core fonts-noto-mono fonts-farsiweb fonts-dejavu-core
  xvfb xauth
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ "${1:-}" = "--no-build" ] && exit 0

BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
WERROR=OFF
[ -n "${CI:-}" ] && WERROR=ON
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DTORANIK_WERROR="$WERROR"
cmake --build build
