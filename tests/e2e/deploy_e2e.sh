#!/bin/bash
# End-to-end tests of unattended runs under Wine, as deployment tools make them: Setup's
# own exit code passed on (/wait, Wait=1), a Setup or Presetup that cannot start, a damaged
# package run with -s and a log, a replace conflict without a person, /?, the destination
# switches, log paths that must be refused, and the install scope. Every run must end by
# itself (a box or a dialog waiting for a click would hold it until the time bound).
# usage: deploy_e2e.sh MODULE VUK WORKDIR RECORDER   (under xvfb-run -a; E2E_CASES="1 5"
# runs a few)
source "$(dirname "$0")/e2e_common.sh" "$@"
use_recorder "${4:-}"

# The last line of a log file, without its line break.
last_line() { tail -n 1 "$1" 2>/dev/null | tr -d '\r'; }
# run_bounded NAME SECONDS ARGS...: run_sfx with a time bound of its own (rc 124: the run
# did not end by itself).
run_bounded() {
  local dir=$work/cases/$1 bound=$2
  shift 2
  mkdir -p "$dir/run"
  (cd "$dir/run" && timeout "$bound" "$loader" ../setup.exe "$@" >"$dir/stdout" 2>"$dir/stderr")
  rc=$?
}

# 1. Setup's own exit code is the run's with /wait (and with Wait=1 in the script); the log
# ends with result=N setup-exit=N. Setup gets the silent switch, not the module's own.
# (A Windows exit code reaches this shell through Wine cut to its low 8 bits: 3010 as 194;
# the log holds it whole.)
if want 1; then
  for code in 0 1 3010 1641; do
    make_sfx "wait$code" "Setup=record_args.exe --exit $code"$'\r\n'
    log=$work/cases/wait$code/log.txt
    RECORD_FILE=$(winpath "$work/cases/wait$code/record.txt")
    run_bounded "wait$code" 120 -s /wait "/log=$(winpath "$log")"
    r=$work/cases/wait$code/record.txt
    if [ "$rc" = $((code % 256)) ] && [ "$(last_line "$log")" = "result=$code setup-exit=$code" ] &&
       [ "$(grep -c '^arg[0-9]' "$r")" = 3 ] && grep -q '^arg3=-s' "$r" &&
       grep -q "^Setup: .*record_args.exe --exit $code -s" "$log"; then
      pass "Setup exit code $code passed on and logged"
    else
      fail "Setup exit code $code (rc $rc, last line '$(last_line "$log")'): $(tr '\r\n' '  ' < "$r" 2>/dev/null)"
    fi
  done
  make_sfx waitscript $'Wait=1\r\nSilent=1\r\nSetup=record_args.exe --exit 3010\r\n'
  RECORD_FILE=$(winpath "$work/cases/waitscript/record.txt")
  run_bounded waitscript 120
  [ "$rc" = $((3010 % 256)) ] && pass "Wait=1 passes Setup's code on" || fail "Wait=1 (rc $rc)"
  # Without the opt-in the module's own code stays.
  RECORD_FILE=$(winpath "$work/cases/wait3010/record2.txt")
  rm -rf "$work/cases/wait3010/run"
  run_bounded wait3010 120 -s
  [ "$rc" = 0 ] && pass "without /wait the module's code" || fail "without /wait (rc $rc)"
fi

# 2. A Setup or Presetup that cannot start: exit code 10, logged with the system's reason,
# no box (the run ends by itself); a missing Presetup stops the run before extraction.
if want 2; then
  make_sfx nosetup $'Setup=no_such_tool.exe --version\r\n'
  log=$work/cases/nosetup/log.txt
  run_bounded nosetup 120 -s "/log=$(winpath "$log")"
  if [ "$rc" = 10 ] && grep -q '^Cannot start no_such_tool.exe: ..' "$log" &&
     [ "$(last_line "$log")" = result=10 ] && same_tree "$work/cases/nosetup/run"; then
    pass "missing Setup: exit code 10, logged"
  else
    fail "missing Setup (rc $rc): $(tr '\r\n' '  ' < "$log" 2>/dev/null)"
  fi
  make_sfx nopresetup $'Presetup=missing.exe\r\nSetup=record_args.exe\r\n'
  log=$work/cases/nopresetup/log.txt
  RECORD_FILE=$(winpath "$work/cases/nopresetup/record.txt")
  run_bounded nopresetup 120 -s "/log=$(winpath "$log")"
  if [ "$rc" = 10 ] && grep -q '^Cannot start missing.exe' "$log" &&
     [ -z "$(ls -A "$work/cases/nopresetup/run")" ] && [ ! -e "$work/cases/nopresetup/record.txt" ]; then
    pass "missing Presetup stops the run before extraction"
  else
    fail "missing Presetup (rc $rc): $(ls -A "$work/cases/nopresetup/run" | tr '\n' ' ') $(tr '\r\n' '  ' < "$log" 2>/dev/null)"
  fi
