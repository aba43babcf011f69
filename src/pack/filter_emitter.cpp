// Filter choice and block preparation. Sections: recognised file layouts (WAV, BMP);
// per-chunk classification (Itanium and x86 code, records for delta, text); cutting
// regions into blocks within each filter's size limit, transforming and checking them.
#include "pack/filter_emitter.h"

#include <cmath>
#include <cstring>

#include "decode/standard_filters.h"
#include "pack/filter_transforms.h"
#include "pack/lz_encoder.h"

namespace vuk {

namespace {

enum class Kind { None, X86, X86Jumps, Itanium, Audio, Rgb, Delta, Text };

// A stretch of the input that one filter kind with fixed parameters covers.
struct Region {
  size_t offset, length;
  Kind kind;
  u32 param;  // channels (audio, delta) or distance in bytes to the pixel above (RGB)
  u32 unit;   // blocks hold whole units: audio frames, records, image lines
};

u32 le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (u32(p[3]) << 24); }
u16 le16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }

// ---- Recognised layouts ----

// PCM WAV of 8, 16 or 24 bits, mono to 8 channels (plain or in the extensible format):
// the samples of the "data" chunk, one byte channel per byte of a frame.
bool findWave(const u8* d, size_t size, Region& r) {
  if (size < 44 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
    return false;
  u32 frameBytes = 0;
  for (size_t at = 12; at + 8 <= size;) {
    u32 len = le32(d + at + 4);
    const u8* body = d + at + 8;
    if (std::memcmp(d + at, "fmt ", 4) == 0 && len >= 16 && at + 8 + 16 <= size) {
      const u32 format = le16(body), channels = le16(body + 2), bits = le16(body + 14);
      const bool pcm = format == 1 ||
                       (format == 0xFFFE && len >= 40 && at + 8 + 40 <= size && le16(body + 24) == 1);
      if (!pcm || (bits != 8 && bits != 16 && bits != 24) || channels == 0 || channels > 8)
        return false;
      frameBytes = channels * (bits / 8);
    } else if (std::memcmp(d + at, "data", 4) == 0) {
      if (frameBytes == 0) return false;
      size_t n = size - (at + 8);
      if (len < n) n = len;
      r = Region{at + 8, n, Kind::Audio, frameBytes, frameBytes};
      return n > 0;
    }
    at += 8 + size_t(len) + (len & 1);
  }
  return false;
}

// 24-bit uncompressed BMP. The filter decodes one byte position modulo 3 after the other,
// so it can only predict from a pixel above whose distance is a multiple of 3 bytes: the
// line above when lines are padded to such a length (or not padded), otherwise the line
// three above, which is still the same colour of the same column (measured on photos:
// clearly better than predicting from the left alone).
bool findBitmap(const u8* d, size_t size, Region& r) {
  if (size < 54 || d[0] != 'B' || d[1] != 'M') return false;
  u32 pixels = le32(d + 10), header = le32(d + 14);
  i32 width = static_cast<i32>(le32(d + 18)), height = static_cast<i32>(le32(d + 22));
  if (header < 40 || le16(d + 28) != 24 || le32(d + 30) != 0 || width <= 0) return false;
  u64 line = (u64(width) * 3 + 3) & ~u64(3);
  const u64 above = line % 3 == 0 ? line : 3 * line;
  if (above * 2 >= DeltaMaxBlock || pixels >= size) return false;
  u64 rows = height < 0 ? u64(-i64(height)) : u64(height);
  u64 n = line * rows;
  if (n > size - pixels) n = (size - pixels) / line * line;
  r = Region{pixels, size_t(n), Kind::Rgb, u32(above), u32(line)};
  return n > 0;
}

// ---- Chunk classification ----

constexpr size_t ChunkSize = 0x10000;

double entropy(const u32* counts, size_t total) {
  double h = 0;
  for (int i = 0; i < 256; i++)
    if (counts[i]) {
      double p = double(counts[i]) / double(total);
      h -= p * std::log2(p);
    }
  return h;
}

// Itanium code is a run of 16-byte bundles (aligned in the file as code sections are):
// the low 5 bits of each bundle's first byte are its template, and eight of the 32 template
// values are undefined. The filter rewrites the relative target of calls (opcode 5) in the
// branch slots that templates 0x10..0x1F have. Returns the number of such calls, or 0 when
// undefined templates show that the chunk is not code (in other data a quarter of all
// bundles would have one; code may hold a little embedded data).
size_t itaniumCalls(const u8* d, size_t n) {
  const size_t bundles = n / 16;
  size_t undefinedTemplates = 0, calls = 0;
  for (size_t b = 0; b < bundles; b++) {
    const u8* bundle = d + b * 16;
    u32 t = bundle[0] & 0x1F;
    if (t == 0x06 || t == 0x07 || t == 0x14 || t == 0x15 || t == 0x1A || t == 0x1B || t >= 0x1E) {
      undefinedTemplates++;
      continue;
    }
    if (t < 0x10) continue;
    u32 slots = ItaniumBranchSlots[t - 0x10];
    for (u32 slot = 0; slot < 3; slot++) {
      u32 opBit = 41 * slot + 5 + 37;
      // The opcode field lies within one byte for every slot: no read past the bundle.
      if ((slots >> slot & 1) && ((bundle[opBit / 8] >> (opBit % 8)) & 0xF) == 5) calls++;
    }
  }
  return undefinedTemplates * 256 <= bundles ? calls : 0;
}

Kind classifyChunk(const u8* d, size_t n, const FilterOptions& o, u32& param) {
  // Itanium first: its test is the stricter one, and such code may hold x86-like bytes.
  if (o.itanium && n >= 0x1000 && itaniumCalls(d, n) * 64 >= n / 16) return Kind::Itanium;

  // x86: calls and jumps whose 32-bit operand is a near displacement (top byte 00 or FF).
  size_t calls = 0, jumps = 0;
  for (size_t i = 0; i + 4 < n; i++) {
    if ((d[i] & 0xFE) == 0xE8 && (d[i + 4] == 0 || d[i + 4] == 0xFF))
      (d[i] == 0xE8 ? calls : jumps)++;
  }
  if (o.x86 && calls * 600 >= n && n >= 0x1000) return jumps * 4 >= calls ? Kind::X86Jumps : Kind::X86;

  u32 raw[256] = {}, printable = 0, upper = 0, letters = 0;
  for (size_t i = 0; i < n; i++) {
    u8 c = d[i];
    raw[c]++;
    if ((c >= 32 && c < 127) || c == '\n' || c == '\r' || c == '\t') printable++;
    if (c >= 'A' && c <= 'Z') upper++;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') letters++;
  }
  if (printable * 50 >= n * 49) {
    // Text: capitals folded into small letters help matches when they are not rare.
    if (o.text && upper * 50 >= letters && upper * 4 <= letters) return Kind::Text;
    return Kind::None;
  }
  if (!o.delta || n < 0x1000) return Kind::None;
  double base = entropy(raw, n), best = base;
  const u32 widths[] = {1, 2, 3, 4, 8, 12, 16};
  for (u32 w : widths) {
    u32 counts[256] = {};
    for (size_t i = w; i < n; i++) counts[u8(d[i] - d[i - w])]++;
    double h = entropy(counts, n - w);
    if (h < best) best = h, param = w;
  }
  return best < base * 0.75 && base - best > 1.0 ? Kind::Delta : Kind::None;
}

void classify(const u8* d, size_t from, size_t to, const FilterOptions& o,
              std::vector<Region>& out) {
  for (size_t at = from; at < to; at += ChunkSize) {
    size_t n = to - at < ChunkSize ? to - at : ChunkSize;
    u32 param = 0;
    Kind kind = classifyChunk(d + at, n, o, param);
    if (kind == Kind::None) continue;
    if (!out.empty() && out.back().kind == kind && out.back().param == param &&
        out.back().offset + out.back().length == at)
      out.back().length += n;
    else
      out.push_back(Region{at, n, kind, param, param ? param : 1});
  }
}

// ---- Blocks ----

StandardFilterType filterType(Kind k) {
  switch (k) {
    case Kind::X86: return FilterE8;
    case Kind::X86Jumps: return FilterE8E9;
    case Kind::Itanium: return FilterItanium;
    case Kind::Audio: return FilterAudio;
    case Kind::Rgb: return FilterRgb;
    case Kind::Delta: return FilterDelta;
    case Kind::Text: return FilterText;
    default: return FilterNone;
  }
}

const std::vector<u8>& standardCode(StandardFilterType type) {
  static std::vector<u8> codes[8];
  if (codes[type].empty()) codes[type] = standardFilterCode(type);
  return codes[type];
}

// The stored form of one block; empty when the filter would not restore it exactly.
std::vector<u8> storeBlock(const u8* d, u32 n, size_t position, const Region& r) {
  std::vector<u8> stored, back(size_t(n) + 8, 0);
  // The filters that work in place decode a copy of the stored form; the others decode
  // into `back`, which has room for their last unit's overrun. Either way `back` then
  // holds n bytes (the text filter's as many as it gives back).
  switch (r.kind) {
    case Kind::X86:
    case Kind::X86Jumps:
      stored.assign(d, d + n);
      e8Encode(stored.data(), n, u32(position), r.kind == Kind::X86Jumps);
      back.assign(stored.begin(), stored.end());
      e8Decode(back.data(), n, u32(position), r.kind == Kind::X86Jumps);
      break;
    case Kind::Itanium:
      stored.assign(d, d + n);
      itaniumEncode(stored.data(), n, u32(position));
      back.assign(stored.begin(), stored.end());
      itaniumDecode(back.data(), n, u32(position));
      break;
    case Kind::Audio:
      stored = audioEncode(d, n, r.param);
      audioDecode(stored.data(), back.data(), n, r.param);
      break;
    case Kind::Rgb:
      stored = rgbEncode(d, n, r.param + 3, 0);
      rgbDecode(stored.data(), back.data(), n, r.param + 3, 0);
      break;
    case Kind::Delta:
      stored = deltaEncode(d, n, r.param);
      deltaDecode(stored.data(), back.data(), n, r.param);
      break;
    case Kind::Text: {
      stored = textEncode(d, n);
      if (stored.size() >= DeltaMaxBlock) return {};
      back.resize(stored.size() + 1);
      back.resize(textDecode(stored.data(), u32(stored.size()), back.data()));
      if (back.size() != n) return {};
      break;
    }
    default:
      return {};
  }
  if (std::memcmp(back.data(), d, n) != 0) return {};
  return stored;
}

// Largest block of a kind: below the filter's limit, a whole number of units, and for
// the x86 filters small enough that positions stay far from the sign bit.
size_t blockLimit(const Region& r) {
  switch (r.kind) {
    case Kind::X86:
    case Kind::X86Jumps:
    case Kind::Itanium:  // a whole number of bundles
      return E8MaxBlock - 0x1000;
    case Kind::Text:
      return (DeltaMaxBlock - 1) / 2;  // the stored form may grow
    case Kind::Rgb:
    case Kind::Audio:
    case Kind::Delta: {
      return (DeltaMaxBlock - 1) / r.unit * r.unit;
    }
    default:
      return 0;
  }
}

// Pictures and sound: the predicting filter (RGB, audio) or plain differences per channel
// (delta), whichever makes the first blocks pack smaller. Photos favour the RGB filter's
// prediction from above by about a fifth; smooth synthetic pictures favour delta, by less.
void chooseByTrial(const u8* d, Region& r) {
  Region alt{r.offset, r.length, Kind::Delta, r.kind == Kind::Rgb ? 3u : r.param, r.unit};
  const size_t limit = blockLimit(r);
  std::vector<u8> mine, theirs;
  for (size_t at = r.offset; at < r.offset + r.length && at < r.offset + 2 * limit; at += limit) {
    const u32 n = u32(r.offset + r.length - at < limit ? r.offset + r.length - at : limit);
    std::vector<u8> a = storeBlock(d + at, n, at, r), b = storeBlock(d + at, n, at, alt);
    if (a.empty() || b.empty()) return;
    mine.insert(mine.end(), a.begin(), a.end());
    theirs.insert(theirs.end(), b.begin(), b.end());
  }
  std::vector<u8> packedMine, packedTheirs;
  LzEncoder(LzDefaultLevel).encodeEntry(mine.data(), mine.size(), false, packedMine);
  LzEncoder(LzDefaultLevel).encodeEntry(theirs.data(), theirs.size(), false, packedTheirs);
  if (packedTheirs.size() < packedMine.size()) r = alt;
}

}  // namespace

