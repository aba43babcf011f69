// ArchiveBuilder: one packing run, the writing mirror of runExtraction (extract/
// extraction.h): the run's options, then the items one by one (files and folders on disk,
// each followed by its NTFS data), then finish. It makes the archive (or the set of
// volumes) through ArchiveOutput; the level table (pack_levels.h) decides how each file is
// coded. Files of a non-solid archive are packed by a pool of worker threads (PackQueue)
// and written in the order they were added, so the bytes are the same with any number of
// threads. Files up to 256 MiB are read whole and packed in memory (stored when packing
// does not pay); larger ones are streamed through the LZ encoder in steps. Names are
// stored with backslashes, in the OEM code page, with a UTF-16 twin when they hold
// anything beyond ASCII; times and attributes come from the directory search. Data and
// headers are encrypted on request with fresh random salts.
//
// It talks to the user only through the host (support/host.h): reportFileStart names the
// file being read (a false answer stops the run), showProgress counts the bytes packed
// (from the worker threads too; only when a total is given), and every failure or skipped
// input is one error line. Each step returns a PackStatus after it has reported it and
// recorded its exit code (setExitCode); a step that fails ends the run: the caller goes
// no further, and the unfinished output is deleted when the builder is destroyed.
//
// Use:
//   PackOptions options; options.archive = "arc.vuk"; options.level = 5; ...
//   ArchiveBuilder builder;
//   if (!builder.begin(options)) return exitCode();
//   builder.addFile(u"dir\\a.txt", ItemSource{"in/dir/a.txt", u"in/dir/a.txt"}); ...
//   builder.addFolder(u"dir", ...);      // a folder after its contents
//   builder.finish();
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "pack/pack_levels.h"
#include "pack/pack_status.h"
#include "pack/ppm_encoder.h"
#include "support/types.h"

namespace vuk {

// An item's two names for the platform's file calls: narrow (ANSI) and UTF-16.
struct ItemSource {
  std::string narrow;
  std::u16string wide;
};

// NTFS data asked for by name: the item stored as `item` gets a security descriptor
// ("ACL") or one alternate data stream ("STM"). The caller reads and checks the data.
struct NtfsRequest {
  std::u16string item;          // the stored name (backslashes)
  bool isStream = false;
  std::u16string streamName;    // ":name" as stored
  std::string dataFile;         // where the data came from (for messages)
  std::vector<u8> data;
  bool used = false;            // (set by the builder) an item of that name was added
};

struct PackOptions {
  // The archive; with volumes the first one's name comes from it (arc.vuk gives
  // arc.part1.vuk, unless oldNumbering).
  std::string archive;
  int level = LzDefaultLevel;   // 0 stored, 1..5 (pack_levels.h)
  bool ppm = false;             // every packed entry through the PPM model
  PpmEncoderOptions ppmOptions;
  bool filters = true;
  bool solid = false;
  bool encryptData = false;
  bool encryptHeaders = false;  // the headers too (implies encryptData)
  std::string password;         // wiped when the builder ends
  u64 volumeSize = 0;           // 0: one file
  bool oldNumbering = false;    // arc.vuk, arc.v00, ... instead of arc.part1.vuk, ...
  std::string comment;          // the archive comment (the module's script); ANSI text
  std::vector<NtfsRequest> ntfs;
  bool ntfsFromFiles = false;   // each item's own descriptor and streams (Windows)
  int threads = 0;              // 0: every processor
  u64 totalBytes = 0;           // the bytes to pack, for showProgress (0: not shown)
};

struct PackTotals {
  u64 files = 0;
  u64 folders = 0;
  u64 bytes = 0;                // of the files
  u64 packedBytes = 0;          // their data areas
};

class ArchiveBuilder : NoCopy {
 public:
  ArchiveBuilder();
  // Ends the workers; deletes the output unless finish succeeded.
  ~ArchiveBuilder();

  // Makes the archive's first file with its header and comment.
  PackStatus begin(const PackOptions& options);
  // A file: read, packed (by a worker when there are some) and written in turn. One that
  // cannot be opened is skipped with a warning.
  PackStatus addFile(const std::u16string& storedName, const ItemSource& source);
  // A folder entry (added after the folder's contents: extraction sets a folder's time
  // when it meets its entry).
  PackStatus addFolder(const std::u16string& storedName, const ItemSource& source);
  // Writes the entries still queued and the end of the archive, and gives every volume
  // its name.
  PackStatus finish();

  const PackTotals& totals() const;
  // The files written so far (with an ".unfinished" suffix until finish succeeds).
  const std::vector<std::string>& volumes() const;
  // The options' NTFS requests, each marked whether it found its item.
  const std::vector<NtfsRequest>& ntfsRequests() const;

 private:
  struct Run;
  std::unique_ptr<Run> run_;
};

}  // namespace vuk
