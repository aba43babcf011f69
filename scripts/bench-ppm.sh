#!/usr/bin/env bash
# bench-ppm.sh [BYTES]: PPM decoding speed and size against 7zz's PPMd, same run, same
# text (the man-page part of the shared benchmark corpus, built on first use in
# $CORPUS, default /tmp/vuk-corpus). Prints each engine's MB/s and the ratio ours/peer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bytes=${1:-8388608}
corpus=${CORPUS:-/tmp/vuk-corpus}
if [ ! -f "$corpus/big-text.txt" ]; then
  nice -n 10 /work/shared/bench/make-corpus.sh "$corpus" >/dev/null
fi
cmake --preset native >/dev/null
cmake --build "$root/build/native" -j2 --target bench_ppm >/dev/null
export VUK_PPM_BENCH_FILE="$corpus/big-text.txt" VUK_PPM_BENCH_BYTES="$bytes"
out=$("$root/build/native/bench/bench_ppm" --benchmark_format=csv 2>/dev/null)
echo "$out" | awk -F, '
  /^"oursDecode/ { split($1, a, "/"); k = a[2] "/" a[3]; ours[k] = $6; osize[k] = $9 }
  /^"peerDecode/ { split($1, a, "/"); k = a[2] "/" a[3]; peer[k] = $6; psize[k] = $9 }
  END {
    printf "%-12s %12s %12s %8s %12s %12s %8s\n", "order/MB", "ours MB/s", "7zz MB/s", "speed", "ours bytes", "7zz bytes", "size"
    for (k in ours) printf "%-12s %12.1f %12.1f %7.2fx %12d %12d %7.3fx\n", k, ours[k] / 1e6, peer[k] / 1e6, ours[k] / peer[k], osize[k], psize[k], osize[k] / psize[k]
  }'
