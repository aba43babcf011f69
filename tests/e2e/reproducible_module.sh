#!/bin/bash
# One commit builds one module, byte for byte: the module alone is built twice, each time
# in a clean build folder of its own, and the two files must be the same (the link writes
# no time stamp; nothing of the build folder's path reaches the file). The module of the
# build under test is compared too and reported, not required (it may be an incremental
# build of uncommitted sources).
# usage: reproducible_module.sh SOURCE_DIR TOOLCHAIN_FILE [MODULE_OF_THIS_BUILD]
set -u
src=$1 toolchain=$2 built=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in 1 2; do
  cmake -S "$src" -B "$work/build$n" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DVUK_TESTS=OFF >"$work/configure$n.log" 2>&1 &&
  cmake --build "$work/build$n" --target vuksfx -j2 >"$work/build$n.log" 2>&1 ||
    { echo "FAIL: build $n"; tail -20 "$work/build$n.log" "$work/configure$n.log"; exit 1; }
done
a=$work/build1/vuksfx.exe b=$work/build2/vuksfx.exe
if ! cmp "$a" "$b"; then
  echo "FAIL: two clean builds differ"
  cmp -l "$a" "$b" | head -20
  exit 1
fi
echo "ok: two clean builds give the same module ($(stat -c %s "$a") bytes, sha256 $(sha256sum < "$a" | cut -c1-16))"
if [ -n "$built" ] && [ -f "$built" ]; then
  if cmp -s "$a" "$built"; then echo "ok: the module of this build is the same"
  else echo "note: the module of this build differs (an incremental or modified build)"; fi
fi
