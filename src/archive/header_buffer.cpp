// HeaderBuffer: taking header bytes (plain or decrypted) and bounded field reads.
#include "archive/header_buffer.h"
#include "archive/format.h"

namespace vuk {

// Plain headers are read straight from the file, and fewer than n are taken at end of file or on a
// failed read. Encrypted headers are read in whole units past decrypted_, and bytes decrypted
// beyond `wanted` serve later takes. Example: with nothing buffered, take(7) reads and decrypts 16
// bytes and returns 7; a following take(5) reads nothing and returns 5.
u32 HeaderBuffer::take(u32 n) {
  if (n == 0) return 0;
  const u32 wanted = filled_ + n;
  if (decrypt_ == nullptr) {
    bytes_.setCount(wanted);
    const int got = file_.read(bytes_.data() + filled_, n);
    const u32 taken = got > 0 ? static_cast<u32>(got) : 0;
    filled_ += taken;
    fromFile_ += taken;
    // Shrinks the array back to the bytes actually read, so a short read leaves no unfilled bytes
    // counted.
    bytes_.setCount(filled_);
    return taken;
  }
  const u32 before = filled_;
  if (wanted > decrypted_) {
    const u32 units = (wanted - decrypted_ + CipherUnit - 1) / CipherUnit * CipherUnit;
    bytes_.setCount(decrypted_ + units);
    const int got = file_.read(bytes_.data() + decrypted_, units);
    const u32 read = got > 0 ? static_cast<u32>(got) : 0;
    fromFile_ += read;
    // Only whole units can be decrypted; a cut-off unit at the end of the file is unusable.
    const u32 whole = read / CipherUnit * CipherUnit;
    if (whole > 0) decrypt_(decryptContext_, bytes_.data() + decrypted_, static_cast<int>(whole));
    decrypted_ += whole;
  }
  // A unit cut off at the end of the file is never decrypted, so the bytes taken stop at
  // decrypted_.
  filled_ = wanted < decrypted_ ? wanted : decrypted_;
  return filled_ - before;
}

bool HeaderBuffer::have(u32 n) {
  // Once overrun_ is set, every later read fails too. position_ only advances after this check, so
  // filled_ - position_ cannot wrap.
  if (!overrun_ && filled_ - position_ >= n) return true;
  overrun_ = true;
  return false;
}

u8 HeaderBuffer::getU8() {
  if (!have(1)) return 0;
  return bytes_[position_++];
}

u16 HeaderBuffer::getU16() {
  if (!have(2)) return 0;
  const u16 v = vuk::getU16(bytes_.data() + position_);
  position_ += 2;
  return v;
}

u32 HeaderBuffer::getU32() {
  if (!have(4)) return 0;
  const u32 v = vuk::getU32(bytes_.data() + position_);
  position_ += 4;
  return v;
}

const u8* HeaderBuffer::getBytes(u32 n) {
  if (!have(n)) return nullptr;
  const u8* p = bytes_.data() + position_;
  position_ += n;
  return p;
}

}  // namespace vuk
