# write_fast_engine PATH: writes an engine that answers at once (the version, its languages, and one
# Persian word for any page), for timing everything around the engine.
write_fast_engine() {
  cat >"$1" <<'ENGINE'
#!/bin/sh
case "$1" in
  --version) echo "tesseract 5.3.0"; exit 0 ;;
  --list-langs) printf 'List of available languages (3):\neng\nfas\nosd\n'; exit 0 ;;
esac
cat >/dev/null
echo "متن"
ENGINE
  chmod +x "$1"
}
