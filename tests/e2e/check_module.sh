#!/bin/bash
# Static checks of the built module: its size, the DLLs it imports (a new DLL or a C++
# runtime pulled in by accident shows here), that it starts no thread and has its stack
# committed whole (its code is built without stack probes, see cmake/module.cmake), and
# that its own bytes hold neither the archive marker nor the translation-table marker (the
# searches would find them first).
# usage: check_module.sh MODULE OBJDUMP
set -u
module=$1
objdump=$2
failures=0
size=$(stat -c %s "$module")
# Translations are only found within the first 130816 bytes of the file (16 overlapping
# reads of 8 KiB), and the table follows the module: a larger module loses them.
limit=130816
echo "module size: $size bytes ($((size / 1024)) KiB), below $limit"
[ "$size" -lt "$limit" ] || { echo "FAIL: module too large for a translation table to be found"; failures=1; }
# The module's own budget, kept well under that limit: what it gains is paid for inside it
# (scripts/module-size.sh shows where the bytes go).
budget=108000
[ "$size" -le "$budget" ] || { echo "FAIL: module above its budget of $budget bytes"; failures=1; }

expected="ADVAPI32.dll COMCTL32.dll COMDLG32.dll GDI32.dll KERNEL32.dll msvcrt.dll ole32.dll SHELL32.dll USER32.dll"
imports=$("$objdump" -p "$module" | sed -n 's/.*DLL Name: //p' | sort -u)
echo "imports: $(echo $imports)"
for dll in $imports; do
  ok=0
  for e in $expected; do [ "${dll,,}" = "${e,,}" ] && ok=1; done
  [ "$ok" = 1 ] || { echo "FAIL: unexpected import $dll"; failures=1; }
done
# Without stack probes a frame of more than a page may only run on a stack that is all
# committed: the first thread's (the header's commit equals its reserve), no other.
headers=$("$objdump" -p "$module")
reserve=$(echo "$headers" | awk '/SizeOfStackReserve/ {print $2}')
commit=$(echo "$headers" | awk '/SizeOfStackCommit/ {print $2}')
echo "stack: reserve 0x$reserve, commit 0x$commit"
[ -n "$reserve" ] && [ "$reserve" = "$commit" ] || { echo "FAIL: the stack is not committed whole"; failures=1; }
threads=$(echo "$headers" | grep -owE 'CreateThread|CreateRemoteThread|_beginthread|_beginthreadex|QueueUserWorkItem|CreateThreadpoolWork' | sort -u)
[ -z "$threads" ] || { echo "FAIL: the module imports thread creation: $threads"; failures=1; }
if grep -c -a -F $'Vuk!\x1a\x07' "$module" >/dev/null; then
  echo "FAIL: the module holds the archive marker bytes"; failures=1
fi
if grep -c -a -F '***messages**' "$module" >/dev/null; then
  echo "FAIL: the module holds the translation table marker"; failures=1
fi
exit $failures
