#!/usr/bin/env bash
# Round trip of the vuk tool: `vuk a` a real tree (nested and empty folders, Unicode
# names, empty files, times with fractions of a second, a read-only file), `vuk l`,
# `vuk t`, then `vuk x` into a fresh folder; the extracted tree must equal the source in
# contents, modification times and permissions. The same with every method, solid or not,
# encrypted (data, headers; a wrong password) and split into volumes. Then the replace
# answers (--no keeps, --yes replaces) and a damaged copy (exit code 3, no file left).
# Archives made with one packing thread and with several are the same byte for byte.
#   usage: vuk_roundtrip.sh VUK [large|quick]
# With "quick", only the first round trip (default options, one packing thread): for a tool
# that runs emulated.
# With "large", a sparse file over 4 GiB goes through the same round trip instead, and a
# generated file a little over 256 MiB is streamed, packed and encrypted, into volumes in
# bounded memory.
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
describe() {
  if [ -n "${VUK_RUNNER:-}" ]; then
    # Wine gives the files it creates Unix execute bits by their name (.exe); through
    # Windows only the read-only attribute travels, so that is what is compared there.
    (cd "$1" && find . -mindepth 1 \( -perm -u=w -printf '%P %s %T@ %y rw\n' \) -o \
       -printf '%P %s %T@ %y ro\n' | LC_ALL=C sort)
  else
    (cd "$1" && find . -mindepth 1 -printf '%P %s %T@ %m\n' | LC_ALL=C sort)
  fi
}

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
  # Packable data: text, x86-like code (E8 calls), 16-bit PCM audio.
  python3 - src/tree <<'EOF2'
import math, random, struct, sys
d = sys.argv[1]
random.seed(7)
words = ['alpha', 'beta', 'gamma', 'delta', 'window', 'match', 'model', 'order']
open(d + '/text.txt', 'w').write('\n'.join(' '.join(random.choice(words) for _ in range(12))
                                          for _ in range(3000)))
code = bytearray()
for i in range(6000):
    code += bytes([0x55, 0x8B, 0xEC, 0xE8]) + struct.pack('<i', 4096 - 9 * i) + b'\x5D\xC3\x90'
open(d + '/prog.exe', 'wb').write(code)
pcm = b''.join(struct.pack('<h', int(9000 * math.sin(i / 15))) for i in range(30000))
head = b'RIFF' + struct.pack('<I', 36 + len(pcm)) + b'WAVEfmt ' + \
    struct.pack('<IHHIIHH', 16, 1, 1, 44100, 88200, 2, 16) + b'data' + struct.pack('<I', len(pcm))
open(d + '/tone.wav', 'wb').write(head + pcm)
EOF2
  printf 'locked' > src/tree/sub/readonly.txt
  chmod a-w src/tree/sub/readonly.txt
  touch -d '2020-01-02 03:04:05.1234567' src/tree/a.txt
  touch -d '1999-12-31 23:59:58' src/tree/sub/deeper/random.bin
  touch -d '2010-05-05 05:05:05' src/tree/sub/deeper src/tree/empty "src/tree/ünï cødé"
fi
touch -d '2015-03-04 05:06:07' src/tree/sub src/tree 2>/dev/null || true

# A tool that runs emulated ("quick") packs on one thread: the emulator gives all threads of
# a process one descriptor table (tests/e2e/fixtures/second_thread.c), and a second thread
# stalls the run. The packing threads are tested natively and by the 64-bit build.
first=()
[ "$mode" = quick ] && first=(-mt 1)
vuk a "${first[@]}" arc.vuk src/tree >/dev/null || fail "vuk a"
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
if [ "$mode" = quick ]; then
  echo "vuk round trip (quick): OK"
  exit 0
