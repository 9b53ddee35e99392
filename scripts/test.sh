#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The npm packages of the searchable-PDF check (pdf.js, MuPDF, PDFium), so that the suite's run of it
# is not skipped; without a registry the check is skipped, not the suite.
bash scripts/check_searchable.sh --install-only || echo "The PDF engines' packages could not be installed; their check is skipped."
jobs=$(nproc 2>/dev/null || echo 2)
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 600
