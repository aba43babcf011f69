#!/bin/bash
# Shared set-up and helpers of the module's end-to-end scripts under Wine; sourced as
#   source e2e_common.sh MODULE VUK WORKDIR
# Wine's environment and prefix are the checkout's (scripts/wine-env.sh), shared by every
# script; run under scripts/wine-session.sh, one wineserver serves them all.
# Exits 77 (skipped) when Wine, the tool or a display is missing.
#
# A script is a list of numbered cases, each `if want N; then ... fi`, so that
# E2E_CASES="1 5" runs only those. The globals the scripts share:
#   module vuk work   the module and the native tool (absolute), the script's work folder
#   loader            what runs the module (and the programs built beside it)
#   tree              the folder every archive holds
#   Title             the start dialog's title
#   rc                the exit code of the last run (run_sfx, finish_sfx)
#   bgpid             the process of the background run (start_sfx)
#   w                 the window the last dialog helper found (open_dialog, next_dialog)
#   failures          the number of failed checks so far
set -u
module=$(readlink -f "$1")
vuk=$(readlink -f "$2")
work=$3
rc=0
bgpid=
w=
[ -x "$vuk" ] || { echo "SKIP: native vuk tool not built at $2"; exit 77; }
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no display (run under xvfb-run -a)"; exit 77; }
command -v xdotool >/dev/null || { echo "SKIP: xdotool missing"; exit 77; }
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"
# loader: what runs the module (and the programs built beside it); WINE_HELPER runs Wine's
# own tools (winepath, reg, cmd).
case "$(file -b "$module")" in
  *PE32+*) loader=$WINE64 ;;
  *) loader=$WINE32 ;;
esac
mkdir -p "$work"
work=$(readlink -f "$work")
wine_prefix_ready || { echo "SKIP: no Wine prefix at $WINEPREFIX"; exit 77; }
if ! timeout 300 "$loader" cmd /c exit 0 >/dev/null 2>&1; then
  echo "SKIP: Wine cannot run $(file -b "$module" | cut -d, -f1) programs on this host"
  exit 77
fi
how=natively
[ "$(cat /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null | head -1)" = enabled ] &&
  [ "$loader" = "$WINE32" ] && how="through user-mode emulation"
echo "module: $(basename "$0") ran $module ($(file -b "$module" | cut -d, -f1)) with $loader $how"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
rm -rf "$work/cases" "$work/shots"
mkdir -p "$work/cases" "$work/shots"

# The tree every archive holds.
tree=$work/cases/tree
mkdir -p "$tree/sub dir/deeper"
printf 'hello\r\n' > "$tree/readme.txt"
head -c 70000 /dev/urandom > "$tree/sub dir/data.bin"
: > "$tree/sub dir/deeper/empty"

# make_sfx NAME [COMMENT]: a self-extracting file of the tree, with the comment as script.
make_sfx() {
  local name=$1 dir=$work/cases/$1
  mkdir -p "$dir"
  local opts=()
  if [ -n "${2:-}" ]; then
    printf '%s' "$2" > "$dir/comment.txt"
    opts=(-z "$dir/comment.txt")
  fi
  "$vuk" a "${opts[@]}" "$dir/arc.vuk" "$tree/" >/dev/null || return 1
  "$vuk" sfx "$module" "$dir/arc.vuk" "$dir/setup.exe" "${@:3}" >/dev/null || return 1
}

# run_sfx NAME ARGS...: runs the case's setup.exe in its run folder; sets rc.
run_sfx() {
  local dir=$work/cases/$1
  shift
  mkdir -p "$dir/run"
  (cd "$dir/run" && timeout 300 "$loader" ../setup.exe "$@" >/dev/null 2>&1)
  rc=$?
}

# want N: true when case N is to run (every case, or those listed in E2E_CASES).
want() { [ -z "${E2E_CASES:-}" ] || [[ " $E2E_CASES " == *" $1 "* ]]; }

# Background run for dialog cases: start, act with xdotool, then wait for the exit code.
start_sfx() {
  local dir=$work/cases/$1
  shift
  mkdir -p "$dir/run"
  (cd "$dir/run" && exec timeout 300 "$loader" ../setup.exe "$@" >/dev/null 2>&1) &
  bgpid=$!
}
finish_sfx() {
  wait "$bgpid"
  rc=$?
}
# wait_window TITLE: the X window id of the first top-level window with that exact title.
# It waits up to two minutes: the 32-bit module may run through user-mode emulation, where
# the first start of a system dialog (the file picker loads the shell's libraries) on a
# busy machine has taken over a minute.
wait_window() {
  local w
  for _ in $(seq 1 240); do
    w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    if [ -n "$w" ]; then
      sleep 1
      echo "$w"
      return 0
    fi
    sleep 0.5
  done
  return 1
}
# next_dialog TITLE: waits for the window TITLE of the background run and puts its id in w.
# When none appears, the run is stopped, the case fails, and the result is false.
next_dialog() {
  w=$(wait_window "$1") && return 0
  kill "$bgpid" 2>/dev/null
  wait "$bgpid" 2>/dev/null
  fail "'$1' did not appear"
  return 1
}
# open_dialog NAME TITLE [ARGS...]: start_sfx NAME ARGS, then next_dialog TITLE.
open_dialog() {
  local name=$1 title=$2
  shift 2
  start_sfx "$name" "$@"
  next_dialog "$title"
}
press() {  # press WINDOW KEY
  xdotool windowfocus --sync "$1" 2>/dev/null
  xdotool key --clearmodifiers "$2"
}
shot() { import -window root "$work/shots/$1.png" 2>/dev/null; }
same_tree() { diff -r "$tree" "$1" >/dev/null 2>&1; }
# winpath PATH: the Windows path of a host path (Wine's drive Z: is the host's root).
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
# use_recorder RECORDER: from here on the archives hold the tree and the recorder program
# (record_args.c) as record_args.exe; the script is skipped when it was not built.
use_recorder() {
  recorder=$(readlink -f "${1:-}")
  [ -f "$recorder" ] || { echo "SKIP: recorder program not built"; exit 77; }
  cp -r "$tree" "$work/cases/tree-with-recorder"
  tree=$work/cases/tree-with-recorder
  cp "$recorder" "$tree/record_args.exe"
  export RECORD_FILE
}

Title="Ombrix self-extracting archive"

# e2e_finish: ends the script with the summary and the exit code ctest reads.
e2e_finish() {
  "$WINE_HELPER" wineboot -e >/dev/null 2>&1 || true
  echo "screenshots: $work/shots"
  [ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
  echo "all cases of $(basename "$0") passed"
  exit 0
}
