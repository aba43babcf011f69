// Fuzz target for the LZ decoder (with its PPM blocks and filters): two entries, the second
// solid, over arbitrary packed bytes with a small destSize. The decoder must never crash,
// hang, touch memory outside its buffers, or hand out more than destSize bytes.
// Input: byte 0 flags (bit 0: the second entry is solid; bits 1-2: read piece size; bit 3:
// let entries start with a PPM block, whose model memory makes a run far slower),
// bytes 1-2 destSize (little-endian), byte 3 where the payload splits, then the payload.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "decode/lz_decoder.h"
#include "harness/memory_io.h"
#include "harness/test_host.h"

namespace {

struct BoundedSink {
  vuk::MemoryIo input;
  size_t limit = 0;
  size_t written = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static vuk::TestHost& host = vuk::TestHost::install();
  (void)host;
  static BoundedSink sink;
  static vuk::LzDecoder* decoder = [] {
    vuk::DecoderIo io;
    io.context = &sink;
    io.readPacked = [](void* c, vuk::u8* buffer, int count) -> int {
      auto* s = static_cast<BoundedSink*>(c);
      return s->input.hooks().readPacked(&s->input, buffer, count);
    };
    io.writeUnpacked = [](void* c, const vuk::u8*, size_t length) {
      auto* s = static_cast<BoundedSink*>(c);
      s->written += length;
      if (s->written > s->limit) abort();  // more than destSize handed out
    };
    auto* d = new vuk::LzDecoder(io);
    d->allocateWindow();
    return d;
  }();

  const bool secondSolid = data[0] & 1;
  static const int pieces[4] = {1 << 20, 32, 48, 4096};
  sink.input.maxRead = pieces[(data[0] >> 1) & 3];
  const size_t destSize = size_t(data[1]) | size_t(data[2]) << 8;
  const uint8_t* payload = data + 4;
  const size_t payloadSize = size - 4;
  const size_t split = payloadSize * data[3] / 255;

  std::vector<vuk::u8> first(payload, payload + split), second(payload + split, payload + payloadSize);
  if ((data[0] & 8) == 0) {
    if (!first.empty()) first[0] &= 0x7F;
    if (!second.empty()) second[0] &= 0x7F;
  }
  for (int entry = 0; entry < 2; entry++) {
    sink.input.setInput(entry == 0 ? first : second);
    sink.limit = destSize;
    sink.written = 0;
    decoder->destSize = destSize;
    decoder->decodeEntry(29, entry == 1 && secondSolid);
  }
  return 0;
}
