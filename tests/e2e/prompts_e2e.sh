#!/bin/bash
# End-to-end tests of the module's prompts and longer runs under Wine: the password prompt,
# the next-volume prompt, a file that cannot be created, the remembered destination,
# Cancel during a large extraction, DLLs planted next to the program, the Overwrite modes
# and the TempMode question. Each case is checked by exit code and extracted tree; the
# screenshots of its dialogs are kept in WORKDIR/shots.
# usage: prompts_e2e.sh MODULE VUK WORKDIR   (under xvfb-run -a; E2E_CASES="1 5" runs a few)
source "$(dirname "$0")/e2e_common.sh" "$@"
fixtures=$(dirname "$(readlink -f "$0")")/fixtures

winpath() { "$WINE_HELPER" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# sfx_of NAME COMMENT SOURCE [vuk a options...]: setup.exe of the case, made from SOURCE
# (a folder ending in "/") with the archive options given.
sfx_of() {
  local dir=$work/cases/$1 comment=$2 source=$3
  shift 3
  mkdir -p "$dir"
  local opts=("$@")
  if [ -n "$comment" ]; then
    printf '%s' "$comment" > "$dir/comment.txt"
    opts+=(-z "$dir/comment.txt")
  fi
  "$vuk" a "${opts[@]}" "$dir/arc.vuk" "$source" >/dev/null &&
    "$vuk" sfx "$module" "$dir/arc.vuk" "$dir/setup.exe" >/dev/null
}
# fresh_run NAME: an empty run folder for the next start of the case.
fresh_run() { rm -rf "$work/cases/$1/run"; mkdir -p "$work/cases/$1/run"; }
# type_into WINDOW TEXT: replaces the text of the focused edit field and types TEXT.
type_into() {
  xdotool windowfocus --sync "$1" 2>/dev/null
  xdotool key --clearmodifiers End shift+Home BackSpace
  xdotool type --clearmodifiers --delay 20 "$2"
}
# click_item WINDOW X Y: a mouse click at a point given in dialog units of the start
# dialog (347 x 224), as a user would click while extraction runs (no dialog keys then).
click_item() {
  local geometry width height
  geometry=$(xdotool getwindowgeometry --shell "$1")
  width=$(sed -n 's/^WIDTH=//p' <<< "$geometry")
  height=$(sed -n 's/^HEIGHT=//p' <<< "$geometry")
  xdotool mousemove --window "$1" $(($2 * width / 347)) $(($3 * height / 224)) click 1
}
# wait_gone TITLE: waits (up to 20 s) until no visible window has that title.
wait_gone() {
  for _ in $(seq 1 40); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.5
  done
  return 1
}
# end_with_errors: the summary box of a run with logged errors, then Close.
end_with_errors() {
  local box main
  if box=$(wait_window "Error"); then
    shot "$1-summary"
    press "$box" Return
    wait_gone "Error" || fail "$1: the summary box stays"
    if main=$(wait_window "$Title"); then
      shot "$1-log"
      press "$main" Return
    fi
  else
    fail "$1: no error summary"
    kill "$bgpid" 2>/dev/null
  fi
}

# 1. Password prompt: typed password extracts; a wrong one is a CRC error (112) on every
#    encrypted file, exit 3, nothing left; Cancel stops before anything is created, and
#    since nothing was extracted the run ends with the warning code 1.
if want 1; then
  sfx_of crypt "" "$tree/" -pSecret7
  for attempt in "Secret7 0" "Wrong7 3" "cancel 1"; do
    set -- $attempt
    fresh_run crypt
    open_dialog crypt "$Title" || continue
    press "$w" Return
    next_dialog "Enter password" || continue
    if [ "$1" = cancel ]; then
      press "$w" Escape
    else
      type_into "$w" "$1"
      shot "password-$1"
      press "$w" Return
      [ "$2" = 3 ] && end_with_errors wrong-password
    fi
    finish_sfx
    run=$work/cases/crypt/run
    case $1 in
      Secret7) same_tree "$run" && ok=1 || ok=0 ;;
      Wrong7) [ ! -e "$run/readme.txt" ] && [ ! -e "$run/sub dir/data.bin" ] && ok=1 || ok=0 ;;
      cancel) [ -z "$(ls -A "$run")" ] && ok=1 || ok=0 ;;
    esac
    if [ "$rc" = "$2" ] && [ "$ok" = 1 ]; then pass "password $1"; else fail "password $1 (rc $rc)"; fi
  done
fi

