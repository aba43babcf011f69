#!/usr/bin/env bash
# measure-filters.sh [VUK] [OUT_DIR]: what the data filters gain, as packed sizes of
# `vuk a -m5` with and without filters (--no-filters), on
#   executables: x86-64 ELF programs of this system and the project's own mingw .exe files
#     (x86 code; built in build/win32 and build/win64 when present), beside xz -6 with and
#     without its x86 filter;
#   24-bit BMP pictures made by ImageMagick from a photo-like fractal, with lines that are
#     a whole number of pixels long and with each kind of line padding;
#   16-bit PCM WAV audio synthesised as music (notes with harmonics and decay), mono and
#     stereo.
# Prints one table (bytes; "gain" is the size saved by the filters). Never fails a build:
# missing tools or files only leave rows out. VUK defaults to build/native/vuk. Data and
# archives stay in OUT_DIR when given (a fresh temporary folder otherwise).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
vuk=$(realpath "${1:-$root/build/native/vuk}")
[ -x "$vuk" ] || { echo "measure-filters.sh: no vuk tool at $vuk" >&2; exit 0; }
if [ -n "${2:-}" ]; then
  work=$(mkdir -p "$2" && realpath "$2")
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/data"
cd "$work" || exit 0

# Packed size of FILE in an archive made with OPTIONS (the listing's packed column).
packed() {
  local file=$1; shift
  rm -f m.vuk
  "$vuk" a "$@" m.vuk "$file" >/dev/null 2>&1 || { echo "-"; return; }
  "$vuk" l m.vuk | awk -v n="$(basename "$file")" '$NF == n { print $2 }'
}

row() {  # NAME FILE [xz]
  local name=$1 file=$2 size with without gain x86 plain
  size=$(stat -c %s "$file")
  with=$(packed "$file" -m5)
  without=$(packed "$file" -m5 --no-filters)
  gain=$(awk -v a="$with" -v b="$without" 'BEGIN { if (b > 0) printf "%.1f%%", 100 * (b - a) / b; else print "-" }')
  if [ "${3:-}" = xz ] && command -v xz >/dev/null; then
    x86=$(xz -6 --x86 --lzma2=preset=6 -c "$file" | wc -c)
    plain=$(xz -6 -c "$file" | wc -c)
  else
    x86="" plain=""
  fi
  printf '%-26s %10s %10s %10s %7s %10s %10s\n' "$name" "$size" "$with" "$without" "$gain" "$x86" "$plain"
}

printf '%-26s %10s %10s %10s %7s %10s %10s\n' file size "-m5" "no filter" gain "xz -6 x86" "xz -6"

# Executables.
for f in /usr/bin/perl5.36.0 /usr/bin/bash /usr/bin/gdb /usr/bin/ls; do
  [ -f "$f" ] && [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] && row "elf64 $(basename "$f")" "$f" xz
done
for f in "$root/build/win32/vuk.exe" "$root/build/win32/vuksfx.exe" "$root/build/win64/vuk.exe" \
         "$root/build/win64/vuksfx.exe"; do
  [ -f "$f" ] && row "$(basename "$(dirname "$f")") $(basename "$f")" "$f" xz
done

# Pictures: 24-bit BMP; widths 1024 (no padding), 1021, 1022, 1023 (1, 2, 3 padding bytes).
if command -v convert >/dev/null; then
  for w in 1024 1021 1022 1023; do
    f=data/photo$w.bmp
    [ -f "$f" ] || convert -seed 7 -size ${w}x768 plasma:fractal -blur 0x1 -type TrueColor bmp3:"$f" 2>/dev/null
    [ -f "$f" ] && row "bmp ${w}x768" "$f"
  done
fi

# Audio: 16-bit PCM at 44.1 kHz, ten seconds, mono and stereo.
if command -v python3 >/dev/null; then
  for ch in 1 2; do
    f=data/music$ch.wav
    [ -f "$f" ] || python3 - "$f" "$ch" <<'EOF'
import math, random, struct, sys
path, channels = sys.argv[1], int(sys.argv[2])
rate, seconds = 44100, 10
random.seed(3)
n = rate * seconds
# A melody of notes, each with a few harmonics and an exponential decay, and a little noise.
notes = [(i * rate // 4, 220 * 2 ** (random.choice([0, 2, 4, 5, 7, 9, 11, 12]) / 12))
         for i in range(seconds * 4)]
left = [0.0] * n
for start, freq in notes:
    for k in range(min(rate, n - start)):
        t = k / rate
        env = math.exp(-3 * t)
        v = sum(math.sin(2 * math.pi * freq * h * t) / h for h in (1, 2, 3, 5))
        left[start + k] += 6000 * env * v
frames = bytearray()
for i in range(n):
    a = left[i] + random.gauss(0, 40)
    frames += struct.pack('<h', max(-32768, min(32767, int(a))))
    if channels == 2:  # the right channel lags a little and is softer
        b = 0.7 * left[i - 300] + random.gauss(0, 40)
        frames += struct.pack('<h', max(-32768, min(32767, int(b))))
fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * 2 * channels, 2 * channels, 16)
body = b'WAVEfmt ' + struct.pack('<I', 16) + fmt + b'data' + struct.pack('<I', len(frames)) + frames
open(path, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
EOF
    [ -f "$f" ] && row "wav $( [ "$ch" = 1 ] && echo mono || echo stereo)" "$f"
  done
fi
exit 0
