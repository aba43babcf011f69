#!/usr/bin/env bash
# Reproducible output of the vuk tool: two copies of one tree (same contents, names, times
# and modes) whose folders were filled in opposite orders, so that the system lists them
# differently, pack to the same bytes, at several levels, solid or not, with one thread
# or several; vuk sfx and vuk a --sfx give the same program each time. Encrypted archives
# differ between runs (fresh random salts).
#   usage: vuk_reproducible.sh VUK
set -euo pipefail
vuk=$(realpath "$1")
# On tmpfs a folder lists its items in the reverse order of their making; ext4 lists by
# a hash of the names, the same for both trees.
shm=; [ -d /dev/shm ] && [ -w /dev/shm ] && shm="-p /dev/shm"
# shellcheck disable=SC2086
work=$(mktemp -d $shm)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

names=(alpha "b c" zeta 0first Émile .hidden mid)
# make_tree DIR ORDER...: the same files and folders, created in the given order.
make_tree() {
  local dir=$1 n
  shift
  mkdir -p "$dir/pkg"
  for n in "$@"; do
    mkdir -p "$dir/pkg/sub/$n"
    printf 'file %s\n' "$n" > "$dir/pkg/$n.txt"
    head -c 3000 /dev/zero | tr '\0' "${n:0:1}" > "$dir/pkg/sub/$n/data"
  done
  chmod a-w "$dir/pkg/alpha.txt"
  # Times last (folders after their contents), all the same instant.
  find "$dir/pkg" -depth -exec touch -h -d '2024-05-06 07:08:09.5' {} +
}
make_tree one "${names[@]}"
reversed=()
for ((i = ${#names[@]} - 1; i >= 0; i--)); do reversed+=("${names[$i]}"); done
make_tree two "${reversed[@]}"
[ "$(ls -U one/pkg | tr '\n' /)" != "$(ls -U two/pkg | tr '\n' /)" ] ||
  echo "note: this file system lists both folders alike"

for opts in "-m0" "-m3" "-m5 -s" "-m1 -s -mt 1"; do
  # shellcheck disable=SC2086
  "$vuk" a -q $opts -mt 3 a1.vuk one/pkg >/dev/null || fail "vuk a $opts"
  # shellcheck disable=SC2086
  "$vuk" a -q $opts -mt 1 a2.vuk two/pkg >/dev/null || fail "vuk a $opts (second tree)"
  cmp -s a1.vuk a2.vuk || fail "the listing order or the thread count changed the archive ($opts)"
  rm -f a1.vuk a2.vuk
done

# The programs: a stand-in module (any bytes without the archive marker) will do.
head -c 4096 /dev/zero > module.exe
"$vuk" a -q arc1.vuk one/pkg && "$vuk" a -q arc2.vuk two/pkg || fail "vuk a"
"$vuk" sfx --module module.exe --title "Tool" arc1.vuk s1.exe &&
  "$vuk" sfx --module module.exe --title "Tool" arc2.vuk s2.exe || fail "vuk sfx"
cmp -s s1.exe s2.exe || fail "vuk sfx gave two programs"
"$vuk" a -q --sfx p1.exe --module module.exe --title Tool --silent one/pkg &&
  "$vuk" a -q --sfx p2.exe --module module.exe --title Tool --silent -mt 1 two/pkg ||
  fail "vuk a --sfx"
cmp -s p1.exe p2.exe || fail "vuk a --sfx gave two programs"
[ -z "$(ls ./*.vuk-part 2>/dev/null)" ] || fail "vuk a --sfx left its archive behind"

"$vuk" a -q -pSecret e1.vuk one/pkg && "$vuk" a -q -pSecret e2.vuk one/pkg || fail "vuk a -p"
! cmp -s e1.vuk e2.vuk || fail "two encrypted archives are the same: the salts are not fresh"
echo "reproducible: ok"
