#!/usr/bin/env bash
# Screenshots of the main window under Xvfb: the idle window, and the window after a finished job
# (a two-page PDF, one page with its own text and one that the installed tesseract recognises).
#   scripts/screenshots.sh [OUT_DIR]     default: build/screenshots
# Needs a build (scripts/setup.sh) and xvfb-run, which setup.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT_DIR=${1:-build/screenshots}
cmake --build build --target screenshot_window
mkdir -p "$OUT_DIR"
xvfb-run -a -s "-screen 0 1280x1024x24" build/screenshot_window "$OUT_DIR"
