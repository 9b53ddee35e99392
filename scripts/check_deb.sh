#!/usr/bin/env bash
# Builds the .deb and tries it on a fresh Debian 12: a minimal chroot made by debootstrap, the package
# installed there with apt-get (so that its dependencies come from Debian's mirror), then toranik-cli
# on fixtures, toranik --runtime-check with a local engine copy, and the window's start-up offscreen.
# Needs root and the network; takes a few minutes the first time. Not part of the test suite.
#   scripts/check_deb.sh [CHROOT]    default CHROOT: build/deb-check/bookworm (made when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh
ensure_packages debootstrap lintian

root=$(realpath -m "${1:-build/deb-check/bookworm}")
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

bash scripts/setup.sh --no-build
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja
cmake --build build -j"${BUILD_JOBS:-8}"
(cd build && cpack -G DEB >/dev/null)
deb=$(ls -t build/toranik_*_amd64.deb | head -n1)
echo "== package: $deb"
dpkg-deb -f "$deb" Package Version Maintainer Depends Recommends

echo "== lintian (no errors or warnings expected)"
# Its exit status fails on errors only; a warning fails this check too.
lintian_out=$(lintian --allow-root "$deb" 2>&1 || true)
echo "${lintian_out:-   clean}"
if echo "$lintian_out" | grep -qE '^[EW]:'; then exit 1; fi

if [ ! -x "$root/usr/bin/apt-get" ]; then
  echo "== debootstrap --variant=minbase bookworm $root"
  mkdir -p "$root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -n 20 "$root.debootstrap.log"; exit 1; }
fi

mounted=()
cleanup() {
  local m
  for m in "${mounted[@]}"; do umount -l "$m" 2>/dev/null || true; done
}
trap cleanup EXIT
for fs in proc sys dev; do
  if ! mountpoint -q "$root/$fs"; then
    mount --bind "/$fs" "$root/$fs"
    mounted+=("$root/$fs")
  fi
done
cp /etc/resolv.conf "$root/etc/resolv.conf"

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

rm -rf "$root/tmp/check"
mkdir -p "$root/tmp/check/fixtures"
cp "$deb" "$root/tmp/check/"
cp tests/fixtures/*.pdf "$root/tmp/check/fixtures/"

echo "== apt-get install ./$(basename "$deb") (fresh system: $(in_root dpkg-query -W -f='.' | wc -c) packages)"
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall "/tmp/check/$(basename "$deb")" >"$root/tmp/check/apt.log" 2>&1 ||
  { tail -n 30 "$root/tmp/check/apt.log"; exit 1; }
echo "   installed; now $(in_root dpkg-query -W -f='.' | wc -c) packages"
in_root dpkg -L toranik | grep -E 'bin/|\.desktop|\.svg'

echo "== the desktop entry: valid, and the handler of PDF files"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq desktop-file-utils >/dev/null 2>&1
in_root desktop-file-validate /usr/share/applications/toranik.desktop
in_root update-desktop-database /usr/share/applications
handler=$(in_root xdg-mime query default application/pdf)
echo "   xdg-mime query default application/pdf: $handler"
[ "$handler" = toranik.desktop ] || exit 1

echo "== --version and --help of both programs, without a display; their manual pages"
in_root toranik-cli --version
in_root toranik --version
in_root toranik --help | head -n 2
in_root sh -c 'ls /usr/share/man/man1/toranik.1.gz /usr/share/man/man1/toranik-cli.1.gz /usr/share/doc/toranik/copyright /usr/share/doc/toranik/changelog.gz'

echo "== toranik-cli on a text-layer PDF, an image-only PDF and a damaged one"
set +e
in_root sh -c 'cd /tmp/check && toranik-cli -o out fixtures/persian_text.pdf fixtures/image_only_fa.pdf fixtures/damaged.pdf'
status=$?
set -e
echo "   exit status $status (1 expected: the damaged file)"
[ "$status" -eq 1 ] || exit 1
combined=$(ls "$root"/tmp/check/out/image_only_fa_ocr_*/image_only_fa.txt)
echo "   $combined:"
sed -n '1,6p' "$combined"
# Ordinary Persian words of the image-only pages, as the engine must read them.
for word in "کتاب" "است"; do
  grep -q "$word" "$combined" || { echo "   '$word' not found in the recognised text"; exit 1; }
done
echo "   Persian words found in the recognised text"

echo "== toranik --runtime-check with a local engine copy (README, Self-check)"
in_root sh -c 'mkdir -p /opt/toranik && cp /usr/bin/toranik /opt/toranik/ &&
  ln -sf /usr/bin/tesseract /opt/toranik/tesseract &&
  ln -sfn /usr/share/tesseract-ocr/5/tessdata /opt/toranik/tessdata &&
  /opt/toranik/toranik --runtime-check /tmp/check/report.json && cat /tmp/check/report.json && echo'

echo "== toranik --runtime-check as installed (/usr/bin/tesseract is the program's neighbour)"
set +e
in_root toranik --runtime-check /tmp/check/report_usr.json
echo "   exit status $?"
set -e
[ -f "$root/tmp/check/report_usr.json" ] && cat "$root/tmp/check/report_usr.json" && echo

echo "== the window starts (offscreen platform) and stays up for 3 s"
set +e
in_root env QT_QPA_PLATFORM=offscreen timeout 3 toranik
status=$?
set -e
echo "   exit status $status (124: still running when timeout ended it)"
[ "$status" -eq 124 ] || exit 1
echo "== all checks passed"