fi

# 3. A damaged package with -s and a log: its extraction code, Setup not run, the run ends
# by itself (no error box, no Close), the log names the damaged entry.
if want 3; then
  dir=$work/cases/damaged
  mkdir -p "$dir"
  printf 'Setup=record_args.exe\r\n' > "$dir/comment.txt"
  "$vuk" a -m0 -z "$dir/comment.txt" "$dir/arc.vuk" "$tree/" >/dev/null &&
    "$vuk" sfx "$module" "$dir/arc.vuk" "$dir/setup.exe" >/dev/null
  # A byte in the middle of the stored data of data.bin changed.
  python3 - "$dir/setup.exe" "$tree/sub dir/data.bin" <<'EOF'
import sys
exe = bytearray(open(sys.argv[1], 'rb').read())
data = open(sys.argv[2], 'rb').read()
at = exe.find(data[30000:30064])
assert at > 0
exe[at + 10] ^= 0xFF
open(sys.argv[1], 'wb').write(exe)
EOF
  log=$dir/log.txt
  RECORD_FILE=$(winpath "$dir/record.txt")
  run_bounded damaged 120 -s "/log=$(winpath "$log")"
  if [ "$rc" = 3 ] && grep -q 'CRC failed in .*data.bin' "$log" && [ "$(last_line "$log")" = result=3 ] &&
     [ ! -e "$dir/record.txt" ]; then
    pass "damaged package: exit code 3, logged, Setup not run, ended by itself"
  else
    fail "damaged package (rc $rc): $(tr '\r\n' '  ' < "$log" 2>/dev/null)"
  fi
fi

# 4. A replace conflict without a person: the Overwrite mode answers, without one the file
# stays; the answer is logged (and so are Delete and Shortcut).
if want 4; then
  for mode in none 1; do
    script=$'Silent=1\r\n'
    [ "$mode" = 1 ] && script+=$'Overwrite=1\r\nDelete=*.tmp\r\nShortcut=D, readme.txt, , Deploy Readme, Deploy Readme\r\n'
    make_sfx "replace$mode" "$script"
    run=$work/cases/replace$mode/run
    mkdir -p "$run"
    printf 'old\r\n' > "$run/readme.txt"
    log=$work/cases/replace$mode/log.txt
    run_bounded "replace$mode" 120 -s "/log=$(winpath "$log")"
    if [ "$mode" = 1 ]; then want_text=$(cat "$tree/readme.txt"); answer=replaced
    else want_text=$'old\r'; answer=kept; fi
    if [ "$mode" = 1 ]; then
      link=$(grep '^Shortcut: ' "$log" | cut -d' ' -f2- | tr -d '\r')
      [ -n "$link" ] && rm -f "$("$WINE_HELPER" winepath -u "$link" 2>/dev/null | tr -d '\r')"
      if ! grep -q '^Delete: \*\.tmp' "$log" || [[ "$link" != *'Deploy Readme.lnk' ]]; then
        fail "Delete and Shortcut lines: $(tr '\r\n' '  ' < "$log")"
      fi
    fi
    if [ "$rc" = 0 ] && [ "$(cat "$run/readme.txt")" = "$want_text" ] &&
       grep -q "^readme.txt exists: $answer" "$log" && [ "$(last_line "$log")" = result=0 ]; then
      pass "replace conflict unattended (Overwrite $mode): $answer, logged"
    else
      fail "replace conflict (Overwrite $mode, rc $rc): $(tr '\r\n' '  ' < "$log" 2>/dev/null)"
    fi
  done
fi

