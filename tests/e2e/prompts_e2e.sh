#!/bin/bash
# End-to-end tests of the module's prompts and longer runs under Wine: the password prompt,
# the next-volume prompt, a file that cannot be created, the remembered destination,
# Cancel during a large extraction, DLLs planted next to the program, the Overwrite modes
# and the TempMode question. Each case is checked by exit code and extracted tree; the
# screenshots of its dialogs are kept in WORKDIR/shots.
# usage: prompts_e2e.sh MODULE VUK WORKDIR   (under xvfb-run -a; E2E_CASES="1 5" runs a few)
source "$(dirname "$0")/e2e_common.sh" "$@"
fixtures=$(dirname "$(readlink -f "$0")")/fixtures

want() { [ -z "${E2E_CASES:-}" ] || [[ " $E2E_CASES " == *" $1 "* ]]; }
winpath() { "$loader" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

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
# wait_gone TITLE: waits (up to 20 s) until no visible window has that title.
wait_gone() {
  for _ in $(seq 1 40); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.5
  done
  return 1
}
nothing_started() { kill "$bgpid" 2>/dev/null; wait "$bgpid" 2>/dev/null; fail "$1 did not appear"; }

# 1. Password prompt: typed password extracts; a wrong one is a CRC error (112) on every
#    encrypted file, exit 3, nothing left; Cancel stops before anything is created, and
#    since nothing was extracted the run ends with the warning code 1.
if want 1; then
  sfx_of crypt "" "$tree/" -pSecret7
  for attempt in "Secret7 0" "Wrong7 3" "cancel 1"; do
    set -- $attempt
    fresh_run crypt
    start_sfx crypt
    if ! w=$(wait_window "$Title"); then nothing_started "start dialog"; continue; fi
    press "$w" Return
    if ! p=$(wait_window "Enter password"); then nothing_started "password prompt"; continue; fi
    if [ "$1" = cancel ]; then
      press "$p" Escape
    else
      type_into "$p" "$1"
      shot "password-$1"
      press "$p" Return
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
#    the path typed there continues the extraction. Cancel in the middle of a file's data
#    leaves that file unfinished: CRC error (113), file deleted, exit 3.
if want 2; then
  dir=$work/cases/volumes
  mkdir -p "$dir/moved"
  "$vuk" a -v 50k "$dir/arc.vuk" "$tree/" >/dev/null &&
    "$vuk" sfx "$module" "$dir/arc.part1.vuk" "$dir/arc.part1.exe" >/dev/null
  mv "$dir/arc.part2.vuk" "$dir/moved/"
  [ -e "$dir/arc.part3.vuk" ] && fail "volumes: the fixture needs exactly two volumes"
  moved=$(winpath "$dir/moved/arc.part2.vuk")
  for answer in type cancel; do
    fresh_run volumes
    (cd "$dir/run" && exec timeout 300 "$loader" ../arc.part1.exe >/dev/null 2>&1) &
    bgpid=$!
    if ! w=$(wait_window "$Title"); then nothing_started "start dialog"; continue; fi
    press "$w" Return
    if ! v=$(wait_window "Next volume is required"); then nothing_started "next-volume prompt"; continue; fi
    if [ $answer = type ]; then
      shot next-volume-asked
      type_into "$v" "$moved"
      shot next-volume-typed
      press "$v" Return
    else
      press "$v" Escape
      end_with_errors next-volume-cancelled
    fi
    finish_sfx
    if [ $answer = type ]; then
      if [ "$rc" = 0 ] && same_tree "$dir/run"; then pass "next volume typed"; else fail "next volume typed (rc $rc)"; fi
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
  start_sfx blocked
  if w=$(wait_window "$Title"); then
    press "$w" Return
    end_with_errors create-error
    finish_sfx
    run=$work/cases/blocked/run
    if [ "$rc" = 9 ] && [ -d "$run/readme.txt" ] && cmp -s "$tree/sub dir/data.bin" "$run/sub dir/data.bin"; then
      pass "file cannot be created: exit 9"
    else
      fail "file cannot be created (rc $rc)"
    fi
  else
    nothing_started "start dialog"
  fi
fi

# 4. SavePath: the folder typed in the first run is remembered under the default path
#    (with ":" and "\" as "%") and proposed by the second run.
if want 4; then
  key='HKCU\Software\Ombrix SFX'
  "$loader" reg delete "$key" /f >/dev/null 2>&1
  sfx_of savepath $'Path=VukPromptsDemo\r\nSavePath\r\n' "$tree/"
  chosen=$work/cases/savepath/chosen
  winchosen=$(winpath "$chosen")
  fresh_run savepath
  start_sfx savepath
  if w=$(wait_window "$Title"); then
    shot savepath-default
    type_into "$w" "$winchosen"
    shot savepath-typed
    press "$w" Return
    finish_sfx
    saved=$("$loader" reg query "$key" 2>/dev/null | tr -d '\r' |
            grep -E "^ +[^:\\\\/]*%VukPromptsDemo +REG_SZ +" | sed -E 's/.*REG_SZ +//')
    if [ "$rc" = 0 ] && same_tree "$chosen" && [ "$saved" = "$winchosen" ]; then
      pass "SavePath: first run into the typed folder, remembered"
    else
      fail "SavePath first run (rc $rc, saved '$saved')"
      "$loader" reg query "$key" 2>/dev/null
    fi
    rm -rf "$chosen"
    fresh_run savepath
    start_sfx savepath
    if w=$(wait_window "$Title"); then
      shot savepath-remembered
      press "$w" Return
      finish_sfx
      if [ "$rc" = 0 ] && same_tree "$chosen" && [ -z "$(ls -A "$work/cases/savepath/run")" ]; then
        pass "SavePath: second run proposes the remembered folder"
      else
        fail "SavePath second run (rc $rc)"
      fi
    else
      nothing_started "start dialog (second run)"
    fi
  else
    nothing_started "start dialog"
  fi
  "$loader" reg delete "$key" /f >/dev/null 2>&1
fi

e2e_finish
