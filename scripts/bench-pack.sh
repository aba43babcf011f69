#!/usr/bin/env bash
# bench-pack.sh [--before REF] [DATA_DIR]: `vuk a` against the packers people use, in one
# run, on the 20 MiB text and binary slices of the shared benchmark corpus (built into
# DATA_DIR, default build/bench-corpus, when missing):
#   - user CPU seconds (all threads, whole process) and output bytes of vuk a -m1, -m3,
#     -m5 and of gzip -1/-6/-9, xz -6 -T1, zstd -19 and 7zz a -mx5 -mmt1;
#   - the goals as ratios (speed against gzip -6, size against gzip -9 / xz -6, CPU
#     against xz -6);
#   - peak resident memory of vuk a at each level;
#   - vuk t (decoding) CPU seconds on the archives written;
#   - wall seconds of vuk a on the corpus's tree of many files with one thread and with
#     every processor (-mt).
# --before REF builds REF's vuk apart (build/bench-before) and runs it beside the current
# one, for the "before" and "after" tables of the same run. The machines are shared and
# noisy: quote the ratios, taken side by side. BENCH_RUNS=N (default 1) keeps the
# fastest of N runs of every command.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
before_ref=""
if [ "${1:-}" = --before ]; then
  before_ref=${2:?--before needs a commit}
  shift 2
fi
corpus=${1:-build/bench-corpus}
shared=${VUK_SHARED:-$root/../shared}
runs=${BENCH_RUNS:-1}

for tool in gzip xz zstd 7zz python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench-pack.sh: needs $tool" >&2; exit 1; }
done
cmake --preset native >/dev/null
cmake --build build/native -j2 --target vuk >/dev/null
after=$root/build/native/vuk
before=""
if [ -n "$before_ref" ]; then
  dir=$root/build/bench-before
  rm -rf "$dir/src"
  mkdir -p "$dir/src"
  git archive "$before_ref" | tar -x -C "$dir/src"
  cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUK_TESTS=OFF >/dev/null
  cmake --build "$dir/build" -j2 --target vuk >/dev/null
  before=$dir/build/vuk
fi
if [ ! -f "$corpus/big-text.txt" ]; then
  [ -f "$shared/bench/make-corpus.sh" ] ||
    { echo "bench-pack.sh: no corpus and no $shared/bench/make-corpus.sh" >&2; exit 1; }
  rm -rf "$corpus"
  bash "$shared/bench/make-corpus.sh" "$corpus" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
results=$work/results
: >"$results"

# measure [--keep] NAME SLICE OUTPUT COMMAND...: the fastest of $runs runs; one line
# "NAME SLICE user_s wall_s peak_KiB output_bytes" in $results. OUTPUT is removed before
# each run (the packers would add to an archive), unless --keep (it is the input).
measure() {
  local keep=""
  if [ "$1" = --keep ]; then keep=1; shift; fi
  local name=$1 slice=$2 output=$3 best="" line
  shift 3
  for _ in $(seq "$runs"); do
    [ -n "$keep" ] || rm -f "$output"
    /usr/bin/time -o "$work/time" -f '%U %e %M' "$@" >/dev/null 2>"$work/err" ||
      { cat "$work/err" >&2; echo "bench-pack.sh: $name failed" >&2; exit 1; }
    line=$(cat "$work/time")
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
      best=$line
    fi
  done
  echo "$name $slice $best $(stat -c %s "$output")" >>"$results"
}

for slice in text bin; do
  src=$corpus/big-text.txt
  [ "$slice" = bin ] && src=$corpus/big-bin.bin
  out=$work/out
  for level in 1 3 5; do
    measure "vuk-a-m$level" "$slice" "$out.vuk" "$after" a -m$level "$out.vuk" "$src"
    cp "$out.vuk" "$work/after-$slice-$level.vuk"
    if [ -n "$before" ]; then
      measure "before-vuk-a-m$level" "$slice" "$out.vuk" "$before" a -m$level "$out.vuk" "$src"
      cp "$out.vuk" "$work/before-$slice-$level.vuk"
    fi
  done
  for level in 1 6 9; do
    # -n: no name and time stamp (the corpus's files carry times gzip cannot store).
    measure "gzip-$level" "$slice" "$out.gz" sh -c "gzip -n -$level -c '$src' >'$out.gz'"
  done
  measure "xz-6-T1" "$slice" "$out.xz" sh -c "xz -6 -T1 -c '$src' >'$out.xz'"
  measure "zstd-19" "$slice" "$out.zst" sh -c "zstd -q -19 -c '$src' >'$out.zst'"
  measure "7zz-a-mx5-mmt1" "$slice" "$out.7z" 7zz a -mx5 -mmt1 "$out.7z" "$src"
  # Decoding: vuk t on the archives made before and after.
  for level in 1 3 5; do
    measure --keep "vuk-t-m$level" "$slice" "$work/after-$slice-$level.vuk" "$after" t -q "$work/after-$slice-$level.vuk"
    if [ -n "$before" ]; then
      measure --keep "before-vuk-t-m$level" "$slice" "$work/before-$slice-$level.vuk" \
        "$after" t -q "$work/before-$slice-$level.vuk"
    fi
  done
