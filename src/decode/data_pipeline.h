// DataPipeline: the one path of entry data. Packed bytes come out of the archive file
// (following a split entry into the next volume), are decrypted and handed to a decoder
// or to the stored-entry copy; unpacked bytes come back and go to an output file, a
// memory block or nowhere (test mode), while their CRC-32 is kept for the final check.
// It also drives the progress display and the periodic break check.
//
// Per entry the caller sets: packedLeft = packedSize, packedRead = unpackedWritten = 0,
// unpackedCrc = packedCrc = CrcRegisterStart, setDecryption (version only for encrypted
// entries), attachFiles, testOnly, skipCrc, entryContinues. Per archive: volumeSize; per
// run: operationLetter. Decoders reach the hooks through io(). The entry is complete
// when ~unpackedCrc equals the entry's dataCrc.
#pragma once
#include "crypto/aes.h"
#include "decode/decoder_io.h"
#include "support/types.h"

namespace vuk {

class ArchiveReader;
class DiskFile;
struct EntryRecord;

constexpr u32 CrcRegisterStart = 0xFFFFFFFF;
constexpr u32 StoredCopyStep = 0x10000;   // the stored copy moves 64 KiB per step

class DataPipeline {
 public:
  DataPipeline();
  DataPipeline(const DataPipeline&) = delete;
  DataPipeline& operator=(const DataPipeline&) = delete;

  // Every field back to its start value (the decryptor keeps its object, unkeyed).
  void resetPipeline();
  // Sets the archive and/or the output file; a null argument leaves that field alone.
  void attachFiles(ArchiveReader* archiveReader, DiskFile* output);
  // Decryption on (password not empty: decryptVersion = version) or off; keys the
  // decryptor for versions of 29 and above. salt: 8 bytes or null.
  void setDecryption(int version, const char* password, const u8* salt);
  // Unpacked bytes go into block (capacity bytes); writes that do not fit whole are
  // dropped (the CRC still covers them, so a wrong size shows as a CRC failure).
  void setMemoryOutput(u8* block, u32 capacity);

  // The read hook: up to count bytes of the entry's packed data (decrypted) into buffer.
  // Callers ask for multiples of 16 when the data may be encrypted. Returns the bytes
  // placed, 0 when the packed data is exhausted, -1 on failure (file not open, read
  // error, failed volume switch: volumeSwitchFailed).
  int readPacked(u8* buffer, int count);
  // The write hook: never fails from the caller's side.
  void writeUnpacked(const u8* data, size_t length);
  // The stored-entry copy: reads the packed data in 64 KiB steps until it is exhausted
  // and writes at most `count` bytes of it.
  void copyStored(u64 count);
  // Hooks bound to this pipeline, for the decoders.
  DecoderIo io();

  ArchiveReader* archive = nullptr;
  DiskFile* outputFile = nullptr;
  const EntryRecord* entry = nullptr;  // none: the archive's fileEntry is consulted
  u64 packedLeft = 0;
  bool entryContinues = false;
  u8 operationLetter = 0;
  bool volumeSwitchFailed = false;
  u64 volumeSize = 0;
  u64 packedRead = 0;
  u64 unpackedWritten = 0;
  u32 unpackedCrc = CrcRegisterStart;
  u32 packedCrc = CrcRegisterStart;
  int decryptVersion = 0;
  AesDecryptor decryptor;
  bool progressEnabled = true;
  bool testOnly = false;
  bool skipCrc = false;
  bool toMemory = false;
  u8* memoryCursor = nullptr;
  u32 memoryRoom = 0;
  // Two size totals kept here for the extraction driver; reset with the pipeline.
  u64 driverTotals[2] = {};
};

}  // namespace vuk
