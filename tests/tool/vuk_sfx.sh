#!/usr/bin/env bash
# vuk sfx and vuk a --sfx on this system (a stand-in module): where the module is found
# (--module, beside the tool, the module the build made, in the installed data folder,
# and the message naming every place looked at), the script the options write (read back with vuk l), and the
# settings and combinations that are refused.
#   usage: vuk_sfx.sh VUK
set -euo pipefail
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# An installation: PREFIX/bin/vuk, the module in PREFIX/share/vuk.
mkdir -p prefix/bin prefix/share/vuk tree/sub
cp "$tool" prefix/bin/vuk
vuk=$work/prefix/bin/vuk
printf 'hello\n' > tree/a.txt
printf 'more\n' > tree/sub/b.txt
printf 'MZ installed module' > prefix/share/vuk/vuksfx.exe
printf 'MZ module beside the tool' > beside.exe
printf 'MZ given module' > given.exe
"$vuk" a -q arc.vuk tree || fail "vuk a"

# sfx OUT ARGS...: vuk sfx, and the module OUT begins with.
starts_with() { head -c "$(stat -c %s "$2")" "$1" | cmp -s - "$2"; }
"$vuk" sfx arc.vuk out1.exe || fail "vuk sfx with the installed module"
starts_with out1.exe prefix/share/vuk/vuksfx.exe || fail "not the installed module"
cp beside.exe prefix/bin/vuksfx.exe
"$vuk" sfx arc.vuk out2.exe || fail "vuk sfx with the module beside it"
starts_with out2.exe beside.exe || fail "the module beside the tool does not come first"
"$vuk" sfx --module given.exe arc.vuk out3.exe && starts_with out3.exe given.exe ||
  fail "--module"
"$vuk" sfx given.exe arc.vuk out4.exe && cmp -s out3.exe out4.exe || fail "the module named first"
# The module a build made, recorded beside the tool in its build folder: after the one
# beside the tool, before the installed one.
printf 'MZ module of the build' > built.exe
printf '%s\n' "$work/built.exe" > prefix/bin/vuksfx.path
"$vuk" sfx arc.vuk out7.exe && starts_with out7.exe beside.exe || fail "the module beside the tool first"
rm prefix/bin/vuksfx.exe
"$vuk" sfx arc.vuk out8.exe && starts_with out8.exe built.exe || fail "the module the build made"
rm built.exe
set +e
msg=$("$vuk" sfx arc.vuk out9.exe 2>&1); rc=$?
set -e
[ "$rc" = 0 ] && starts_with out9.exe prefix/share/vuk/vuksfx.exe && [[ "$msg" == "" ]] ||
  fail "a recorded module that is gone: rc $rc, '$msg'"
rm prefix/share/vuk/vuksfx.exe
set +e
msg=$("$vuk" sfx arc.vuk out5.exe 2>&1); rc=$?
set -e
[ "$rc" = 6 ] && [[ "$msg" == *"$work/prefix/bin/vuksfx.exe"* ]] &&
  [[ "$msg" == *"$work/built.exe"* ]] &&
  [[ "$msg" == *"$work/prefix/share/vuk/vuksfx.exe"* ]] && [ ! -e out5.exe ] ||
  fail "no module: rc $rc, '$msg'"
rm prefix/bin/vuksfx.path
# The tool of this build: the build recorded its module (build/win32/vuksfx.exe unless
# VUK_MODULE_FILE says otherwise), so vuk sfx needs no --module once that is built.
record=$(dirname "$tool")/vuksfx.path
[ -s "$record" ] || fail "the build left no vuksfx.path beside $tool"
built=$(head -1 "$record")
set +e
msg=$("$tool" sfx arc.vuk built-tree.exe 2>&1); rc=$?
set -e
if [ -f "$built" ]; then
  [ "$rc" = 0 ] && starts_with built-tree.exe "$built" || fail "the build's tool with $built: rc $rc, $msg"
else
  [ "$rc" = 6 ] && [[ "$msg" == *"$built"* ]] || fail "the build's tool without its module: $msg"
fi
"$vuk" a --sfx out6.exe -q tree 2>/dev/null && fail "vuk a --sfx without a module"
[ ! -e out6.exe ] && [ ! -e out6.exe.vuk-part ] || fail "vuk a --sfx without a module left files"

