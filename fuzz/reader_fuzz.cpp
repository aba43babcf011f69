// Fuzz target of the archive reader: arbitrary bytes as an archive file. It opens the
// archive as the comment loader does (marker search, header check, pre-scan, comment
// with its service-data decoding) and walks every block as extraction does, decoding
// small service entries. The same bytes also stand under the names of the next volume,
// so that end blocks asking for more volumes and split entries drive the volume switch
// (which must refuse a file that does not continue the set, and otherwise reads on). A fatal stop (seek past what the file system allows, say)
// returns to the target instead of ending the process. Seeds: archives written by
// ArchiveWriter at start-up into the first corpus folder given on the command line.
#include <setjmp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/archive_reader.h"
#include "decode/service_data.h"
#include "decode/volume_switch.h"
#include "extract/ntfs_data.h"
#include "harness/test_host.h"
#include "pack/archive_writer.h"
#include "support/errors.h"
#include "support/host.h"
#include "support/text.h"

namespace {

using namespace vuk;

jmp_buf landing;
Host fuzzHost;
std::string workFolder;
std::string archivePath;
std::string nextPaths[2];  // the next volume under both naming schemes

// The comment's stated size is allocated in full before decoding, as the format asks;
// the target keeps it below the fuzzer's memory limit.
constexpr u32 LargestDecodedService = 1u << 24;
constexpr int MostBlocks = 4096;
// Every encrypted header with a new salt costs a full key derivation (deliberately slow),
// so archives with encrypted headers are walked only this far.
constexpr int MostEncryptedBlocks = 4;
// Each switch reopens a copy of the input; a few are enough to reach every path.
constexpr int MostSwitches = 2;

void writeFile(const std::string& path, const u8* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void addSeed(const std::string& folder, const char* name, ArchiveWriter& w) {
  const std::vector<u8>& bytes = w.bytes();
  writeFile(folder + "/" + name, bytes.data(), bytes.size());
}

WriterEntry fileEntry(const char* name, const char* data) {
  WriterEntry e;
  e.name = name;
  e.data.assign(data, data + std::strlen(data));
  return e;
}

// A few archives that reach every block kind and optional field.
void writeSeeds(const std::string& folder) {
  {
    ArchiveWriter w(ArcSolid);
    w.addComment("Path=x\nSilent=1");
    WriterEntry dir = fileEntry("folder", "");
    dir.directory = true;
    w.addFile(dir);
    WriterEntry wide = fileEntry("folder/?.txt", "hello");
    wide.wideName = u"folder/\u0434.txt";
    wide.modified.year = 2024;
    wide.modified.month = 5;
    wide.modified.day = 6;
    wide.modified.second = 7;
    wide.modified.subSecond = 12345;
    wide.created = wide.modified;
    w.addFile(wide);
    WriterEntry stream;
    stream.name = "STM";
    stream.serviceData = {1, 2, 3};
    stream.data = {9, 9, 9, 9};
    w.addService(stream);
    w.addStream(u":notes:$DATA", {1, 2, 3});
    w.addSecurity({1, 0, 0x04, 0x80, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0,
                   1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 8, 0, 0, 0, 0, 0});
    w.addRawBlock(KindLegacy77, HasDataSize, {}, std::vector<u8>(10, 1));
    w.addEnd(EndHasArchiveCrc | EndHasVolumeNumber, 1, 2);
    addSeed(folder, "seed_plain", w);
  }
  {
    ArchiveWriter w;
    w.setHeaderPassword("fuzz");
    w.addWideComment(u"Text=\u00e9");
    WriterEntry secret = fileEntry("secret", "data in the clear");
    secret.password = "fuzz";
    w.addFile(secret);
    w.addEnd(EndZeroTailAllowed);
    addSeed(folder, "seed_encrypted", w);
  }
  {
    ArchiveWriter w(ArcIsVolume | ArcNewNumbering);
    w.setLeadingBytes(std::vector<u8>(300, 0x56));
    w.setOldStyleComment("old");
    WriterEntry split = fileEntry("big", "part");
    split.extraFlags = EntryContinuesInNext;
    split.highSizes = true;
    w.addFile(split);
    w.addEnd(EndMoreVolumes);
    addSeed(folder, "seed_volume", w);
  }
}

// Decoded data lives outside the walk: a fatal stop jumps out of it without running
// destructors, and memory held by its locals would then leak.
GrowArray<u8> comment;
GrowArray<u8> serviceBytes;

void walk(ArchiveReader& reader) {
  comment.clear();
  readComment(reader, comment);
  reader.seek(static_cast<i64>(reader.archiveStart) + MarkerSize +
              reader.archiveHeader.prefix.headerLength);
  const int most = reader.headersEncrypted ? MostEncryptedBlocks : MostBlocks;
  int switches = 0;
  for (int blocks = 0; blocks < most && reader.isOpen(); blocks++) {
    if (reader.readBlock() == 0) break;
    if (reader.lastKind == KindFileEntry) {
      reader.isDirectory();
      reader.isVolumeLabel();
      reader.normalizeAttributes();
    } else if (reader.lastKind == KindServiceEntry &&
               reader.serviceEntry.unpackedLow <= LargestDecodedService) {
      // What extraction hands to the system after decoding: the checked stream path
      // and the checked descriptor.
      const GrowArray<u8>& nameBytes = reader.serviceData;
      const size_t units = nameBytes.count() / 2;
      if (units < StreamPathCapacity) {
        wchar name[StreamPathCapacity];
        wchar path[StreamPathCapacity];
        bytesToWide(nameBytes.data(), name, units);
        if (isSafeStreamName(name, units)) buildStreamPath(u"item", name, units, path);
      }
      serviceBytes.clear();
      if (unpackServiceData(reader, &serviceBytes, nullptr))
        isWellFormedDescriptor(serviceBytes.data(), serviceBytes.count());
    }
    if (!reader.isOpen()) break;
    const bool moreVolumes =
        reader.lastKind == KindEnd && (reader.endBlock.prefix.flags & EndMoreVolumes) != 0;
    const bool split =
        reader.lastKind == KindFileEntry && reader.fileEntry.has(EntryContinuesInNext);
    if ((moreVolumes || split) && !reader.headersEncrypted && switches < MostSwitches) {
      switches++;
      if (!switchVolume(reader, nullptr, RunKind::Extract) || !reader.isOpen()) break;
      reader.seek(reader.blockStart);
      continue;
    }
    reader.skipToNext();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; i++) {
    if ((*argv)[i][0] == '-') continue;
    struct stat info;
    if (stat((*argv)[i], &info) == 0 && S_ISDIR(info.st_mode)) writeSeeds((*argv)[i]);
    break;
  }
  // Every input is written three times: in shared memory that costs no disk traffic
  // (on a disk, truncating the last input's files left the target waiting most of the time).
  struct stat shm;
  const bool haveShm = stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode);
  workFolder = std::string(haveShm ? "/dev/shm" : "/tmp") + "/vuk_reader_fuzz_" +
               std::to_string(getpid());
  mkdir(workFolder.c_str(), 0700);
  archivePath = workFolder + "/arc.part1.vuk";
  nextPaths[0] = workFolder + "/arc.part2.vuk";
  nextPaths[1] = workFolder + "/arc.part1.v00";
  std::atexit([] {
    std::remove(archivePath.c_str());
    for (const std::string& next : nextPaths) std::remove(next.c_str());
    rmdir(workFolder.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  TestHost& test = TestHost::install();
  test.password = "fuzz";
  fuzzHost = host();
  fuzzHost.exitProcess = [](int) { longjmp(landing, 1); };
  setHost(&fuzzHost);
  resetErrors();
  writeFile(archivePath, data, size);
  for (const std::string& next : nextPaths) writeFile(next, data, size);

  // The reader lives on the heap so that a fatal stop, which closes every file and
  // jumps back here, can still release it.
  ArchiveReader* reader = new ArchiveReader();
  if (setjmp(landing) == 0) {
    if (reader->openArchive(archivePath.c_str(), nullptr)) {
      // Preliminary check of the comment's size (see LargestDecodedService).
      PositionGuard guard(*reader);
      bool commentFits = true;
      if (reader->findServiceEntry(ServiceComment) != 0)
        commentFits = reader->serviceEntry.unpackedLow <= LargestDecodedService;
      reader->seek(static_cast<i64>(reader->archiveStart) + MarkerSize +
                   reader->archiveHeader.prefix.headerLength);
      if (commentFits && reader->isOpen()) walk(*reader);
    }
  }
  delete reader;
  return 0;
}