# 5. /? lists the switches and the exit codes (on the console the module was started from)
# and extracts nothing.
if want 5; then
  make_sfx help ""
  run_bounded help 120 /?
  out=$work/cases/help/stdout
  if [ "$rc" = 0 ] && grep -q '^/log=PATH' "$out" && grep -q '/D=PATH' "$out" &&
     grep -q '10 program not started' "$out" && grep -q '^/wait' "$out" &&
     [ -z "$(ls -A "$work/cases/help/run")" ]; then
    pass "/? text"
  else
    fail "/? (rc $rc): $(head -c 300 "$out")"
  fi
  # Without a console or a file to write to, the same text in a box.
  mkdir -p "$work/cases/help/run2"
  (cd "$work/cases/help/run2" && exec timeout 120 "$loader" ../setup.exe -? >&- 2>&-) &
  bgpid=$!
  if w=$(wait_window vuksfx); then
    shot help-box
    press "$w" Return
    finish_sfx
    [ "$rc" = 0 ] && pass "/? in a box without a console" || fail "/? box (rc $rc)"
  else
    finish_sfx
    echo "note: with its output closed the module still found somewhere to write (rc $rc)"
  fi
fi

# 6. The destination switches: /D= the rest of the line (blanks and all: given here as two
# arguments, which Wine joins with a blank and no quotes, as an installer's caller writes
# it), -d the next word (quoted: it holds a blank), and a log switch quoted as a whole, as
# launchers quote an argument with a blank.
if want 6; then
  make_sfx dest ""
  target="$work/cases/dest/my target"
  run_bounded dest 120 -s "/D=$(winpath "$work/cases/dest/my")" target
  [ "$rc" = 0 ] && same_tree "$target" && pass "/D=PATH with blanks" || fail "/D= (rc $rc)"
  target2="$work/cases/dest/second one"
  log="$work/cases/dest/log file.txt"
  run_bounded dest 120 -d "$(winpath "$target2")" -s "/log=$(winpath "$log")"
  # (a silent run keeps its per-file lines out of its hidden window, not out of the log)
  if [ "$rc" = 0 ] && same_tree "$target2" && [ "$(last_line "$log")" = result=0 ] &&
     grep -q '^Extracting ' "$log"; then
    pass "-d PATH, \"/log=PATH\" (with the per-file lines)"
  else
    fail "-d and a quoted /log= (rc $rc)"
  fi
fi

# 7. Log paths that must not be used: in a missing folder, and a hard link to a file the
# user did not name (a symbolic link where Wine shows it as one). A clear error, exit code
# 9, nothing extracted, nothing overwritten.
if want 7; then
  make_sfx badlog ""
  run=$work/cases/badlog/run
  run_bounded badlog 120 -s "/log=$(winpath "$work/cases/badlog/no such folder/x.log")"
  if [ "$rc" = 9 ] && grep -q 'Cannot create .*x.log: ..' "$work/cases/badlog/stderr" &&
     [ -z "$(ls -A "$run")" ]; then
    pass "log in a missing folder refused: $(head -1 "$work/cases/badlog/stderr" | tr -d '\r')"
  else
    fail "log in a missing folder (rc $rc): $(cat "$work/cases/badlog/stderr")"
  fi
  victim=$work/cases/badlog/victim.txt
  printf 'precious\n' > "$victim"
  ln -f "$victim" "$work/cases/badlog/hard.log"
  run_bounded badlog 120 -s "/log=$(winpath "$work/cases/badlog/hard.log")"
  if [ "$rc" = 9 ] && [ "$(cat "$victim")" = precious ] && [ -z "$(ls -A "$run")" ] &&
     grep -q 'link' "$work/cases/badlog/stderr"; then
    pass "hard link at the log path refused"
    rm -rf "$run" && mkdir -p "$run"
  else
    fail "hard link at the log path (rc $rc): $(cat "$work/cases/badlog/stderr")"
  fi
  rm -rf "$run" && mkdir -p "$run"
  printf 'precious\n' > "$work/cases/badlog/victim2.txt"
  victim=$work/cases/badlog/victim2.txt
  ln -sf victim2.txt "$work/cases/badlog/soft.log"
  run_bounded badlog 120 -s "/log=$(winpath "$work/cases/badlog/soft.log")"
  if [ "$rc" = 9 ] && [ "$(cat "$victim")" = precious ] && [ -z "$(ls -A "$run")" ]; then
    pass "symbolic link at the log path refused"
  else
    echo "note: Wine follows a Unix symbolic link to a file as the file itself (rc $rc); refusal not shown here"
  fi