done
# Many files: one thread against every processor (wall time).
for level in 3 5; do
  measure "tree-m$level-mt1" tree "$work/tree.vuk" "$after" a -m$level -mt 1 "$work/tree.vuk" "$corpus/tree"
  cp "$work/tree.vuk" "$work/tree1.vuk"
  measure "tree-m$level-mtall" tree "$work/tree.vuk" "$after" a -m$level "$work/tree.vuk" "$corpus/tree"
  cmp -s "$work/tree.vuk" "$work/tree1.vuk" || { echo "bench-pack.sh: -mt changed the archive" >&2; exit 1; }
done

python3 - "$results" "$(nproc)" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    name, slice_, user, wall, peak, size = line.split()
    rows[(name, slice_)] = (float(user), float(wall), int(peak), int(size))
cores = sys.argv[2]
def get(name, s, i):
    return rows[(name, s)][i]
def table(title, names):
    print("\n" + title + "\n")
    print("| | text s | text bytes | binary s | binary bytes |")
    print("|---|---|---|---|---|")
    for label, name in names:
        if (name, "text") not in rows:
            continue
        print("| `%s` | %.2f | {:,} | %.2f | {:,} |".format(get(name, "text", 3), get(name, "bin", 3))
              % (label, get(name, "text", 0), get(name, "bin", 0)))
peers = [("gzip -1", "gzip-1"), ("gzip -6", "gzip-6"), ("gzip -9", "gzip-9"), ("xz -6 -T1", "xz-6-T1"),
         ("zstd -19", "zstd-19"), ("7zz a -mx5 -mmt1", "7zz-a-mx5-mmt1")]
ours = [("vuk a -m1", "vuk-a-m1"), ("vuk a -m3 (default)", "vuk-a-m3"), ("vuk a -m5", "vuk-a-m5")]
if ("before-vuk-a-m1", "text") in rows:
    table("Before (user CPU seconds, output bytes; same run)",
          [(l, "before-" + n) for l, n in ours] + peers)
table("After (user CPU seconds, output bytes; same run)", ours + peers)

print("\nGoals (ratios of this run; speed = CPU time of the peer / ours)\n")
def goal(text, ok):
    print("- %s: %s" % (text, "holds" if ok else "DOES NOT HOLD"))
for s, label in (("text", "text"), ("bin", "binary")):
    g6 = get("gzip-6", s, 0); g6s = get("gzip-6", s, 3); g9s = get("gzip-9", s, 3)
    x6 = get("xz-6-T1", s, 0); x6s = get("xz-6-T1", s, 3)
    m1 = get("vuk-a-m1", s, 0); m1s = get("vuk-a-m1", s, 3)
    m3 = get("vuk-a-m3", s, 0); m3s = get("vuk-a-m3", s, 3)
    m5 = get("vuk-a-m5", s, 0); m5s = get("vuk-a-m5", s, 3)
    goal("%s -m1: speed %.2fx gzip -6 (>= 1), size %.3fx gzip -6 (< 1)" % (label, g6 / m1, m1s / g6s),
         g6 / m1 >= 1 and m1s < g6s)
    goal("%s -m3: speed %.2fx gzip -6 (>= 0.7), size %.3fx gzip -9 (<= 0.85)" % (label, g6 / m3, m3s / g9s),
         g6 / m3 >= 0.7 and m3s <= 0.85 * g9s)
    limit = 1.0 if s == "text" else 1.05
    goal("%s -m5: CPU %.2fx xz -6 -T1 (<= 1), size %.3fx xz -6 (<= %.2f)" % (label, m5 / x6, m5s / x6s, limit),
         m5 / x6 <= 1.0 and m5s <= limit * x6s)

print("\nPeak resident memory of vuk a (MiB)\n")
print("| level | text | binary |")
print("|---|---|---|")
for l in (1, 3, 5):
    print("| -m%d | %.0f | %.0f |" % (l, get("vuk-a-m%d" % l, "text", 2) / 1024, get("vuk-a-m%d" % l, "bin", 2) / 1024))

print("\nDecoding: vuk t, user CPU seconds (archives of this run%s)\n" %
      (", before and after" if ("before-vuk-t-m1", "text") in rows else ""))
print("| archive | text | binary |")
print("|---|---|---|")
for l in (1, 3, 5):
    for prefix, what in (("before-", "before"), ("", "after")):
        name = prefix + "vuk-t-m%d" % l
        if (name, "text") in rows:
            print("| -m%d %s | %.2f | %.2f |" % (l, what, get(name, "text", 0), get(name, "bin", 0)))

print("\nMany files (the corpus's tree), wall seconds, %s processors\n" % cores)
for l in (3, 5):
    one = get("tree-m%d-mt1" % l, "tree", 1); every = get("tree-m%d-mtall" % l, "tree", 1)
    goal("-m%d: one thread %.2f s, every processor %.2f s: %.2fx (<= 0.6); same archive" % (l, one, every, every / one),
         every / one <= 0.6)
PY
