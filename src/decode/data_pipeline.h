// DataPipeline: the one path of entry data. Packed bytes come out of the archive file
// (following a split entry into the next volume), are decrypted and handed to a decoder
// or to the stored-entry copy; unpacked bytes come back and go to an output file, a
// memory block or nowhere (test mode), while their CRC-32 is kept for the final check.
// It also drives the progress display and the periodic break check.
//
// Protocol, one call per stage:
//   beginRun(kind, progress)           once per run (extraction, one service entry)
//   beginArchive(size)               at the start of every archive of the run
//   beginEntry(reader, entry, ...)   before the data of every entry that is read
//   setOutput(file) / setOutput(block, capacity)   where Unpacked::Write bytes go
//   continueInVolume(...)            by the volume switch, when a split entry goes on
// Decoders reach the hooks through io(). The entry is complete when dataCrc() equals the
// entry's stored data CRC.
#pragma once
#include "crypto/aes.h"
#include "crypto/crc32.h"
#include "decode/decoder_io.h"
#include "decode/volume_switch.h"
#include "support/types.h"

namespace vuk {

class ArchiveReader;
class DiskFile;
struct EntryRecord;

constexpr u32 StoredCopyStep = 0x10000;   // the stored copy moves 64 KiB per step

// What becomes of an entry's unpacked bytes.
enum class Unpacked : u8 {
  Write,    // into the output (setOutput); the CRC is kept
  Check,    // nowhere, the CRC is kept: a test run
  Discard,  // nowhere, no CRC: decoded only to keep a solid stream going
};

class DataPipeline {
 public:
  DataPipeline() = default;
  DataPipeline(const DataPipeline&) = delete;
  DataPipeline& operator=(const DataPipeline&) = delete;

  // Per run: what the run does (the volume switch words its log line by it)
  // and whether progress is shown.
  void beginRun(RunKind kind, bool showProgress);
  // Per archive: the size of its (first) volume, for progress.
  void beginArchive(u64 volumeSize);
  // Per entry: the data of `entry`, a header record of `reader` (which keeps it current
  // when a split entry goes on in the next volume), `packedSize` bytes of it in this
  // volume at the reader's position. Encrypted entries are decrypted with `password`
  // (none when empty). Counters and checksums start afresh; the output is none until
  // setOutput gives one.
  void beginEntry(ArchiveReader& reader, const EntryRecord& entry, u64 packedSize,
                  const char* password, Unpacked use);
  // Unpacked::Write bytes go into `file` (null: nowhere) ...
  void setOutput(DiskFile* file);
  // ... or into block (capacity bytes); writes that do not fit whole are dropped (the CRC
  // still covers them, so a wrong size shows as a CRC failure).
  void setOutput(u8* block, u32 capacity);
  // Per volume, by the volume switch: the reader now stands in the next volume
  // (volumeSize bytes) on the entry's continuation, `packedInVolume` bytes long, which
  // goes on again when entryContinues; the packed counter and CRC start afresh.
  void continueInVolume(bool entryContinues, u64 packedInVolume, u64 volumeSize);

  // The read hook: up to count bytes of the entry's packed data (decrypted) into buffer.
  // Callers ask for multiples of 16 when the data may be encrypted. Returns the bytes
  // placed, 0 when the packed data is exhausted, -1 on failure (no archive or its file
  // closed, read error, failed volume switch: volumeSwitchFailed).
  int readPacked(u8* buffer, int count);
  // The write hook: never fails from the caller's side.
  void writeUnpacked(const u8* data, size_t length);
  // The stored-entry copy: reads the packed data in 64 KiB steps until it is exhausted
  // and writes at most `count` bytes of it.
  void copyStored(u64 count);
  // Hooks bound to this pipeline, for the decoders.
  DecoderIo io();

  // What the entry's data has done so far.
  u32 dataCrc() const { return crcFinish(unpackedCrc_); }  // of the unpacked bytes
  u32 packedCrc() const { return crcFinish(packedCrc_); }  // of this volume's packed
                                                            // bytes (split entries only)
  u64 unpackedWritten() const { return unpackedWritten_; }
  u64 packedRead() const { return packedRead_; }            // in this volume
  u64 packedLeft() const { return packedLeft_; }            // in this volume
  size_t memoryWritten() const { return static_cast<size_t>(memoryCursor_ - memoryBlock_); }
  bool entryContinues() const { return entryContinues_; }   // in the next volume
  bool volumeSwitchFailed() const { return volumeSwitchFailed_; }

 private:
  // Per run.
  RunKind runKind_ = RunKind::Extract;
  bool showProgress_ = true;
  // Per archive and volume.
  u64 volumeSize_ = 0;
  // Per entry.
  ArchiveReader* archive_ = nullptr;
  const EntryRecord* entry_ = nullptr;
  Unpacked use_ = Unpacked::Write;
  int decryptVersion_ = 0;           // 0: the data is not encrypted
  AesDecryptor decryptor_;
  DiskFile* outputFile_ = nullptr;
  u8* memoryBlock_ = nullptr;        // memory output, when not null
  u8* memoryCursor_ = nullptr;
  u32 memoryRoom_ = 0;
  u64 unpackedWritten_ = 0;
  u32 unpackedCrc_ = CrcStart;
  bool volumeSwitchFailed_ = false;
  // Per entry and volume.
  u64 packedLeft_ = 0;
  u64 packedRead_ = 0;
  u32 packedCrc_ = CrcStart;
  bool entryContinues_ = false;
};

}  // namespace vuk
