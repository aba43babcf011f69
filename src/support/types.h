// Fixed-width integer names used throughout the engine, and the one namespace.
// Every layer includes this first; it pulls in nothing from the operating system.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace vuk {
using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;
using i32 = int32_t;
using i64 = int64_t;
using wchar = char16_t;  // one UTF-16 unit, on every platform

// Base of the classes that own something (a handle, a buffer, key material, threads) and
// must not be copied: a copy would own it twice.
struct NoCopy {
  NoCopy() = default;
  NoCopy(const NoCopy&) = delete;
  NoCopy& operator=(const NoCopy&) = delete;
};

// Sizes of the fixed text buffers the format and the module are built around.
constexpr int PathCapacity = 1024;      // narrow paths and names, wide names (units)
constexpr int PasswordCapacity = 128;   // passwords, with the terminating zero
constexpr int MessageCapacity = 256;    // one message text
constexpr int FormatCapacity = 1024;    // one formatted log line
// The module's script reader keeps one line (name or value) and one Text or License
// block in buffers of these sizes; the script writer (pack/) refuses what would not fit.
constexpr int ScriptLineCapacity = 4096;
constexpr int ScriptBlockCapacity = 65536;

// value /= divisor (below 65536), giving the remainder: long division in 16-bit steps.
// The 32-bit module divides 64-bit values this way only: a plain 64-bit division would pull
// the compiler runtime's division helpers (and their unwind tables) into it.
inline u32 divideSmall(u64& value, u32 divisor) {
  u64 quotient = 0;
  u32 rest = 0;
  for (int shift = 48; shift >= 0; shift -= 16) {
    const u32 part = rest << 16 | (static_cast<u32>(value >> shift) & 0xFFFF);
    quotient = quotient << 16 | part / divisor;
    rest = part % divisor;
  }
  value = quotient;
  return rest;
}
}  // namespace vuk
