// switchVolume. The reader object stays the same across volumes; only its file, its names
// and its header state change. A continuation entry is taken without comparing its name
// with the entry of the previous volume. When the next volume holds no continuation at
// all, the pipeline's entry simply ends there (its CRC check then fails) instead of
// reading a stale header's sizes.
#include "archive/volume_switch.h"

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "archive/volume_name.h"
#include "decode/data_pipeline.h"
#include "extract/paths.h"
#include "support/errors.h"
#include "support/host.h"
#include "support/messages.h"
#include "support/text.h"

namespace vuk {
namespace {

// Message ids of the "now reading" line: extraction and test runs.
constexpr int MsgTestingFrom = 523;  // no built-in text

// The version from which a split part's data CRC covers its packed bytes.
constexpr u8 VersionPackedCrc = 20;

void logVolumeStart(const char* path, char letter) {
  const char* format = messageText(letter == 'T' ? MsgTestingFrom : MsgExtractingFrom);
  if (format[0] != 0) logLine(format, namePart(path));
}

}  // namespace

bool switchVolume(ArchiveReader& reader, DataPipeline* pipeline, char letter) {
  const u32 kind = reader.lastKind;
  EntryRecord& entry = kind == KindServiceEntry ? reader.serviceEntry : reader.fileEntry;
  const bool split =
      (kind == KindFileEntry || kind == KindServiceEntry) && entry.has(EntryContinuesInNext);

  // The part just read: its stored CRC covers the packed bytes in this volume.
  if (pipeline != nullptr && split && entry.versionNeeded >= VersionPackedCrc &&
      entry.dataCrc != 0xFFFFFFFF && ~pipeline->packedCrc != entry.dataCrc)
    reportError(MsgPackedCrcFailed, entry.name);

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
  while (!reader.open(candidate, nullptr)) {
    if (firstTry) {
      // A set named by extension numbers although its header says part numbers.
      firstTry = false;
      char alternative[PathCapacity];
      copyText(alternative, previous);
      nextVolumeName(alternative, true);
      if (reader.open(alternative, nullptr)) {
        copyText(candidate, alternative);
        break;
      }
    }
    if (!host().askNextVolume(candidate)) {
      if (reader.open(previous, previousWide)) reader.seek(position);
      return false;
    }
  }

  reader.checkArchiveOrExit(true);
  logVolumeStart(reader.name(), letter);

  const int found = split ? reader.findKind(static_cast<u8>(kind)) : reader.readBlock();
  if (found > 0 && reader.lastKind == KindFileEntry) {
    reader.normalizeAttributes();
    reader.seek(reader.nextBlock - static_cast<i64>(reader.fileEntry.packedSize));
  }

  if (pipeline != nullptr) {
    if (kind == KindEnd || found == 0 || !reader.isOpen()) {
      pipeline->entryContinues = false;
      if (found == 0) pipeline->packedLeft = 0;
    } else {
      pipeline->entryContinues = entry.has(EntryContinuesInNext);
      pipeline->packedLeft = entry.packedSize;
    }
    pipeline->volumeSize = reader.isOpen() ? static_cast<u64>(reader.length()) : 0;
    pipeline->packedRead = 0;
    pipeline->packedCrc = CrcRegisterStart;
  }
  return true;
}

}  // namespace vuk
