#!/bin/bash
# The Debian package of the native build: cpack -G DEB, installed with dpkg into a
# throw-away root, then used from there: vuk --version, the manual page, and vuk a --sfx
# with the module found in the installed data folder (no --module), the program run
# under Wine.
# usage: package_deb.sh NATIVE_BUILD_DIR MODULE   (under scripts/wine-session.sh)
set -u
native=$(readlink -f "$1")
module=$(readlink -f "$2")
[ -x "$native/vuk" ] && [ -f "$native/CPackConfig.cmake" ] ||
  { echo "SKIP: no native build at $1"; exit 77; }
source "$(dirname "$0")/../../scripts/wine-env.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$work" && cpack --config "$native/CPackConfig.cmake" -G DEB -B "$work/pkg") \
  >"$work/cpack.log" 2>&1 || { tail -20 "$work/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no .deb made"
dpkg-deb -I "$deb" | grep -q 'Package: vuk' || fail "package name"
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: > "$root/var/lib/dpkg/status"
# The throw-away root knows none of the system's packages: its dependencies are the
# running system's.
dpkg --force-not-root --force-depends --force-script-chrootless --root="$root" \
  --instdir="$root" --admindir="$root/var/lib/dpkg" -i "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg -i"; }
vuk=$root/usr/bin/vuk
installed=$root/usr/share/vuk/vuksfx.exe
[ -x "$vuk" ] && [ -f "$installed" ] && [ -f "$root/usr/share/man/man1/vuk.1" ] ||
  fail "installed files: $(cd "$root" && find usr -type f | tr '\n' ' ')"
cmp -s "$installed" "$module" ||
  fail "the package holds another module than $module (VUK_MODULE_FILE of the native build)"
version=$("$vuk" --version) || fail "vuk --version"
echo "ok: installed $(basename "$deb"): $version"
grep -q '^\.SH NAME' "$root/usr/share/man/man1/vuk.1" || fail "man page"

mkdir -p "$work/tree/sub"
printf 'hello\r\n' > "$work/tree/readme.txt"
printf 'deeper\r\n' > "$work/tree/sub/b.txt"
(cd "$work" && "$vuk" a -q --sfx setup.exe --silent=1 tree/) ||
  fail "vuk a --sfx with the installed module"
head -c "$(stat -c %s "$installed")" "$work/setup.exe" | cmp -s - "$installed" ||
  fail "setup.exe does not begin with the installed module"
mkdir -p "$work/run"
(cd "$work/run" && timeout 300 "$WINE32" ../setup.exe -s >/dev/null 2>&1)
rc=$?
diff -r "$work/tree" "$work/run" >/dev/null || fail "the program from the installed tool (rc $rc)"
[ "$rc" = 0 ] || fail "exit code $rc"
echo "ok: vuk a --sfx with the installed module; the program extracts its tree under Wine"
