#!/usr/bin/env bash
# Cipher, hash and checksum figures beside their peers, measured in the same run:
# AES-128-CBC decryption against `openssl speed` with AES-NI and SSSE3 masked off (the
# table-driven code path, as ours), SHA-1 against `openssl speed sha1`, CRC-32 against
# zlib (inside bench_crc32). Prints MB/s and ratios (ours / peer); all figures use CPU
# time. Usage: scripts/bench-crypto.sh [build-dir]   (default build/native)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
cmake --preset native >/dev/null
cmake --build "$build" -j2 --target bench_aes bench_crc32 >/dev/null

json() { "$1" --benchmark_format=json --benchmark_min_time=1 "${@:2}" 2>/dev/null; }
ours_aes=$(json "$build/bench/bench_aes")
ours_crc=$(json "$build/bench/bench_crc32")

peer_aes="" peer_sha=""
if command -v openssl >/dev/null; then
  # The mask clears the AES-NI (bit 57) and SSSE3 (bit 41) capability bits.
  peer_aes=$(OPENSSL_ia32cap="~0x200000200000000" openssl speed -mr -seconds 3 -bytes 16384 \
               -evp aes-128-cbc -decrypt 2>/dev/null | awk -F: '/^\+F:/ {print $4}')
  # SHA-1 on 16 KiB messages: the compression rate (on processors with SHA extensions
  # openssl uses them; ours is portable code).
  peer_sha=$(openssl speed -mr -seconds 3 -bytes 16384 sha1 2>/dev/null | awk -F: '/^\+F:/ {print $4}')
else
  echo "openssl not found: peer figures skipped" >&2
fi

python3 - "$peer_aes" "$peer_sha" <<PY
import json, sys
ours = {b["name"].split("/")[0]: b for b in json.loads('''$ours_aes''')["benchmarks"]}
ours.update({b["name"].split("/")[0]: b for b in json.loads('''$ours_crc''')["benchmarks"]})
mb = lambda name: ours[name]["bytes_per_second"] / 1e6
ms = lambda name: ours[name]["cpu_time"]
peer_aes = float(sys.argv[1]) / 1e6 if sys.argv[1] else None
peer_sha = float(sys.argv[2]) / 1e6 if sys.argv[2] else None
print(f"AES-128-CBC decrypt   ours {mb('BM_AesCbcDecrypt'):8.1f} MB/s", end="")
print(f"   openssl (no AES-NI) {peer_aes:8.1f} MB/s   ratio {mb('BM_AesCbcDecrypt') / peer_aes:.2f}" if peer_aes else "")
print(f"SHA-1 compression     ours {mb('BM_Sha1Compress'):8.1f} MB/s", end="")
print(f"   openssl sha1 (16 KiB) {peer_sha:8.1f} MB/s   ratio {mb('BM_Sha1Compress') / peer_sha:.2f}" if peer_sha else "")
d, c, h = ms('BM_KeyDerivation10WithSalt'), ms('BM_Compressions262144'), ms('BM_PlainHashRounds10WithSalt')
print(f"key derivation        {d:.1f} ms; 262144 compressions {c:.1f} ms (ratio {d / c:.2f}); "
      f"plain rounds of the same input {h:.1f} ms (ratio {d / h:.2f})")
zl = ours.get("BM_Crc32_Zlib")
print(f"CRC-32                ours {mb('BM_Crc32_Ours'):8.1f} MB/s ({ours['BM_Crc32_Ours'].get('label', '')}), "
      f"tables only {mb('BM_Crc32_OursTables'):8.1f} MB/s", end="")
print(f", zlib {mb('BM_Crc32_Zlib'):8.1f} MB/s, ratio {mb('BM_Crc32_Ours') / mb('BM_Crc32_Zlib'):.2f} "
      f"(tables {mb('BM_Crc32_OursTables') / mb('BM_Crc32_Zlib'):.2f})" if zl else "")
PY
