// DataPipeline: the read hook (volumes, packed CRC, progress, decryption), the write hook
// (file, memory or nothing, unpacked CRC) and the stored-entry copy.
#include "decode/data_pipeline.h"

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "crypto/crc32.h"
#include "crypto/key_derivation.h"
#include "decode/volume_switch.h"
#include "support/host.h"
#include "support/memory.h"
#include "support/poll.h"


namespace vuk {

namespace {

int readHook(void* context, u8* buffer, int count) {
  return static_cast<DataPipeline*>(context)->readPacked(buffer, count);
}

void writeHook(void* context, const u8* data, size_t length) {
  static_cast<DataPipeline*>(context)->writeUnpacked(data, length);
}

}  // namespace

void DataPipeline::beginRun(RunKind kind, bool showProgress) {
  runKind_ = kind;
  showProgress_ = showProgress;
}

void DataPipeline::beginArchive(u64 volumeSize) { volumeSize_ = volumeSize; }

void DataPipeline::beginEntry(ArchiveReader& reader, const EntryRecord& entry, u64 packedSize,
                              const char* password, Unpacked use) {
  archive_ = &reader;
  entry_ = &entry;
  use_ = use;
  // Versions before 29 use no key of this derivation (deriveKeys then keeps the old one).
  const bool decrypt = entry.has(EntryEncrypted) && password != nullptr && password[0] != 0;
  decryptVersion_ = decrypt ? entry.versionNeeded : 0;
  if (decrypt)
    deriveKeys(decryptor_, password, entry.has(EntryHasSalt) ? entry.salt : nullptr,
               entry.versionNeeded < FormatVersion);
  outputFile_ = nullptr;
  memoryBlock_ = memoryCursor_ = nullptr;
  memoryRoom_ = 0;
  unpackedWritten_ = 0;
  unpackedCrc_ = CrcStart;
  volumeSwitchFailed_ = false;
  packedLeft_ = packedSize;
  packedRead_ = 0;
  packedCrc_ = CrcStart;
  entryContinues_ = entry.has(EntryContinuesInNext);
}

void DataPipeline::setOutput(DiskFile* file) { outputFile_ = file; }

void DataPipeline::setOutput(u8* block, u32 capacity) {
  memoryBlock_ = memoryCursor_ = block;
  memoryRoom_ = capacity;
}

void DataPipeline::continueInVolume(bool entryContinues, u64 packedInVolume, u64 volumeSize) {
  entryContinues_ = entryContinues;
  packedLeft_ = packedInVolume;
  volumeSize_ = volumeSize;
  packedRead_ = 0;
  packedCrc_ = CrcStart;
}

int DataPipeline::readPacked(u8* buffer, int count) {
  if (count < 0) count = 0;
  const int asked = count;
  int total = 0;
  bool failed = false;
  u8* at = buffer;
  while (count > 0) {
    const u32 n = packedLeft_ < static_cast<u64>(count) ? static_cast<u32>(packedLeft_)
                                                        : static_cast<u32>(count);
    if (archive_ == nullptr || !archive_->isOpen()) return -1;
    const int got = n > 0 ? archive_->read(at, n) : 0;
    if (got < 0) {
      failed = true;
      break;
    }
    // The entry record is the reader's own: after a volume switch it is the next part's.
    if (entry_->has(EntryContinuesInNext)) packedCrc_ = crc32Update(packedCrc_, at, got);
    packedRead_ += got;
    total += got;
    at += got;
    count -= got;
    packedLeft_ -= got;
    if (packedLeft_ != 0 || !entryContinues_) break;
    if (!switchVolume(*archive_, this, runKind_)) {
      volumeSwitchFailed_ = true;
      return -1;
    }
    // The rest of the request, if any, comes from the new volume.
  }

  if (showProgress_ && archive_ != nullptr)
    host().showProgress(volumeSize_, static_cast<u64>(archive_->blockStart) + packedRead_,
                        archive_->fileEntry.unpackedSize, unpackedWritten_);

  int result = failed ? -1 : total;
  if (!failed && decryptVersion_ != 0 && total > 0) {
    // Whole 16-byte units: the last one of an entry is completed by padding bytes that
    // the caller's buffer (a multiple of 16) has room for; never past the request.
    int units = (total + CipherUnit - 1) / CipherUnit * CipherUnit;
    if (units > asked) units = asked / CipherUnit * CipherUnit;
    decryptor_.decryptBlocks(buffer, units);
  }
  poll();
  return result;
}

void DataPipeline::writeUnpacked(const u8* data, size_t length) {
  if (use_ != Unpacked::Write) {
    // Nowhere: a test run, or bytes decoded only to keep a solid stream going.
  } else if (memoryBlock_ != nullptr) {
    if (memoryRoom_ >= length) {
      copyBytes(memoryCursor_, data, length);
      memoryCursor_ += length;
      memoryRoom_ -= static_cast<u32>(length);
    }
  } else if (outputFile_ != nullptr) {
    // Output writes go in pieces the file object can take in one call.
    const u8* p = data;
    size_t left = length;
    while (left > 0) {
      const u32 step = left > 0x40000000 ? 0x40000000 : static_cast<u32>(left);
      outputFile_->write(p, step);
      p += step;
      left -= step;
    }
  }
  unpackedWritten_ += length;
  if (use_ != Unpacked::Discard) unpackedCrc_ = crc32Update(unpackedCrc_, data, length);
  poll();
}

void DataPipeline::copyStored(u64 count) {
  u8* buffer = static_cast<u8*>(allocateOrDie(StoredCopyStep));
  for (;;) {
    const int m = readPacked(buffer, StoredCopyStep);
    if (m <= 0) break;
    const u64 n = static_cast<u64>(m) < count ? static_cast<u64>(m) : count;
    if (n > 0) writeUnpacked(buffer, static_cast<size_t>(n));
    count -= n;
  }
  release(buffer);
}

DecoderIo DataPipeline::io() {
  DecoderIo hooks;
  hooks.context = this;
  hooks.readPacked = readHook;
  hooks.writeUnpacked = writeHook;
  return hooks;
}

}  // namespace vuk
