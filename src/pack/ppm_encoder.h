// PpmEncoder: writes PPM blocks of the version-29 stream. The same PpmModel as the
// decoder predicts each byte and a RangeEncoder codes it; the escape character introduces
// the block's control codes: end of entry, new tables (a switch to LZ or a new PPM block),
// long matches and runs copied from the window instead of coded byte by byte.
#pragma once
#include <vector>

#include "decode/ppm_format.h"
#include "decode/ppm_model.h"
#include "pack/range_encoder.h"
#include "support/types.h"

namespace vuk {

struct PpmEncoderOptions {
  int order = 6;       // 2..64; orders above 16 the header cannot name are rounded down
  int memoryMb = 16;   // 1..256
  bool copies = true;  // escape sequences for long runs and matches where they pay
};

// The order a block header can name at or below order (clamped to 2..64), and its bits.
int ppmRepresentableOrder(int order);
u8 ppmOrderBits(int order);

class PpmEncoder {
 public:
  explicit PpmEncoder(const PpmEncoderOptions& options = PpmEncoderOptions());

  // Appends the packed data of one entry coded as one PPM block. solid continues the
  // previous entry's model and escape character; otherwise the entry starts with a new
  // model, as the decoder's full reset expects. A solid PPM entry may follow an LZ entry
  // that ended asking for new tables (LzEncoder::newTablesNext). Entries that mix LZ and
  // PPM blocks, and solid chains that mix both kinds, are written by BlockMixer
  // (pack/block_mixer.h).
  void encodeEntry(const u8* data, size_t size, bool solid, std::vector<u8>& out);

  // Pieces for entries that mix LZ and PPM blocks. beginEntry applies the decoder's reset
  // rules; startBlock writes a block header (a new model the first time or when asked) and
  // starts the coder; encodeBytes codes data[begin, end) where data[0, begin) is the
  // entry's output so far (matches may reach back into it, not into earlier entries);
  // endBlock writes the escape code (ppm::CodeNewTables or CodeEndOfEntry) and flushes the
  // coder. The caller aligns its bit stream before a block and continues with LZ tables
  // after endBlock(CodeNewTables). The block's bytes go to out, which must outlive it.
  void beginEntry(bool solid);
  void startBlock(std::vector<u8>& out, bool newModel, int escapeChar);
  bool blockOpen() const { return blockOpen_; }
  bool modelStarted() const { return started_; }
  void encodeBytes(const u8* data, size_t begin, size_t end);
  void endBlock(int code);
  // Codes one character through the model exactly as given (no escaping): the bytes of
  // an escape sequence, or of a filter record after the escape code for filters.
  void putSymbol(int c) { put(c); }

  // The model, the coder and the escape character, to undo a trial: restore brings the
  // encoder back and cuts the open block's bytes back to where they were.
  struct Checkpoint {
    PpmModel model;
    RangeEncoder coder{scratch};
    size_t outSize = 0;
    int escape = ppm::DefaultEscape;
    bool started = false, blockOpen = false;
    std::vector<u8> scratch;
  };
  void save(Checkpoint& c) const;
  void restore(const Checkpoint& c);

  int order() const { return order_; }
  int escapeChar() const { return escape_; }
  // The escape character that is rarest in data (the present one on a tie).
  int chooseEscape(const u8* data, size_t size) const;

 private:
  void put(int c) { model_.encodeChar(coder_, c); }
  void putLiteral(u8 c);
  size_t findMatch(const u8* data, size_t pos, size_t end, u32* distance);

  PpmEncoderOptions options_;
  int order_;
  PpmModel model_;
  std::vector<u8> noOutput_;
  RangeEncoder coder_{noOutput_};
  bool blockOpen_ = false;
  bool started_ = false;
  int escape_ = 2;
  std::vector<u32> matchHeads_;  // last position + 1 of each hash of four bytes
  // The data whose positions below indexedEnd_ are in matchHeads_.
  const u8* indexedData_ = nullptr;
  size_t indexedEnd_ = 0;
};

}  // namespace vuk
