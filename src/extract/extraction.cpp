// The extraction driver: the run over its archives, the per-archive block loop and the
// per-block decision. A file entry is decided first (an EntryAction), then announced, and
// its data opened, decoded, verified and finished by one helper each. Archive content is
// untrusted throughout: names go through the safe-name rules before any file operation,
// sizes are only compared (never trusted for allocation), and a damaged entry ends as a
// CRC failure with its output deleted.
//
// Sections: options and run - selection - the block decision - the archive loop.
#include "extract/extraction.h"

#include "archive/archive_reader.h"
#include "archive/disk_file.h"
#include "archive/format.h"
#include "decode/volume_switch.h"
#include "extract/ntfs_data.h"
#include "extract/output_files.h"
#include "extract/paths.h"
#include "extract/zone_marker.h"
#include "platform/platform.h"
#include "support/errors.h"
#include "support/host.h"
#include "support/memory.h"
#include "support/messages.h"
#include "support/text.h"

namespace vuk {

namespace {

// Pre-allocation is skipped for entries that expand more than this many times (their
// size is not worth trusting before the data is seen) ...
constexpr i64 PreallocateMaxRatio = 2048;
// ... and for large entries whose packed size is not below the length of the volume.
constexpr i64 PreallocateLargeSize = 100000000;

RunKind runKindOf(const ExtractOptions& options) {
  return (options.command[0] | 0x20) == 't' ? RunKind::Test : RunKind::Extract;
}

}  // namespace

// --- options and run

ExtractOptions::~ExtractOptions() { fillBytes(password, 0, sizeof password); }

ExtractionRun::ExtractionRun() : decoder(pipeline.io()) { decoder.allocateWindow(); }

ExtractionRun::~ExtractionRun() { fillBytes(password, 0, sizeof password); }

namespace {

// --- selection

// 1-based index of the first mask the entry's name matches, or 0; exact tells whether
// that mask equals the name (without regard to case).
int selectEntry(ExtractOptions& options, const EntryRecord& entry, bool* exact) {
  if (exact != nullptr) *exact = false;
  options.fileMasks.rewind();
  const char* mask = nullptr;
  const wchar* wideMask = nullptr;
  for (int index = 1; options.fileMasks.nextText(&mask, &wideMask); ++index) {
    if (matchMask(mask, entry.name)) {
      if (exact != nullptr) *exact = compareNoCase(mask, entry.name) == 0;
      return index;
    }
  }
  return 0;
}

// --- the block decision

// Blocks other than file entries: volume ends, service entries, unknown kinds.
bool processOtherBlock(ExtractionRun& run, ExtractOptions& options, ArchiveReader& reader) {
  u32 kind = reader.lastKind;
  if (kind == KindLegacy76 || kind == KindLegacy79) run.ignoreRest = true;
  if (kind == KindServiceEntry) {
    if (sameText(reader.serviceEntry.name, ServiceAuthenticity) == 0) run.ignoreRest = true;
    if (run.lastEntryDone)
      applyServiceEntry(options, reader, run.outName,
                        run.wideOutName[0] != 0 ? run.wideOutName : nullptr);
  }
  if (kind == KindEnd) {
    if ((reader.endBlock.prefix.flags & EndMoreVolumes) == 0) return false;
    if (!switchVolume(reader, nullptr, run.kind)) {
      setExitCode(ExitWarning);
      return false;
    }
    run.ignoreRest = false;
    // The block the switch has just read is read again by the block loop.
    reader.seek(reader.blockStart);
    return true;
  }
  reader.skipToNext();
  return true;
}

// The names of a file entry: the display name (narrow, safe) and, when the entry has
// one, its safe UTF-16 form.
void entryNames(EntryRecord& entry, char* displayName, wchar* wideDisplayName) {
  copyText(displayName, entry.name);
  wideDisplayName[0] = 0;
  if (entry.has(EntryHasWideName)) {
    safeWideName(entry.wideName, wideDisplayName);
    repairSafeWideName(wideDisplayName);
    char converted[PathCapacity];
    if (toNarrow(wideDisplayName, converted, sizeof converted) && isValidName(converted))
      copyText(displayName, converted);
  }
  safeName(displayName, displayName);
  repairSafeName(displayName);
}

// A link in the way, left in the destination before the run, is never written through:
// the entry is refused with its own message and the next one goes on.
bool refuseLinkInTheWay(const char* name, const wchar* wide) {
  if (!os::linkInPath(name, wide)) return false;
  reportError(MsgLinkInTheWay, name);
  setExitCode(ExitCreate);
  return true;
}

bool createdByRun(ExtractionRun& run, const char* name) {
  run.createdFolders.rewind();
  const char* created = nullptr;
  while (run.createdFolders.nextText(&created))
    if (sameText(created, name) == 0) return true;
  return false;
}

// Creates the folder of a directory entry; a file standing in its way is replaced after
// the replace question. Sets lastEntryDone when the folder exists afterwards.
// A folder that was there before the run keeps its attributes, time and security: only
// a folder this run made (here or along the path of an earlier entry) takes the entry's.
void extractFolder(ExtractionRun& run, const EntryRecord& entry) {
  ++run.extractedCount;
  wchar* wide = run.wideOutName[0] != 0 ? run.wideOutName : nullptr;
  if (refuseLinkInTheWay(run.outName, wide)) return;
  int r = createFolder(run.outName, wide, entry.attributes);
  bool existed = false;
  if (r != FolderCreated) {
    u32 attributes = getAttributes(run.outName, wide);
    existed = attributes != os::InvalidAttributes;
    if (existed && !isFolderAttributes(attributes)) {
      createOutput(nullptr, run.outName, entry.dosTime, entry.unpackedSize, nullptr, wide,
                   &run.createdFolders);
      if (wide != nullptr && wide[0] == 0) wide = nullptr;  // renamed: narrow only
      existed = false;
      if (refuseLinkInTheWay(run.outName, wide)) return;
    }
    makePath(run.outName, wide, true, &run.createdFolders);
    r = createFolder(run.outName, wide, entry.attributes);
  }
  if (r == FolderCreated) {
    run.createdFolders.addText(run.outName, wide);
    run.lastEntryDone = true;
  } else if (existed) {
    if (createdByRun(run, run.outName)) {
      setAttributes(run.outName, wide, entry.attributes);
      run.lastEntryDone = true;
    }
  } else {
    reportError(MsgCannotCreateFolder, run.outName);
    setExitCode(ExitCreate);
  }
  if (run.lastEntryDone) setTimesByName(run.outName, &entry.modified, nullptr, nullptr);
}

// Creates the output file; on failure reports it and, for a name Windows cannot hold,
// tries once more with the invalid characters replaced. True when the file is open.
bool createEntryOutput(ExtractionRun& run, const EntryRecord& entry, DiskFile& out) {
  bool skipped = false;
  wchar* wide = run.wideOutName[0] != 0 ? run.wideOutName : nullptr;
  if (refuseLinkInTheWay(run.outName, wide)) return false;
  if (createOutput(&out, run.outName, entry.dosTime, entry.unpackedSize, &skipped, wide,
                   &run.createdFolders))
    return true;
  if (skipped) return false;
  const bool linked = os::isLinkRefusal(os::lastError());
  reportError(linked ? MsgLinkInTheWay : MsgCannotCreate, run.outName);
  setExitCode(ExitCreate);
  if (linked || isValidName(run.outName)) return false;
  reportError(MsgInvalidName, run.outName);
  replaceInvalidChars(run.outName, true);
  run.wideOutName[0] = 0;
  if (refuseLinkInTheWay(run.outName, nullptr)) return false;
  makePath(run.outName, nullptr, true, &run.createdFolders);
  if (createOutput(&out, run.outName, entry.dosTime, entry.unpackedSize, &skipped, nullptr,
                   &run.createdFolders))
    return true;
  reportError(MsgCannotCreate, run.outName);
  return false;
}

// What becomes of a file entry, decided from its header and the run before anything is
// done with it.
enum class EntryAction {
  Skip,        // passed over: its data is not read
  Folder,      // a folder is created (a test run only counts it)
  Extract,     // decoded into a new output file, kept when its CRC agrees
  Test,        // decoded and its CRC checked; nothing is written
  DecodeOnly,  // decoded without a check, to keep a solid stream going
};

EntryAction decideAction(bool selected, bool solid, bool testing, bool directory,
                         bool methodKnown) {
  const bool wanted = selected && methodKnown;
  if (directory) return wanted ? EntryAction::Folder : EntryAction::Skip;
  if (wanted) return testing ? EntryAction::Test : EntryAction::Extract;
  return solid ? EntryAction::DecodeOnly : EntryAction::Skip;
}

// Tells the host about an entry that is extracted or decoded (skipped: decoded only),
// asks for the password an encrypted one needs, and takes its names as the names of the
// outputs. False when the run is to stop.
bool announceEntry(ExtractionRun& run, const EntryRecord& entry, const char* displayName,
                   const wchar* wideDisplayName, bool skipped) {
  if (!host().reportFileStart(displayName, skipped)) return false;
  if (entry.has(EntryEncrypted) && run.password[0] == 0) {
    if (!host().askPassword(PasswordForFile, displayName, run.password, PasswordCapacity)) {
      run.password[0] = 0;
      run.passwordCancelled = true;
      return false;
    }
  }
  copyText(run.outName, displayName);
  if (entry.has(EntryHasWideName))
    copyWide(run.wideOutName, wideDisplayName);
  else
    run.wideOutName[0] = 0;
  return true;
}

// Opens the output of an Extract entry: created (or replaced, renamed, refused through the
// host), not a device, and given its size in advance when the size is worth trusting.
// False when there is no output to write.
bool openEntryOutput(ExtractionRun& run, ArchiveReader& reader, const EntryRecord& entry,
                     DiskFile& out) {
  if (!createEntryOutput(run, entry, out)) return false;
  if (out.isDevice()) {
    reportError(MsgDeviceOutput, run.outName);
    reportWriteError(run.outName);
  }
  const i64 packed = static_cast<i64>(entry.packedSize);
  const i64 unpacked = static_cast<i64>(entry.unpackedSize);
  // packed * 2048 without signed overflow: a hostile size must not wrap.
  const bool modestRatio = packed > unpacked / PreallocateMaxRatio;
  if (!reader.headerDamaged && modestRatio && unpacked >= 0 &&
      (unpacked < PreallocateLargeSize || reader.length() > packed))
    out.preallocate(unpacked);
  return true;
}

// Pushes the entry's data through the run's pipeline into `output` (Extract) or nowhere,
// and leaves the reader at the next block. A part continued from a previous volume was
// already read with the part before it.
void decodeEntryData(ExtractionRun& run, ArchiveReader& reader, const EntryRecord& entry,
                     EntryAction action, DiskFile* output) {
  DataPipeline& pipe = run.pipeline;
  const Unpacked use = action == EntryAction::Extract ? Unpacked::Write
                     : action == EntryAction::Test    ? Unpacked::Check
                                                      : Unpacked::Discard;
  pipe.beginEntry(reader, entry, entry.packedSize, run.password, use);
  pipe.setOutput(output);
  if (!entry.has(EntryContinuedFromPrevious)) {
    if (entry.packMethod == MethodStored) {
      pipe.copyStored(entry.unpackedSize);
    } else {
      run.decoder.destSize = entry.unpackedSize;
      run.decoder.decodeEntry(entry.versionNeeded, entry.has(EntrySolid));
    }
  }
  run.entryGoesOn = pipe.entryContinues();
  if (reader.isOpen()) reader.skipToNext();
}

// The entry's CRC check; a failure is reported. A header that still says the data goes on
// is that of a part whose successor was never reached (cancelled, cut short or missing):
// its CRC covers that part's packed bytes only, which a stored entry's output may match
// although it is incomplete.
bool verifyEntryData(const DataPipeline& pipe, const EntryRecord& entry,
                     const char* displayName) {
  if (pipe.dataCrc() == entry.dataCrc && !entry.has(EntryContinuesInNext)) return true;
  reportError(entry.has(EntryEncrypted) ? MsgEncryptedCrcFailed : MsgCrcFailed, displayName);
  setExitCode(ExitCorrupt);
  return false;
}

// A verified output gets its time, is closed and gets its attributes; service entries
// after it apply to it.
void finishEntryOutput(ExtractionRun& run, const EntryRecord& entry, DiskFile& out) {
  applyZoneMarker(out.name(), out.wideName());  // before the time: writing it changes that
  out.setTimes(&entry.modified, nullptr, nullptr);
  out.close();
  out.applyAttributes(entry.attributes);
  run.lastEntryDone = true;
}

// Extract, Test and DecodeOnly: open, decode, verify, finish. False ends the archive.
bool processEntryData(ExtractionRun& run, ArchiveReader& reader, const EntryRecord& entry,
                      EntryAction action, const char* displayName) {
  DiskFile out;
  if (action == EntryAction::Extract && !openEntryOutput(run, reader, entry, out)) {
    if (!reader.isSolid) {
      reader.skipToNext();
      return true;
    }
    action = EntryAction::DecodeOnly;
  }
  if (action != EntryAction::DecodeOnly) ++run.extractedCount;
  decodeEntryData(run, reader, entry, action, action == EntryAction::Extract ? &out : nullptr);
  if (action != EntryAction::DecodeOnly && verifyEntryData(run.pipeline, entry, displayName) &&
      action == EntryAction::Extract)
    finishEntryOutput(run, entry, out);
  run.pipeline.setOutput(nullptr);  // `out` ends with this scope
  // `out` is destroyed here: a file still open (CRC failure) is closed and deleted.
  return !run.pipeline.volumeSwitchFailed() && reader.isOpen();
}

bool processFileEntry(ExtractionRun& run, ExtractOptions& options, ArchiveReader& reader) {
  EntryRecord& entry = reader.fileEntry;
  run.lastEntryDone = false;
  if (run.ignoreRest) return false;

  oemToAnsi(entry.name, entry.name);
  char displayName[PathCapacity];
  wchar wideDisplayName[PathCapacity];
  bool exact = false;
  bool selected = selectEntry(options, entry, &exact) != 0;
  entryNames(entry, displayName, wideDisplayName);

  // A name with nothing left once made safe ("." or "x\..") would name the destination.
  if (displayName[0] == 0) selected = false;
  if (reader.isVolumeLabel()) {
    // A label has no data of its own; should one carry some, it is not read as headers.
    reader.skipToNext();
    return true;
  }
  if (entry.has(EntryHasVersionSuffix) && !exact) selected = false;

  reader.normalizeAttributes();
  run.entryGoesOn = entry.has(EntryContinuesInNext);
  reader.seek(reader.nextBlock - static_cast<i64>(entry.packedSize));

  const bool methodKnown = entry.versionNeeded == FormatVersion || entry.packMethod == MethodStored;
  EntryAction action = decideAction(selected, reader.isSolid, run.kind == RunKind::Test,
                                    reader.isDirectory(), methodKnown);
  // A selected entry, and in a solid archive every entry, is announced, even when it
  // cannot be extracted after all.
  if (selected || reader.isSolid) {
    if (!announceEntry(run, entry, displayName, wideDisplayName, !selected)) return false;
    if (!methodKnown) {
      reportError(MsgUnknownMethod, displayName);
      setExitCode(ExitWarning);
    }
  }

  // A name cut to fit the buffers would name another item (a parent folder, a shorter
  // file): nothing is created for it; a solid stream still decodes through its data.
  const bool creates = action == EntryAction::Extract ||
                       (action == EntryAction::Folder && run.kind != RunKind::Test);
  if (entry.nameCut && creates) {
    reportError(action == EntryAction::Folder ? MsgCannotCreateFolder : MsgCannotCreate,
                displayName);
    setExitCode(ExitCreate);
    if (action == EntryAction::Folder || !reader.isSolid) {
      reader.skipToNext();
      return true;
    }
    action = EntryAction::DecodeOnly;
  }

  switch (action) {
    case EntryAction::Skip:
      break;
    case EntryAction::Folder:
      if (run.kind == RunKind::Test)
        ++run.extractedCount;
      else
        extractFolder(run, entry);
      break;
    case EntryAction::Extract:
    case EntryAction::Test:
    case EntryAction::DecodeOnly:
      return processEntryData(run, reader, entry, action, displayName);
  }
  // A folder has no data; should one carry some, it is not read as block headers.
  reader.skipToNext();
  return true;
}

// The decision for the block the reader has just read (headerSize: readBlock's result).
// False ends the archive.
bool processBlock(ExtractionRun& run, ExtractOptions& options, ArchiveReader& reader,
                  int headerSize) {
  if (headerSize <= 0) {
    if (!run.entryGoesOn) return false;
    if (!switchVolume(reader, nullptr, run.kind)) {
      setExitCode(ExitWarning);
      return false;
    }
    run.ignoreRest = false;
  }
  if (reader.lastKind != KindFileEntry) return processOtherBlock(run, options, reader);
  return processFileEntry(run, options, reader);
}

// --- the archive loop

void beginArchive(ExtractionRun& run, ExtractOptions& options, ArchiveReader& reader) {
  run.pipeline.beginArchive(static_cast<u64>(reader.length()));
  if (options.password[0] != 0) copyText(run.password, options.password);
  run.entryGoesOn = false;
  run.lastEntryDone = false;
  run.ignoreRest = false;
}

// One archive, named by run.archiveName / run.wideArchiveName.
void extractArchive(ExtractionRun& run, ExtractOptions& options) {
  ArchiveReader reader(options.password);
  const wchar* wide = run.wideArchiveName[0] != 0 ? run.wideArchiveName : nullptr;
  if (!reader.openOrReport(run.archiveName, wide)) {
    setExitCode(ExitOpen);
    return;
  }
  if (!reader.checkArchive(true)) {
    ++run.notArchives;
    if (hasExtension(run.archiveName, "vuk")) setExitCode(ExitWarning);
    return;
  }
  if (!reader.isOpen()) return;
  beginArchive(run, options, reader);
  while (processBlock(run, options, reader, reader.readBlock())) {
  }
}

}  // namespace

void runExtraction(ExtractionRun& run, ExtractOptions& options) {
  run.passwordCancelled = false;
  run.kind = runKindOf(options);
  run.pipeline.beginRun(run.kind, true);
  options.archiveNames.rewind();
  while (options.archiveNames.nextTextCopy(run.archiveName, run.wideArchiveName, PathCapacity)) {
    run.archiveName[PathCapacity - 1] = 0;
    run.wideArchiveName[PathCapacity - 1] = 0;
    extractArchive(run, options);
  }
  if (run.extractedCount == 0) {
    if (!run.passwordCancelled) reportError(MsgNothingExtracted);
    setExitCode(ExitWarning);
  }
}

}  // namespace vuk
