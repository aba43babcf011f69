#!/usr/bin/env bash
# What a package author does with the program vuk writes, on this system: --sign-cmd with
# a stand-in signer (it writes a certificate table as a signer does, or fails, or leaves
# bytes the signature would not cover), what vuk l and vuk t then say about the
# signature, and --winget's manifest fragment (its hash against sha256sum).
#   usage: vuk_publish.sh VUK
set -euo pipefail
vuk=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# A stand-in module: PE headers (a PE32 optional header with its 16 data directories)
# and no code; vuk only copies it, and the signer and the readers look at its headers.
python3 - <<'PY'
import struct
head = bytearray(0x200)
head[0:2] = b'MZ'
struct.pack_into('<I', head, 0x3C, 0x40)
head[0x40:0x44] = b'PE\0\0'
struct.pack_into('<HH', head, 0x44, 0x14C, 0)         # i386, no sections
struct.pack_into('<H', head, 0x44 + 16, 224)           # size of the optional header
struct.pack_into('<H', head, 0x58, 0x10B)              # PE32
struct.pack_into('<I', head, 0x58 + 92, 16)            # data directories
open('module.exe', 'wb').write(bytes(head) + b'stand-in module\n' * 8)
PY

# The stand-in signer: signer.py MODE IN [OUT] (no OUT: signs IN in place). It records
# its arguments in args.txt, one a line. Modes: good; fail (a partial OUT, exit 3);
# after (good, then bytes after the table); hidden (bytes inside the table); damage (a
# byte of the archive changed, then signed); none (OUT a copy of IN).
cat > signer.py <<'PY'
import struct, sys
mode, src = sys.argv[1], sys.argv[2]
dst = sys.argv[3] if len(sys.argv) > 3 else src
open('args.txt', 'w').write(''.join(a + '\n' for a in sys.argv[1:]))
data = bytearray(open(src, 'rb').read())
if mode == 'fail':
    open(dst, 'wb').write(data[:100])
    sys.exit(3)
if mode == 'damage':
    data[-10] ^= 1
if mode != 'none':
    data += b'\0' * (-len(data) % 8)
    der = b'\x30\x10' + b'\x01' * 16
    entry = struct.pack('<IHH', 8 + len(der), 0x200, 2) + der
    entry += b'\0' * (-len(entry) % 8)
    if mode == 'hidden':
        entry += b'HIDDEN!!'
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    struct.pack_into('<II', data, pe + 24 + 96 + 32, len(data), len(entry))
    data += entry
    if mode == 'after':
        data += b'appended'
open(dst, 'wb').write(data)
PY

mkdir -p tree/sub
printf 'hello\n' > tree/a.txt
printf 'more\n' > tree/sub/b.txt
"$vuk" a -q arc.vuk tree || fail "vuk a"
leftovers() { ls -A | grep -F '~vuk' || true; }

# Signed by a signer that writes {out}; an argument with shell characters stays one
# word, untouched (no shell runs); vuk l and vuk t name the signature.
"$vuk" sfx --module module.exe --sign-cmd "python3 $work/signer.py good {in} {out} 'a b;\$HOME' \`x\`" \
  arc.vuk signed.exe || fail "signing with {in} {out}"
[ "$(sed -n 4p args.txt)" = 'a b;$HOME' ] && [ "$(sed -n 5p args.txt)" = '`x`' ] ||
  fail "the signer's words: $(cat args.txt)"
[[ "$(sed -n 2p args.txt)" == "signed.exe.~vuk"*"-unsigned.exe" ]] || fail "{in}: $(sed -n 2p args.txt)"
[ -z "$(leftovers)" ] || fail "temporary files left: $(leftovers)"
[ -x signed.exe ] || fail "the signed program is not executable"
"$vuk" l signed.exe | grep -qx 'Signed: yes; the archive lies wholly inside the signed region' ||
  fail "vuk l of the signed program: $("$vuk" l signed.exe | head -5)"
"$vuk" t signed.exe | grep -qx 'Signed: yes; the archive lies wholly inside the signed region' ||
  fail "vuk t of the signed program"
"$vuk" sfx --module module.exe arc.vuk plain.exe
"$vuk" l plain.exe | grep -qx 'Signed: no (no certificate table)' || fail "vuk l of an unsigned program"
"$vuk" t plain.exe | grep -qx 'Signed: no (no certificate table)' || fail "vuk t of an unsigned program"
"$vuk" l arc.vuk | grep -q '^Signed' && fail "vuk l names a signature for a plain archive"

# In place (no {out}), and through vuk a --sfx; an older program of the name is replaced.
"$vuk" a -q --sfx inplace.exe --module module.exe --sign-cmd "python3 signer.py good {in}" tree ||
  fail "vuk a --sfx --sign-cmd in place"
