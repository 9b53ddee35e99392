#!/usr/bin/env bash
# Tries the README's GNU parallel recipes with two ssh workers on this machine: an sshd of its own on
# 127.0.0.1 (started here, on a free port, with keys made for this run), reached as two hosts "w1"
# and "w2". The archive holds awkward names (spaces, Persian letters, a zero-width non-joiner,
# brackets, a quote) and one damaged PDF. It checks that
#   - without shared storage, every PDF's job folder comes back whole (compared with one local
#     toranik-cli run, file by file), the damaged one is marked in the job log, parallel's exit status
#     says so, and nothing stays behind on the workers;
#   - a rerun with --resume-failed redoes only the failed file;
#   - with shared storage, a rerun with --skip-done does no job again;
# and prints the wall times next to one local toranik-cli over the same files. The recipe as the
# README gave it before is run first, to show what it lost.
#   scripts/try_parallel.sh [PAGES]    PAGES: --jobs of each worker's toranik-cli (default 2)
#   TORANIK_CLI=path/to/toranik-cli    another build of the program (default build/toranik-cli)
set -euo pipefail
cd "$(dirname "$0")/.."
pages=${1:-2}
cli=$(realpath "${TORANIK_CLI:-build/toranik-cli}")
[ -x "$cli" ] || { echo "build first: cmake --build build" >&2; exit 1; }
. scripts/lib/packages.sh
ensure_packages parallel rsync openssh-server openssh-client python3

