#!/usr/bin/env bash
# The main job: installs what is needed, builds what we ship (the vuk tool natively, the
# module vuksfx.exe and vuk.exe for Windows) and runs the demo: the i686 module itself,
# under Wine (through user-mode emulation where the kernel cannot run 32-bit programs).
# The tests and benchmarks are built by scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
jobs=$(nproc)
cmake --preset native >/dev/null
cmake --build build/native -j"$jobs" --target vuk
cmake --preset win32 >/dev/null
cmake --build build/win32 -j"$jobs" --target vuksfx vuk
echo "built: build/win32/vuksfx.exe ($(stat -c %s build/win32/vuksfx.exe) bytes), build/native/vuk, build/win32/vuk.exe"
source scripts/wine-env.sh
# Only where 32-bit programs cannot run at all: a 64-bit build of the same module shows
# the job under 64-bit Wine.
if ! wine_runs_i686; then
  cmake --preset win64-check >/dev/null
  cmake --build build/win64 -j"$jobs" --target vuksfx
fi
# The module needs a desktop even when silent: a virtual one when there is none. The Wine
# session lives inside it, and ends before it.
display=()
[ -n "${DISPLAY:-}" ] || display=(xvfb-run -a)
"${display[@]}" bash scripts/wine-session.sh bash scripts/demo.sh
