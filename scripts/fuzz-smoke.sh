#!/usr/bin/env bash
# fuzz-smoke.sh BUILD_DIR SECONDS: runs every fuzz target for SECONDS on its seed corpus
# (fuzz/corpus/<name>/ when present, plus what the target generates itself).
set -euo pipefail
build=${1:?build dir}; secs=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
# Seconds one input may take: the round trip packs and extracts a small tree at any level
# (with key derivations when encrypted), the others decode one input.
unit_timeout() { [ "$1" = roundtrip ] && echo 60 || echo 10; }
status=0
for bin in "$build"/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=${bin##*/fuzz_}
  work=$(mktemp -d)
  seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds+=("$root/fuzz/corpus/$name")
  echo "fuzz $name: ${secs}s"
  # A finding is kept beside the target (build/<preset>/fuzz/smoke-<name>-crash-...).
  if ! "$bin" -max_total_time="$secs" -rss_limit_mb=2560 -timeout="$(unit_timeout "$name")" -print_final_stats=0 \
       -artifact_prefix="$build/fuzz/smoke-$name-" "$work" "${seeds[@]}" >"$work.log" 2>&1; then
    tail -40 "$work.log"; status=1
  fi
  rm -rf "$work" "$work.log"
done
exit $status