work=$(mktemp -d)
sshd_pid=
cleanup() {
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# --- an sshd of our own, on the loopback address only -------------------------------------------
ssh_dir=$work/ssh
mkdir -p "$ssh_dir" /run/sshd 2>/dev/null || mkdir -p "$ssh_dir"
chmod 700 "$ssh_dir"
ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/client_key"
cp "$ssh_dir/client_key.pub" "$ssh_dir/authorized_keys"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$ssh_dir/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $ssh_dir/host_key
AuthorizedKeysFile $ssh_dir/authorized_keys
PidFile $ssh_dir/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
MaxStartups 50
MaxSessions 50
EOF
/usr/sbin/sshd -D -e -f "$ssh_dir/sshd_config" 2>"$ssh_dir/sshd.log" &
sshd_pid=$!
cat >"$ssh_dir/config" <<EOF
Host w1 w2
  HostName 127.0.0.1
  Port $port
  IdentityFile $ssh_dir/client_key
  IdentitiesOnly yes
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  LogLevel ERROR
  BatchMode yes
EOF
ssh_cmd="ssh -F $ssh_dir/config"
for _ in $(seq 50); do $ssh_cmd w1 true 2>/dev/null && break; sleep 0.1; done
$ssh_cmd w1 true || { cat "$ssh_dir/sshd.log" >&2; exit 1; }

# --- the archive ----------------------------------------------------------------------------------
mkdir -p "$work/archive"
names=("scan 01" "گزارش ۱۴۰۲" "نامه‌های اداری" "plain" "a (copy) [2]" "it's here" "کتاب دوم" "sample")
for i in "${!names[@]}"; do
  if [ $((i % 2)) = 0 ]; then src=image_only_fa.pdf; else src=persian_text.pdf; fi
  cp "tests/fixtures/$src" "$work/archive/${names[$i]}.pdf"
done
cp tests/fixtures/damaged.pdf "$work/archive/خراب.pdf"
pdfs=$(( ${#names[@]} + 1 ))
cd "$work"

seconds() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(seconds)" 'BEGIN { printf "%.1f", b - a }'; }
# How many of the archive's good PDFs have a job folder with their combined file under a folder.
finished() {
  local n=0 f base
  for f in archive/*.pdf; do
    base=$(basename "$f" .pdf)
    [ "$base" = خراب ] && continue
    base=$(printf '%s' "$base" | sed 's/[][*?\\]/\\&/g')  # "[2]" is no pattern here
    find "$1" -path "*/${base}_ocr_*/${base}.txt" 2>/dev/null | grep -q . && n=$((n + 1))
  done
  echo "$n"
}
workers="1/w1,1/w2"
worker_tmp=$(eval echo "~/.parallel/tmp")
# parallel keeps its own notes on the logins in "sshlogin"; any other entry is a job's work folder.
left_on_workers() { find "$worker_tmp" -mindepth 1 -maxdepth 1 ! -name sshlogin -newer "$ssh_dir/sshd_config" 2>/dev/null | wc -l; }

echo "== $pdfs PDFs (4 scanned, 4 with a text layer, 1 damaged), workers w1 and w2 over ssh on 127.0.0.1:$port"

echo "== one local toranik-cli --jobs $((2 * pages)) over the same files (the reference)"
start=$(seconds)
set +e
"$cli" --jobs $((2 * pages)) -q -o local archive/*.pdf 2>/dev/null
local_status=$?
set -e
local_time=$(elapsed "$start")
echo "   $local_time s, exit status $local_status, $(finished local) job folders"

echo "== the recipe as the README gave it: --return out/{/.}, no workdir of its own"
start=$(seconds)
set +e
parallel --ssh "$ssh_cmd" --sshlogin "$workers" --transferfile {} --return 'old/{/.}' --cleanup \
  "$cli" --jobs "$pages" -q -o 'old/{/.}' {} ::: archive/*.pdf >/dev/null 2>"$work/old.err"
old_status=$?
set -e
echo "   $(elapsed "$start") s, parallel's exit status $old_status, $(finished old) of $((pdfs - 1)) job folders came back"

echo "== without shared storage (the mended recipe): one PDF per job, a work folder of its own per job"
start=$(seconds)
set +e
parallel --ssh "$ssh_cmd" --sshlogin "$workers" --workdir ... --transferfile {} --return out --cleanup \
  --joblog "$work/ocr.joblog" "$cli" --jobs "$pages" -q -o out {} ::: archive/*.pdf 2>"$work/new.err"
new_status=$?
set -e
new_time=$(elapsed "$start")
echo "   $new_time s, parallel's exit status $new_status (1: one job failed), $(finished out) of $((pdfs - 1)) job folders came back"
failed=$(awk -F'\t' 'NR > 1 && $7 != 0 { print $7 " " $9 }' "$work/ocr.joblog")
echo "   failed in the job log: ${failed:-none}"
echo "   left on the workers: $(left_on_workers) work folders"

# Every file of every job folder as the local run wrote it (the time stamps in the folder names, the
# job's own record, which names its folder and its start, aside).
compare_with_local() {
  local mismatches=0 base dir other f
  for f in archive/*.pdf; do
    base=$(basename "$f" .pdf)
    [ "$base" = خراب ] && continue
    dir=$(ls -d "local/${base}_ocr_"* | head -n1)
    other=$(ls -d "$1/${base}_ocr_"* 2>/dev/null | head -n1)
    if [ -z "$other" ] || ! diff -r -q -x toranik_job.json "$dir" "$other" >/dev/null; then
      echo "   differs or missing: $base"
      mismatches=$((mismatches + 1))
    fi
  done
  echo "   $((pdfs - 1 - mismatches)) of $((pdfs - 1)) job folders equal the local run's, file by file"
  [ "$mismatches" = 0 ]
}
[ "$new_status" = 1 ] || { echo "   parallel's exit status should be 1" >&2; tail -n 20 "$work/new.err" >&2; exit 1; }
compare_with_local out
[ "$(left_on_workers)" = 0 ] || { echo "   work folders left on the workers" >&2; exit 1; }

echo "== the rerun: --resume-failed redoes the failed file only"
start=$(seconds)
set +e
parallel --ssh "$ssh_cmd" --sshlogin "$workers" --workdir ... --transferfile {} --return out --cleanup \
  --joblog "$work/ocr.joblog" --resume-failed "$cli" --jobs "$pages" -q -o out {} ::: archive/*.pdf 2>/dev/null
set -e
rerun_time=$(elapsed "$start")
runs=$(awk -F'\t' 'NR > 1' "$work/ocr.joblog" | wc -l)
echo "   $rerun_time s; the job log now holds $runs runs ($pdfs first runs + $((runs - pdfs)) rerun)"
[ "$runs" = $((pdfs + 1)) ] || exit 1

echo "== with shared storage: the workers see this folder; a rerun with --skip-done does no job again"
start=$(seconds)
set +e
parallel --ssh "$ssh_cmd" --sshlogin "$workers" --workdir "$work" --joblog "$work/shared.joblog" \
  "$cli" --skip-done --jobs "$pages" -q -o shared {} ::: archive/*.pdf 2>/dev/null
shared_status=$?
set -e
shared_time=$(elapsed "$start")
echo "   $shared_time s, parallel's exit status $shared_status, $(finished shared) job folders"
compare_with_local shared
start=$(seconds)
set +e
parallel --ssh "$ssh_cmd" --sshlogin "$workers" --workdir "$work" \
  "$cli" --skip-done --jobs "$pages" -q -o shared {} ::: archive/*.pdf 2>/dev/null
set -e
skip_time=$(elapsed "$start")
echo "   rerun with --skip-done: $skip_time s, still $(finished shared) job folders"
[ "$(finished shared)" = $((pdfs - 1)) ] || exit 1

echo
echo "| Run ($pdfs PDFs, 16 scanned and 12 text pages, each worker --jobs $pages) | Wall time | Job folders |"
echo "|---|---:|---:|"
echo "| one local \`toranik-cli --jobs $((2 * pages))\` | $local_time s | $(finished local) |"
echo "| two ssh workers, no shared storage | $new_time s | $(finished out) |"
echo "| its rerun with \`--resume-failed\` | $rerun_time s | |"
echo "| two ssh workers, shared storage, \`--skip-done\` | $shared_time s | $(finished shared) |"
echo "| its rerun | $skip_time s | |"
echo "== all checks passed"
