#!/usr/bin/env bash
# Extraction time of the i686 module under Wine (CPU seconds of its process, and wall): silent runs of self-extracting packages of
# one payload (by default the shared corpus's tree/), one packed with -m3 and one with
# -m5 -s, into an empty folder; every output tree checked against the payload. Given two
# modules (say the module of main and the one being changed), both run on the same
# packages in one session, alternating run by run, and the ratio of their medians is
# printed: the way to show a change did not slow extraction down.
#   usage: scripts/bench-module.sh [--runs N] [--payload DIR] MODULE [OTHER_MODULE]
# Needs build/native/vuk (scripts/main.sh) and, without --payload, the corpus made by
# ../shared/bench/make-corpus.sh in build/corpus (made on first use). A benchmark: it
# prints figures and never fails a build on them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
[ -n "${DISPLAY:-}" ] || exec xvfb-run -a bash "$0" "$@"
runs=5
payload=
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --payload) payload=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { sed -n 2,11p "$0" >&2; exit 2; }
modules=("$@")
vuk=$root/build/native/vuk
[ -x "$vuk" ] || { echo "missing $vuk (run scripts/main.sh)" >&2; exit 2; }
if [ -z "$payload" ]; then
  corpus=$root/build/corpus
  [ -d "$corpus/tree" ] || bash "$root/../shared/bench/make-corpus.sh" "$corpus" >/dev/null
  payload=$corpus/tree
fi
source scripts/wine-env.sh
wine_runs_i686 || { echo "32-bit programs cannot run here (see scripts/bootstrap.sh)" >&2; exit 2; }

work=$root/build/bench-module
rm -rf "$work"
mkdir -p "$work"
levels=("-m3" "-m5 -s")
for l in "${!levels[@]}"; do
  # shellcheck disable=SC2086
  (cd "$(dirname "$payload")" && "$vuk" a -q ${levels[$l]} "$work/p$l.vuk" "$(basename "$payload")/" >/dev/null)
  for m in "${!modules[@]}"; do
    "$vuk" sfx --module "${modules[$m]}" "$work/p$l.vuk" "$work/p$l-m$m.exe" >/dev/null
  done
done

wine_session_begin
trap wine_session_end EXIT
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
for l in "${!levels[@]}"; do
  declare -A times=() walls=()
  for i in $(seq 1 "$runs"); do
    for m in "${!modules[@]}"; do
      out=$work/out
      rm -rf "$out" && mkdir -p "$out"
      # CPU seconds (user + system) of the module's process: steadier than the wall
      # clock on a shared machine; the wall clock is kept beside it.
      start=$(date +%s.%N)
      (cd "$out" && /usr/bin/time -f '%U %S' -o "$work/cpu" "$WINE32" "$work/p$l-m$m.exe" -s \
        >/dev/null 2>&1) || echo "run failed: module $m, ${levels[$l]}" >&2
      wall=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
      t=$(awk '{ printf "%.3f", $1 + $2 }' "$work/cpu")
      diff -r "$payload" "$out" >/dev/null || echo "tree differs: module $m, ${levels[$l]}" >&2
      times[$m]="${times[$m]:-} $t"
      walls[$m]="${walls[$m]:-} $wall"
    done
  done
  line="${levels[$l]} ($(stat -c %s "$work/p$l.vuk") bytes packed):"
  for m in "${!modules[@]}"; do
    med=$(printf '%s\n' ${times[$m]} | median)
    eval "med$m=$med"
    line="$line  module $m: CPU median $med s [${times[$m]# }], wall median $(printf '%s\n' ${walls[$m]} | median) s"
  done
  if [ ${#modules[@]} -ge 2 ]; then
    line="$line  ratio 1/0 $(awk -v a="$med0" -v b="$med1" 'BEGIN { printf "%.3f", b / a }')"
  fi
  echo "$line"
  unset times walls
done
for m in "${!modules[@]}"; do echo "module $m: ${modules[$m]} ($(stat -c %s "${modules[$m]}") bytes)"; done
