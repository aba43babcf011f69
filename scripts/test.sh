#!/usr/bin/env bash
# Runs the whole test suite: native unit tests, the same under ASan+UBSan at 64 and at 32
# bits, the cross-built tests and the module's end-to-end tests under Wine, and a short run
# of every fuzz target at both widths.
# Installs what it needs first (scripts/bootstrap.sh, idempotent).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
jobs=$(nproc)

step() { printf '\n=== %s\n' "$*"; }

# The screenshots of the end-to-end dialogs, gathered in one folder for CI as
# build/artifacts/screenshots/<build>/<script>/*.png; also after a failed step, when they
# matter most.
collect_screenshots() {
  local dest=build/artifacts/screenshots shots rel
  rm -rf "$dest"
  for shots in build/*/e2e/*/shots; do
    [ -d "$shots" ] || continue
    rel=${shots#build/}
    rel=${rel%/shots}
    rel=${rel/\/e2e/}
    mkdir -p "$dest/$rel"
    cp -p "$shots"/*.png "$dest/$rel/" 2>/dev/null || true
  done
  if [ -d "$dest" ]; then printf '\nscreenshots: %s\n' "$dest"; fi
}
trap collect_screenshots EXIT

step "native build and unit tests"
cmake --preset native >/dev/null
cmake --build build/native -j"$jobs"
ctest --test-dir build/native -L unit --output-on-failure -j"$jobs"
# Hostile archives against the tool: time and memory bounds (native build only).
ctest --test-dir build/native -L resource --output-on-failure

step "ASan + UBSan build and unit tests"
cmake --preset native-asan >/dev/null
cmake --build build/native-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/native-asan -L unit --output-on-failure -j"$jobs"

# The module is a 32-bit program: sizes and offsets that wrap or get cut only where size_t
# and pointers have 32 bits show up here (an i386 build). They need a kernel that runs
# 32-bit programs itself: through the emulator of scripts/bootstrap.sh the sanitizer builds
# run some 170 times slower (hours), so there the 32-bit runs are left out, and said so.
# (The tool's round trip, which packs megabytes at every level, runs in the builds above.)
i386_native() {
  [ "$(head -n 1 /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null)" != enabled ] &&
    /usr/lib/wine/wine --version >/dev/null 2>&1
}
if i386_native; then
  step "32-bit (i386) ASan + UBSan build and unit tests"
  cmake --preset native32-asan >/dev/null
  cmake --build build/native32-asan -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/native32-asan -L unit -E '^vuk_roundtrip$' \
    --output-on-failure -j"$jobs"
else
  step "32-bit (i386) builds left out: this kernel runs 32-bit programs only emulated, if at all"
fi

step "win32 build (the deliverable: PE32 i386 GUI module)"
cmake --preset win32 >/dev/null
cmake --build build/win32 -j"$jobs"
file build/win32/vuksfx.exe | grep -q 'PE32 executable (GUI) Intel 80386'
# The module's size by section, layer and function: scripts/module-size.sh; its summary here.
bash scripts/module-size.sh | tail -1
# Every Windows program of the run shares one Wine prefix and one wineserver, inside one
# display (scripts/wine-session.sh).
source scripts/wine-env.sh
# After the run, the module each end-to-end script ran and how (from ctest's log).
wine_tests() {
  local status=0
  xvfb-run -a bash scripts/wine-session.sh ctest --output-on-failure "$@" || status=$?
  local dir=${2:?}
  # (a run without end-to-end scripts has no such lines)
  { grep -h '^module: ' "$dir"/Testing/Temporary/LastTest*.log 2>/dev/null || true; } | sort -u
  return $status
}
if wine_runs_i686; then
  # The deliverable itself: the i686 module in every end-to-end script, and the i686 unit
  # tests (natively, or through user-mode emulation where the kernel lacks 32-bit support).
  step "tests under Wine: the i686 build (build/win32)"
  wine_tests --test-dir build/win32 -L 'wine|e2e'
  # The full vuk.exe round trip packs megabytes at every level (the i686 build runs only
  # its first round: emulated, the whole would take half an hour); it runs from the 64-bit
  # check build, the same sources, together with that build's unit tests.
  step "tests under Wine: the 64-bit check build (build/win64)"
  cmake --preset win64-check >/dev/null
  cmake --build build/win64 -j"$jobs" --target unit_tests vuk
  wine_tests --test-dir build/win64 -L wine
else
  ctest --test-dir build/win32 -R module_checks --output-on-failure
  step "this host cannot run 32-bit programs: Windows tests from the 64-bit check build"
  cmake --preset win64-check >/dev/null
  cmake --build build/win64 -j"$jobs"
  wine_tests --test-dir build/win64 -L 'wine|e2e'
fi

if [ -d fuzz ] && ls fuzz/*.cpp >/dev/null 2>&1; then
  # The fuzz targets at both widths, build/fuzz (64-bit) and build/fuzz32 (i386); the two
  # short runs side by side (each target runs on one processor).
  presets=(fuzz)
  i386_native && presets+=(fuzz32)
  step "fuzz targets (${presets[*]}), a short run each"
  for preset in "${presets[@]}"; do
    cmake --preset "$preset" >/dev/null
    cmake --build "build/$preset" -j"$jobs"
  done
  smoke_status=0
  pids=()
  for preset in "${presets[@]}"; do
    bash scripts/fuzz-smoke.sh "build/$preset" 20 >"build/$preset/smoke.log" 2>&1 & pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || smoke_status=1; done
  for preset in "${presets[@]}"; do sed "s/^/[$preset] /" "build/$preset/smoke.log"; done
  [ "$smoke_status" = 0 ]
fi
