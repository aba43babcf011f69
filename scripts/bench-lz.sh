#!/usr/bin/env bash
# bench-lz.sh [DATA_DIR]: the LZ coder against its peers on the same data, in one run.
#   decoding MB/s of output: ours (bench_lz, in process) vs `gzip -d` and `zstd -d`
#     (CPU time of the command), and vs zlib's inflate in process;
#   packed size at our level 5 vs gzip -9, zstd -19, xz -6;
#   compression MB/s at our level 3 vs gzip -6.
# Data: 8 MiB slices of the text and binary parts of the shared benchmark corpus (built
# into DATA_DIR, default build/bench-corpus, when missing). Figures are printed as ratios:
# the machines are shared, so only side-by-side numbers mean something.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
corpus=${1:-build/bench-corpus}
shared=${VUK_SHARED:-$root/../shared}
slice=${VUK_BENCH_LIMIT:-8388608}

for tool in gzip zstd xz python3; do
  command -v "$tool" >/dev/null || { echo "bench-lz.sh: needs $tool" >&2; exit 1; }
done
cmake --preset native >/dev/null
cmake --build build/native -j2 --target bench_lz >/dev/null
if [ ! -f "$corpus/big-text.txt" ]; then
  [ -x "$shared/bench/make-corpus.sh" ] || [ -f "$shared/bench/make-corpus.sh" ] ||
    { echo "bench-lz.sh: no corpus and no $shared/bench/make-corpus.sh" >&2; exit 1; }
  rm -rf "$corpus"
  bash "$shared/bench/make-corpus.sh" "$corpus" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# CPU seconds (user + system) of the fastest of three runs of a command.
cpu_best() {
  local best="" t
  for _ in 1 2 3; do
    /usr/bin/time -o "$work/time" -f '%U %S' "$@" >/dev/null 2>&1
    t=$(awk '{print $1 + $2}' "$work/time")
    if [ -z "$best" ] || python3 -c "import sys; sys.exit(0 if $t < $best else 1)"; then best=$t; fi
  done
  echo "$best"
}

printf '%-5s %-34s %12s %10s\n' data measure value "ours/peer"
for part in text bin; do
  src=$corpus/big-text.txt
  [ "$part" = bin ] && src=$corpus/big-bin.bin
  data=$work/$part
  head -c "$slice" "$src" >"$data"
  size=$(stat -c %s "$data")

  VUK_BENCH_FILE=$data VUK_BENCH_LIMIT=$size build/native/bench/bench_lz \
    --benchmark_filter='BM_LzDecode|BM_ZlibInflate|BM_LzEncode/(3|5)/|BM_ZlibDeflate' \
    --benchmark_min_time=1 --benchmark_format=json >"$work/$part.json" 2>/dev/null

  gzip -6 -c "$data" >"$data.gz6"; gzip -9 -c "$data" >"$data.gz9"
  zstd -q -19 -c "$data" >"$data.zst"; xz -6 -c "$data" >"$data.xz"
  gzip_d=$(cpu_best gzip -dc "$data.gz6")
  zstd_d=$(cpu_best zstd -qdc "$data.zst")
  gzip_c=$(cpu_best gzip -6 -c "$data")

  python3 - "$work/$part.json" "$part" "$size" "$gzip_d" "$zstd_d" "$gzip_c" \
    "$(stat -c %s "$data.gz9")" "$(stat -c %s "$data.zst")" "$(stat -c %s "$data.xz")" <<'PY'
import json, sys
path, part, size, gzip_d, zstd_d, gzip_c, gz9, zst, xz = sys.argv[1:]
size = int(size)
runs = {b["name"]: b for b in json.load(open(path))["benchmarks"]}
mbs = lambda name: runs[name]["bytes_per_second"] / 1e6
cli = lambda seconds: size / max(float(seconds), 1e-6) / 1e6
def row(measure, value, peer=None, unit="MB/s"):
    ratio = "" if peer is None else "%.2fx" % (value / peer)
    print("%-5s %-34s %9.1f %-4s %8s" % (part, measure, value, unit, ratio))
ours5 = mbs("BM_LzDecode/5")
row("decode ours (-m5)", ours5)
row("decode ours (-m3)", mbs("BM_LzDecode/3"))
row("decode gzip -d (CLI)", cli(gzip_d), None)
print("%-5s %-34s %14s %8.2fx" % (part, "  ours -m5 / gzip -d", "", ours5 / cli(gzip_d)))
row("decode zstd -d (CLI)", cli(zstd_d))
print("%-5s %-34s %14s %8.2fx" % (part, "  ours -m5 / zstd -d", "", ours5 / cli(zstd_d)))
row("decode zlib inflate (in process)", mbs("BM_ZlibInflate/6"))
print("%-5s %-34s %14s %8.2fx" % (part, "  ours -m5 / zlib inflate", "", ours5 / mbs("BM_ZlibInflate/6")))
packed5 = runs["BM_LzEncode/5/iterations:1"]["ratio%"] * size / 100
for name, peer in (("gzip -9", int(gz9)), ("zstd -19", int(zst)), ("xz -6", int(xz))):
    print("%-5s %-34s %9.1f %%    %8.2fx" % (part, "packed size -m5 vs " + name,
                                           100.0 * packed5 / size, packed5 / peer))
enc3 = mbs("BM_LzEncode/3/iterations:1")
print("%-5s %-34s %9.1f MB/s %8.2fx" % (part, "compress -m3 vs gzip -6", enc3, enc3 / cli(gzip_c)))
PY
done
