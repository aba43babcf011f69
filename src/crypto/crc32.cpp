// CRC-32 by table slicing. Table 0 is the classic byte table; table t advances a byte that
// lies t positions further back, so one step folds 8 aligned input bytes with 8 lookups.
// Long inputs run three such lanes side by side over neighbouring stretches (independent
// dependency chains) and join them with a multiply by x^(8n) modulo the polynomial.
// On x86 processors with carry-less multiply, long inputs are folded 64 bytes at a time
// instead (constants derived at table build). Every path is bit-identical to the
// byte-by-byte table method.
#include "crypto/crc32.h"

#include "crypto/byte_order.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define VUK_CRC_CLMUL 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace vuk {
namespace {

constexpr int SliceCount = 8;
u32 sliceTables[SliceCount][256];  // process-wide; [0][1] != 0 once built

// Three lanes of LaneBytes each per step of the long loop. LaneBytes must stay a multiple
// of 8 so every lane reads aligned words; change laneShift together with it.
constexpr size_t LaneBytes = 4096;
constexpr int LaneCount = 3;
u32 laneShift[LaneCount];  // x^(8 * LaneBytes * k) mod P, reflected, for k = 0, 1, 2

inline u32 byteStep(u32 state, u8 byte) {
  return (state >> 8) ^ sliceTables[0][(state ^ byte) & 0xFF];
}

// One 8-byte step: the register enters through the first word.
inline u32 wordStep(u32 state, const u8* p) {
  u32 lo = loadLe32(p) ^ state;
  u32 hi = loadLe32(p + 4);
  return sliceTables[7][lo & 0xFF] ^ sliceTables[6][(lo >> 8) & 0xFF] ^
         sliceTables[5][(lo >> 16) & 0xFF] ^ sliceTables[4][lo >> 24] ^
         sliceTables[3][hi & 0xFF] ^ sliceTables[2][(hi >> 8) & 0xFF] ^
         sliceTables[1][(hi >> 16) & 0xFF] ^ sliceTables[0][hi >> 24];
}

// Multiplies a reflected polynomial by x.
inline u32 timesX(u32 a) { return (a & 1) ? (a >> 1) ^ CrcPolynomial : a >> 1; }

// Product of two reflected polynomials modulo P (bit 31 holds x^0).
u32 multiplyModP(u32 a, u32 b) {
  u32 product = 0;
  for (u32 bit = 0x80000000u; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = timesX(b);
  }
  return product;
}

// x^n mod P, reflected (bit 31 holds x^0).
u32 powerOfX(u32 n) {
  u32 r = 0x80000000u;
  while (n--) r = timesX(r);
  return r;
}

#ifdef VUK_CRC_CLMUL
// Folding. A 16-byte stretch is a polynomial of degree < 128 whose bit k (of the
// little-endian 128-bit value) is the coefficient of x^(127 - k), the order in which the
// checksum consumes bits. Moving it D bits further ahead (multiplying by x^D) is, modulo
// P, lowHalf * (x^(D+63) mod P) * x + highHalf * (x^(D-1) mod P) * x; a carry-less
// product of two 64-bit reflected values supplies the factor x by itself.
struct FoldConstants {
  u64 low, high;  // reflected into bits 63..32 (bit 63 holds x^0)
};
FoldConstants foldBy[5];  // index k: distance 128 * k bits, k = 1..4
bool clmulAvailable = false;
bool clmulForbidden = false;  // zero-initialised: no writable data section in the module

__attribute__((target("sse2,pclmul"))) inline __m128i foldAhead(__m128i acc,
                                                                 const FoldConstants& k) {
  __m128i ks = _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
  return _mm_xor_si128(_mm_clmulepi64_si128(acc, ks, 0x00), _mm_clmulepi64_si128(acc, ks, 0x11));
}

// Precondition: length >= 64 and p 16-byte aligned. Consumes whole 16-byte stretches and
// returns the register; *consumed tells how many bytes were taken.
__attribute__((target("sse2,pclmul"))) u32 foldLong(u32 state, const u8* p, size_t length,
                                                     size_t* consumed) {
  const __m128i* v = reinterpret_cast<const __m128i*>(p);
  // The register enters through the first four bytes, as in the table steps.
  __m128i a0 = _mm_xor_si128(_mm_load_si128(v), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i a1 = _mm_load_si128(v + 1);
  __m128i a2 = _mm_load_si128(v + 2);
  __m128i a3 = _mm_load_si128(v + 3);
  size_t blocks = length / 16;
  size_t i = 4;
  for (; i + 4 <= blocks; i += 4) {
    a0 = _mm_xor_si128(foldAhead(a0, foldBy[4]), _mm_load_si128(v + i));
    a1 = _mm_xor_si128(foldAhead(a1, foldBy[4]), _mm_load_si128(v + i + 1));
    a2 = _mm_xor_si128(foldAhead(a2, foldBy[4]), _mm_load_si128(v + i + 2));
    a3 = _mm_xor_si128(foldAhead(a3, foldBy[4]), _mm_load_si128(v + i + 3));
  }
  __m128i acc = _mm_xor_si128(_mm_xor_si128(foldAhead(a0, foldBy[3]), foldAhead(a1, foldBy[2])),
                              _mm_xor_si128(foldAhead(a2, foldBy[1]), a3));
  for (; i < blocks; i++) acc = _mm_xor_si128(foldAhead(acc, foldBy[1]), _mm_load_si128(v + i));
  *consumed = i * 16;
  // What is left is equivalent to the 16 bytes of acc hashed from a zero register.
  alignas(16) u8 rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), acc);
  return wordStep(wordStep(0, rest), rest + 8);
}

