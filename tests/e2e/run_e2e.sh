#!/bin/bash
# End-to-end tests of the self-extracting module under Wine.
# usage: run_e2e.sh MODULE VUK WORKDIR   (needs a display: run under xvfb-run -a)
# Self-extracting files are made with the native vuk tool, run silently and through the
# dialogs (xdotool), and checked by exit code and extracted tree. Screenshots of the
# dialogs are kept in WORKDIR/shots. Exit 77 (skipped) when Wine or the tool is missing.
set -u
module=$(readlink -f "$1")
vuk=$(readlink -f "$2")
work=$3
[ -x "$vuk" ] || { echo "SKIP: native vuk tool not built at $2"; exit 77; }
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no display (run under xvfb-run -a)"; exit 77; }
command -v xdotool >/dev/null || { echo "SKIP: xdotool missing"; exit 77; }
case "$(file -b "$module")" in
  *PE32+*) loader=${WINE64:-/usr/lib/wine/wine64} ;;
  *) loader=${WINE:-wine} ;;
esac
mkdir -p "$work"
work=$(readlink -f "$work")
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if ! timeout 300 "$loader" cmd /c exit 0 >/dev/null 2>&1; then
  echo "SKIP: Wine cannot run $(file -b "$module" | cut -d, -f1) programs on this host"
  exit 77
fi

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
  (cd "$dir/run" && timeout 120 "$loader" ../setup.exe "$@" >/dev/null 2>&1)
  rc=$?
}

# Background run for dialog cases: start, act with xdotool, then wait for the exit code.
start_sfx() {
  local dir=$work/cases/$1
  shift
  mkdir -p "$dir/run"
  (cd "$dir/run" && exec timeout 120 "$loader" ../setup.exe "$@" >/dev/null 2>&1) &
  bgpid=$!
}
finish_sfx() {
  wait "$bgpid"
  rc=$?
}
# wait_window TITLE: the X window id of the first top-level window with that exact title.
wait_window() {
  local w
  for _ in $(seq 1 120); do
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
press() {  # press WINDOW KEY
  xdotool windowfocus --sync "$1" 2>/dev/null
  xdotool key --clearmodifiers "$2"
}
shot() { import -window root "$work/shots/$1.png" 2>/dev/null; }
same_tree() { diff -r "$tree" "$1" >/dev/null 2>&1; }

Title="Ombrix self-extracting archive"

# 1. No script, -s: extracts into the current folder without a window.
make_sfx plain && run_sfx plain -s
if [ "$rc" = 0 ] && same_tree "$work/cases/plain/run"; then pass "silent switch"; else fail "silent switch (rc $rc)"; fi

# 2. Silent script with a destination relative to the start folder, files replaced.
make_sfx scripted $'Silent=1\r\nPath=.\\out dir\r\nOverwrite\r\nTitle=Never shown\r\n'
run_sfx scripted
run_sfx scripted
if [ "$rc" = 0 ] && same_tree "$work/cases/scripted/run/out dir"; then pass "Silent=1 with Path, twice"; else fail "Silent=1 with Path (rc $rc)"; fi

# 3. The start dialog: help text shown; Cancel before Install ends with 255, nothing done.
make_sfx dialog
start_sfx dialog
if w=$(wait_window "$Title"); then
  shot start-dialog
  press "$w" Escape
  finish_sfx
  if [ "$rc" = 255 ] && [ -z "$(ls -A "$work/cases/dialog/run")" ]; then pass "cancel before install"; else fail "cancel before install (rc $rc)"; fi
else
  kill "$bgpid" 2>/dev/null; fail "start dialog did not appear"
fi

# 4. Install pressed by the user: extracts into the proposed (current) folder.
start_sfx dialog
if w=$(wait_window "$Title"); then
  press "$w" Return
  finish_sfx
  if [ "$rc" = 0 ] && same_tree "$work/cases/dialog/run"; then pass "install pressed"; else fail "install pressed (rc $rc)"; fi
else
  kill "$bgpid" 2>/dev/null; fail "start dialog did not appear"
fi

# 5. Text, Title and License: the license is shown first; Decline ends with 255.
make_sfx license $'Title=Demo setup\r\nText=<b>Welcome</b> to the demo.</b>\r\nLicense=Demo license\r\n{\r\nUse it kindly.\r\n}\r\n'
start_sfx license
if w=$(wait_window "Demo license"); then
  shot license-dialog
  press "$w" Escape
  finish_sfx
  if [ "$rc" = 255 ] && [ -z "$(ls -A "$work/cases/license/run")" ]; then pass "license declined"; else fail "license declined (rc $rc)"; fi
else
  kill "$bgpid" 2>/dev/null; fail "license dialog did not appear"
fi
start_sfx license
if w=$(wait_window "Demo license"); then
  press "$w" Return
  if w=$(wait_window "Demo setup"); then
    shot text-dialog
    press "$w" Return
  fi
  finish_sfx
  if [ "$rc" = 0 ] && same_tree "$work/cases/license/run"; then pass "license accepted, install"; else fail "license accepted (rc $rc)"; fi
else
  kill "$bgpid" 2>/dev/null; fail "license dialog did not appear"
fi

# 6. Damaged data: the log keeps the error, a summary box, Close; exit code 3.
make_sfx damaged $'Silent=1\r\n'
python3 - "$work/cases/damaged/setup.exe" <<'PY'
import sys
p = sys.argv[1]
d = bytearray(open(p, 'rb').read())
i = d.rfind(b'data.bin')          # the entry's header; its data follows the name
d[i + 2000] ^= 0xFF
open(p, 'wb').write(d)
PY
start_sfx damaged
if w=$(wait_window "Error"); then
  if d=$(wait_window "$Title"); then :; fi
  shot error-summary
  press "$w" Return
  sleep 1
  if d=$(wait_window "$Title"); then
    shot error-log
    press "$d" Return
  fi
  finish_sfx
  if [ "$rc" = 3 ] && [ ! -e "$work/cases/damaged/run/sub dir/data.bin" ]; then pass "damaged entry: exit 3, no file"; else fail "damaged entry (rc $rc)"; fi
else
  kill "$bgpid" 2>/dev/null; fail "error summary did not appear"
fi

# 7. A destination that cannot be entered: "folder is not accessible", exit code 1.
make_sfx blocked $'Silent=1\r\nPath=.\\blocker\\x\r\n'
mkdir -p "$work/cases/blocked/run" && : > "$work/cases/blocked/run/blocker"
start_sfx blocked
if w=$(wait_window "Error"); then
  shot not-accessible
  press "$w" Return
  finish_sfx
  if [ "$rc" = 1 ]; then pass "destination not accessible"; else fail "destination not accessible (rc $rc)"; fi
else
  kill "$bgpid" 2>/dev/null; fail "not-accessible box did not appear"
fi

# 8. A translation table between module and archive: texts come from it.
printf '%s\r\n' '***messages**' '077e53df="&Installieren"' 'e040fd4a="Abbrechen"' > "$work/cases/table.txt"
make_sfx translated "" --lang "$work/cases/table.txt"
start_sfx translated
if w=$(wait_window "$Title"); then
  shot translated
  press "$w" Return
  finish_sfx
  if [ "$rc" = 0 ]; then pass "translated module runs"; else fail "translated module (rc $rc)"; fi
else
  kill "$bgpid" 2>/dev/null; fail "translated start dialog did not appear"
fi

"$loader" wineboot -e >/dev/null 2>&1 || true
echo "screenshots: $work/shots"
[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all module end-to-end cases passed"
