#!/usr/bin/env bash
# Screenshots of the main window under Xvfb, one per state a user meets: idle at the first size, the
# smallest and on a 1366 x 768 screen (first size and maximised), Persian paths in the fields, the
# boxes of the user's own mistakes (with their details open), a finished job into a folder with
# Persian names at several sizes, the box when the desktop's opener fails, a new PDF after a job, a
# job part way, a stopped job, the progress bar at 5, 30, 60 and 100 percent, Qt's file dialog. Each
# set is taken in the fa_IR and the C locale, and the few main ones again at scale 2. The jobs use
# the installed tesseract and a slow fake engine.
#   scripts/screenshots.sh [OUT_DIR]     default: build/screenshots
# Writes OUT_DIR/{fa_IR,C}/*.png and OUT_DIR/{fa_IR,C}_scale2/*.png. Needs a build (scripts/setup.sh)
# and xvfb-run, which setup.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT_DIR=${1:-build/screenshots}
cmake --build build --target screenshot_window
for locale in fa_IR C; do
  lang=$locale
  [ "$locale" = fa_IR ] && lang=fa_IR.UTF-8
  mkdir -p "$OUT_DIR/$locale" "$OUT_DIR/${locale}_scale2"
  LANG=$lang LC_ALL=$lang xvfb-run -a -s "-screen 0 1366x768x24" build/screenshot_window "$OUT_DIR/$locale" all
  LANG=$lang LC_ALL=$lang QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 2732x1536x24" \
    build/screenshot_window "$OUT_DIR/${locale}_scale2" few
done
