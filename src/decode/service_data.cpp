// unpackServiceData and readComment: the data of service entries, stored like file data,
// decoded through a pipeline of their own.
#include "decode/service_data.h"

#include <new>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "decode/data_pipeline.h"
#include "decode/lz_decoder.h"
#include "support/errors.h"
#include "support/memory.h"
#include "support/messages.h"
#include "support/text.h"


namespace vuk {

namespace {

// Runs the decoder for a compressed service entry. Made for this call only, with its own
// window, and destroyed before returning; its filter programs continue the archive's
// shared service allowance.
bool decodeCompressed(DataPipeline& pipeline, ArchiveReader& reader) {
  const EntryRecord& entry = reader.serviceEntry;
  void* place = allocateOrDie(sizeof(LzDecoder));
  LzDecoder* decoder = new (place) LzDecoder(pipeline.io());
  decoder->allocateWindow();
  const i64 allowance = static_cast<i64>(FilterBaseAllowance) + reader.serviceFilterCarry;
  decoder->filters.setAllowance(allowance > 0 ? static_cast<u64>(allowance) : 0);
  decoder->destSize = entry.unpackedLow;
  decoder->decodeEntry(entry.versionNeeded, false);
  reader.serviceFilterCarry =
      static_cast<i64>(decoder->filters.allowance()) - static_cast<i64>(FilterBaseAllowance);
  decoder->~LzDecoder();
  release(place);
  return true;
}

}  // namespace

bool unpackServiceData(ArchiveReader& reader, GrowArray<u8>* array, DiskFile* file) {
  const EntryRecord& entry = reader.serviceEntry;
  if (reader.computedCheck != entry.headerCheck) {
    reportError(MsgServiceHeaderCorrupt);
    setExitCode(ExitCorrupt);
    return false;
  }
  if (entry.packMethod < MethodStored || entry.packMethod > MethodBest ||
      entry.versionNeeded > FormatVersion) {
    reportError(MsgServiceUnknownMethod);
    return false;
  }
  if (entry.packedLow == 0 && !entry.has(EntryContinuesInNext)) return true;
  if (entry.has(EntryEncrypted) && reader.password()[0] == 0) return false;

  DataPipeline pipeline;
  pipeline.beginRun(RunKind::Extract, false);
  pipeline.beginEntry(reader, entry, entry.packedLow, reader.password(), Unpacked::Write);
  if (array != nullptr) {
    // Stored data gives at most the bytes it holds: a larger stated size (a comment that
    // claims 4 GiB) must not become an allocation of that size.
    u32 capacity = entry.unpackedLow;
    if (entry.packMethod == MethodStored && !entry.has(EntryContinuesInNext) &&
        entry.packedSize < capacity)
      capacity = static_cast<u32>(entry.packedSize);
    array->setCount(capacity);
    pipeline.setOutput(array->data(), capacity);
  } else {
    pipeline.setOutput(file);
  }

  bool decoded = true;
  if (entry.packMethod == MethodStored)
    pipeline.copyStored(entry.unpackedLow);
  else
    decoded = decodeCompressed(pipeline, reader);

  if (decoded && pipeline.dataCrc() == entry.dataCrc) {
    // Only the bytes produced count: a stream shorter than its stated size must not
    // hand out the array's uninitialised tail.
    if (array != nullptr) array->setCount(pipeline.memoryWritten());
    return true;
  }
  reportError(MsgServiceCrcFailed);
  setExitCode(ExitCorrupt);
  if (array != nullptr) array->clear();
  return false;
}

bool readComment(ArchiveReader& reader, GrowArray<u8>& out) {
  if (!reader.hasComment) return false;
  PositionGuard guard(reader);
  const u32 start = reader.archiveStart;
  if (reader.archiveHeader.prefix.flags & ArcOldStyleComment) {
    // Old-style comments are not decoded: the block is read and nothing is produced.
    reader.seek(static_cast<i64>(start) + FirstBlockOffset);
    reader.readBlock();
    return false;
  }
  reader.seek(static_cast<i64>(start) + MarkerSize + reader.archiveHeader.prefix.headerLength);
  if (reader.findServiceEntry(ServiceComment) == 0) return false;
  if (!unpackServiceData(reader, &out, nullptr)) return false;
  if (reader.serviceEntry.attributes & CommentIsWide) {
    const size_t units = out.count() / 2;
    // Each UTF-16 unit needs at most 3 narrow bytes (UTF-8 is the widest system code page).
    wchar* wide = static_cast<wchar*>(allocateOrDie((units + 1) * sizeof(wchar)));
    bytesToWide(out.data(), wide, units);
    wide[units] = 0;
    const size_t room = units * 3 + 1;
    char* narrow = static_cast<char*>(allocateOrDie(room));
    narrow[0] = 0;
    if (!toNarrow(wide, narrow, room)) narrow[0] = 0;
    const size_t n = length(narrow);
    out.setCount(n);
    copyBytes(out.data(), narrow, n);
    release(narrow);
    release(wide);
  }
  return out.count() > 0;
}

}  // namespace vuk
