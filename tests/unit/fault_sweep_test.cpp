// Every file-service failure during extraction: for small archives of each kind (stored,
// solid LZ, PPM, filtered, encrypted data, encrypted headers, three volumes) the Nth call of
// each operation fails, for every N a clean run makes, and a short write ("disk full") stands
// in for each write. Each faulted run goes in a child process (fatal stops end the process):
// it must end normally, with a failure code that fits the operation, or with 0 and every
// file complete; a file it leaves in the destination is always complete.
// POSIX only: the sweep forks.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "harness/archive_fixture.h"
#include "harness/fault_sweep.h"
#include "pack/archive_builder.h"

namespace vuk {
namespace {

using testing::DestinationFixture;

constexpr const char* Password = "sweep";

struct ArchiveKind {
  const char* name;
  int level;            // 0 stored
  bool ppm;             // every packed entry through the PPM model
  bool solid;
  bool filters;
  bool encryptData;
  bool encryptHeaders;
  u64 volumeSize;       // 0: one file
};

const ArchiveKind Kinds[] = {
    {"stored", 0, false, false, false, false, false, 0},
    {"lz-solid", 3, false, true, false, false, false, 0},
    {"ppm", 3, true, false, false, false, false, 0},
    {"filtered", 3, false, false, true, false, false, 0},
    {"encrypted", 2, false, false, false, true, false, 0},
    {"encrypted-headers", 2, false, true, false, true, true, 0},
    {"three-volumes", 0, false, false, false, false, false, 2500},
};

// Three files: text, x86 code (the filters take it), a short one.
std::map<std::string, std::vector<u8>> sampleFiles() {
  std::map<std::string, std::vector<u8>> files;
  std::vector<u8>& text = files["a.txt"];
  const char* words[] = {"extract ", "the ", "volume ", "entry\n", "of ", "data "};
  for (u32 i = 0; text.size() < 3000; i++) {
    const char* w = words[(i * 7 + i / 5) % 6];
    text.insert(text.end(), w, w + std::strlen(w));
  }
  std::vector<u8>& code = files["b.exe"];
  for (u32 i = 0; code.size() < 3000; i++) {
    code.push_back(i % 3 == 0 ? 0xE8 : u8(i * 37));
    if (i % 3 == 0) code.insert(code.end(), {u8(i), u8(i >> 8), 0, 0});
  }
  files["c.txt"] = {'s', 'h', 'o', 'r', 't'};
  return files;
}

// Writes the archive as the tool does (the archive builder) from the files, put in the
// folder `input` first; returns the name of its first volume.
std::string writeArchive(const ArchiveKind& kind, const std::string& name, const std::string& input,
                         const std::map<std::string, std::vector<u8>>& files) {
  PackOptions options;
  options.archive = name;
  options.level = kind.level;
  options.ppm = kind.ppm;
  options.solid = kind.solid;
  options.filters = kind.filters;
  options.encryptData = kind.encryptData;
  options.encryptHeaders = kind.encryptHeaders;
  options.password = Password;
  options.volumeSize = kind.volumeSize;
  options.threads = 1;
  ArchiveBuilder builder;
  EXPECT_TRUE(builder.begin(options));
  os::createFolder(input.c_str(), nullptr);
  for (const auto& [fileName, data] : files) {
    const std::string path = input + "/" + fileName;
    EXPECT_TRUE(writeWholeFile(path, std::string(data.begin(), data.end())));
    EXPECT_TRUE(builder.addFile(std::u16string(fileName.begin(), fileName.end()), ItemSource{path, u""}));
  }
  EXPECT_TRUE(builder.finish());
  if (kind.volumeSize != 0) EXPECT_EQ(builder.volumes().size(), 3u) << kind.name;
  return builder.volumes().front();
}

// Exit codes: a failed open of the archive or a later volume is an open error (or the
// warning of a missing volume); reads, seeks and closes are fatal (2) unless the reader
// sees the damage first (3, or 1 for a cut archive); creates 9; writes 5.
const FaultCase Faults[] = {
    {os::FaultOpen, "open", 2, 0, {1, 2, 3, 6}},
    {os::FaultCreate, "create", 13, 0, {9}},
    {os::FaultRead, "read", 5, 0, {1, 2, 3}},
    {os::FaultWrite, "write", 5, 0, {5}},
    {os::FaultWrite, "short write", 28, 100, {5}},
    {os::FaultSeek, "seek", 22, 0, {1, 2, 3}},
    {os::FaultClose, "close", 5, 0, {2, 5}},
};

class FaultSweepTest : public DestinationFixture {
 protected:
  int extract(const std::string& archive) {
    host->password = Password;
    ExtractOptions options;
    return extractWith(options, archive);
  }

#ifndef _WIN32
  // The extraction with the fault armed, in a child: its exit code, or -1.
  int faultedRun(const std::string& archive, const FaultCase& fault, u32 nth) {
    return runInChild([&] {
      os::clearFaults();
      os::injectFault(fault.op, nth, fault.errorCode, fault.partialBytes);
      return extract(archive);
    });
  }
#endif

  // What the destination holds, file by file.
  std::map<std::string, std::string> extracted() {
    std::map<std::string, std::string> got;
    for (const std::string& name : items()) got[name] = contents(name);
    return got;
  }
};

TEST_F(FaultSweepTest, EveryFailingCallEndsCleanly) {
#ifdef _WIN32
  GTEST_SKIP() << "the sweep runs each faulted extraction in a forked child";
#else
  const std::map<std::string, std::vector<u8>> files = sampleFiles();
  for (const ArchiveKind& kind : Kinds) {
    SCOPED_TRACE(kind.name);
    const std::string archive = writeArchive(kind, scratch.file(std::string(kind.name) + ".vuk"),
                                             scratch.file("in"), files);
    // The clean run: every file back, and the number of calls of each operation.
    os::clearFaults();
    ASSERT_EQ(extract(archive), 0);
    u32 calls[os::FaultOpCount];
    for (int op = 0; op < os::FaultOpCount; op++) calls[op] = os::callCount(os::FaultOp(op));
    std::map<std::string, std::string> got = extracted();
    ASSERT_EQ(got.size(), files.size());
    for (const auto& [name, data] : files)
      ASSERT_EQ(got[name], std::string(data.begin(), data.end())) << name;
    clearDestination();
    ASSERT_GT(calls[os::FaultRead], 0u);
    ASSERT_GT(calls[os::FaultWrite], 0u);

    for (const FaultCase& fault : Faults) {
      for (u32 nth = 1; nth <= calls[fault.op]; nth++) {
        SCOPED_TRACE(std::string(fault.name) + " call " + std::to_string(nth));
        const int code = faultedRun(archive, fault, nth);
        ASSERT_NE(code, -1) << "the run did not end normally";
        got = extracted();
        for (const auto& [name, bytes] : got) {
          const auto it = files.find(name);
          ASSERT_NE(it, files.end()) << "unexpected item " << name;
          EXPECT_EQ(bytes, std::string(it->second.begin(), it->second.end()))
              << "partial output " << name;
        }
        if (code == 0)
          EXPECT_EQ(got.size(), files.size()) << "success reported with files missing";
        else
          EXPECT_TRUE(fault.codes.count(code)) << "exit code " << code;
        clearDestination();
      }
    }
  }
#endif
}

}  // namespace
}  // namespace vuk
