// The extraction driver: turns the archives named in an ExtractOptions into files and
// folders under the current folder. For every block it decides: follow the archive into
// its next volume, apply NTFS data to the item just written, pass an entry over, create a
// folder, or create an output file and push the entry's data through the run's data
// pipeline into it (stored entries by a copy loop, others by the LZ decoder), keeping the
// file only when its CRC agrees. Everything read from archives is untrusted: names are
// made safe before use, and damage shows as reported messages and exit codes.
//
// Use: ExtractOptions options; options.archiveNames.addText(path, wide);
//      ExtractionRun* run = new ExtractionRun; runExtraction(*run, options); delete run;
// (the run holds the 4 MiB decoder window: keep it off the stack).
#pragma once
#include "decode/data_pipeline.h"
#include "decode/lz_decoder.h"
#include "support/text_list.h"
#include "support/types.h"

namespace vuk {

struct ExtractOptions {
  // The operation; its first character is the command letter: 'X' extracts, 'T' tests
  // (decodes and checks every selected entry, writes nothing).
  char command[16] = "X";
  TextList fileMasks;       // an entry is selected when it matches one of these
  TextList archiveNames;    // archives to extract, in order (narrow, optional UTF-16)
  // Filled by the reader when the archive has encrypted headers; copied into the run at
  // the start of every archive. Overwritten with zeros when the options are destroyed.
  char password[PasswordCapacity] = {};
  bool restoreSecurity = true;   // "ACL" service entries are applied
  bool restoreModified = true;   // extracted items get their modification time

  ExtractOptions() = default;
  ~ExtractOptions();
  ExtractOptions(const ExtractOptions&) = delete;
  ExtractOptions& operator=(const ExtractOptions&) = delete;
};

struct ExtractionRun {
  ExtractionRun();
  ~ExtractionRun();
  ExtractionRun(const ExtractionRun&) = delete;
  ExtractionRun& operator=(const ExtractionRun&) = delete;

  DataPipeline pipeline;     // the path of every file entry's data
  LzDecoder decoder;         // one per run, so a solid stream continues across entries
  RunKind kind = RunKind::Extract;  // from options.command: "T" (any case) tests
  u32 extractedCount = 0;    // folders and files created (or tried, for folders)
  u32 notArchives = 0;       // files named in archiveNames that were not archives
  char archiveName[PathCapacity] = {};
  wchar wideArchiveName[PathCapacity] = {};
  char password[PasswordCapacity] = {};   // zeroed when the run is destroyed
  bool lastEntryDone = false;   // service entries after it apply to outName
  bool entryGoesOn = false;     // the last file entry met goes on in the next volume
  bool ignoreRest = false;      // an "AV" entry or block 0x76/0x79 was met
  char outName[PathCapacity + 1] = {};
  wchar wideOutName[PathCapacity] = {};
  bool passwordCancelled = false;
  // Folders this run made: only these take a folder entry's attributes, time and NTFS
  // data, never a folder that was there before.
  TextList createdFolders;
};

// The whole run: every archive of options.archiveNames. Records exit code 1 when nothing
// was extracted (message MsgNothingExtracted unless the password prompt was cancelled).
void runExtraction(ExtractionRun& run, ExtractOptions& options);

}  // namespace vuk
