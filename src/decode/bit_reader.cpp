// The BitReader's buffer and the refill of a decoder's input from its read hook.
#include "decode/bit_reader.h"

#include "support/memory.h"

namespace vuk {

BitReader::BitReader() {
  buffer = static_cast<u8*>(allocateOrDie(InputBufferSize + InputSlack));
  fillBytes(buffer, 0, InputBufferSize + InputSlack);
}

BitReader::~BitReader() { release(buffer); }

bool InputStream::refillInput() {
  int remaining = inputFill - reader.bytePos;
  if (remaining < 0) return false;
  if (inputEnded) return true;
  if (reader.bytePos > InputMoveThreshold) {
    if (remaining > 0) moveBytes(reader.buffer, reader.buffer + reader.bytePos, remaining);
    reader.bytePos = 0;
    inputFill = remaining;
  }
  int wanted = (InputBufferSize - inputFill) & ~15;
  int got = 0;
  if (wanted > 0 && io.readPacked != nullptr) {
    got = io.readPacked(io.context, reader.buffer + inputFill, wanted);
    if (got > wanted) got = -1;  // a hook claiming more than asked is treated as failed
  }
  if (got > 0) inputFill += got;
  if (got == 0 && wanted > 0) inputEnded = true;
  inputLimit = inputFill - 30;
  return got >= 0;
}

}  // namespace vuk