FilterPlan planFilters(const u8* data, size_t size, const FilterOptions& options) {
  std::vector<Region> regions;
  Region special{};
  if (options.audio && findWave(data, size, special))
    regions.push_back(special);
  else if (options.rgb && findBitmap(data, size, special))
    regions.push_back(special);
  else
    classify(data, 0, size, options, regions);
  if (options.delta && !regions.empty() &&
      (regions[0].kind == Kind::Rgb || regions[0].kind == Kind::Audio))
    chooseByTrial(data, regions[0]);

  FilterPlan plan;
  plan.data.reserve(size + size / 16);
  size_t done = 0;
  for (const Region& r : regions) {
    plan.data.insert(plan.data.end(), data + done, data + r.offset);
    size_t limit = blockLimit(r);
    for (size_t at = r.offset; at < r.offset + r.length;) {
      size_t n = r.offset + r.length - at;
      if (n > limit) n = limit;
      std::vector<u8> stored;
      // x86 positions are the entry offsets the reader counts; keep them well inside 31 bits.
      bool fits = n > 32 && (at + n) < 0x40000000;
      if (fits) stored = storeBlock(data + at, u32(n), at, r);
      if (stored.empty()) {
        plan.data.insert(plan.data.end(), data + at, data + at + n);
      } else {
        PlannedFilter f;
        f.position = plan.data.size();
        StandardFilterType type = filterType(r.kind);
        f.use.code = type == FilterDelta && options.byteCodeDelta ? deltaProgramCode()
                                                                  : standardCode(type);
        f.use.length = u32(stored.size());
        if (r.kind == Kind::Audio || r.kind == Kind::Delta) f.use.regs = {{0, r.param}};
        if (r.kind == Kind::Rgb) f.use.regs = {{0, r.param + 3}, {1, 0}};
        plan.filters.push_back(std::move(f));
        plan.data.insert(plan.data.end(), stored.begin(), stored.end());
      }
      at += n;
    }
    done = r.offset + r.length;
  }
  plan.data.insert(plan.data.end(), data + done, data + size);
  return plan;
}

void encodeWithFilters(LzEncoder& encoder, const u8* data, size_t size, bool solid,
                       std::vector<u8>& out, const FilterOptions& options) {
  FilterPlan plan = planFilters(data, size, options);
  encoder.encodeEntry(plan.data.data(), plan.data.size(), solid, out, &plan.filters);
}

std::vector<u8> filterRecordAt(FilterRecordWriter& writer, const PlannedFilter& planned,
                               size_t encoderPosition) {
  FilterUse use = planned.use;
  use.start = u32(planned.position - encoderPosition);
  return writer.record(use);
}

}  // namespace vuk