fi
if [ "$mode" = large ]; then
  # Packable, but not to nothing: lines drawn at random from a pool of random lines.
  mkdir -p big
  head -c 750000 /dev/urandom | base64 -w 50 > pool.txt
  shuf -r -n 5400000 pool.txt > big/lines.txt
  [ "$(stat -c %s big/lines.txt)" -gt $((256 << 20)) ] || fail "the generated file is too small"
  # It packs to about 24 MB: volumes of 4 MiB make six.
  /usr/bin/time -f %M -o big.rss ${VUK_RUNNER:-} "$tool" a -m2 -s -hpSecret.1 -v 4m big.vuk big \
    >/dev/null || fail "vuk a -v of a large file"
  # The file is not held whole: resident memory stays far below its size (KiB).
  [ "$(tail -n 1 big.rss)" -lt 180000 ] || fail "vuk a used $(tail -n 1 big.rss) KiB"
  [ -e big.part4.vuk ] || fail "the large file was not split into volumes"
  for v in big.part*.vuk; do [ "$(stat -c %s "$v")" -le $((4 << 20)) ] || fail "$v is too large"; done
  total=$(cat big.part*.vuk | wc -c)
  [ "$total" -lt $(( $(stat -c %s big/lines.txt) / 3 )) ] || fail "the large file was not packed"
  vuk x -q --password Secret.1 -o big_out big.part1.vuk || fail "vuk x of the large volumes"
  cmp big/lines.txt big_out/big/lines.txt || fail "the large file differs"
  echo "vuk round trip (large): OK"
  exit 0
fi

# Extracts ARCHIVE (options before it) into a fresh folder and compares it with the source.
same_tree() {
  local dir=$1; shift
  rm -rf "$dir"
  vuk x -q "$@" -o "$dir" || fail "vuk x $*"
  diff <(describe src | trim) <(describe "$dir" | trim) || fail "tree differs after $*"
  cmp <(cd src && find . -type f -exec cat {} +) <(cd "$dir" && find . -type f -exec cat {} +) \
    || fail "contents differ after $*"
}

# Every method, solid and not: byte-exact; random data stays stored, text is packed.
# The packed size of a file (its listing column).
# (vuk.exe under Wine ends its lines with CR LF.)
packed() { vuk l "$2" | tr -d '\r' | N="tree\\$1" awk '$NF == ENVIRON["N"] { print $2 }'; }
for opts in "-m1" "-m5" "-m3 -s" "-m5 -s" "-m2 -s --no-filters" "-mc:o=8:mem=32 -s" "-m0 -s"; do
  rm -f m.vuk
  # shellcheck disable=SC2086
  vuk a $opts m.vuk src/tree >/dev/null || fail "vuk a $opts"
  vuk t -q m.vuk || fail "vuk t after $opts"
  same_tree m_out m.vuk
  [ "$(packed 'sub\deeper\random.bin' m.vuk)" = 200000 ] || fail "$opts packed random data"
  if [ "$opts" != "-m0 -s" ]; then
    [ "$(packed text.txt m.vuk)" -lt 50000 ] || fail "$opts did not pack text.txt"
  fi
done
[ "$(packed text.txt m.vuk)" = "$(stat -c %s src/tree/text.txt)" ] || fail "-m0 packed"
# Packing threads change nothing: the entries are written in their order, each packed
# the same whichever thread packs it. -q prints nothing.
for m in -m3 -m5; do
  vuk a -q $m -mt 1 t1.vuk src/tree >t1.out && vuk a -q $m -mt 4 t4.vuk src/tree >/dev/null \
    || fail "vuk a -mt $m"
  cmp -s t1.vuk t4.vuk || fail "-mt changed the archive ($m)"
  [ ! -s t1.out ] || fail "vuk a -q printed: $(cat t1.out)"
  rm -f t1.vuk t4.vuk
done
# The filters pay on code and audio; the PPM model at -m5 on text.
vuk a -m3 f.vuk src/tree >/dev/null && vuk a -m3 --no-filters nf.vuk src/tree >/dev/null \
  && vuk a -m5 best.vuk src/tree >/dev/null || fail "vuk a for the size checks"
for f in prog.exe tone.wav; do
  [ "$(packed $f f.vuk)" -lt "$(packed $f nf.vuk)" ] || fail "no filter gain on $f"