# The script from options, as vuk l shows the comment.
printf 'Welcome, <b>friend</b>\n' > text.html
printf 'Be kind.\n' > license.txt
"$vuk" sfx --module given.exe --title 'Tool "2", beta' --path '%ProgramFiles%\Tool' \
  --setup 'tool.exe /first' --silent=2 --overwrite 1 --text text.html --license license.txt \
  --shortcut 'P|tool.exe,x|Tool Folder||Tool' arc.vuk scripted.exe || fail "script options"
want=$'Title=Tool "2", beta\nPath=%ProgramFiles%\\Tool\nSilent=2\nOverwrite=1\nSetup=tool.exe /first\nShortcut=P,"tool.exe,x",Tool Folder,,Tool\nText\n{\nWelcome, <b>friend</b>\n}\nLicense\n{\nBe kind.\n}'
got=$("$vuk" l scripted.exe | sed -n '/^Comment/,/^$/p' | sed '1d;$d' | tr -d '\r')
[ "$got" = "$want" ] || fail "the script: $(printf '%s' "$got" | od -c | head -20)"
"$vuk" t -q scripted.exe >/dev/null || fail "vuk t on the program with an inserted script"
"$vuk" a -q --sfx packed.exe --module given.exe --temp-mode --title T tree &&
  "$vuk" l packed.exe | grep -q '^TempMode' && "$vuk" t -q packed.exe >/dev/null ||
  fail "vuk a --sfx with options"

# Refused: settings the module would read differently, a script on top of a script,
# -z with options, options without --sfx.
printf 'Hello\nSetup=other.exe\n' > command.txt
printf 'Title=x\r\n' > script.txt
"$vuk" a -q -z script.txt commented.vuk tree || fail "vuk a -z"
refused() {  # refused CODE ARGS...
  local want=$1 rc=0
  shift
  "$vuk" "$@" >/dev/null 2>err.txt || rc=$?
  [ "$rc" = "$want" ] && [ -s err.txt ] || fail "not refused with $want (rc $rc): $*"
}
refused 7 sfx --module given.exe --title $'two\nlines' arc.vuk r1.exe
refused 7 sfx --module given.exe --text command.txt arc.vuk r2.exe
refused 7 sfx --module given.exe --shortcut 'X|a.exe' arc.vuk r3.exe
refused 7 sfx --module given.exe --shortcut 'D|a.exe|"' arc.vuk r3.exe
refused 7 sfx --module given.exe --silent=x arc.vuk r4.exe
refused 7 sfx --module given.exe --overwrite 3 arc.vuk r4.exe
refused 2 sfx --module given.exe --title New commented.vuk r5.exe
refused 7 a -q --sfx r6.exe --module given.exe -z script.txt --title T tree
refused 7 a -q --title T r7.vuk tree
"$vuk" sfx --module given.exe commented.vuk kept.exe && "$vuk" l kept.exe | grep -q '^Title=x' ||
  fail "an archive's own script"
# --signed-setup: the script line, and a warning (the program is still written) for a
# Setup program without a certificate table (found also without its extension, as the
# module finds it) and for one that is not in the archive.
mkdir -p setuptree
printf 'MZ a program without a signature' > setuptree/tool.exe
"$vuk" a -q setup.vuk setuptree/ || fail "vuk a setuptree"
"$vuk" sfx --module given.exe --signed-setup --setup 'tool /q' --setup missing.exe setup.vuk \
  signed-setup.exe 2>warnings.txt || fail "vuk sfx --signed-setup"
"$vuk" l signed-setup.exe | tr -d '\r' | grep -qx 'SignedSetup=1' || fail "no SignedSetup line"
grep -q 'Setup program tool in the archive is not signed' warnings.txt &&
  grep -q 'Setup program missing.exe is not in the archive' warnings.txt ||
  fail "--signed-setup warnings: $(cat warnings.txt)"
[ "$(ls /tmp | grep -c '^vuk-signed-setup-')" = 0 ] || fail "--signed-setup left its folder"
for f in r1 r2 r3 r4 r5 r6; do [ ! -e $f.exe ] || fail "$f.exe written though refused"; done
"$vuk" --version | grep -Eq '^vuk [0-9]+\.[0-9]+\.[0-9]+$' || fail "vuk --version"
echo "vuk sfx: ok"
