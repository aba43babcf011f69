#!/bin/bash
# Long paths under Wine: past the classic limit of 260 characters the module's file calls
# use the system's long form (\\?\, wide calls), so a tree nested to some 700 characters
# below the destination is extracted whole, exit code 0. The engine's own limit on a
# path (1024 characters, the names' buffers) stays: in a tree nested to about 4,000
# characters the entries past it end with exit code 9 (cannot create, the message at
# the end acknowledged), the shallower ones are extracted.
# usage: longpath_e2e.sh MODULE VUK WORKDIR   (under xvfb-run -a; E2E_CASES="1" runs one)
source "$(dirname "$0")/e2e_common.sh" "$@"

# deep_tree DIR LEVELS: LEVELS nested folders of 99 characters, a file in each.
deep_tree() {
  local dir=$1 levels=$2 i
  mkdir -p "$dir"
  (
    cd "$dir" || exit 1
    for i in $(seq 1 "$levels"); do
      n=$(printf 'level%02d-%092d' "$i" 0)
      mkdir "$n" && cd "$n" || exit 1
      printf 'file at level %d\r\n' "$i" > f.txt
    done
  )
}
# files_under DIR: the relative names of the files, sorted.
files_under() { (cd "$1" && find . -type f | LC_ALL=C sort); }

for c in 1 2; do
  want $c || continue
  name=deep$c
  levels=$([ $c = 1 ] && echo 7 || echo 39)
  d=$work/cases/$name
  mkdir -p "$d/run"
  deep_tree "$d/src" "$levels"
  (cd "$d/src" && "$vuk" a -q ../arc.vuk .) || { fail "vuk a of the deep tree $c"; continue; }
  "$vuk" sfx --module "$module" "$d/arc.vuk" "$d/setup.exe" >/dev/null || { fail "vuk sfx $c"; continue; }
  if [ $c = 1 ]; then
    run_sfx "$name" -s
  else
    # Files that could not be created end the run with a message to acknowledge.
    start_sfx "$name" -s
    for _ in $(seq 1 240); do
      kill -0 "$bgpid" 2>/dev/null || break
      for win in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        shot "longpath-message"
        press "$win" Return
      done
      sleep 1
    done
    finish_sfx
  fi
  full=$(( ${#d} + 4 + levels * 100 ))
  if [ $c = 1 ]; then
    if [ "$rc" = 0 ] && [ "$(files_under "$d/src")" = "$(files_under "$d/run")" ]; then
      pass "a tree to about $full characters extracted whole (long form)"
    else
      fail "tree to about $full characters: rc $rc, $(files_under "$d/run" | wc -l) of $levels files"
    fi
  else
    got=$(files_under "$d/run" | wc -l)
    if [ "$rc" = 9 ] && [ "$got" -ge 7 ] && [ "$got" -lt "$levels" ]; then
      pass "a tree to about $full characters: exit code 9, the $got files within the engine's limit extracted"
    else
      fail "tree to about $full characters: rc $rc, $got of $levels files"
    fi
  fi
done
e2e_finish