done
[ "$(packed text.txt best.vuk)" -lt $(( $(packed text.txt f.vuk) * 3 / 4 )) ] \
  || fail "-m5 did not use the PPM model on text"
# PPM blocks carry filters too: code and audio packed by the model shrink with them, and
# come back exactly.
vuk a -mc pf.vuk src/tree >/dev/null && vuk a -mc --no-filters pnf.vuk src/tree >/dev/null \
  || fail "vuk a -mc for the size checks"
for f in prog.exe tone.wav; do
  [ "$(packed $f pf.vuk)" -lt "$(packed $f pnf.vuk)" ] || fail "no filter gain on $f in PPM blocks"
done
same_tree pf_out pf.vuk

# Filtered data across the wrap of the 4 MiB window: x86 and Itanium code, a BMP whose
# lines are padded to a length that is not a multiple of 3, and stereo audio, more than
# the window in all, packed solid (the blocks of one file continue where the last ended)
# and not; every file comes back byte-exact and each kind of filter pays.
mkdir -p filt/f
python3 - filt/f <<'EOF3'
import math, random, struct, sys
d = sys.argv[1]
random.seed(11)
code = bytearray()
while len(code) < 1500000:  # x86: calls and jumps among other instructions
    code += bytes([0x55, 0x89, 0xE5, 0x83, 0xEC, random.randrange(256)])
    code += bytes([random.choice([0xE8, 0xE9])]) + struct.pack('<i', random.randrange(40) * 4096 - len(code) - 5)
    code += bytes(random.randrange(256) for _ in range(random.randrange(8)))
open(d + '/code32.exe', 'wb').write(code)
bundles = bytearray()  # Itanium: 16-byte bundles, calls (opcode 5) in the branch slots
pool = [random.getrandbits(41) for _ in range(32)]
for i in range(50000):
    t = random.choice([0x00, 0x08, 0x0C, 0x10, 0x11, 0x18, 0x1C, 0x1D])
    slots = [random.choice(pool) for _ in range(3)]
    if t >= 0x10 and random.randrange(3) == 0:
        dist = random.randrange(50) * 1000 - i
        slots[2] = (slots[2] & ~((0xF << 37) | (0xFFFFF << 13) | (1 << 36))) | (5 << 37) | \
            ((dist & 0xFFFFF) << 13) | ((dist < 0) << 36)
    v = t | slots[0] << 5 | slots[1] << 46 | slots[2] << 87
    bundles += v.to_bytes(16, 'little')
open(d + '/ia64.bin', 'wb').write(bundles)
w, h = 701, 600  # 24-bit BMP, lines of 2104 bytes: smooth shapes and a little noise
line = (w * 3 + 3) & ~3
pixels = bytearray()
for y in range(h):
    row = bytearray()
    for x in range(w):
        g = 128 + 60 * math.sin(x / 37.0) * math.cos(y / 23.0) + random.randrange(6)
        row += bytes([int(g * 0.8) & 255, int(g) & 255, int(g * 0.6 + x / 8) & 255])
    pixels += row + bytes(line - len(row))
head = b'BM' + struct.pack('<IIIIiiHHIIiiII', 54 + len(pixels), 0, 54, 40, w, h, 1, 24, 0,
                           len(pixels), 2835, 2835, 0, 0)
open(d + '/image.bmp', 'wb').write(head + pixels)
frames = bytearray()  # 16-bit stereo PCM
for i in range(230000):
    a = 7000 * math.sin(i / 19.0) + 3000 * math.sin(i / 7.3) + random.randrange(-60, 60)
    frames += struct.pack('<hh', int(a), int(0.6 * a) + random.randrange(-60, 60))
head = b'RIFF' + struct.pack('<I', 36 + len(frames)) + b'WAVEfmt ' + \
    struct.pack('<IHHIIHH', 16, 1, 2, 44100, 176400, 4, 16) + b'data' + struct.pack('<I', len(frames))
