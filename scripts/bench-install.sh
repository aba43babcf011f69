#!/usr/bin/env bash
# Install time of the i686 module against a peer installer of the same payload, under the
# same Wine: the payload packed with `vuk a -m3` beside a zlib (non-solid) NSIS installer,
# and with `vuk a -m5 -s` beside an LZMA-solid one; each run silently into an empty folder,
# the two alternating run by run, every output tree checked against the payload. Printed
# per row: medians of wall seconds, CPU seconds of the installer's process and of the Wine
# server during the run, the ratios (module / peer, run by run, then the median), package
# bytes and peak memory; then the time until the first visible window of a non-silent run,
# and native `vuk x` and i686 `vuk.exe x` of the same archives (the module's own overhead
# is the gap between those and the module). Done twice: with the Wine server, its services
# and the runs pinned to one processor, and not pinned.
#   usage: scripts/bench-install.sh [--runs N] [--quick] [--pinned-only] [MODULE [OTHER_MODULE]]
#     --runs N   runs per row (default 5)
#     --quick    the corpus's tree/ only (default: tree/ and the whole corpus)
#     MODULE     the module to measure (default build/win32/vuksfx.exe); with a second
#                module both run in the same session, alternating, one column each
# Needs build/native/vuk (scripts/main.sh; build/win32/vuk.exe for its row) and the corpus
# made by ../shared/bench/make-corpus.sh in build/corpus (made on first use). The peer comes
# from Debian's nsis package, installed here when missing (apt, as root). A benchmark: it
# prints figures and never fails a build on them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
[ -n "${DISPLAY:-}" ] || exec xvfb-run -a bash "$0" "$@"
runs=5
payloads=(tree .)
modes=(pinned free)
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --quick) payloads=(tree); shift ;;
    --pinned-only) modes=(pinned); shift ;;
    -*) sed -n 2,20p "$0" >&2; exit 2 ;;
    *) break ;;
  esac
