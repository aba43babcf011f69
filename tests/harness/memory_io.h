// Memory-backed decoder hooks for tests, fuzz targets and benchmarks: packed input from a
// byte range (optionally in small pieces, to exercise refills) and unpacked output into a
// vector; and the LZ decoder on them.
#pragma once
#include <string.h>

#include <vector>

#include "decode/decoder_io.h"
#include "decode/lz_decoder.h"

namespace vuk {

struct MemoryIo {
  const u8* input = nullptr;
  size_t inputSize = 0;
  size_t inputPos = 0;
  int maxRead = 1 << 30;  // largest piece handed out per read (rounded down to 16)
  bool failAtEnd = false; // report a read failure instead of the end of the data
  std::vector<u8> output;
  bool discard = false;     // count the output only (benchmarks)
  size_t outputCount = 0;   // bytes handed to the write hook

  void setInput(const std::vector<u8>& data) {
    input = data.data();
    inputSize = data.size();
    inputPos = 0;
  }
  DecoderIo hooks() {
    DecoderIo io;
    io.context = this;
    io.readPacked = [](void* c, u8* buffer, int count) -> int {
      auto* m = static_cast<MemoryIo*>(c);
      size_t n = size_t(count);
      if (n > size_t(m->maxRead)) n = size_t(m->maxRead) & ~size_t(15);
      if (n > m->inputSize - m->inputPos) n = m->inputSize - m->inputPos;
      if (n == 0 && m->failAtEnd) return -1;
      if (n > 0) memcpy(buffer, m->input + m->inputPos, n);
      m->inputPos += n;
      return int(n);
    };
    io.writeUnpacked = [](void* c, const u8* data, size_t length) {
      auto* m = static_cast<MemoryIo*>(c);
      m->outputCount += length;
      if (!m->discard) m->output.insert(m->output.end(), data, data + length);
    };
    return io;
  }
};

// The LZ decoder on memory: run() decodes one entry of the packed bytes (solid: it
// continues the entry before) and gives its bytes back.
struct MemoryLzDecoding {
  MemoryIo io;
  LzDecoder decoder{io.hooks()};
  MemoryLzDecoding() { decoder.allocateWindow(); }
  std::vector<u8> run(const std::vector<u8>& packed, u64 destSize, bool solid = false,
                      int version = 29) {
    io.setInput(packed);
    io.output.clear();
    decoder.destSize = destSize;
    decoder.decodeEntry(version, solid);
    return io.output;
  }
};

}  // namespace vuk
