#!/bin/bash
# End-to-end tests of the script's actions under Wine: Setup and Presetup programs (the
# recorder notes its arguments and working folder), TempMode clean-up, Delete before
# extraction (with the drive-root guard) and Shortcut links read back through the shell.
# usage: actions_e2e.sh MODULE VUK WORKDIR RECORDER   (under xvfb-run -a; E2E_CASES="1 5"
# runs a few)
source "$(dirname "$0")/e2e_common.sh" "$@"
# Links must stay inside the prefix: no menu entries for the host desktop.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"

# The host path of a Windows path.
hostpath() { "$WINE_HELPER" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
# field FILE NAME [N]: the value of NAME= in the Nth record (default 1) of a record file.
field() {
  awk -v want="$2" -v nth="${3:-1}" '
    { sub(/\r$/, "") }
    $0 == "run" { n++ }
    n == nth && index($0, want "=") == 1 { print substr($0, length(want) + 2); exit }' "$1"
}
# wait_file FILE: waits up to 20 s for a record that is complete.
wait_file() {
  for _ in $(seq 1 40); do
    grep -q '^end' "$1" 2>/dev/null && return 0
    sleep 0.5
  done
  return 1
}
lower() { tr '[:upper:]' '[:lower:]'; }

# The archives of these cases hold the tree and the recorder.
use_recorder "${4:-}"

# 1. Setup after extraction, with the self-extractor's -s passed on after its own
# arguments; it runs in the destination and is not waited for.
if want 1; then
  make_sfx setup $'Setup=record_args.exe first "two words"\r\n'
  RECORD_FILE=$(winpath "$work/cases/setup/record.txt")
  run_sfx setup -s
  r=$work/cases/setup/record.txt
  if [ "$rc" = 0 ] && wait_file "$r" && [ "$(field "$r" argc)" = 3 ] &&
     [ "$(field "$r" arg1)" = first ] && [ "$(field "$r" arg2)" = "two words" ] &&
     [ "$(field "$r" arg3)" = -s ] &&
     [ "$(field "$r" cwd | lower)" = "$(winpath "$work/cases/setup/run" | lower)" ]; then
    pass "Setup gets the -s tail and runs in the destination"
  else
    fail "Setup (rc $rc): $(tr '\r\n' '  ' < "$r" 2>/dev/null)"
  fi
fi

# 2. Presetup before extraction, waited for: as written and with ".exe" added (a missing
# one is a failure of the run: deploy_e2e.sh).
if want 2; then
  presetup=$(winpath "${recorder%.exe}")
  make_sfx presetup "Presetup=\"$presetup.exe\" pre"$'\r\n'"Presetup=\"$presetup\" second"$'\r\n'$'Silent=1\r\n'
  RECORD_FILE=$(winpath "$work/cases/presetup/record.txt")
  r=$work/cases/presetup/record.txt
  RECORD_SLEEP=1500 RECORD_PROBE=readme.txt run_sfx presetup
  if [ "$rc" = 0 ] && grep -q '^end' "$r" 2>/dev/null && [ "$(grep -c '^run' "$r")" = 2 ] &&
     [ "$(field "$r" arg1)" = pre ] && [ "$(field "$r" probe)" = no ] &&
     [ "$(field "$r" arg1 2)" = second ] &&
     [ "$(field "$r" cwd | lower)" = "$(winpath "$work/cases/presetup/run" | lower)" ] &&
     same_tree "$work/cases/presetup/run"; then
    pass "Presetup runs before extraction and is waited for"
  else
    fail "Presetup (rc $rc): $(tr '\r\n' '  ' < "$r" 2>/dev/null)"
  fi

  # The start dialog is hidden while Presetup runs and comes back for the extraction
  # (Silent without a digit: the dialog is shown and Install pressed by itself).
  make_sfx hidden "Presetup=\"$presetup.exe\" hidden"$'\r\nSilent\r\n'
  RECORD_FILE=$(winpath "$work/cases/hidden/record.txt")
  r=$work/cases/hidden/record.txt
  RECORD_WINDOW=$Title run_sfx hidden
  if [ "$rc" = 0 ] && [ "$(field "$r" window)" = hidden ] && same_tree "$work/cases/hidden/run"; then
    pass "start dialog hidden while Presetup runs"
  else
    fail "dialog during Presetup (rc $rc): $(tr '\r\n' '  ' < "$r" 2>/dev/null)"
  fi
fi

# 3. TempMode: Setup runs in the temporary folder, is waited for, and the folder is gone.
if want 3; then
  make_sfx temp $'TempMode\r\nSilent=1\r\nSetup=record_args.exe temp\r\n'
  RECORD_FILE=$(winpath "$work/cases/temp/record.txt")
  r=$work/cases/temp/record.txt
  RECORD_SLEEP=1500 run_sfx temp
  tempdir=$(field "$r" cwd)
  if [ "$rc" = 0 ] && grep -q '^end' "$r" 2>/dev/null && [ "$(field "$r" arg1)" = temp ] &&
     [[ "$(basename "${tempdir//\\//}" | lower)" == vuksfx* ]] && host=$(hostpath "$tempdir") &&
     [ -n "$host" ] && [ ! -e "$host" ]; then
    pass "TempMode Setup waited for, temporary folder removed"
  else
    fail "TempMode (rc $rc, folder '$tempdir' -> '${host:-}')"
  fi
fi

# 4. Delete before extraction: a mask over files and a folder with contents, and a folder
# by name that extraction then fills again without its stale file.
if want 4; then
  make_sfx delete $'Delete=*.tmp\r\nDelete=sub dir\r\nSilent=1\r\n'
  run=$work/cases/delete/run
  mkdir -p "$run/junk.tmp/inner" "$run/sub dir"
  touch "$run/a.tmp" "$run/B.TMP" "$run/keep.txt" "$run/junk.tmp/inner/x" "$run/sub dir/stale.bin"
  chmod a-w "$run/a.tmp"
  run_sfx delete
  if [ "$rc" = 0 ] && [ -z "$(cd "$run" && ls -d *.tmp *.TMP 2>/dev/null)" ] && [ -f "$run/keep.txt" ] &&
     [ ! -e "$run/sub dir/stale.bin" ] && diff -r -x keep.txt "$tree" "$run" >/dev/null; then
    pass "Delete removes matching files and folders before extraction"
  else
    fail "Delete (rc $rc): $(cd "$run" && ls -R | tr '\n' ' ')"
  fi
fi

# 5. At a drive root a wildcard stops at the first matching folder: the folder and its
# contents stay. The root is a scratch folder mapped to a drive of the prefix.
if want 5; then
  root=$work/cases/root/drive
  mkdir -p "$root/keepdir.tmp/inner"
  touch "$root/keepdir.tmp/inner/x.txt"
  drive=$WINEPREFIX/dosdevices/q:
  if [ -e "$drive" ] || [ -L "$drive" ]; then
    fail "drive Q: already mapped in the prefix"
  else
    ln -s "$root" "$drive"
    make_sfx root $'Path=Q:\\\r\nDelete=*.tmp\r\nSilent=1\r\n'
    run_sfx root
    rm -f "$drive"
    if [ "$rc" = 0 ] && [ -f "$root/keepdir.tmp/inner/x.txt" ] && [ -f "$root/readme.txt" ]; then
      pass "Delete at a drive root keeps folders"
    else
      fail "Delete at a drive root (rc $rc): $(cd "$root" && ls -R | tr '\n' ' ')"
    fi
  fi
fi

# 6. Shortcut: a desktop link by name, and a link in a Programs subfolder with a quoted
# target, arguments, description and icon; both read back through the shell.
if want 6; then
  make_sfx shortcut $'Silent=1\r\nShortcut=D, record_args.exe, , My Recorder, My Recorder\r\nShortcut=P, ""record_args.exe" -x --y, VukTest Group\\Sub, Grouped, Group Link, record_args.exe\r\n'
  run=$work/cases/shortcut/run
  run_sfx shortcut
  desktop=$("$loader" "$recorder" --folder 16 2>/dev/null | tr -d '\r')
  programs=$("$loader" "$recorder" --folder 2 2>/dev/null | tr -d '\r')
  one=$("$loader" "$recorder" --read-link "$desktop\\My Recorder.lnk" 2>/dev/null | tr -d '\r')
  two=$("$loader" "$recorder" --read-link "$programs\\VukTest Group\\Sub\\Group Link.lnk" 2>/dev/null | tr -d '\r')
  exe=$(winpath "$run/record_args.exe" | lower)
  linkfield() { sed -n "s/^$1=//p"; }
  if [ "$rc" = 0 ] && [ -n "$desktop" ] &&
     [ "$(linkfield target <<<"$one" | lower)" = "$exe" ] &&
     [ "$(linkfield arguments <<<"$one")" = "" ] &&
     [ "$(linkfield workdir <<<"$one" | lower)" = "$(winpath "$run" | lower)" ] &&
     [ "$(linkfield description <<<"$one")" = "My Recorder" ]; then
    pass "Shortcut on the desktop"
  else
    fail "desktop shortcut (rc $rc, desktop '$desktop'): $(tr '\n' ' ' <<<"$one")"
  fi
  if [ -n "$programs" ] && [ "$(linkfield target <<<"$two" | lower)" = "$exe" ] &&
     [ "$(linkfield arguments <<<"$two")" = " -x --y" ] &&
     [ "$(linkfield description <<<"$two")" = Grouped ] &&
     [ "$(linkfield icon <<<"$two")" = "record_args.exe,0" ]; then
    pass "Shortcut in a Programs subfolder with arguments and icon"
  else
    fail "Programs shortcut (programs '$programs'): $(tr '\n' ' ' <<<"$two")"
  fi
  # The links live in the shared prefix: remove them again.
  [ -n "$desktop" ] && rm -f "$(hostpath "$desktop\\My Recorder.lnk")"
  [ -n "$programs" ] && rm -rf "$(hostpath "$programs\\VukTest Group")"
fi

# The system's temporary folder, as a host path.
temp_unix() {
  hostpath "$("$WINE_HELPER" cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')"
}

# 7. TempMode never takes a folder someone prepared: "VukSFX0" (the name the first free
# number would give) with a planted DLL stays untouched; the run's folder has an
# unforeseeable name and is gone afterwards. (Wine keeps no access lists: that the
# folder admits only its owner, SYSTEM and the administrators is not seen here.)
if want 7; then
  temp=$(temp_unix)
  prepared=$temp/VukSFX0
  mkdir -p "$prepared" && printf 'planted' > "$prepared/version.dll"
  make_sfx tempfresh $'TempMode\r\nSilent=1\r\nSetup=record_args.exe fresh\r\n'
  RECORD_FILE=$(winpath "$work/cases/tempfresh/record.txt")
  r=$work/cases/tempfresh/record.txt
  run_sfx tempfresh
  wait_file "$r"
  tempdir=$(field "$r" cwd)
  name=$(basename "${tempdir//\\//}")
  host=$(hostpath "$tempdir")
  if [ "$rc" = 0 ] && [[ "$name" =~ ^VukSFX[0-9a-f]{16}$ ]] && [ -n "$host" ] && [ ! -e "$host" ] &&
     [ "$(cat "$prepared/version.dll" 2>/dev/null)" = planted ] && [ -z "$(ls "$prepared" | grep -v version.dll)" ]; then
    pass "TempMode makes its own unforeseeable folder, a prepared one stays untouched"
  else
    fail "TempMode folder (rc $rc, folder '$tempdir', prepared: $(ls "$prepared" 2>&1 | tr '\n' ' '))"
  fi
  rm -rf "$prepared"
fi

# 8. A module started from a folder named like a temporary folder, cancelled before
# Install: that folder is not the run's own and stays; the folder the run made for
# itself is removed.
if want 8; then
  make_sfx tempcancel $'TempMode\r\nSilent=0\r\n'
  host=$work/cases/tempcancel/VukSFXhost
  mkdir -p "$host" && printf 'mine' > "$host/keep.txt"
  temp=$(temp_unix)
  before=$(ls -d "$temp"/VukSFX* 2>/dev/null | wc -l)
  (cd "$host" && exec timeout 300 "$loader" ../setup.exe >/dev/null 2>&1) &
  bgpid=$!
  if next_dialog "$Title"; then
    shot tempmode-before-cancel
    press "$w" Escape
    finish_sfx
    left=$(ls -d "$temp"/VukSFX* 2>/dev/null | wc -l)
    if [ "$rc" = 255 ] && [ "$(cat "$host/keep.txt" 2>/dev/null)" = mine ] && [ "$left" = "$before" ]; then
      pass "cancelled TempMode run removes only its own folder"
    else
      fail "cancelled TempMode run (rc $rc, start folder $([ -e "$host" ] && echo kept || echo deleted), temporary folders $before -> $left)"
    fi
  fi
fi

# 9. A program named without a folder is not taken from the start folder: a planted
# msiexec.exe there (the recorder) must not run; the system's own does.
if want 9; then
  make_sfx planted $'Silent=1\r\nSetup=msiexec /qn /x {00000000-0000-0000-0000-000000000000}\r\n'
  run=$work/cases/planted/run
  mkdir -p "$run" && cp "$recorder" "$run/msiexec.exe"
  r=$work/cases/planted/record.txt
  rm -f "$r"
  RECORD_FILE=$(winpath "$r")
  run_sfx planted
  sleep 5
  if [ "$rc" = 0 ] && [ ! -e "$r" ] && diff -r -x msiexec.exe "$tree" "$run" >/dev/null 2>&1; then
    pass "Setup ignores a planted program of the start folder"
  else
    fail "planted program (rc $rc): $(tr '\r\n' '  ' < "$r" 2>/dev/null)"
  fi
fi

e2e_finish
