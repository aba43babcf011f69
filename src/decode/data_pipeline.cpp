// DataPipeline: the read hook (volumes, packed CRC, progress, decryption), the write hook
// (file, memory or nothing, unpacked CRC) and the stored-entry copy.
#include "decode/data_pipeline.h"

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "decode/volume_switch.h"
#include "crypto/crc32.h"
#include "crypto/key_derivation.h"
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

DataPipeline::DataPipeline() { resetPipeline(); }

void DataPipeline::resetPipeline() {
  archive = nullptr;
  outputFile = nullptr;
  entry = nullptr;
  packedLeft = 0;
  entryContinues = false;
  operationLetter = 0;
  volumeSwitchFailed = false;
  volumeSize = 0;
  packedRead = 0;
  unpackedWritten = 0;
  unpackedCrc = CrcRegisterStart;
  packedCrc = CrcRegisterStart;
  decryptVersion = 0;
  progressEnabled = true;
  testOnly = false;
  skipCrc = false;
  toMemory = false;
  memoryCursor = nullptr;
  memoryRoom = 0;
  driverTotals[0] = driverTotals[1] = 0;
}

void DataPipeline::attachFiles(ArchiveReader* archiveReader, DiskFile* output) {
  if (archiveReader != nullptr) archive = archiveReader;
  if (output != nullptr) outputFile = output;
}

void DataPipeline::setDecryption(int version, const char* password, const u8* salt) {
  const bool havePassword = password != nullptr && password[0] != 0;
  decryptVersion = havePassword ? version : 0;
  if (havePassword) deriveKeys(decryptor, password, salt, version < FormatVersion);
}

void DataPipeline::setMemoryOutput(u8* block, u32 capacity) {
  toMemory = true;
  memoryCursor = block;
  memoryRoom = capacity;
}

int DataPipeline::readPacked(u8* buffer, int count) {
  if (count < 0) count = 0;
  const int asked = count;
  int total = 0;
  bool failed = false;
  u8* at = buffer;
  while (count > 0) {
    const u32 n = packedLeft < static_cast<u64>(count) ? static_cast<u32>(packedLeft)
                                                       : static_cast<u32>(count);
    if (archive == nullptr || !archive->isOpen()) return -1;
    const int got = n > 0 ? archive->read(at, n) : 0;
    if (got < 0) {
      failed = true;
      break;
    }
    const EntryRecord& current = entry != nullptr ? *entry : archive->fileEntry;
    if (current.has(EntryContinuesInNext)) packedCrc = crc32Update(packedCrc, at, got);
    packedRead += got;
    total += got;
    at += got;
    count -= got;
    packedLeft -= got;
    if (packedLeft != 0 || !entryContinues) break;
    if (!switchVolume(*archive, this, static_cast<char>(operationLetter))) {
      volumeSwitchFailed = true;
      return -1;
    }
    // The rest of the request, if any, comes from the new volume.
  }

  if (progressEnabled && archive != nullptr)
    host().showProgress(volumeSize, static_cast<u64>(archive->blockStart) + packedRead,
                        archive->fileEntry.unpackedSize, unpackedWritten);

  int result = failed ? -1 : total;
  if (!failed && decryptVersion != 0 && total > 0) {
    // Whole 16-byte units: the last one of an entry is completed by padding bytes that
    // the caller's buffer (a multiple of 16) has room for; never past the request.
    int units = (total + CipherUnit - 1) / CipherUnit * CipherUnit;
    if (units > asked) units = asked / CipherUnit * CipherUnit;
    decryptor.decryptBlocks(buffer, units);
  }
  poll();
  return result;
}

void DataPipeline::writeUnpacked(const u8* data, size_t length) {
  if (toMemory) {
    if (memoryRoom >= length) {
      copyBytes(memoryCursor, data, length);
      memoryCursor += length;
      memoryRoom -= static_cast<u32>(length);
    }
  } else if (!testOnly && outputFile != nullptr) {
    // Output writes go in pieces the file object can take in one call.
    const u8* p = data;
    size_t left = length;
    while (left > 0) {
      const u32 step = left > 0x40000000 ? 0x40000000 : static_cast<u32>(left);
      outputFile->write(p, step);
      p += step;
      left -= step;
    }
  }
  unpackedWritten += length;
  if (!skipCrc) unpackedCrc = crc32Update(unpackedCrc, data, length);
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