# 2. Next-volume prompt: the second volume has been moved away; the prompt names it, and
#    the path typed there, or picked with Browse, continues the extraction. Cancel in the middle of a file's data
#    leaves that file unfinished: CRC error (113), file deleted, exit 3.
if want 2; then
  dir=$work/cases/volumes
  mkdir -p "$dir/moved"
  "$vuk" a -v 50k "$dir/arc.vuk" "$tree/" >/dev/null &&
    "$vuk" sfx "$module" "$dir/arc.part1.vuk" "$dir/arc.part1.exe" >/dev/null
  mv "$dir/arc.part2.vuk" "$dir/moved/"
  [ -e "$dir/arc.part3.vuk" ] && fail "volumes: the fixture needs exactly two volumes"
  moved=$(winpath "$dir/moved/arc.part2.vuk")
  for answer in type browse cancel; do
    fresh_run volumes
    (cd "$dir/run" && exec timeout 300 "$loader" ../arc.part1.exe >/dev/null 2>&1) &
    bgpid=$!
    next_dialog "$Title" || continue
    press "$w" Return
    next_dialog "Next volume is required" || continue
    v=$w
    if [ $answer = type ]; then
      shot next-volume-asked
      type_into "$v" "$moved"
      shot next-volume-typed
      press "$v" Return
    elif [ $answer = browse ]; then
      press "$v" alt+b
      if f=$(wait_window "Next volume"); then
        type_into "$f" "$moved"
        shot next-volume-picker
        press "$f" Return
        wait_gone "Next volume"
        shot next-volume-picked
        press "$v" Return
      else
        fail "next volume: no file picker"
        kill "$bgpid" 2>/dev/null
      fi
    else
      press "$v" Escape
      end_with_errors next-volume-cancelled
    fi
    finish_sfx
    if [ $answer != cancel ]; then
      if [ "$rc" = 0 ] && same_tree "$dir/run"; then pass "next volume: $answer"; else fail "next volume: $answer (rc $rc)"; fi
    elif [ "$rc" = 3 ] && [ ! -e "$dir/run/sub dir/data.bin" ] && [ -e "$dir/run/readme.txt" ]; then
      pass "next volume cancelled"
    else
      fail "next volume cancelled (rc $rc)"
    fi
  done
fi

# 3. A file that cannot be created (a folder stands in its place): message 110, the other
#    files are extracted, the summary names files not created, exit code 9.
if want 3; then
  sfx_of blocked $'Overwrite\r\n' "$tree/" -m3
  mkdir -p "$work/cases/blocked/run/readme.txt"
  if open_dialog blocked "$Title"; then
    press "$w" Return
    end_with_errors create-error
    finish_sfx
    run=$work/cases/blocked/run
    if [ "$rc" = 9 ] && [ -d "$run/readme.txt" ] && cmp -s "$tree/sub dir/data.bin" "$run/sub dir/data.bin"; then
      pass "file cannot be created: exit 9"
    else
      fail "file cannot be created (rc $rc)"
    fi
  fi
fi

# 4. SavePath: the folder typed in the first run is remembered under the default path
#    (with ":" and "\" as "%") and proposed by the second run.
if want 4; then
  key='HKCU\Software\Ombrix SFX'
  "$WINE_HELPER" reg delete "$key" /f >/dev/null 2>&1
  sfx_of savepath $'Path=VukPromptsDemo\r\nSavePath\r\n' "$tree/"
  chosen=$work/cases/savepath/chosen
  winchosen=$(winpath "$chosen")
  fresh_run savepath
  if open_dialog savepath "$Title"; then
    shot savepath-default
    type_into "$w" "$winchosen"
    shot savepath-typed
    press "$w" Return
    finish_sfx
    saved=$("$WINE_HELPER" reg query "$key" 2>/dev/null | tr -d '\r' |
            grep -E "^ +[^:\\\\/]*%VukPromptsDemo +REG_SZ +" | sed -E 's/.*REG_SZ +//')
    if [ "$rc" = 0 ] && same_tree "$chosen" && [ "$saved" = "$winchosen" ]; then
      pass "SavePath: first run into the typed folder, remembered"
    else
      fail "SavePath first run (rc $rc, saved '$saved')"
      "$WINE_HELPER" reg query "$key" 2>/dev/null
    fi
    # Emptied, not removed: a remembered folder that no longer exists is not proposed.
    rm -rf "$chosen" && mkdir -p "$chosen"
    fresh_run savepath
    if open_dialog savepath "$Title"; then
      shot savepath-remembered
      press "$w" Return
      finish_sfx
      if [ "$rc" = 0 ] && same_tree "$chosen" && [ -z "$(ls -A "$work/cases/savepath/run")" ]; then
        pass "SavePath: second run proposes the remembered folder"
      else
        fail "SavePath second run (rc $rc)"
      fi
    fi
  fi
  "$WINE_HELPER" reg delete "$key" /f >/dev/null 2>&1
fi

