#!/usr/bin/env bash
# The vuk tool against a hostile destination and hostile archive text (natively):
# `vuk x` never follows a symbolic link it finds in the destination (a dangling one, one
# to a folder elsewhere holding a read-only file); `vuk a DIR .` stores the folder's
# contents without a "." component or entry; `vuk l` shows a comment without its escape
# sequences; `vuk t` and `vuk x` say what is wrong with a file that is not an archive.
#   usage: vuk_hostile.sh VUK
set -euo pipefail
tool=$(realpath "$1")
vuk() { "$tool" "$@"; }
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# `vuk a ARCHIVE .`: the contents, as with "dir/".
mkdir -p src/d
printf 'a' > src/a.txt
printf 'b' > src/d/b.bin
(cd src && vuk a -q ../dot.vuk .) || fail "vuk a ."
vuk l dot.vuk | tr -d '\r' | awk 'NR > 3 && NF >= 8 { print $NF }' | LC_ALL=C sort > names.txt
printf 'a.txt\nd\nd\\b.bin\n' | diff - names.txt >/dev/null \
  || fail "vuk a . stored: $(tr '\n' ' ' < names.txt)"

# Links in the destination: refused entry by entry (exit code 9), never followed.
mkdir -p victim out
printf 'precious' > victim/b.bin
chmod 444 victim/b.bin
ln -s ../elsewhere out/a.txt
ln -s ../victim out/d
set +e
vuk x -q --yes -o out dot.vuk 2> links.log; code=$?
set -e
[ "$code" = 9 ] || fail "links in the destination gave exit code $code, not 9"
[ ! -e elsewhere ] || fail "a dangling link received an entry"
[ "$(cat victim/b.bin)" = precious ] || fail "a file behind a linked folder was overwritten"
[ "$(stat -c %a victim/b.bin)" = 444 ] || fail "a file behind a linked folder changed its mode"
[ -L out/a.txt ] && [ -L out/d ] || fail "a link was replaced"
grep -q 'a link in the destination' links.log || fail "no message for a link: $(cat links.log)"

# The comment reaches the terminal without control characters; its lines stay.
printf 'Title=\033]0;owned\007x\r\nText=\033[2Jy\xc2\x9b31m\n' > comment.txt
vuk a -q -z comment.txt commented.vuk src/a.txt || fail "vuk a -z"
vuk l commented.vuk > listing.txt || fail "vuk l"
! grep -q $'[\x01-\x08\x0b-\x1f\x7f]' listing.txt || fail "vuk l printed control characters"
! grep -q $'\xc2\x9b' listing.txt || fail "vuk l printed an 8-bit control character"
grep -q '^Title=?\]0;owned?x$' listing.txt || fail "the comment's first line changed"
grep -q '^Text=?\[2Jy?31m$' listing.txt || fail "the comment's second line changed"

# Not an archive: a message and exit code 1, for testing and extracting alike.
printf 'not an archive' > plain.txt
for command in t x; do
  set +e
  vuk "$command" plain.txt > plain.log 2>&1; code=$?
  set -e
  [ "$code" = 1 ] || fail "vuk $command of a plain file gave $code"
  grep -q 'unknown format or damaged' plain.log || fail "vuk $command of a plain file said nothing"
done

echo "vuk hostile: OK"
