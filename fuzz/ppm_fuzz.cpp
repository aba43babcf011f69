// Fuzz target for PPM blocks: arbitrary bytes decoded as a version-29 entry whose first
// block is a new PPM model of 1 MB (small, so the model restarts often), then as a solid
// entry continuing that model. The first input byte chooses the order bits and whether an
// escape character (the second byte) follows. Escape code 0 can lead into LZ tables or a
// PPM header taken from the fuzzed bytes themselves. Decoding must never read or write
// outside its buffers, hang, or hand on more than the entry's size.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "decode/lz_decoder.h"
#include "decode/ppm_format.h"

namespace {

struct Feed {
  const uint8_t* data;
  size_t size, pos;
  size_t written;
};

constexpr size_t DestSize = 1 << 17;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vuk;
  if (size < 3) return 0;
  std::vector<u8> packed, continued;
  u8 escapeFlag = data[0] & ppm::FlagEscapeFollows;
  packed.push_back(u8(ppm::FlagPpm | ppm::FlagNewModel | escapeFlag | (data[0] & ppm::OrderMask)));
  packed.push_back(0);  // 1 MB
  continued.push_back(u8(ppm::FlagPpm | escapeFlag));
  if (escapeFlag) {
    packed.push_back(data[1]);
    continued.push_back(data[1]);
  }
  packed.insert(packed.end(), data + 2, data + size);
  continued.insert(continued.end(), data + 2, data + size);

  static Feed feed;
  DecoderIo io;
  io.context = &feed;
  io.readPacked = [](void* c, u8* buffer, int count) -> int {
    Feed* f = static_cast<Feed*>(c);
    size_t n = size_t(count) < f->size - f->pos ? size_t(count) : f->size - f->pos;
    memcpy(buffer, f->data + f->pos, n);
    f->pos += n;
    return int(n);
  };
  io.writeUnpacked = [](void* c, const u8*, size_t length) {
    static_cast<Feed*>(c)->written += length;
  };
  static LzDecoder* decoder = nullptr;
  if (decoder == nullptr) {
    decoder = new LzDecoder(io);
    decoder->allocateWindow();
  }
  // The second entry reads a new header when the first ended without LZ tables in force,
  // and starts decoding at once otherwise.
  for (int entry = 0; entry < 2; entry++) {
    const std::vector<u8>& bytes = entry == 0 ? packed : continued;
    feed = Feed{bytes.data(), bytes.size(), 0, 0};
    decoder->destSize = DestSize;
    decoder->decodeEntry(29, entry == 1);
    if (feed.written > DestSize) __builtin_trap();
  }
  return 0;
}