# 5. Cancel while a 1 GiB file is being written: the module must stop within a second,
#    delete the unfinished file and end with 255. (Zeros pack to a few hundred KiB.)
#    Without a window manager Wine waits up to 2 s for one whenever a window is hidden,
#    so the time from the click to the end of the process is compared with the same
#    measure for Cancel at the idle dialog of the same program.
# cancel_timed: clicks Cancel in window $w; sets rc, and took to the milliseconds until
# the program ended.
cancel_timed() {
  local start
  start=$(date +%s%N)
  click_item "$w" 308 214
  finish_sfx
  took=$((($(date +%s%N) - start) / 1000000))
}
if want 5; then
  big=$work/cases/bigtree
  mkdir -p "$big"
  truncate -s 1G "$big/zeros.bin"
  sfx_of big "" "$big/" -m1
  rm -rf "$big"
  baseline=0
  fresh_run big
  if open_dialog big "$Title"; then
    cancel_timed
    baseline=$took
    [ "$rc" = 255 ] || fail "Cancel at the idle dialog (rc $rc)"
  fi
  fresh_run big
  if open_dialog big "$Title"; then
    press "$w" Return
    for _ in $(seq 1 100); do [ -e "$work/cases/big/run/zeros.bin" ] && break; sleep 0.1; done
    # The whole file takes a second or two: Cancel well before its end.
    sleep 0.3
    shot cancel-progress
    kill -0 "$bgpid" 2>/dev/null || fail "the large extraction ended before Cancel"
    cancel_timed
    if [ "$rc" = 255 ] && [ "$took" -le $((baseline + 1000)) ] &&
       [ ! -e "$work/cases/big/run/zeros.bin" ]; then
      pass "cancel during a large extraction ($took ms, idle dialog $baseline ms)"
    else
      fail "cancel during a large extraction (rc $rc, $took ms, idle dialog $baseline ms)"
    fi
  fi
fi

# 6. DLLs planted next to the program and in its start folder: the module works and never
#    loads them. A careless program under the same conditions does load them, which
#    shows that the check can see the fault.
if want 6; then
  dir=$work/cases/planted
  sfx_of planted "" "$tree/"
  fresh_run planted
  case "$(file -b "$module")" in
    *PE32+*) cc=x86_64-w64-mingw32-gcc ;;
    *) cc=i686-w64-mingw32-gcc ;;
  esac
  marker=$(winpath "$dir")\\marker.txt
  if $cc -shared -O2 -s -DMARKER="\"${marker//\\/\\\\}\"" -o "$dir/riched20.dll" "$fixtures/planted_dll.c" &&
     $cc -mwindows -O2 -s -o "$dir/naive.exe" "$fixtures/naive_loader.c"; then
    for dll in riched20.dll riched32.dll msftedit.dll; do
      [ "$dll" = riched20.dll ] || cp "$dir/riched20.dll" "$dir/$dll"
      cp "$dir/riched20.dll" "$dir/run/$dll"
    done
    # Prefer a DLL found on the search path over Wine's own, as Windows would.
    saved_overrides=$WINEDLLOVERRIDES
    export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;riched20,riched32,msftedit=n,b"
    (cd "$dir" && timeout 120 "$loader" naive.exe >/dev/null 2>&1)
    if [ -e "$dir/marker.txt" ]; then
      rm -f "$dir/marker.txt"
      if open_dialog planted "$Title"; then
        shot planted-dll
        press "$w" Return
        finish_sfx
        if [ "$rc" = 0 ] && [ ! -e "$dir/marker.txt" ] &&
           diff -r -x '*.dll' "$tree" "$dir/run" >/dev/null; then
          pass "planted DLLs are not loaded"
        else
          fail "planted DLLs (rc $rc, marker $([ -e "$dir/marker.txt" ] && echo written || echo absent))"
        fi
      fi
    else
      fail "planted DLLs: even a careless program does not load them here, so the check proves nothing"
    fi
    export WINEDLLOVERRIDES=$saved_overrides
  else
    fail "planted DLLs: cannot build the fixture DLL with $cc"
  fi
fi

