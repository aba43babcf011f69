// How a decoder reaches its packed input and its unpacked output: two hooks and a context.
// The data pipeline supplies them in extraction (reading across volumes, decrypting,
// keeping the CRC); tests and the fuzz targets supply memory-backed ones.
#pragma once
#include "support/types.h"

namespace vuk {

struct DecoderIo {
  void* context = nullptr;
  // Places up to count bytes (callers ask for multiples of 16) into buffer. Returns the
  // number placed, 0 at the end of the packed data, -1 on failure.
  int (*readPacked)(void* context, u8* buffer, int count) = nullptr;
  // Takes unpacked bytes. Never fails from the decoder's point of view.
  void (*writeUnpacked)(void* context, const u8* data, size_t length) = nullptr;
};

}  // namespace vuk
