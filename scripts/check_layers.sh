#!/usr/bin/env bash
# Holds the direction of the stages: a file may include only its own folder's headers and those of the
# stages below it.   common <- {pdf, engine, output} <- page <- job <- {ui, cli} <- app
# Prints every include that points up or sideways and exits 1 if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

allowed() {
  case "$1" in
    common) echo "common" ;;
    pdf) echo "common pdf" ;;
    engine) echo "common engine" ;;
    output) echo "common output" ;;
    page) echo "common pdf engine output page" ;;
    job) echo "common pdf engine output page job" ;;
    ui) echo "common pdf engine output page job ui" ;;
    cli) echo "common pdf engine output page job cli" ;;
    app) echo "common pdf engine output page job ui cli app" ;;
  esac
}

bad=0
for stage in common pdf engine output page job ui cli app; do
  [ -d "$stage" ] || { echo "missing stage folder: $stage"; bad=1; continue; }
  ok=" $(allowed "$stage") "
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=$(sed -E 's/.*#include "([^"/]+)\/.*/\1/' <<<"$hit")
    case "$ok" in
      *" $target "*) ;;
      *) echo "$file includes $target/, which $stage/ may not see: ${hit#*:}"; bad=1 ;;
    esac
  done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"/]+/' "$stage"/*.h "$stage"/*.cpp 2>/dev/null || true)
done
if [ "$bad" -ne 0 ]; then
  echo "Layer check failed: move the code down a stage, or hand the value in from above."
  exit 1
fi
echo "Layer check: every include points down."