# 7. Overwrite modes against an existing file (readme.txt holds "old"): 1 replaces it,
#    2 keeps it, 0 asks (answered No: kept); the other files are extracted in every mode.
if want 7; then
  for mode in "1 new" "2 old" "0 old"; do
    set -- $mode
    sfx_of "overwrite$1" $'Silent=1\r\nOverwrite='"$1"$'\r\n' "$tree/"
    fresh_run "overwrite$1"
    run=$work/cases/overwrite$1/run
    printf 'old\n' > "$run/readme.txt"
    start_sfx "overwrite$1"
    if [ "$1" = 0 ]; then
      if r=$(wait_window "Confirm file replace"); then
        shot overwrite-ask
        press "$r" n
      else
        kill "$bgpid" 2>/dev/null; fail "Overwrite=0: no replace prompt"
      fi
    fi
    finish_sfx
    if [ "$2" = new ]; then cmp -s "$tree/readme.txt" "$run/readme.txt"; else [ "$(cat "$run/readme.txt")" = old ]; fi
    kept=$?
    if [ "$rc" = 0 ] && [ "$kept" = 0 ] && cmp -s "$tree/sub dir/data.bin" "$run/sub dir/data.bin"; then
      pass "Overwrite=$1: existing file $2"
    else
      fail "Overwrite=$1 (rc $rc)"
    fi
  done

  # The TempMode question: No ends with 255 and leaves no temporary folder; Yes extracts
  # into one, runs Setup there (waited for) and removes it.
  out=$work/cases/tempask/out
  mkdir -p "$out"
  winout=$(winpath "$out")
  tempunix=$("$WINE_HELPER" winepath -u "$("$WINE_HELPER" cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')" 2>/dev/null | tr -d '\r')
  sfx_of tempask $'TempMode=Extract into a temporary folder?@Temporary setup\r\nSetup=cmd.exe /c copy readme.txt "'"$winout"$'\\copied.txt"\r\n' "$tree/"
  for answer in n y; do
    fresh_run tempask
    rm -f "$out/copied.txt"
    before=$(ls -d "$tempunix"/VukSFX* 2>/dev/null | wc -l)
    if open_dialog tempask "Temporary setup"; then
      shot "tempmode-question-$answer"
      press "$w" $answer
      finish_sfx
      for _ in $(seq 1 20); do [ $answer = n ] || [ -e "$out/copied.txt" ] && break; sleep 0.5; done
      left=$(ls -d "$tempunix"/VukSFX* 2>/dev/null | wc -l)
      if [ $answer = n ]; then
        [ "$rc" = 255 ] && [ ! -e "$out/copied.txt" ] && [ "$left" = "$before" ] && ok=1 || ok=0
      else
        [ "$rc" = 0 ] && [ -e "$out/copied.txt" ] && [ "$left" = "$before" ] && ok=1 || ok=0
      fi
      if [ "$ok" = 1 ] && [ -z "$(ls -A "$work/cases/tempask/run")" ]; then
        pass "TempMode question answered $answer"
      else
        fail "TempMode question answered $answer (rc $rc, temporary folders $before -> $left)"
      fi
    fi
  done
fi

# 8. A wrong file under the next volume's name is refused (message 119, a red line), then
#    the right volume is typed at the prompt: a refusal the user corrected is no error of
#    the run, so the dialog closes by itself with exit code 0 and Setup runs.
if want 8; then
  dir=$work/cases/volfix
  mkdir -p "$dir/moved" "$dir/other"
  printf 'Setup=cmd.exe /c copy readme.txt copied.txt & rem\r\n' > "$dir/comment.txt"
  printf 'other\r\n' > "$dir/other/other.txt"
  "$vuk" a -v 50k -z "$dir/comment.txt" "$dir/arc.vuk" "$tree/" >/dev/null &&
    "$vuk" sfx "$module" "$dir/arc.part1.vuk" "$dir/arc.part1.exe" >/dev/null &&
    "$vuk" a "$dir/other.vuk" "$dir/other/" >/dev/null
  mv "$dir/arc.part2.vuk" "$dir/moved/"
  cp "$dir/other.vuk" "$dir/arc.part2.vuk"  # an archive, but not of this set
  fresh_run volfix
  (cd "$dir/run" && exec timeout 300 "$loader" ../arc.part1.exe >/dev/null 2>&1) &
  bgpid=$!
  if next_dialog "$Title"; then
    press "$w" Return
    if next_dialog "Next volume is required"; then
      shot wrong-volume-refused
      type_into "$w" "$(winpath "$dir/moved/arc.part2.vuk")"
      press "$w" Return
      # No summary box: the run has no errors left. (Waits until the run ends or a box
      # shows.)
      box=
      for _ in $(seq 1 120); do
        kill -0 "$bgpid" 2>/dev/null || break
        box=$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null | head -1)
        [ -n "$box" ] && break
        sleep 0.5
      done
      if [ -n "$box" ]; then
        shot wrong-volume-error-box
        fail "corrected volume: the refusal still counts as an error"
        press "$box" Return
        w=$(wait_window "$Title") && press "$w" Return
      fi
      finish_sfx
      for _ in $(seq 1 40); do [ -e "$dir/run/copied.txt" ] && break; sleep 0.5; done
      if [ "$rc" = 0 ] && diff -r -x copied.txt "$tree" "$dir/run" >/dev/null 2>&1 &&
         [ -e "$dir/run/copied.txt" ] &&
         [ ! -e "$dir/run/other.txt" ]; then
        pass "corrected volume: no error, Setup runs"
      else
        fail "corrected volume (rc $rc, Setup $([ -e "$dir/run/copied.txt" ] && echo ran || echo skipped))"
      fi
    fi
  fi
fi

e2e_finish
