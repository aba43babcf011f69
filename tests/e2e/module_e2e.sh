#!/bin/bash
# End-to-end tests of the self-extracting module under Wine.
# usage: module_e2e.sh MODULE VUK WORKDIR   (under xvfb-run -a; E2E_CASES="1 5" runs a few)
# Self-extracting files are made with the native vuk tool, run silently and through the
# dialogs (xdotool), and checked by exit code and extracted tree. Screenshots of the
# dialogs are kept in WORKDIR/shots. Exit 77 (skipped) when Wine or the tool is missing.
source "$(dirname "$0")/e2e_common.sh" "$@"

# 1. No script, -s: extracts into the current folder without a window.
if want 1; then
  make_sfx plain && run_sfx plain -s
  if [ "$rc" = 0 ] && same_tree "$work/cases/plain/run"; then pass "silent switch"; else fail "silent switch (rc $rc)"; fi
fi

# 2. Silent script with a destination relative to the start folder, files replaced.
if want 2; then
  make_sfx scripted $'Silent=1\r\nPath=.\\out dir\r\nOverwrite\r\nTitle=Never shown\r\n'
  run_sfx scripted
  run_sfx scripted
  if [ "$rc" = 0 ] && same_tree "$work/cases/scripted/run/out dir"; then pass "Silent=1 with Path, twice"; else fail "Silent=1 with Path (rc $rc)"; fi
fi

# 3. The start dialog: help text shown; Cancel before Install ends with 255, nothing done.
if want 3; then
  make_sfx dialog
  if open_dialog dialog "$Title"; then
    shot start-dialog
    press "$w" Escape
    finish_sfx
    if [ "$rc" = 255 ] && [ -z "$(ls -A "$work/cases/dialog/run")" ]; then pass "cancel before install"; else fail "cancel before install (rc $rc)"; fi
  fi
fi

# 4. Install pressed by the user: extracts into the proposed (current) folder.
if want 4; then
  make_sfx dialog
  if open_dialog dialog "$Title"; then
    press "$w" Return
    finish_sfx
    if [ "$rc" = 0 ] && same_tree "$work/cases/dialog/run"; then pass "install pressed"; else fail "install pressed (rc $rc)"; fi
  fi
fi

# 5. Text, Title and License: the license is shown first; Decline ends with 255.
if want 5; then
  make_sfx license $'Title=Demo setup\r\nText=<b>Welcome</b> to the demo.</b>\r\nLicense=Demo license\r\n{\r\nUse it kindly.\r\n}\r\n'
  if open_dialog license "Demo license"; then
    shot license-dialog
    press "$w" Escape
    finish_sfx
    if [ "$rc" = 255 ] && [ -z "$(ls -A "$work/cases/license/run")" ]; then pass "license declined"; else fail "license declined (rc $rc)"; fi
  fi
  if open_dialog license "Demo license"; then
    press "$w" Return
    if w=$(wait_window "Demo setup"); then
      shot text-dialog
      press "$w" Return
    fi
    finish_sfx
    if [ "$rc" = 0 ] && same_tree "$work/cases/license/run"; then pass "license accepted, install"; else fail "license accepted (rc $rc)"; fi
  fi
fi

# 6. Damaged data: the log keeps the error, a summary box, Close; exit code 3.
if want 6; then
  make_sfx damaged $'Silent=1\r\n'
  python3 - "$work/cases/damaged/setup.exe" <<'PY'
import sys
p = sys.argv[1]
d = bytearray(open(p, 'rb').read())
i = d.rfind(b'data.bin')          # the entry's header; its data follows the name
d[i + 2000] ^= 0xFF
open(p, 'wb').write(d)
PY
  if open_dialog damaged "Error"; then
    shot error-summary
    press "$w" Return
    sleep 1
    if w=$(wait_window "$Title"); then
      shot error-log
      press "$w" Return
    fi
    finish_sfx
    if [ "$rc" = 3 ] && [ ! -e "$work/cases/damaged/run/sub dir/data.bin" ]; then pass "damaged entry: exit 3, no file"; else fail "damaged entry (rc $rc)"; fi
  fi
fi

# 7. A destination that cannot be entered: "folder is not accessible", exit code 1.
if want 7; then
  make_sfx blocked $'Silent=1\r\nPath=.\\blocker\\x\r\n'
  mkdir -p "$work/cases/blocked/run" && : > "$work/cases/blocked/run/blocker"
  if open_dialog blocked "Error"; then
    shot not-accessible
    press "$w" Return
    finish_sfx
    if [ "$rc" = 1 ]; then pass "destination not accessible"; else fail "destination not accessible (rc $rc)"; fi
  fi
