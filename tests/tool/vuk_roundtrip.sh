#!/usr/bin/env bash
# Round trip of the vuk tool: `vuk a` a real tree (nested and empty folders, Unicode
# names, empty files, times with fractions of a second, a read-only file), `vuk l`,
# `vuk t`, then `vuk x` into a fresh folder; the extracted tree must equal the source in
# contents, modification times and permissions. Then the replace answers (--no keeps,
# --yes replaces) and a damaged copy (exit code 3, no file left behind).
#   usage: vuk_roundtrip.sh VUK [large]
# With "large", a sparse file over 4 GiB goes through the same round trip instead.
# VUK_RUNNER (optional) runs the tool, for example "wine64" for vuk.exe.
set -euo pipefail
tool=$(realpath "$1")
vuk() { ${VUK_RUNNER:-} "$tool" "$@"; }
mode=${2:-normal}
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# The tree as find sees it: path, size, modification time (ns) and mode of every item.
describe() { (cd "$1" && find . -mindepth 1 -printf '%P %s %T@ %m\n' | LC_ALL=C sort); }

mkdir -p src/tree
if [ "$mode" = large ]; then
  truncate -s 4295000000 src/tree/huge.bin   # over 4 GiB, sparse: cheap to make
  printf 'tail' >> src/tree/huge.bin
  touch -d '2021-06-07 08:09:10' src/tree/huge.bin
else
  mkdir -p src/tree/sub/deeper src/tree/empty "src/tree/ünï cødé"
  printf 'hello\n' > src/tree/a.txt
  : > src/tree/zero.bin
  printf 'привет мир' > "src/tree/ünï cødé/файл.txt"
  printf '日本語' > src/tree/sub/名前.txt
  head -c 200000 /dev/urandom > src/tree/sub/deeper/random.bin
  printf 'locked' > src/tree/sub/readonly.txt
  chmod a-w src/tree/sub/readonly.txt
  touch -d '2020-01-02 03:04:05.1234567' src/tree/a.txt
  touch -d '1999-12-31 23:59:58' src/tree/sub/deeper/random.bin
  touch -d '2010-05-05 05:05:05' src/tree/sub/deeper src/tree/empty "src/tree/ünï cødé"
fi
touch -d '2015-03-04 05:06:07' src/tree/sub src/tree 2>/dev/null || true

vuk a arc.vuk src/tree >/dev/null || fail "vuk a"
vuk l arc.vuk > listing.txt || fail "vuk l"
# (A Windows console shows names in its ANSI code page: Cyrillic is checked natively only.)
if [ "$mode" != large ] && [ -z "${VUK_RUNNER:-}" ]; then
  grep -q 'tree\\ünï cødé\\файл.txt' listing.txt || fail "listing lacks the Unicode name"
fi
vuk t -q arc.vuk || fail "vuk t"
vuk x -q -o out arc.vuk || fail "vuk x"

# Times are kept to 100 ns: compare them at that precision.
trim() { sed -E 's/ ([0-9]+)\.([0-9]{7})[0-9]* / \1.\2 /'; }
diff <(describe src | trim) <(describe out | trim) || fail "extracted tree differs"
cmp <(cd src && find . -type f -exec cat {} +) <(cd out && find . -type f -exec cat {} +) \
  || fail "contents differ"
[ "$mode" = large ] && { echo "vuk round trip (large): OK"; exit 0; }

# An existing file: --no keeps it, --yes replaces it (read-only or not).
printf 'changed' > out/tree/a.txt
vuk x -q --no -o out arc.vuk 2>/dev/null || fail "vuk x --no"
[ "$(cat out/tree/a.txt)" = changed ] || fail "--no replaced a file"
vuk x -q --yes -o out arc.vuk || fail "vuk x --yes"
[ "$(cat out/tree/a.txt)" = "hello" ] || fail "--yes did not replace the file"

# A damaged copy: the data of random.bin is changed; its CRC check fails (exit 3) and
# no half-written file is left; the other files are still extracted.
python3 - arc.vuk bad.vuk <<'EOF'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
data[data.index(b'random.bin') + 200] ^= 0xFF
open(sys.argv[2], 'wb').write(data)
EOF
set +e
vuk x -q -o bad bad.vuk 2> bad.log
code=$?
set -e
[ "$code" = 3 ] || fail "damaged archive gave exit code $code, not 3"
grep -q 'CRC failed in tree\\sub\\deeper\\random.bin' bad.log || fail "no CRC message"
[ ! -e bad/tree/sub/deeper/random.bin ] || fail "damaged file left behind"
[ -e bad/tree/a.txt ] || fail "other files were not extracted"

# A self-extracting file: any module followed by the archive. The listing finds the
# archive right after the module, and the archive extracts from the .exe as it did alone.
head -c 98816 /dev/zero | tr '\0' 'M' > module.bin
vuk sfx module.bin arc.vuk setup.exe >/dev/null || fail "vuk sfx"
vuk l setup.exe > sfx-listing.txt || fail "vuk l of the self-extracting file"
grep -q 'starts at offset 98816$' sfx-listing.txt || fail "archive start is not the module size"
vuk x -q -o sfxout setup.exe || fail "vuk x of the self-extracting file"
[ "$(describe sfxout/tree | cut -d' ' -f1,2)" = "$(describe src/tree | cut -d' ' -f1,2)" ] \
  || fail "the self-extracting file extracted a different tree"

# Not an archive, and a missing one.
printf 'not an archive' > plain.txt
set +e
vuk x -q -o none plain.txt 2>/dev/null; code=$?
vuk x -q -o none missing.vuk 2>/dev/null; code2=$?
set -e
[ "$code" = 1 ] || fail "not an archive gave $code"
[ "$code2" = 6 ] || fail "missing archive gave $code2"
echo "vuk round trip: OK"