open(d + '/stereo.wav', 'wb').write(head + frames)
EOF3
[ "$(cat filt/f/* | wc -c)" -gt 4194304 ] || fail "the filter data does not fill the window"
fpacked() { vuk l "$2" | tr -d '\r' | N="f\\$1" awk '$NF == ENVIRON["N"] { print $2 }'; }
for opts in "-m3 -s" "-m3" "-m3 -s --no-filters"; do
  rm -rf ff.vuk ff_out
  # shellcheck disable=SC2086
  vuk a $opts ff.vuk filt/f >/dev/null || fail "vuk a $opts (filters)"
  vuk x -q -o ff_out ff.vuk || fail "vuk x after $opts (filters)"
  for f in code32.exe ia64.bin image.bmp stereo.wav; do
    cmp -s "filt/f/$f" "ff_out/f/$f" || fail "$f differs after $opts"
  done
  [ "$opts" = "-m3 -s" ] && mv ff.vuk ff_solid.vuk
done
for f in code32.exe ia64.bin image.bmp stereo.wav; do
  [ "$(fpacked $f ff_solid.vuk)" -lt "$(fpacked $f ff.vuk)" ] || fail "no filter gain on $f (solid)"
done

# Bad switches are refused with the command-line exit code (huge numbers do not wrap).
for opts in "-v 0" "-v 99999999999999999999999" "-v 10x" "-mc:o=1" "-mc:mem=300" "-mc:x" "-m0 -mc"; do
  set +e
  # shellcheck disable=SC2086
  vuk a $opts bad_opt.vuk src/tree 2>/dev/null; code=$?
  set -e
  [ "$code" = 7 ] || fail "vuk a $opts gave exit code $code, not 7"
done

# Encryption: data only (names readable, contents not), then headers too (nothing
# readable); the right password restores the tree, a wrong one gives exit code 3 and
# the password never appears in the output.
vuk a -m3 -s -pSecret.1 enc.vuk src/tree > enc.log 2>&1 || fail "vuk a -p"
grep -q 'text.txt' enc.vuk || fail "-p hid the names"
grep -q 'alpha' enc.vuk && fail "-p left text readable"
vuk a -m5 -hpSecret.1 henc.vuk src/tree >> enc.log 2>&1 || fail "vuk a -hp"
grep -q 'text.txt' henc.vuk && fail "-hp left names readable"
grep -q 'Secret' enc.log && fail "the password was printed"
vuk a -p nopw.vuk src/tree < /dev/null 2>/dev/null && fail "-p without a terminal went on"
for a in enc.vuk henc.vuk; do
  same_tree e_out --password Secret.1 "$a"
  set +e
  vuk x -q --password wrong -o wrong "$a" 2>/dev/null; code=$?
  set -e
  [ "$code" = 3 ] || fail "wrong password on $a gave exit code $code, not 3"
done

# Volumes: encrypted, solid, split in many parts (each within the size), read back from
# the first; the extension scheme; and the self-extracting program as the first volume.
vuk a -m3 -s -hpSecret.1 -v 24k vol.vuk src/tree >/dev/null || fail "vuk a -v"
[ -e vol.part10.vuk ] || fail "expected at least ten volumes"
for v in vol.part*.vuk; do [ "$(stat -c %s "$v")" -le 24576 ] || fail "$v is too large"; done
same_tree v_out --password Secret.1 vol.part1.vuk
# A real tree, solid and encrypted (headers too), in five or more volumes.
mkdir -p doc
for d in $(ls /usr/share/doc | LC_ALL=C sort | head -n 40); do
  cp -rL "/usr/share/doc/$d" doc/ 2>/dev/null || true
