#!/usr/bin/env bash
# resource-bounds.sh VUK HOSTILE_ARCHIVES [BEFORE_VUK]: writes the hostile archives
# (tests/resource/hostile_archives.cpp: at most 64 KiB each, every field at its most
# demanding) and runs `vuk l` and `vuk t` over each under /usr/bin/time, reporting CPU time
# (user and system: what the archive makes the tool spend, the same on a loaded machine)
# and peak memory per case. Each run must end (any exit code) within 10 CPU seconds and
# 300 MB, and within 60 s of wall time (a run that waits instead of working is cut there);
# a run past that fails the script. With BEFORE_VUK (another build of the tool) the same runs are
# measured with it too, side by side, without limits (runs are cut at 60 s).
set -euo pipefail
vuk=${1:?vuk binary}; generator=${2:?hostile_archives binary}; before=${3:-}
time_limit=10; memory_limit_kb=$((300 * 1024))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$generator" "$work" >/dev/null

# measure BIN ARGS...: prints "cpu-seconds kilobytes exit-code" of one run.
measure() {
  local code=0
  /usr/bin/time -f '%U %S %M' -o "$work/time" timeout 60 "$@" >/dev/null 2>&1 </dev/null || code=$?
  awk -v c="$code" '{ printf "%.2f %s %s\n", $1 + $2, $3, c }' <(tail -1 "$work/time")
}

status=0
if [ -n "$before" ]; then
  printf '%-15s %-3s %9s %9s %5s   %9s %9s %5s\n' case cmd before_cpu_s before_MB exit after_cpu_s after_MB exit
else
  printf '%-15s %-3s %9s %9s %5s\n' case cmd cpu_s MB exit
fi
for archive in "$work"/*.vuk; do
  name=$(basename "$archive" .vuk)
  for cmd in l t; do
    read -r secs kb code < <(measure "$vuk" "$cmd" -q --password hostile "$archive")
    mb=$(( (kb + 1023) / 1024 ))
    if [ -n "$before" ]; then
      read -r bsecs bkb bcode < <(measure "$before" "$cmd" -q --password hostile "$archive")
      printf '%-15s %-3s %9s %9s %5s   %9s %9s %5s\n' "$name" "$cmd" "$bsecs" \
        $(( (bkb + 1023) / 1024 )) "$bcode" "$secs" "$mb" "$code"
    else
      printf '%-15s %-3s %9s %9s %5s\n' "$name" "$cmd" "$secs" "$mb" "$code"
    fi
    over=0
    awk -v s="$secs" -v l="$time_limit" 'BEGIN { exit !(s > l) }' && over=1
    [ "$kb" -gt "$memory_limit_kb" ] && over=1
    # 124: cut by timeout; above 128 (but the tool's 255): ended by a signal.
    { [ "$code" -eq 124 ] || { [ "$code" -gt 128 ] && [ "$code" -ne 255 ]; }; } && over=1
    if [ "$over" -eq 1 ]; then
      echo "  ^ over the bounds (${time_limit} s, 300 MB) or did not end properly" >&2
      status=1
    fi
  done
done
exit $status
