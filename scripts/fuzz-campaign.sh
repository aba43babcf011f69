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
# FUZZ_BUILD names another fuzz build (build/fuzz32: the i386 one) and FUZZ_OUT another
# folder for its runs and figures; campaigns of both builds may run at once, since they share
# the kept corpora only through the merge, which takes a lock per target.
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
out=${FUZZ_OUT:-$root/build/fuzz-campaign}
mkdir -p "$out"
# Seconds one input may take: the round trip packs and extracts a small tree at any level
# (with key derivations when encrypted), the others decode one input.
unit_timeout() { [ "$1" = roundtrip ] && echo 60 || echo 10; }
# CPU seconds of the last command timed into FILE (GNU time puts a line about a non-zero
# exit status before the figures).
cpu_seconds() { tail -n 1 "$1" | awk '{ printf "%d", $1 + $2 + 0.5 }'; }
# The fuzzer's timeouts are in wall time: at the lowest priority on a busy machine an
# ordinary input can wait that long for the processor. Each new timeout or slow input is
# replayed and stays a finding only when it also takes that long in CPU time (or does not
# end); the others go to <name>/busy/.
recheck_slow() {
  local name=$1 bin=$2 findings=$3 limit f
  limit=$(unit_timeout "$name")
  for f in "$findings"/timeout-* "$findings"/slow-unit-*; do
    [ -e "$f" ] || continue
    /usr/bin/time -f '%U %S' -o "$f.cpu" nice -n 19 "$bin" -rss_limit_mb=2560 \
      -timeout=$((limit * 6)) "$f" >/dev/null 2>&1 && [ "$(cpu_seconds "$f.cpu")" -lt "$limit" ] &&
      { mkdir -p "$out/$name/busy"; mv "$f" "$out/$name/busy/"; }
    rm -f "$f.cpu"
  done
}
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
    # The fuzzer stops only past six times the unit limit (wall time); slower inputs under
    # that are written as slow units and judged by their CPU time afterwards.
    /usr/bin/time -f '%U %S' -o "$log.cpu" nice -n 19 "$bin" -max_total_time="$left" \
      -rss_limit_mb=2560 -timeout=$(($(unit_timeout "$name") * 6)) \
      -report_slow_units="$(unit_timeout "$name")" -print_final_stats=1 -artifact_prefix="$findings/" \
      "$work" "$kept" >>"$log" 2>&1 || true
    spent=$(cpu_seconds "$log.cpu")
    used=$((used + spent))
    recheck_slow "$name" "$bin" "$findings"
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
  (
    flock 9
    nice -n 19 "$bin" -merge=1 -rss_limit_mb=2560 -timeout="$(unit_timeout "$name")" \
      -artifact_prefix="$out/$name/merge-" "$fresh" "$kept" "$work" \
      >"$log.merge" 2>&1 || true
    if [ -n "$(ls -A "$fresh")" ]; then rm -rf "$kept" && mv "$fresh" "$kept"; fi
  ) 9>"$root/build/fuzz-corpus-$name.lock"
  rate=$((execs / (used > 0 ? used : 1)))
  edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  found=$(find "$findings" -type f | wc -l)
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$used" "$execs" "$rate" \
    "$(ls "$kept" | wc -l)" "${edges:-?}" "$found" >> "$out/log.tsv"
  tail -n 1 "$out/log.tsv"
done