"$vuk" t -q inplace.exe >/dev/null && "$vuk" l inplace.exe | grep -q '^Signed: yes' ||
  fail "the program signed in place"
[ -z "$(leftovers)" ] && [ ! -e inplace.exe.vuk-part ] || fail "files left: $(ls)"

# Refused: the signer fails, leaves bytes after the table or inside it, changes the
# archive, or signs nothing.
# Nothing is written, no temporary file stays, an older program of the name stays.
printf 'older' > keep.exe
for case in "fail 2" "after 11" "hidden 11" "damage 11" "none 2"; do
  set -- $case
  rc=0
  "$vuk" sfx --module module.exe --sign-cmd "python3 signer.py $1 {in} {out}" arc.vuk keep.exe \
    2>err.txt || rc=$?
  [ "$rc" = "$2" ] && [ -s err.txt ] || fail "signer $1: exit $rc, $(cat err.txt)"
  [ "$(cat keep.exe)" = older ] || fail "signer $1 replaced keep.exe"
  [ -z "$(leftovers)" ] || fail "signer $1 left $(leftovers)"
  rc=0
  "$vuk" a -q --sfx new.exe --module module.exe --sign-cmd "python3 signer.py $1 {in} {out}" tree \
    2>/dev/null || rc=$?
  [ "$rc" = "$2" ] && [ ! -e new.exe ] && [ ! -e new.exe.vuk-part ] && [ -z "$(leftovers)" ] ||
    fail "vuk a --sfx with signer $1: exit $rc, $(ls)"
done
rc=0
"$vuk" sfx --module module.exe --sign-cmd "no-such-signer-here {in} {out}" arc.vuk gone.exe \
  2>err.txt || rc=$?
[ "$rc" = 2 ] && grep -q 'cannot start the signer' err.txt && [ ! -e gone.exe ] &&
  [ -z "$(leftovers)" ] || fail "a missing signer: exit $rc, $(cat err.txt)"
# Command lines that could not mean what they say.
for bad in "" "{in} {out}" "signer --in={in} {out}" "signer {out}" "signer {in} {in}" \
  "signer '{in}'" "signer 'open {in}"; do
  rc=0
  "$vuk" sfx --module module.exe --sign-cmd "$bad" arc.vuk bad.exe 2>/dev/null || rc=$?
  [ "$rc" = 7 ] && [ ! -e bad.exe ] || fail "--sign-cmd '$bad': exit $rc"
done

# --winget: the fragment for the file as written (signed or not), on stdout alone.
"$vuk" sfx --module module.exe --winget arc.vuk w1.exe > w1.yaml || fail "vuk sfx --winget"
"$vuk" a --sfx w2.exe --module module.exe --winget --sign-cmd "python3 signer.py good {in} {out}" \
  tree > w2.yaml 2>summary.txt || fail "vuk a --sfx --winget"
grep -q '^w2.exe: 2 file(s)' summary.txt || fail "the summary line: $(cat summary.txt)"
for n in 1 2; do
  want=$(sha256sum w$n.exe | cut -d' ' -f1 | tr a-f A-F)
  grep -qx "  InstallerSha256: $want" w$n.yaml || fail "w$n: the hash is not $want"
  python3 - w$n.yaml <<'PY' || fail "w$n.yaml"
import sys
text = open(sys.argv[1]).read()
for line in ["  InstallerType: exe", "    Silent: '/S'", "    SilentWithProgress: '/S'",
             "    Log: '/log=\"<LOGPATH>\"'", "    InstallLocation: '/D=<INSTALLPATH>'",
             "  - InstallerReturnCode: 3010\n    ReturnResponse: rebootRequiredToFinish",
             "  - InstallerReturnCode: 1641\n    ReturnResponse: rebootInitiated",
             "  - InstallerReturnCode: 255\n    ReturnResponse: cancelledByUser"]:
    assert line in text, line
codes = [int(l.split(':')[1]) for l in text.splitlines() if 'InstallerReturnCode' in l]
assert codes == [3010, 1641, 1, 2, 3, 5, 6, 8, 9, 10, 11, 12, 255], codes
try:
    import yaml
    doc = yaml.safe_load(text)
    assert doc['Installers'][0]['InstallerSwitches']['Log'] == '/log="<LOGPATH>"'
except ImportError:
    pass
PY
done
head -c 50000 /dev/urandom > tree/noise.bin
"$vuk" a -q -v 20k -m0 vol.vuk tree >/dev/null
[ -e vol.part2.vuk ] || fail "no set of volumes"
rc=0
"$vuk" sfx --module module.exe --winget vol.part1.vuk vol.part1.exe >/dev/null 2>&1 || rc=$?
[ "$rc" = 2 ] && [ ! -e vol.part1.exe ] || fail "--winget on a set of volumes: exit $rc"
echo "vuk publish: ok"
