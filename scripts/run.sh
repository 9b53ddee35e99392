#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."

# The window needs a display; find that out now, not after a long build. The options that print or
# check something and exit need none.
needs_display=1
for arg in "$@"; do
  case "$arg" in --help | -h | --version | --runtime-check) needs_display=0 ;; esac
done
if [ "$needs_display" = 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] &&
  [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'MSG'
scripts/run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot open.
  On a server, start it on a virtual display:   xvfb-run -a bash scripts/run.sh
  or build without starting it and use the command line, which needs no display:
      bash scripts/setup.sh && build/toranik-cli --help
MSG
  exit 1
fi

bash scripts/setup.sh
exec build/toranik "$@"
