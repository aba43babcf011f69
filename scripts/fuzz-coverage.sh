#!/usr/bin/env bash
# fuzz-coverage.sh [TARGET...]: the line coverage that the kept fuzz corpora reach. Builds the
# fuzz targets with clang's source coverage (build/fuzz-cov, without the sanitizers, which
# would only slow the replay), runs each target (all when none is named) once over its kept
# corpus (fuzz/corpus/<name>/), and prints llvm-cov's line coverage of the decoders
# (src/decode/, src/archive/) per target and for all targets together.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build/fuzz-cov
cmake -S . -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=fuzzer-no-link -fprofile-instr-generate -fcoverage-mapping" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" -DVUK_TESTS=OFF -DVUK_FUZZ=ON >/dev/null
nice -n 19 cmake --build "$build" -j"${JOBS:-2}" >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for bin in "$build"/fuzz/fuzz_*; do targets+=("${bin##*/fuzz_}"); done
fi
profiles=$build/profiles
rm -rf "$profiles" && mkdir -p "$profiles"
decoders=("$root/src/decode" "$root/src/archive")
# lines BIN PROFDATA [-object BIN...]: "covered/total (percent)" of the decoders' lines
# (TOTAL columns: regions 3, functions 3, lines 3, branches 3).
lines() {
  llvm-cov report "$1" -instr-profile="$2" "${@:3}" "${decoders[@]}" | awk '/^TOTAL/ {
    print $8 - $9 "/" $8, "(" $10 ")" }'
}
objects=()
printf '%-14s %s\n' target "decoder lines covered (src/decode, src/archive)"
for name in "${targets[@]}"; do
  bin=$build/fuzz/fuzz_$name
  [ -d "$root/fuzz/corpus/$name" ] || { echo "$name: no kept corpus" >&2; continue; }
  # A copy of the corpus: targets that write their own seeds must not touch the kept one.
  replay=$(mktemp -d)
  cp -r "$root/fuzz/corpus/$name/." "$replay/"
  LLVM_PROFILE_FILE="$profiles/$name.profraw" nice -n 19 "$bin" -runs=0 -rss_limit_mb=2560 \
    -timeout=60 "$replay" >/dev/null 2>&1 || true
  rm -rf "$replay"
  llvm-profdata merge -sparse "$profiles/$name.profraw" -o "$profiles/$name.profdata"
  printf '%-14s %s\n' "$name" "$(lines "$bin" "$profiles/$name.profdata")"
  objects+=(-object "$bin")
done
llvm-profdata merge -sparse "$profiles"/*.profdata -o "$profiles/all.profdata"
first=${objects[1]}
printf '%-14s %s\n' all "$(lines "$first" "$profiles/all.profdata" "${objects[@]:2}")"