bool detectClmul() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (ecx & (1u << 1)) != 0 && (edx & (1u << 26)) != 0;  // PCLMULQDQ and SSE2
}
#endif

}  // namespace

void buildCrcTable() {
  for (u32 i = 0; i < 256; i++) {
    u32 c = i;
    for (int round = 0; round < 8; round++) c = (c & 1) ? (c >> 1) ^ CrcPolynomial : c >> 1;
    sliceTables[0][i] = c;
  }
  for (u32 i = 0; i < 256; i++) {
    u32 c = sliceTables[0][i];
    for (int t = 1; t < SliceCount; t++) {
      c = (c >> 8) ^ sliceTables[0][c & 0xFF];
      sliceTables[t][i] = c;
    }
  }
  // Running the register "1" over n zero bytes gives x^(8n) mod P.
  u32 power = 0x80000000u;
  for (int k = 0; k < LaneCount; k++) {
    laneShift[k] = power;
    for (size_t i = 0; i < LaneBytes; i++) power = byteStep(power, 0);
  }
#ifdef VUK_CRC_CLMUL
  for (u32 k = 1; k <= 4; k++) {
    foldBy[k].low = u64(powerOfX(128 * k + 63)) << 32;
    foldBy[k].high = u64(powerOfX(128 * k - 1)) << 32;
  }
  clmulAvailable = detectClmul();
#endif
}

bool setCrcAcceleration(bool enabled) {
  if (sliceTables[0][1] == 0) buildCrcTable();
#ifdef VUK_CRC_CLMUL
  clmulForbidden = !enabled;
  return enabled && clmulAvailable;
#else
  return false;
#endif
}

const u32* crcTable() {
  if (sliceTables[0][1] == 0) buildCrcTable();
  return sliceTables[0];
}

u32 crc32Update(u32 state, const void* data, size_t length) {
  if (sliceTables[0][1] == 0) buildCrcTable();
  const u8* p = static_cast<const u8*>(data);
#ifdef VUK_CRC_CLMUL
  if (clmulAvailable && !clmulForbidden && length >= 16 + 64) {
    while ((reinterpret_cast<uintptr_t>(p) & 15) != 0) {
      state = byteStep(state, *p++);
      length--;
    }
    size_t consumed = 0;
    state = foldLong(state, p, length, &consumed);
    p += consumed;
    length -= consumed;
  }
#endif
  // Head: byte by byte up to an 8-byte boundary.
  while (length > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
    state = byteStep(state, *p++);
    length--;
  }
  // Long stretches: three lanes; lanes 1 and 2 start from a zero register, and since the
  // checksum is linear, lane k's register moved past the later lanes' bytes is a product.
  while (length >= LaneCount * LaneBytes) {
    u32 s0 = state, s1 = 0, s2 = 0;
    for (const u8* end = p + LaneBytes; p != end; p += 8) {
      s0 = wordStep(s0, p);
      s1 = wordStep(s1, p + LaneBytes);
      s2 = wordStep(s2, p + 2 * LaneBytes);
    }
    state = multiplyModP(laneShift[2], s0) ^ multiplyModP(laneShift[1], s1) ^ s2;
    p += (LaneCount - 1) * LaneBytes;
    length -= LaneCount * LaneBytes;
  }
  while (length >= 8) {
    state = wordStep(state, p);
    p += 8;
    length -= 8;
  }
  while (length > 0) {
    state = byteStep(state, *p++);
    length--;
  }
  return state;
}

}  // namespace vuk
