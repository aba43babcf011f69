#!/bin/bash
# End-to-end tests of the self-extracting module under Wine.
# usage: module_e2e.sh MODULE VUK WORKDIR   (needs a display: run under xvfb-run -a)
# Self-extracting files are made with the native vuk tool, run silently and through the
# dialogs (xdotool), and checked by exit code and extracted tree. Screenshots of the
# dialogs are kept in WORKDIR/shots. Exit 77 (skipped) when Wine or the tool is missing.
source "$(dirname "$0")/e2e_common.sh" "$@"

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

# 9. An existing file: the replace prompt; "Yes to All" replaces it and every later one.
mkdir -p "$work/cases/dialog/run" && printf 'old\n' > "$work/cases/dialog/run/readme.txt"
start_sfx dialog
if w=$(wait_window "$Title"); then
  press "$w" Return
  if r=$(wait_window "Confirm file replace"); then
    shot replace-prompt
    press "$r" a
  else
    fail "replace prompt did not appear"
  fi
  finish_sfx
  if [ "$rc" = 0 ] && same_tree "$work/cases/dialog/run"; then pass "replace prompt, yes to all"; else fail "replace prompt (rc $rc)"; fi
else
  kill "$bgpid" 2>/dev/null; fail "start dialog did not appear"
fi

# 10. Setup runs after the dialog in the destination, with our own arguments appended.
make_sfx setup $'Silent=1\r\nSetup=cmd.exe /c copy readme.txt copied.txt\r\n'
run_sfx setup
for _ in $(seq 1 40); do [ -e "$work/cases/setup/run/copied.txt" ] && break; sleep 0.5; done
if [ "$rc" = 0 ] && [ -e "$work/cases/setup/run/copied.txt" ]; then pass "Setup program"; else fail "Setup program (rc $rc)"; fi

# 11. TempMode: extraction into a fresh temporary folder, Setup waited for, folder removed.
out=$work/cases/temp/out
mkdir -p "$out"
winout=$("$WINE_HELPER" winepath -w "$out" 2>/dev/null | tr -d '\r')
# (our -s is appended to the Setup command: "& rem" keeps it away from copy)
make_sfx temp $'TempMode\r\nSetup=cmd.exe /c copy readme.txt "'"$winout"'\\copied.txt" & rem\r\n'
run_sfx temp -s
tempdir=$("$WINE_HELPER" cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
tempunix=$("$WINE_HELPER" winepath -u "$tempdir" 2>/dev/null | tr -d '\r')
left=$(ls -d "$tempunix"/VukSFX* 2>/dev/null | wc -l)
if [ "$rc" = 0 ] && [ -e "$out/copied.txt" ] && [ "$left" = 0 ]; then pass "TempMode"; else fail "TempMode (rc $rc, copied $([ -e "$out/copied.txt" ] && echo yes || echo no), left $left)"; fi

# 12. No desktop to show the start dialog on: nothing can run, which is a fatal error (2),
#     not a success, and nothing is extracted.
make_sfx nodesktop $'Silent=1\r\n'
mkdir -p "$work/cases/nodesktop/run"
(cd "$work/cases/nodesktop/run" && env -u DISPLAY timeout 300 "$loader" ../setup.exe -s >/dev/null 2>&1)
rc=$?
if [ "$rc" = 2 ] && [ -z "$(ls -A "$work/cases/nodesktop/run")" ]; then pass "no desktop: exit 2"; else fail "no desktop (rc $rc)"; fi

e2e_finish
