#!/usr/bin/env bash
# Extraction speed of a stored entry against cp of the same bytes, measured in the same
# run (the machines are shared and noisy: only the ratio means something).
#   usage: scripts/bench-extract.sh [VUK] [SIZE_MIB] [ROUNDS]
# Prints the median seconds of each and the ratio cp_time / vuk_time (1.0: as fast as cp).
set -euo pipefail
cd "$(dirname "$0")/.."
vuk=${1:-build/native/vuk}
size=${2:-256}
rounds=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c $((size * 1024 * 1024)) /dev/urandom > "$work/data.bin"
"$vuk" a "$work/arc.vuk" "$work/data.bin" >/dev/null
sync

now() { date +%s.%N; }
median() { LC_ALL=C sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

vuk_times=() cp_times=()
for ((i = 0; i < rounds; i++)); do
  rm -rf "$work/out" "$work/copy"; mkdir -p "$work/copy"
  t0=$(now); "$vuk" x -q -o "$work/out" "$work/arc.vuk"; t1=$(now)
  vuk_times+=("$(echo "$t1 - $t0" | bc -l)")
  t0=$(now); cp "$work/data.bin" "$work/copy/data.bin"; t1=$(now)
  cp_times+=("$(echo "$t1 - $t0" | bc -l)")
done
cmp "$work/data.bin" "$work/out/data.bin"
v=$(printf '%s\n' "${vuk_times[@]}" | median)
c=$(printf '%s\n' "${cp_times[@]}" | median)
printf 'stored entry of %d MiB, median of %d rounds\n' "$size" "$rounds"
printf '  vuk x  %.3f s  (%.0f MB/s)\n' "$v" "$(echo "$size * 1.048576 / $v" | bc -l)"
printf '  cp     %.3f s  (%.0f MB/s)\n' "$c" "$(echo "$size * 1.048576 / $c" | bc -l)"
printf '  ratio (cp time / vuk time): %.2f\n' "$(echo "$c / $v" | bc -l)"