done
modules=("$@")
[ ${#modules[@]} -ge 1 ] || modules=("$root/build/win32/vuksfx.exe")
vuk=$root/build/native/vuk
vukexe=$root/build/win32/vuk.exe
[ -x "$vuk" ] || { echo "missing $vuk (run scripts/main.sh)" >&2; exit 2; }
corpus=$root/build/corpus
[ -d "$corpus/tree" ] || bash "$root/../shared/bench/make-corpus.sh" "$corpus" >/dev/null
if ! command -v makensis >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nsis >/dev/null
  else
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nsis >/dev/null
  fi
fi
source scripts/wine-env.sh
wine_runs_i686 || { echo "32-bit programs cannot run here (see scripts/bootstrap.sh)" >&2; exit 2; }

work=$root/build/bench-install
rm -rf "$work"
mkdir -p "$work"
levels=("-m3" "-m5 -s")
compressors=("zlib" "/SOLID lzma")
names=()
# Packages: p<payload><level>.vuk, its module files p..-m<module>.exe, the peer's p...-nsis.exe.
for p in "${!payloads[@]}"; do
  dir=$corpus/${payloads[$p]}
  for l in "${!levels[@]}"; do
    base=$work/p$p$l
    # shellcheck disable=SC2086
    (cd "$dir" && "$vuk" a -q ${levels[$l]} "$base.vuk" ./ >/dev/null)
    for m in "${!modules[@]}"; do
      "$vuk" sfx --module "${modules[$m]}" "$base.vuk" "$base-m$m.exe" >/dev/null
    done
    # The peer: a plain installer with one page (the folder), silent with /S, into /D.
    cat >"$base.nsi" <<EOF
Unicode true
SetCompressor ${compressors[$l]}
OutFile "$base-nsis.exe"
Name "bench"
RequestExecutionLevel user
InstallDir "\$TEMP\\bench"
Page directory
Page instfiles
Section
  SetOutPath "\$INSTDIR"
  File /r "$dir/*"
SectionEnd
EOF
    makensis -V1 "$base.nsi" >/dev/null
    names+=("${payloads[$p]}/ ${levels[$l]}")
  done
done

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# The CPU ticks (user + system) of this prefix's Wine server so far.
server_pid() {
  local p
  for p in $(pgrep "^wineserver" || true); do
    tr "\0" "\n" 2>/dev/null <"/proc/$p/environ" | grep -qx "WINEPREFIX=$WINEPREFIX" && { echo "$p"; return; }
  done
}
server_ticks() { [ -n "$1" ] || { echo 0; return; }; awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
hz=$(getconf CLK_TCK)
# run_one NAME OUTDIR COMMAND...: one silent run; appends "wall cpu server peakKiB" to
# $work/NAME and checks the tree against $payload_dir.
run_one() {
  local name=$1 out=$2; shift 2
  rm -rf "$out" && mkdir -p "$out"
  local s0 start wall
  s0=$(server_ticks "$spid")
  start=$(date +%s.%N)
  (cd "$out" && "${pin[@]}" /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" >/dev/null 2>&1) ||
    echo "run failed: $name" >&2
  wall=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
  local s1; s1=$(server_ticks "$spid")
  awk -v w="$wall" -v s="$(( s1 - s0 ))" -v hz="$hz" '{ printf "%s %.3f %.3f %d\n", w, $1 + $2, s / hz, $3 }' \
    "$work/time" >>"$work/$name"
  diff -r "$payload_dir" "$out" >/dev/null || echo "tree differs: $name" >&2
}
# first_window EXE ARGS...: seconds from start to the first visible window of the program's
# process (the program is ended by its id once it shows one; 30 s at most).
first_window() {
  local start pid t=""
  start=$(date +%s.%N)
  "${pin[@]}" "$WINE32" "$@" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 3000); do
    if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then
      t=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "${t:-none}"
}
col() { awk -v c="$2" '{ print $c }' "$work/$1" | median; }
# ratio of two columns run by run, then the median
ratio() { paste -d' ' "$work/$1" "$work/$2" | awk -v c="$3" -v n="$(awk 'END { print NF }' "$work/$1")" \
  '{ if ($(c + n) > 0) printf "%.2f\n", $c / $(c + n) }' | median; }

for mode in "${modes[@]}"; do
  pin=()
  [ "$mode" = pinned ] && pin=(taskset -c 0)
  wine_session_end
  # The server and the services the session's first program starts inherit the pinning.
  "${pin[@]}" bash -c 'source scripts/wine-env.sh; wine_session_begin'
  trap wine_session_end EXIT
  spid=$(server_pid)
  echo "== $mode ($( [ "$mode" = pinned ] && echo "server, services and runs on processor 0" || echo "no pinning"), medians of $runs runs)"
  printf '| %-12s | %-8s | %-7s | %-6s | %-7s | %-6s | %-6s | %-11s | %-11s | %-10s | %-10s | %-8s | %-8s |\n' \
    payload installer wall CPU server wall/x CPU/x 'pkg bytes' 'peer bytes' 'peak MiB' 'peer MiB' 'vuk x' 'vuk.exe x'
  for p in "${!payloads[@]}"; do
    payload_dir=$corpus/${payloads[$p]}
    for l in "${!levels[@]}"; do
      base=$work/p$p$l
      name=${mode}$p$l
      for _ in $(seq 1 "$runs"); do
        for m in "${!modules[@]}"; do run_one "$name-m$m" "$work/out" "$WINE32" "$base-m$m.exe" -s; done
        run_one "$name-nsis" "$work/out" "$WINE32" "$base-nsis.exe" /S "/D=$("$WINE_HELPER" winepath -w "$work/out" 2>/dev/null)"
      done
      # The module's own overhead: the tool's extraction of the same archive.
      nx=$(for _ in $(seq 1 "$runs"); do rm -rf "$work/out"; mkdir -p "$work/out"
        s=$(date +%s.%N); (cd "$work/out" && "${pin[@]}" "$vuk" x --yes "$base.vuk" >/dev/null 2>&1)
        awk -v a="$s" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f\n", b - a }'; done | median)
      wx=none
      if [ -f "$vukexe" ]; then
        wx=$(for _ in $(seq 1 "$runs"); do rm -rf "$work/out"; mkdir -p "$work/out"
          s=$(date +%s.%N); (cd "$work/out" && "${pin[@]}" "$WINE32" "$vukexe" x --yes "$base.vuk" >/dev/null 2>&1)
          awk -v a="$s" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f\n", b - a }'; done | median)
      fi
      for m in "${!modules[@]}"; do
        printf '| %-12s | %-8s | %-7s | %-6s | %-6s | %-6s | %-6s | %-11s | %-11s | %-10s | %-10s | %-8s | %-8s |\n' \
          "${names[$((p * 2 + l))]}" "module$m" "$(col "$name-m$m" 1)" "$(col "$name-m$m" 2)" "$(col "$name-m$m" 3)" \
          "$(ratio "$name-m$m" "$name-nsis" 1)x" "$(ratio "$name-m$m" "$name-nsis" 2)x" \
          "$(stat -c %s "$base-m$m.exe")" "$(stat -c %s "$base-nsis.exe")" \
          "$(awk -v k="$(col "$name-m$m" 4)" 'BEGIN { printf "%.1f", k / 1024 }')" \
          "$(awk -v k="$(col "$name-nsis" 4)" 'BEGIN { printf "%.1f", k / 1024 }')" "$nx" "$wx"
      done
      printf '| %-12s | %-8s | %-7s | %-6s | %-6s |\n' "" NSIS "$(col "$name-nsis" 1)" "$(col "$name-nsis" 2)" "$(col "$name-nsis" 3)"
    done
  done
  # First visible window of a non-silent run (the -m3 package of the first payload).
  line="first visible window:"
  for m in "${!modules[@]}"; do
    line="$line module$m $(for _ in $(seq 1 "$runs"); do (cd "$work" && first_window "$work/p00-m$m.exe"); done | median) s,"
  done
  echo "$line NSIS $(for _ in $(seq 1 "$runs"); do (cd "$work" && first_window "$work/p00-nsis.exe"); done | median) s"
done
for m in "${!modules[@]}"; do echo "module$m: ${modules[$m]} ($(stat -c %s "${modules[$m]}") bytes)"; done
