// PpmEncoder: block headers, the escape character, coding bytes through the shared model,
// and the run and match escape sequences (a small match finder: one candidate per hash of
// four bytes, which is enough for the long repeats it looks for).
#include "pack/ppm_encoder.h"

#include <algorithm>

namespace vuk {

namespace {
constexpr u32 WindowSize = 0x400000;
// Copies are taken only when they save clearly more than the escape sequence costs: a
// repeated stretch is cheap for the model already, and bytes copied are not learned. The
// higher the order, the cheaper a long repeat is for the model, so the longer a match must
// be (on text: 64 pays at order 6, 128 at order 8, only the longest from order 12 on).
constexpr u32 RunPays = 32;
u32 matchPays(int order) { return order <= 6 ? 64 : order <= 10 ? 128 : ppm::MatchMaxLength; }
constexpr int HashBits = 18;
// Matches stay well inside the window the decoder keeps.
constexpr u32 MaxDistance = WindowSize - 4096;

u32 hash4(const u8* p) {
  u32 v = u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
  return (v * 2654435761u) >> (32 - HashBits);
}
}  // namespace

int ppmRepresentableOrder(int order) {
  if (order < 2) return 2;
  if (order > 64) return 64;
  if (order <= 16) return order;
  if (order < 19) return 16;
  return 16 + (order - 16) / 3 * 3;
}

u8 ppmOrderBits(int order) {
  order = ppmRepresentableOrder(order);
  return u8(order <= 16 ? order - 1 : 15 + (order - 16) / 3);
}

PpmEncoder::PpmEncoder(const PpmEncoderOptions& options)
    : options_(options), order_(ppmRepresentableOrder(options.order)) {
  if (options_.memoryMb < 1) options_.memoryMb = 1;
  if (options_.memoryMb > 256) options_.memoryMb = 256;
}

int PpmEncoder::chooseEscape(const u8* data, size_t size) const {
  size_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  int best = escape_;
  for (int c = 0; c < 256; c++)
    if (counts[c] < counts[best]) best = c;
  return best;
}

void PpmEncoder::beginEntry(bool solid) {
  if (!solid) {
    escape_ = ppm::DefaultEscape;
  }
  // Copies reach only into this entry's data: what was indexed belongs to another (even
  // when its buffer had the same address).
  indexedData_ = nullptr;
  indexedEnd_ = 0;
}

void PpmEncoder::startBlock(std::vector<u8>& out, bool newModel, int escapeChar) {
  if (!started_) newModel = true;
  u8 flags = ppm::FlagPpm;
  if (newModel) flags |= ppm::FlagNewModel | ppmOrderBits(order_);
  if (escapeChar != escape_) flags |= ppm::FlagEscapeFollows;
  out.push_back(flags);
  if (newModel) out.push_back(u8(options_.memoryMb - 1));
  if (escapeChar != escape_) out.push_back(u8(escapeChar));
  escape_ = escapeChar;
  if (newModel) {
    model_.reserveMemory(u32(options_.memoryMb));
    model_.initModel(order_);
    started_ = true;
  }
  coder_ = RangeEncoder(out);
  blockOpen_ = true;
}

void PpmEncoder::save(Checkpoint& c) const {
  c.model.copyFrom(model_);
  c.coder = coder_;
  c.outSize = blockOpen_ ? coder_.output().size() : 0;
  c.escape = escape_;
  c.started = started_;
  c.blockOpen = blockOpen_;
}

void PpmEncoder::restore(const Checkpoint& c) {
  model_.copyFrom(c.model);
  coder_ = c.coder;
  if (c.blockOpen) coder_.output().resize(c.outSize);
  escape_ = c.escape;
  started_ = c.started;
  blockOpen_ = c.blockOpen;
}

void PpmEncoder::putLiteral(u8 c) {
  put(c);
  if (c == escape_) put(ppm::CodeLiteral);
}

size_t PpmEncoder::findMatch(const u8* data, size_t pos, size_t end, u32* distance) {
  if (pos + 4 > end) return 0;
  u32 h = hash4(data + pos);
  u32 candidate = matchHeads_[h];
  matchHeads_[h] = u32(pos + 1);
  if (candidate == 0) return 0;
  size_t from = candidate - 1;
  size_t d = pos - from;
  if (d < ppm::MatchMinDistance || d > MaxDistance) return 0;
  size_t limit = std::min<size_t>(end - pos, ppm::MatchMaxLength);
  size_t n = 0;
  while (n < limit && data[from + n] == data[pos + n]) n++;
  *distance = u32(d);
  return n;
}

void PpmEncoder::encodeBytes(const u8* data, size_t begin, size_t end) {
  size_t pos = begin;
  if (options_.copies) {
    // Positions before begin are the entry's output so far: let matches find them. A
    // call that continues the same data indexes only what it has not seen; any position
    // found is checked byte by byte, so stale ones cost nothing but a miss.
    size_t from = begin > MaxDistance ? begin - MaxDistance : 0;
    if (matchHeads_.empty()) matchHeads_.assign(size_t(1) << HashBits, 0);
    if (data == indexedData_ && indexedEnd_ <= begin) {
      if (from < indexedEnd_) from = indexedEnd_;
    } else {
      std::fill(matchHeads_.begin(), matchHeads_.end(), 0);
    }
    for (size_t i = from; i + 4 <= begin; i++) matchHeads_[hash4(data + i)] = u32(i + 1);
    indexedData_ = data;
    indexedEnd_ = end;
  }
  while (pos < end) {
    if (options_.copies && pos > 0) {
      size_t run = 0;
      size_t limit = std::min<size_t>(end - pos, ppm::RunMaxLength);
      while (run < limit && data[pos + run] == data[pos - 1]) run++;
      if (run >= RunPays) {
        put(escape_);
        put(ppm::CodeRun);
        put(int(run - ppm::RunMinLength));
        for (size_t i = pos; i < pos + run && i + 4 <= end; i++) matchHeads_[hash4(data + i)] = u32(i + 1);
        pos += run;
        continue;
      }
      u32 distance = 0;
      size_t n = findMatch(data, pos, end, &distance);
      if (n >= matchPays(order_)) {
        u32 d = distance - ppm::MatchMinDistance;
        put(escape_);
        put(ppm::CodeMatch);
        put(int(d >> 16) & 0xFF);
        put(int(d >> 8) & 0xFF);
        put(int(d) & 0xFF);
        put(int(n - ppm::MatchMinLength));
        for (size_t i = pos + 1; i < pos + n && i + 4 <= end; i++) matchHeads_[hash4(data + i)] = u32(i + 1);
        pos += n;
        continue;
      }
    }
    putLiteral(data[pos]);
    pos++;
  }
}

void PpmEncoder::endBlock(int code) {
  put(escape_);
  put(code);
  coder_.flush();
  coder_ = RangeEncoder(noOutput_);
  blockOpen_ = false;
}

void PpmEncoder::encodeEntry(const u8* data, size_t size, bool solid, std::vector<u8>& out) {
  beginEntry(solid);
  int escape = chooseEscape(data, size);
  startBlock(out, !solid, escape);
  encodeBytes(data, 0, size);
  endBlock(ppm::CodeEndOfEntry);
}

}  // namespace vuk
