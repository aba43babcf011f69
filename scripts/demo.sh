#!/usr/bin/env bash
# The demo of the main job: packs a sample folder into a self-extracting program and runs
# it under Wine, silently, into a fresh folder; then prints what it extracted and checks
# it against the sample.
#   usage: scripts/demo.sh   (after scripts/main.sh has built build/native and build/win32)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
vuk=$root/build/native/vuk
module=${VUK_MODULE:-$root/build/win32/vuksfx.exe}
for f in "$vuk" "$module"; do
  [ -e "$f" ] || { echo "demo: $f is missing (run scripts/main.sh first)" >&2; exit 1; }
done

work=$root/build/demo
rm -rf "$work"
mkdir -p "$work/sample/docs/notes" "$work/sample/bin" "$work/out"

# A small sample folder: text, nested folders, a Unicode name, an empty file.
cat > "$work/sample/README.txt" <<'EOF'
This folder was packed by vuk into a self-extracting program
and unpacked again by that program under Wine.
EOF
printf 'first note\n' > "$work/sample/docs/notes/one.txt"
printf 'Grüße aus dem Archiv\n' > "$work/sample/docs/grüße.txt"
: > "$work/sample/docs/empty.log"
head -c 65536 /dev/urandom > "$work/sample/bin/payload.bin"

echo "== vuk a: packing the sample folder"
"$vuk" a "$work/sample.vuk" "$work/sample/"
echo "== vuk sfx: appending it to the module"
"$vuk" sfx "$module" "$work/sample.vuk" "$work/sample.exe"
echo "   $(stat -c %s "$module") bytes of module + $(stat -c %s "$work/sample.vuk") bytes of archive = $(stat -c %s "$work/sample.exe") bytes"
"$vuk" l "$work/sample.exe" | sed 's/^/   /'

source "$root/scripts/wine-env.sh"
run=("$WINE32" "$work/sample.exe" -s)
how=""
if ! wine_runs_i686 && [ -x "$WINE64" ]; then
  # This kernel cannot run 32-bit programs and the emulator is not registered
  # (scripts/bootstrap.sh says why): a 64-bit build of the module, when there is one, shows
  # the same job under 64-bit Wine.
  if [ -e "$root/build/win64/vuksfx.exe" ] && [ -z "${VUK_MODULE:-}" ]; then
    how=" (no 32-bit support here: build/win64/vuksfx.exe under 64-bit Wine)"
    "$vuk" sfx "$root/build/win64/vuksfx.exe" "$work/sample.vuk" "$work/sample.exe" >/dev/null
    run=("$WINE64" "$work/sample.exe" -s)
  else
    echo "demo: this kernel cannot run 32-bit programs, so the i686 module cannot run" >&2
    echo "      under Wine here (build a 64-bit module into build/win64 to see it run)" >&2
    exit 1
  fi
elif [ "$(head -1 /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null)" = enabled ]; then
  how=" (32-bit Wine through user-mode emulation)"
fi
echo "== running sample.exe -s under Wine$how (destination: the current folder)"
wine_prefix_ready
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then run=(xvfb-run -a "${run[@]}"); fi
set +e
start=$(date +%s.%N)
(cd "$work/out" && "${run[@]}")
code=$?
set -e
awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "   %.1f s\n", b - a }'
echo "   exit code: $code"

echo "== extracted:"
(cd "$work/out" && find . -mindepth 1 -printf '   %y %8s  %P\n' | LC_ALL=C sort -k3)
if diff -r "$work/sample" "$work/out" >/dev/null; then
  echo "== the extracted tree equals the sample folder"
else
  echo "== the extracted tree differs from the sample folder:" >&2
  diff -r "$work/sample" "$work/out" >&2 || true
  exit 1
fi
exit "$code"
