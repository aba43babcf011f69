#!/usr/bin/env bash
# Installs what building and testing vuksfx needs on a Debian 12 machine.
# Idempotent: a second run only checks and returns quickly.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

pkgs=(cmake g++ clang libclang-rt-14-dev googletest libgtest-dev libbenchmark-dev zlib1g-dev
      g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64 xvfb xauth xdotool imagemagick file 7zip zstd xz-utils
      openssl osslsigncode dpkg-dev)
for p in "${pkgs[@]}"; do have "$p" || need+=("$p"); done

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need+=(__update__)
fi
have wine || need+=(wine)
have wine32:i386 || need+=(wine32:i386)
# The 32-bit Linux builds of the engine (presets native32-asan and fuzz32): the multilib
# compiler and GoogleTest for i386.
have g++-multilib || need+=(g++-multilib)
have libgtest-dev:i386 || need+=(libgtest-dev:i386)
# 64-bit Wine makes the prefix quickly and runs the 64-bit check build.
have wine64 || need+=(wine64)

export DEBIAN_FRONTEND=noninteractive
SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
updated=0
install() {
  [ "$updated" = 1 ] || { $SUDO apt-get update -qq; updated=1; }
  $SUDO apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}
if [ ${#need[@]} -gt 0 ]; then
  list=()
  for p in "${need[@]}"; do [ "$p" = __update__ ] || list+=("$p"); done
  if [ ${#list[@]} -gt 0 ]; then install "${list[@]}"; else $SUDO apt-get update -qq; fi
fi

# 32-bit programs. The module is a 32-bit Windows program and 32-bit Wine is a 32-bit
# Linux program; some kernels refuse those ("Exec format error"). There, the i386 user-mode
# emulator runs them once the kernel hands it i386 programs (binfmt_misc; flag F opens the
# emulator now, so it works in other mount namespaces too). Where 32-bit Wine already runs,
# nothing changes.
wine32=/usr/lib/wine/wine
if ! "$wine32" --version >/dev/null 2>&1; then
  have qemu-user-static || install qemu-user-static
  binfmt=/proc/sys/fs/binfmt_misc
  [ -e "$binfmt/register" ] ||
    $SUDO mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
  if [ -e "$binfmt/register" ] && [ ! -e "$binfmt/qemu-i386" ]; then
    # ELF class 32, little endian, executable or shared object, machine i386.
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    printf ':qemu-i386:M::%s:%s:/usr/bin/qemu-i386-static:F\n' "$magic" "$mask" |
      $SUDO tee "$binfmt/register" >/dev/null 2>&1 || true
  fi
  [ -e "$binfmt/qemu-i386" ] && { echo 1 | $SUDO tee "$binfmt/qemu-i386" >/dev/null 2>&1 || true; }
  if "$wine32" --version >/dev/null 2>&1; then
    echo "bootstrap: 32-bit programs run here through user-mode emulation (qemu-i386)"
  else
    echo "bootstrap: this kernel cannot run 32-bit programs and the emulator could not be" >&2
    echo "           registered (binfmt_misc needs root and a writable $binfmt);" >&2
    echo "           the Windows tests fall back to the 64-bit check build" >&2
  fi
fi
