#!/usr/bin/env bash
# The main job: installs what is needed, builds everything (the vuk tool natively, the
# module vuksfx.exe and vuk.exe for Windows) and runs the demo when the tools for it exist.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
jobs=$(nproc)
cmake --preset native >/dev/null
cmake --build build/native -j"$jobs"
cmake --preset win32 >/dev/null
cmake --build build/win32 -j"$jobs"
echo "built: build/win32/vuksfx.exe ($(stat -c %s build/win32/vuksfx.exe) bytes), build/native/vuk, build/win32/vuk.exe"
# Where the kernel cannot run 32-bit programs, the demo runs a 64-bit build of the same
# module under 64-bit Wine.
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  cmake --preset win64-check >/dev/null
  cmake --build build/win64 -j"$jobs" --target vuksfx
fi
bash scripts/demo.sh