done
vuk a -m3 -s -hpSecret.1 whole_doc.vuk doc >/dev/null || fail "vuk a of the doc tree"
doc_volume=$(( $(stat -c %s whole_doc.vuk) / 5 + 2048 ))
vuk a -m3 -s -hpSecret.1 -v "$doc_volume" doc.vuk doc >/dev/null || fail "vuk a -v of the doc tree"
[ -e doc.part5.vuk ] || fail "expected at least five volumes of the doc tree"
rm -rf doc_out
vuk x -q --password Secret.1 -o doc_out doc.part1.vuk || fail "vuk x of the doc volumes"
diff -r doc doc_out/doc >/dev/null || fail "the doc tree differs"
vuk a -m0 -v 100k -vold old.vuk src/tree >/dev/null || fail "vuk a -vold"
[ -e old.v00 ] && [ -e old.v01 ] || fail "no extension-numbered volumes"
same_tree o_out old.vuk
# An entry that does not fit a byte of its data into what is left of a volume begins
# whole in the next one: not marked as continued there. The volume size leaves exactly
# room for the second header (the end block is 9 bytes: prefix and volume number).
mkdir -p edge && head -c 3000 /dev/urandom > edge/f1 && cp edge/f1 edge/f2
touch -d '2020-01-01 00:00:00' edge/f1 edge/f2
vuk a -m0 -v 1m one.vuk edge/f1 >/dev/null || fail "vuk a one file"
one=$(stat -c %s one.part1.vuk)
vuk a -m0 -v $(( one + one - 20 - 3000 - 9 )) two.vuk edge/f1 edge/f2 >/dev/null \
  || fail "vuk a at the volume edge"
vuk l two.part2.vuk | tr -d '\r' | grep -q ' f2$' || fail "an entry that begins a volume was marked continued"
rm -rf edge_out && vuk x -q -o edge_out two.part1.vuk && cmp edge/f2 edge_out/f2 \
  || fail "volume edge round trip"
printf 'MZ stand-in module' > module.bin
vuk sfx module.bin vol.part1.vuk vol.exe 2>/dev/null && fail "sfx accepted a name that breaks the set"
vuk sfx module.bin vol.part1.vuk vol.part1.exe || fail "vuk sfx with volumes"
rm vol.part1.vuk
same_tree s_out --password Secret.1 vol.part1.exe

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
vuk l setup.exe | tr -d '\r' > sfx-listing.txt || fail "vuk l of the self-extracting file"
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
# NTFS data named on the command line travels after its item; extraction keeps the tree
# as it was where it cannot restore it (no streams here: none appear as files of their
# own). Names extraction would refuse are refused when creating; unused requests warn.
python3 - <<'EOF'
import struct
sid = bytes([1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0])   # Everyone
acl = bytes([2, 0]) + struct.pack('<HHH', 28, 1, 0) + bytes([0, 0]) + struct.pack('<HI', 20, 0x1F01FF) + sid
open('sd.bin', 'wb').write(bytes([1, 0]) + struct.pack('<HIIII', 0x8004, 20, 32, 0, 44) + sid + sid + acl)
EOF
printf 'stream data' > stream.bin
vuk a ntfs.vuk --acl 'tree/a.txt=sd.bin' --stream 'tree\a.txt:notes=stream.bin' \
  --stream 'tree/sub:folder note=stream.bin' src/tree >/dev/null || fail "vuk a with NTFS data"
vuk x -q -o ntfsout ntfs.vuk || fail "vuk x of NTFS data"
cmp -s src/tree/a.txt ntfsout/tree/a.txt || fail "the item of NTFS data changed"
[ -z "$(find ntfsout -name '*:*')" ] || fail "a stream became a file of its own"
set +e
vuk a refused.vuk --stream 'tree/a.txt:x\..\..\y=stream.bin' src/tree >/dev/null 2>&1; code=$?
vuk a refused.vuk --stream 'tree/a.txt:Zone.Identifier=stream.bin' src/tree >/dev/null 2>&1; code2=$?
vuk a refused.vuk --acl 'tree/a.txt=stream.bin' src/tree >/dev/null 2>&1; code3=$?
vuk a unused.vuk --acl 'tree/nothing=sd.bin' src/tree >/dev/null 2>&1; code4=$?
set -e
[ "$code$code2$code3" = 777 ] || fail "refused NTFS data gave $code $code2 $code3, not 7"
[ "$code4" = 1 ] || fail "an NTFS request for no item gave $code4, not 1"

echo "vuk round trip: OK"