fi

# 8. A translation table between module and archive: texts come from it.
if want 8; then
  printf '%s\r\n' '***messages**' '077e53df="&Installieren"' 'e040fd4a="Abbrechen"' > "$work/cases/table.txt"
  make_sfx translated "" --lang "$work/cases/table.txt"
  if open_dialog translated "$Title"; then
    shot translated
    press "$w" Return
    finish_sfx
    if [ "$rc" = 0 ]; then pass "translated module runs"; else fail "translated module (rc $rc)"; fi
  fi
fi

# 9. An existing file: the replace prompt; "Yes to All" replaces it and every later one.
if want 9; then
  make_sfx dialog
  mkdir -p "$work/cases/dialog/run" && printf 'old\n' > "$work/cases/dialog/run/readme.txt"
  if open_dialog dialog "$Title"; then
    press "$w" Return
    if r=$(wait_window "Confirm file replace"); then
      shot replace-prompt
      press "$r" a
    else
      fail "replace prompt did not appear"
    fi
    finish_sfx
    if [ "$rc" = 0 ] && same_tree "$work/cases/dialog/run"; then pass "replace prompt, yes to all"; else fail "replace prompt (rc $rc)"; fi
  fi
fi

# 10. Setup runs after the dialog in the destination, with our own arguments appended.
if want 10; then
  make_sfx setup $'Silent=1\r\nSetup=cmd.exe /c copy readme.txt copied.txt\r\n'
  run_sfx setup
  for _ in $(seq 1 40); do [ -e "$work/cases/setup/run/copied.txt" ] && break; sleep 0.5; done
  if [ "$rc" = 0 ] && [ -e "$work/cases/setup/run/copied.txt" ]; then pass "Setup program"; else fail "Setup program (rc $rc)"; fi
fi

# 11. TempMode: extraction into a fresh temporary folder, Setup waited for, folder removed.
if want 11; then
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
fi

# 12. No desktop to show the start dialog on: nothing can run, which is a fatal error (2),
#     not a success, and nothing is extracted.
if want 12; then
  make_sfx nodesktop $'Silent=1\r\n'
  mkdir -p "$work/cases/nodesktop/run"
  (cd "$work/cases/nodesktop/run" && env -u DISPLAY timeout 300 "$loader" ../setup.exe -s >/dev/null 2>&1)
  rc=$?
  if [ "$rc" = 2 ] && [ -z "$(ls -A "$work/cases/nodesktop/run")" ]; then pass "no desktop: exit 2"; else fail "no desktop (rc $rc)"; fi
fi

# 13. Names that would open a device or add a stream to a file, and a link in the way:
#     device names and colons are repaired (no fatal end at CON); a Unix link to a folder
#     outside, where Wine shows it as a reparse point, is refused with exit code 9.
if want 13; then
  hostile=$work/cases/hostile
  mkdir -p "$hostile/tree/sub" "$hostile/victim" "$hostile/run"
  printf 'kept' > "$hostile/tree/report.txt"
  printf 'zone' > "$hostile/tree/report.txt:Zone.Identifier"
  printf 'device' > "$hostile/tree/con.txt"
  printf 'aux' > "$hostile/tree/sub/AUX"
  "$vuk" a "$hostile/arc.vuk" "$hostile/tree/" >/dev/null &&
    "$vuk" sfx "$module" "$hostile/arc.vuk" "$hostile/setup.exe" >/dev/null
  run_sfx hostile -s
  r=$hostile/run
  if [ "$rc" = 0 ] && [ "$(cat "$r/report.txt")" = kept ] && [ -e "$r/report.txt_Zone.Identifier" ] &&
     [ -e "$r/_con.txt" ] && [ -e "$r/sub/_AUX" ]; then
    pass "device names and colons repaired"
  else
    fail "device names and colons (rc $rc: $(cd "$r" && find . | tr '\n' ' '))"
  fi
  rm -rf "$r" && mkdir -p "$r"
  ln -s ../victim "$r/sub"
  # The refusal is an error: the silent run ends with its summary box and the log.
  start_sfx hostile -s
  if box=$(wait_window "Error"); then
    shot link-summary
    press "$box" Return
    sleep 1
    if w=$(wait_window "$Title"); then
      shot link-log
      press "$w" Return
    fi
  fi
  finish_sfx
  if [ -e "$hostile/victim/_AUX" ]; then
    echo "note: Wine follows a Unix link to a folder as a plain folder; refusal not shown here"
  elif [ "$rc" = 9 ] && [ -e "$r/_con.txt" ]; then
    pass "link in the destination refused"
  else
    fail "link in the destination (rc $rc)"
  fi
fi

e2e_finish
