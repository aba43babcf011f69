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
echo "built: build/win32/vuksfx.exe ($(stat -c %s build/win32/vuksfx.exe) bytes)"
if [ -x build/native/vuk ] && [ -x scripts/demo.sh ]; then
  bash scripts/demo.sh
fi
