#!/usr/bin/env bash
# Past 4 GiB through the i686 module under Wine: a tree with one file over 4 GiB (text made
# of lines drawn from a pool, so it packs; written as it is made, never held in memory)
#   A. packed (-m1) into one self-extracting file: 64-bit sizes, the progress of a total
#      past 4 GiB;
#   B. stored into volumes of 1536 MiB: the packed data of one entry past 4 GiB, read
#      across three volume switches;
#   C. stored into one self-extracting file of over 4 GiB: reads and seeks past 4 GiB in
#      the module's own file.
# Each is extracted by build/win32/vuksfx.exe silently (-s); B also through the start
# dialog (Install pressed with xdotool), whose progress bar and log are kept in
# screenshots every 5 s (build/module-past-4gib/shots/). The output's size and CRC-32 are
# read in one pass and compared with the source's. Figures: time of each step, disk used.
# Not part of scripts/test.sh (about 20 GB of disk traffic; some minutes).
#   usage: scripts/module-past-4gib.sh [WORKDIR]   (after the native and win32 builds;
#          needs about 14 GB free in WORKDIR, by default build/module-past-4gib;
#          CASES="B" runs only some of the cases)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# The module needs a desktop, also when silent.
[ -n "${DISPLAY:-}" ] || exec xvfb-run -a -s '-screen 0 1024x768x24' bash "$0" "$@"
source scripts/wine-env.sh
work=$(realpath -m "${1:-$root/build/module-past-4gib}")
vuk=$root/build/native/vuk
module=$root/build/win32/vuksfx.exe
for f in "$vuk" "$module"; do [ -e "$f" ] || { echo "missing $f" >&2; exit 1; }; done
wine_runs_i686 || { echo "32-bit programs cannot run here (see scripts/bootstrap.sh)" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/src/tree" "$work/shots"
free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
[ "$free_kb" -gt $((14 * 1024 * 1024)) ] || { echo "needs 14 GB free in $work" >&2; exit 1; }
status=0
want() { [[ " ${CASES:-A B C} " == *" $1 "* ]]; }
fail() { echo "FAIL: $*"; status=1; }
elapsed() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
peak_kb=0
note_disk() {
  local used
  used=$(du -sk "$work" | cut -f1)
  [ "$used" -gt "$peak_kb" ] && peak_kb=$used
  return 0
}
# size and CRC-32 of a file, read once in pieces of 1 MiB
size_crc() {
  python3 - "$1" <<'EOF'
import sys, zlib
crc, size = 0, 0
with open(sys.argv[1], 'rb') as f:
    while True:
        piece = f.read(1 << 20)
        if not piece:
            break
        crc = zlib.crc32(piece, crc)
        size += len(piece)
print(size, '%08x' % crc)
EOF
}

big=$work/src/tree/big.txt
t=$(date +%s.%N)
head -c 750000 /dev/urandom | base64 -w 50 > "$work/pool.txt"
# 88 million lines of 51 bytes: 4.49 GB, past 4 GiB (4.29 GB) by about 200 MB.
shuf -r -n 88000000 "$work/pool.txt" > "$big"
printf 'small\n' > "$work/src/tree/small.txt"
source_sum=$(size_crc "$big")
echo "source: $(stat -c %s "$big") bytes, size and CRC $source_sum, made in $(elapsed "$t") s"
[ "$(stat -c %s "$big")" -gt $((4 << 30)) ] || { echo "the source is not past 4 GiB" >&2; exit 1; }

if want A; then
  t=$(date +%s.%N)
  "$vuk" a -q -m1 "$work/packed.vuk" "$work/src/tree" &&
    "$vuk" sfx --module "$module" "$work/packed.vuk" "$work/packed.exe" >/dev/null ||
    { echo "packing A failed" >&2; exit 1; }
  rm -f "$work/packed.vuk"
  echo "A: packed to $(stat -c %s "$work/packed.exe") bytes in $(elapsed "$t") s"
fi
if want B; then
  t=$(date +%s.%N)
  printf 'Path=.\\out\r\n' > "$work/script.txt"
  "$vuk" a -q -m0 -v 1536m -z "$work/script.txt" "$work/vol.vuk" "$work/src/tree" &&
    "$vuk" sfx --module "$module" "$work/vol.part1.vuk" "$work/vol.part1.exe" >/dev/null ||
    { echo "packing B failed" >&2; exit 1; }
  rm -f "$work/vol.part1.vuk"
  echo "B: $(ls "$work"/vol.part* | wc -l) volumes: $(stat -c %s "$work"/vol.part* | tr '\n' ' ')in $(elapsed "$t") s"
fi
if want C; then
  t=$(date +%s.%N)
  "$vuk" a -q -m0 "$work/stored.vuk" "$work/src/tree" &&
    "$vuk" sfx --module "$module" "$work/stored.vuk" "$work/stored.exe" >/dev/null ||
    { echo "packing C failed" >&2; exit 1; }
  rm -f "$work/stored.vuk"
  echo "C: $(stat -c %s "$work/stored.exe") bytes in $(elapsed "$t") s"
fi
note_disk
rm -rf "$work/src"  # only the sums are compared from here on

wine_session_begin
trap wine_session_end EXIT
"$WINE_HELPER" cmd /c exit 0 >/dev/null 2>&1 || true

# check NAME DIR: the run's exit code, then size and CRC of DIR/tree/big.txt and the small file
check() {
  local name=$1 dir=$2 rc=$3 got
  [ "$rc" = 0 ] || fail "$name: exit code $rc"
  if [ -f "$dir/tree/big.txt" ]; then
    got=$(size_crc "$dir/tree/big.txt")
    if [ "$got" = "$source_sum" ]; then echo "ok: $name: $got"; else fail "$name: size and CRC $got"; fi
  else
    fail "$name: big.txt not extracted"
  fi
  [ "$(cat "$dir/tree/small.txt" 2>/dev/null)" = small ] || fail "$name: small.txt"
  note_disk
  rm -rf "$dir"
}

# silent_run CASE PROGRAM: a silent run of PROGRAM into its own folder, timed and checked.
silent_run() {
  mkdir -p "$work/run$1"
  local t rc=0
  t=$(date +%s.%N)
  (cd "$work/run$1" && "$WINE32" "../$2" -s >/dev/null 2>&1) || rc=$?
  echo "$1: silent extraction in $(elapsed "$t") s"
  check "$1" "$work/run$1" "$rc"
}

want A && silent_run A packed.exe

if want B; then
  mkdir -p "$work/runB"
  t=$(date +%s.%N)
  rc=0; (cd "$work/runB" && "$WINE32" ../vol.part1.exe -s >/dev/null 2>&1) || rc=$?
  echo "B: silent extraction in $(elapsed "$t") s"
  check "B silent" "$work/runB/out" "$rc"
  mkdir -p "$work/runB"
  (cd "$work/runB" && exec "$WINE32" ../vol.part1.exe >/dev/null 2>&1) &
  pid=$!
  title="Ombrix self-extracting archive"
  w=
  for _ in $(seq 1 240); do
    w=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1) || true
    [ -n "$w" ] && break
    sleep 0.5
  done
  [ -n "$w" ] || fail "B: the start dialog did not appear"
  sleep 1
  import -window root "$work/shots/B-start.png" 2>/dev/null || true
  t=$(date +%s.%N)
  xdotool windowfocus --sync "$w" 2>/dev/null || true
  xdotool key --clearmodifiers Return
  n=0
  while kill -0 "$pid" 2>/dev/null; do
    sleep 5
    n=$((n + 1))
    import -window root "$work/shots/B-$(printf %02d "$n").png" 2>/dev/null || true
  done
  rc=0; wait "$pid" || rc=$?
  echo "B: extraction through the start dialog in $(elapsed "$t") s, $n screenshots in $work/shots"
  check B "$work/runB/out" "$rc"
  rm -rf "$work/runB"
fi

want C && silent_run C stored.exe

echo "disk: at most $((peak_kb / 1024 / 1024)) GiB in $work"
[ "$status" = 0 ] && echo "module past 4 GiB: OK"
exit $status
