#!/usr/bin/env bash
# bench-ppm.sh [BYTES]: PPM decoding speed and compressed size against 7zz's PPMd, in the
# same run on the same text (the man-page part of the shared benchmark corpus, built on
# first use in $CORPUS, default /tmp/vuk-corpus; BYTES of it, default 8 MiB). Prints both
# engines' MB/s by wall clock and by CPU time, and the ratios ours/peer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shared=${VUK_SHARED:-$root/../shared}
bytes=${1:-8388608}
corpus=${CORPUS:-/tmp/vuk-corpus}
if [ ! -f "$corpus/big-text.txt" ]; then
  [ -f "$shared/bench/make-corpus.sh" ] ||
    { echo "bench-ppm.sh: no corpus and no $shared/bench/make-corpus.sh" >&2; exit 1; }
  nice -n 10 bash "$shared/bench/make-corpus.sh" "$corpus" >/dev/null
fi
(cd "$root" && cmake --preset native >/dev/null && cmake --build build/native -j2 --target bench_ppm >/dev/null)
export VUK_PPM_BENCH_FILE="$corpus/big-text.txt" VUK_PPM_BENCH_BYTES="$bytes"
"$root/build/native/bench/bench_ppm" --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
runs = json.load(sys.stdin)["benchmarks"]
rows = {}
for r in runs:
    engine, order, mem = r["name"].split("/")[:3]
    rows.setdefault((int(order), int(mem)), {})[engine] = r
print("%-9s %9s %9s %7s %9s %9s %7s %10s %10s %7s" % ("order/MB", "ours MB/s", "7zz MB/s", "wall", "ours cpu", "7zz cpu", "cpu", "ours size", "7zz size", "size"))
for (order, mem), e in sorted(rows.items()):
    o, p = e.get("oursDecode"), e.get("peerDecode")
    if not o or not p or "error_occurred" in p:
        print("%d/%d: peer missing" % (order, mem)); continue
    ow, pw = o["bytes_per_second"] / 1e6, p["bytes_per_second"] / 1e6
    print("%-9s %9.1f %9.1f %6.2fx %9.1f %9.1f %6.2fx %10d %10d %6.3fx" % ("%d/%d" % (order, mem), ow, pw, ow / pw,
          o["cpu_MBps"], p["cpu_MBps"], o["cpu_MBps"] / p["cpu_MBps"], o["packed"], p["packed"], o["packed"] / p["packed"]))
'
