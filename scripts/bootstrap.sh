#!/usr/bin/env bash
# Installs what building and testing vuksfx needs on a Debian 12 machine.
# Idempotent: a second run only checks and returns quickly.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

pkgs=(cmake g++ clang libclang-rt-14-dev googletest libgtest-dev libbenchmark-dev zlib1g-dev
      g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64 xvfb xauth xdotool imagemagick file 7zip zstd xz-utils)
for p in "${pkgs[@]}"; do have "$p" || need+=("$p"); done

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need+=(__update__)
fi
have wine || need+=(wine)
have wine32:i386 || need+=(wine32:i386)
# 64-bit Wine runs the 64-bit check build where the kernel cannot run 32-bit programs.
have wine64 || need+=(wine64)

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
$SUDO apt-get update -qq
list=()
for p in "${need[@]}"; do [ "$p" = __update__ ] || list+=("$p"); done
if [ ${#list[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends "${list[@]}" >/dev/null
fi