fi

# 8. Scope and elevation. /currentuser turns a destination in the machine's program folder
# into the same place in the user's own; a destination this process cannot write makes it
# restart itself with the elevation verb (Wine runs it without a prompt) and pass that
# run's exit code on. The destination here lies below a file, which no right makes a
# folder, so the elevated run fails as "not accessible" (exit code 1), and so does the run
# that waited for it.
if want 8; then
  make_sfx scope $'Path=VukScopeApp\r\n'
  log=$work/cases/scope/log.txt
  run_bounded scope 120 -s /currentuser "/log=$(winpath "$log")"
  dest=$(grep '^Destination: ' "$log" | tail -1 | cut -d' ' -f2- | tr -d '\r')
  host=$("$WINE_HELPER" winepath -u "$dest" 2>/dev/null | tr -d '\r')
  if [ "$rc" = 0 ] && [[ "$dest" == *'\Programs\VukScopeApp' ]] && same_tree "$host"; then
    pass "/currentuser: the user's program folder ($dest)"
  else
    fail "/currentuser (rc $rc, destination '$dest')"
  fi
  [ -n "$host" ] && rm -rf "$host"
  locked=$work/cases/scope/locked
  : > "$locked"
  log=$work/cases/scope/elevate.txt
  run_bounded scope 120 -s "/log=$(winpath "$log")" -d "$(winpath "$locked/app")"
  if grep -q '^Elevated run:.* -s /log=.* -d "Z:.*locked\\app"' "$log"; then
    if [ "$rc" = 1 ] && [ "$(grep -c '^Start: ' "$log")" = 2 ] &&
       grep -q '^Elevated run exit code 1' "$log" && [ "$(last_line "$log")" = result=1 ]; then
      pass "unwritable destination: restarted elevated, its exit code passed on"
    else
      fail "elevated restart (rc $rc): $(tr '\r\n' '  ' < "$log")"
    fi
  else
    echo "note: no elevated restart under this Wine (it runs the module elevated already; rc $rc)"
  fi
fi

# 9. The other questions without a person: an encrypted package run with -s and a log but
# no password fails (exit 2), and a missing next volume fails instead of asking; both are
# logged and end by themselves.
if want 9; then
  dir=$work/cases/nopassword
  mkdir -p "$dir"
  "$vuk" a -psecret "$dir/arc.vuk" "$tree/" >/dev/null &&
    "$vuk" sfx "$module" "$dir/arc.vuk" "$dir/setup.exe" >/dev/null
  log=$dir/log.txt
  run_bounded nopassword 120 -s "/log=$(winpath "$log")"
  if [ "$rc" = 2 ] && grep -q 'no password given' "$log" && [ "$(last_line "$log")" = result=2 ]; then
    pass "unattended, no password: exit code 2, logged, ended by itself"
  else
    fail "unattended, no password (rc $rc): $(tr '\r\n' '  ' < "$log" 2>/dev/null)"
  fi
  dir=$work/cases/novolume
  mkdir -p "$dir/moved"
  "$vuk" a -v 50k "$dir/arc.vuk" "$tree/" >/dev/null &&
    "$vuk" sfx "$module" "$dir/arc.part1.vuk" "$dir/arc.part1.exe" >/dev/null &&
    mv "$dir/arc.part2.vuk" "$dir/moved/"
  log=$dir/log.txt
  mkdir -p "$dir/run"
  (cd "$dir/run" && timeout 120 "$loader" ../arc.part1.exe -s "/log=$(winpath "$log")" >/dev/null 2>&1)
  rc=$?
  if [ "$rc" != 0 ] && [ "$rc" != 124 ] && grep -q 'volume missing' "$log" &&
     [ "$(last_line "$log")" = "result=$rc" ]; then
    pass "unattended, next volume missing: exit code $rc, logged, ended by itself"
  else
    fail "unattended, next volume missing (rc $rc): $(tr '\r\n' '  ' < "$log" 2>/dev/null)"
  fi
fi

e2e_finish
