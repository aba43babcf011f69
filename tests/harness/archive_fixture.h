// Shared scaffolding of the archive, pipeline, extraction and writer tests:
//   ArchiveFixture      the scripted test host (captured log, canned answers, fatal stops
//                       as process exits for death tests), a fresh error state, and a
//                       scratch folder for the archives the tests write with ArchiveWriter;
//   DestinationFixture  that, and a fresh destination folder, the current folder while the
//                       test runs (restored after it), for extraction into it;
//   entry makers        fileEntry, folderEntry, splitPart and packedEntry; a security
//                       descriptor (everyoneDescriptor).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "archive/format.h"
#include "crypto/crc32.h"
#include "extract/extraction.h"
#include "harness/test_host.h"
#include "pack/archive_writer.h"
#include "pack/lz_encoder.h"
#include "platform/platform.h"
#include "support/errors.h"
#include "support/host.h"

namespace vuk::testing {

inline std::vector<u8> bytesOf(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

// The names of the items in a folder.
inline std::vector<std::string> itemNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const FolderItem& item : folderItems(folder)) names.push_back(item.name);
  return names;
}

// ---------------------------------------------------------------- entry makers

// A stored file with its data.
inline WriterEntry fileEntry(const std::string& name, const std::string& data) {
  WriterEntry e;
  e.name = name;
  e.data = bytesOf(data);
  return e;
}

inline WriterEntry folderEntry(const std::string& name) {
  WriterEntry e;
  e.name = name;
  e.directory = true;
  e.attributes = AttrDirectory;
  return e;
}

// Part `index` of `count` of a stored entry whose data `whole` is split evenly over as
// many volumes (the last part takes the rest). Its CRC covers the part's packed bytes,
// the last part's the whole data.
inline WriterEntry splitPart(const std::string& name, const std::string& whole, size_t index,
                             size_t count) {
  const size_t step = whole.size() / count;
  const bool last = index + 1 == count;
  const std::string part = whole.substr(index * step, last ? std::string::npos : step);
  WriterEntry e;
  e.name = name;
  e.prepacked = true;
  e.packed = bytesOf(part);
  e.unpackedSize = whole.size();
  e.extraFlags = static_cast<u16>((index > 0 ? EntryContinuedFromPrevious : 0) |
                                  (last ? 0 : EntryContinuesInNext));
  const std::string& covered = last ? whole : part;
  e.dataCrc = crc32Of(covered.data(), covered.size());
  return e;
}

// `e` with its data packed by the LZ encoder; solid continues the encoder's stream.
inline WriterEntry packedEntry(WriterEntry e, LzEncoder& encoder, bool solid) {
  e.prepacked = true;
  e.method = MethodNormal;
  e.unpackedSize = e.data.size();
  e.dataCrc = crc32Of(e.data.data(), e.data.size());
  encoder.encodeEntry(e.data.data(), e.data.size(), solid, e.packed);
  if (solid) e.extraFlags |= EntrySolid;
  return e;
}

// A security descriptor: owner and group "Everyone" (S-1-1-0), a discretionary list with
// one entry granting it full access; self-relative. Owner at 20, group at 32, list at 44,
// 72 bytes in all.
inline std::vector<u8> everyoneDescriptor() {
  const u8 sid[12] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  std::vector<u8> d(72, 0);
  u8* p = d.data();
  p[0] = 1;
  putU16(p + 2, 0x8004);  // self-relative, access list present
  putU32(p + 4, 20);
  putU32(p + 8, 32);
  putU32(p + 12, 0);
  putU32(p + 16, 44);
  std::copy(sid, sid + 12, p + 20);
  std::copy(sid, sid + 12, p + 32);
  p[44] = 2;              // list revision
  putU16(p + 46, 28);     // list size
  putU16(p + 48, 1);      // one entry
  p[52] = 0;              // allowed
  putU16(p + 54, 20);     // entry size
  putU32(p + 56, 0x1F01FF);
  std::copy(sid, sid + 12, p + 60);
  return d;
}

// ---------------------------------------------------------------- fixtures

class ArchiveFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &TestHost::install();
    resetErrors();
  }

  // Writes bytes (or a writer's archive) to a file in the scratch folder.
  std::string save(const std::vector<u8>& bytes, const std::string& name = "a.vuk") {
    const std::string path = scratch.file(name);
    EXPECT_TRUE(writeWholeFile(path, std::string(bytes.begin(), bytes.end())));
    return path;
  }
  std::string save(ArchiveWriter& writer, const std::string& name = "a.vuk") {
    return save(writer.bytes(), name);
  }
  std::vector<std::string> errors() const { return host->errorLines(); }
  void clearLog() { host->log.clear(); }

  TestHost* host = nullptr;
  ScratchFolder scratch;
};

// Extraction tests: each runs in a fresh destination folder (scratch/dest, the current
// folder during the test), with its archives beside it in the scratch folder.
class DestinationFixture : public ArchiveFixture {
 protected:
  void SetUp() override {
    ArchiveFixture::SetUp();
    os::currentFolder(savedFolder, sizeof savedFolder);
    dest = scratch.file("dest");
    os::createFolder(dest.c_str(), nullptr);
    ASSERT_TRUE(os::setCurrentFolder(dest.c_str()));
  }
  // Derived fixtures that have their own TearDown call this one too.
  void TearDown() override { os::setCurrentFolder(savedFolder); }

  // Extracts the archive at `path` (the entries matching `mask`) into the destination,
  // with `options` otherwise as the caller set them; returns the run's exit code. The run
  // is a large object: it lives on the heap, as in the programs, and stays until the next
  // one, so that a run stopped by a caught fatal error (runCatchingFatal) is freed too.
  int extractWith(ExtractOptions& options, const std::string& path, const char* mask = "*") {
    options.fileMasks.addText(mask, nullptr);
    options.archiveNames.addText(path.c_str(), nullptr);
    lastRun.reset(new ExtractionRun);
    runExtraction(*lastRun, options);
    return exitCode();
  }
  // The contents of an extracted file, which must exist.
  std::string contents(const std::string& name) {
    std::string bytes;
    EXPECT_TRUE(readWholeFile(name, bytes)) << name;
    return bytes;
  }
  // The names of the items now in the destination folder.
  std::vector<std::string> items() const { return itemNames(dest); }
  // Empties the destination folder of its files between extractions of one test.
  void clearDestination() {
    for (const std::string& name : items()) {
      os::setAttributes(name.c_str(), nullptr, os::AttrNormal);
      os::deleteFile(name.c_str(), nullptr);
    }
  }

  std::string dest;
  char savedFolder[PathCapacity] = {};
  std::unique_ptr<ExtractionRun> lastRun;
};

}  // namespace vuk::testing
