// switchVolume. The reader object stays the same across volumes; only its file, its names
// and its header state change. A file that opens under the next volume's name but does
// not continue this set (no volume flag, or a first block that is not the continuation
// of the entry being read) is not followed: the user is told that the required volume is
// absent and asked again, so that files of another archive never end up in the output.
// When the next volume holds no continuation at all, the pipeline's entry simply ends
// there (its CRC check then fails) instead of reading a stale header's sizes.
#include "decode/volume_switch.h"

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "archive/volume_name.h"
#include "crypto/crc32.h"
#include "decode/data_pipeline.h"
#include "support/errors.h"
#include "support/host.h"
#include "support/messages.h"
#include "support/text.h"

namespace vuk {
namespace {

// The version from which a split part's data CRC covers its packed bytes, and the value
// of that CRC which states nothing.
constexpr u8 VersionPackedCrc = 20;
constexpr u32 PackedCrcUnstated = 0xFFFFFFFF;

void logVolumeStart(const char* path, RunKind kind) {
  const char* format = messageText(kind == RunKind::Test ? MsgTestingFrom : MsgExtractingFrom);
  if (format[0] != 0) logLine(format, namePart(path));
}

// What the next volume must begin with: the continuation of `carried` (null: an entry
// that is not continued). Only the first entry of the awaited kind is judged; a volume
// whose continuation is missing or damaged is left to the entry's CRC check.
bool continuesTheSet(const ArchiveReader& reader, int found, u32 kind,
                     const EntryRecord* carried) {
  if (!reader.isVolume) return false;
  if (found <= 0 || reader.lastKind != kind) return true;
  const EntryRecord& first = kind == KindServiceEntry ? reader.serviceEntry : reader.fileEntry;
  if (carried == nullptr) return !first.has(EntryContinuedFromPrevious);
  return first.has(EntryContinuedFromPrevious) &&
         first.storedNameCrc == carried->storedNameCrc &&
         first.unpackedSize == carried->unpackedSize;
}

}  // namespace

bool switchVolume(ArchiveReader& reader, DataPipeline* pipeline, RunKind run) {
  const u32 kind = reader.lastKind;
  EntryRecord& entry = kind == KindServiceEntry ? reader.serviceEntry : reader.fileEntry;
  const bool split =
      (kind == KindFileEntry || kind == KindServiceEntry) && entry.has(EntryContinuesInNext);

  // The part just read: its stored CRC covers the packed bytes in this volume.
  if (pipeline != nullptr && split && entry.versionNeeded >= VersionPackedCrc &&
      entry.dataCrc != PackedCrcUnstated && pipeline->packedCrc() != entry.dataCrc)
    reportError(MsgPackedCrcFailed, entry.name);

  // The entry the next volume must continue. At an end block it is the last file entry
  // when that one went on (extraction passed its data over without reading it). Reading a
  // wrong next volume overwrites the reader's state: it is put back when the user gives up.
  const ReaderState saved = reader.state();
  const EntryRecord* carried = split ? &saved.fileEntry : nullptr;
  if (split && kind == KindServiceEntry) carried = &saved.serviceEntry;
  u32 awaited = split ? kind : static_cast<u32>(KindFileEntry);
  if (kind == KindEnd && saved.fileEntry.has(EntryContinuesInNext)) carried = &saved.fileEntry;

  const i64 position = reader.tell();
  char previous[PathCapacity];
  wchar previousWide[PathCapacity];
  copyText(previous, reader.name());
  copyWide(previousWide, reader.wideName());
  const bool oldScheme = (reader.archiveHeader.prefix.flags & ArcNewNumbering) == 0;
  reader.close();

  char candidate[PathCapacity];
  copyText(candidate, previous);
  nextVolumeName(candidate, oldScheme);
  bool firstTry = true;
  int found = 0;
  int refusals = 0;  // wrong volumes refused (error lines) before the right one came
  for (;;) {
    bool opened = reader.open(candidate, nullptr);
    if (!opened && firstTry) {
      // A set named by extension numbers although its header says part numbers.
      char alternative[PathCapacity];
      copyText(alternative, previous);
      nextVolumeName(alternative, true);
      if (reader.open(alternative, nullptr)) {
        copyText(candidate, alternative);
        opened = true;
      }
    }
    firstTry = false;
    if (opened) {
      reader.checkArchiveOrExit(true);
      logVolumeStart(reader.name(), run);
      found = split ? reader.findKind(static_cast<u8>(kind)) : reader.readBlock();
      if (continuesTheSet(reader, found, awaited, carried)) break;
      // Another archive, or another volume of some set, under the awaited name.
      reader.close();
      if (reportError(MsgVolumeAbsent)) ++refusals;
    }
    if (!host().askNextVolume(candidate)) {
      if (reader.isOpen()) reader.close();
      reader.restoreState(saved);
      if (reader.open(previous, previousWide)) reader.seek(position);
      return false;
    }
  }
  // The user put the right volume in place after all: the refusals were no errors of the
  // run (they stay in the log, but no longer keep the dialog open or suppress Setup).
  withdrawErrorLines(refusals);

  if (found > 0 && reader.lastKind == KindFileEntry) {
    reader.normalizeAttributes();
    reader.seek(reader.nextBlock - static_cast<i64>(reader.fileEntry.packedSize));
  }

  if (pipeline != nullptr) {
    // No continuation to read (the pipeline only switches when the part's packed bytes are
    // used up): the entry ends here and its CRC check decides.
    const bool goesOn = kind != KindEnd && found != 0 && reader.isOpen();
    const u64 volumeSize = reader.isOpen() ? static_cast<u64>(reader.length()) : 0;
    pipeline->continueInVolume(goesOn && entry.has(EntryContinuesInNext),
                               goesOn ? entry.packedSize : 0, volumeSize);
  }
  return true;
}

}  // namespace vuk
