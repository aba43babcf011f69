#!/usr/bin/env bash
# Times silent runs of a small self-extracting file of the i686 module under Wine (wall
# seconds per run, and the median), in one Wine session as the tests use it. With
# --unreserved, the same without the guest-space setting of scripts/wine-env.sh, to show
# what it saves where 32-bit programs run emulated (about a minute a run there).
#   usage: scripts/time-module-run.sh [--unreserved] [RUNS]   (after scripts/main.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# The module needs a desktop even when silent: a virtual one when there is none.
[ -n "${DISPLAY:-}" ] || exec xvfb-run -a bash "$0" "$@"
if [ "${1:-}" = --unreserved ]; then export QEMU_RESERVED_VA=0; shift; fi
runs=${1:-5}
source scripts/wine-env.sh
[ "$QEMU_RESERVED_VA" = 0 ] && unset QEMU_RESERVED_VA
vuk=$root/build/native/vuk
module=$root/build/win32/vuksfx.exe
for f in "$vuk" "$module"; do [ -e "$f" ] || { echo "missing $f (run scripts/main.sh)" >&2; exit 1; }; done
wine_runs_i686 || { echo "32-bit programs cannot run here (see scripts/bootstrap.sh)" >&2; exit 1; }

work=$root/build/time-module-run
rm -rf "$work"
mkdir -p "$work/tree/sub"
printf 'hello\r\n' > "$work/tree/readme.txt"
head -c 100000 /dev/urandom > "$work/tree/sub/data.bin"
"$vuk" a "$work/small.vuk" "$work/tree/" >/dev/null
"$vuk" sfx "$module" "$work/small.vuk" "$work/small.exe" >/dev/null

wine_session_begin
trap wine_session_end EXIT
"$WINE_HELPER" cmd /c exit 0 >/dev/null 2>&1  # the session's own services are up
times=()
for i in $(seq 1 "$runs"); do
  rm -rf "$work/out" && mkdir -p "$work/out"
  start=$(date +%s.%N)
  (cd "$work/out" && "$WINE32" ../small.exe -s >/dev/null 2>&1) || { echo "run $i failed" >&2; exit 1; }
  t=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
  diff -r "$work/tree" "$work/out" >/dev/null || { echo "run $i: the tree differs" >&2; exit 1; }
  times+=("$t")
  echo "run $i: $t s"
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "median of $runs silent runs of the i686 module: $median s" \
     "(QEMU_RESERVED_VA=${QEMU_RESERVED_VA:-unset})"
