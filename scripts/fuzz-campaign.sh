#!/usr/bin/env bash
# A long fuzzing run: each named target (all when none is named) of the fuzz build runs
# until it has used SECONDS of CPU (in runs of at most 20 minutes, so that a busy machine
# only stretches the wall time) on its kept corpus, at the lowest priority; then the corpus is minimised
# (libFuzzer's merge) back into fuzz/corpus/<name>/ and the run's figures are appended to
# build/fuzz-campaign/log.tsv (target, CPU seconds, executions, executions per CPU second,
# corpus files, coverage edges, findings). Findings (crashes, leaks, timeouts, memory blow-ups)
# stay in build/fuzz-campaign/<name>/findings/ to be turned into regression tests.
#   usage: scripts/fuzz-campaign.sh SECONDS [TARGET...]   (after: cmake --preset fuzz &&
#          cmake --build build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
secs=${1:?seconds per target}
shift
build=${FUZZ_BUILD:-$root/build/fuzz}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for bin in "$build"/fuzz/fuzz_*; do targets+=("${bin##*/fuzz_}"); done
fi
out=$root/build/fuzz-campaign
mkdir -p "$out"
# Seconds one input may take: the round trip packs and extracts a small tree at any level
# (with key derivations when encrypted), the others decode one input.
unit_timeout() { [ "$1" = roundtrip ] && echo 60 || echo 10; }
[ -e "$out/log.tsv" ] ||
  printf 'target\tcpu_seconds\texecutions\texec_per_s\tcorpus_files\tedges\tfindings\n' > "$out/log.tsv"

for name in "${targets[@]}"; do
  bin=$build/fuzz/fuzz_$name
  [ -x "$bin" ] || { echo "no fuzz target $name in $build" >&2; exit 1; }
  kept=$root/fuzz/corpus/$name
  work=$out/$name/corpus
  findings=$out/$name/findings
  mkdir -p "$kept" "$work" "$findings"
  echo "fuzz $name: ${secs}s"
  log=$out/$name/run-$(date +%Y%m%d-%H%M%S).log
  used=0 execs=0
  while [ "$used" -lt "$secs" ]; do
    found_before=$(find "$findings" -type f | wc -l)
    left=$((secs - used))
    [ "$left" -gt 1200 ] && left=1200
    /usr/bin/time -f '%U %S' -o "$log.cpu" nice -n 19 "$bin" -max_total_time="$left" \
      -rss_limit_mb=2560 -timeout="$(unit_timeout "$name")" -print_final_stats=1 -artifact_prefix="$findings/" \
      "$work" "$kept" >>"$log" 2>&1 || true
    spent=$(awk '{ printf "%d", $1 + $2 + 0.5 }' "$log.cpu")
    used=$((used + spent))
    # A finding that comes back at once (a corpus file that crashes) ends this target. (A
    # short run without a finding is only a busy machine: the lowest priority got little.)
    if [ "$spent" -lt 10 ] && [ "$(find "$findings" -type f | wc -l)" -gt "$found_before" ]; then
      echo "fuzz $name: stopped after a finding" >&2
      break
    fi
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    execs=$((execs + ${n:-0}))
  done
  # Minimise what was found together with what was kept into a fresh kept corpus.
  fresh=$out/$name/merged
  rm -rf "$fresh" && mkdir -p "$fresh"
  nice -n 19 "$bin" -merge=1 -rss_limit_mb=2560 -timeout="$(unit_timeout "$name")" "$fresh" "$kept" "$work" \
    >"$log.merge" 2>&1 || true
  if [ -n "$(ls -A "$fresh")" ]; then rm -rf "$kept" && mv "$fresh" "$kept"; fi
  rate=$((execs / (used > 0 ? used : 1)))
  edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  found=$(find "$findings" -type f | wc -l)
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$used" "$execs" "$rate" \
    "$(ls "$kept" | wc -l)" "${edges:-?}" "$found" >> "$out/log.tsv"
  tail -n 1 "$out/log.tsv"
done
