// Every file-service failure, for small archives of each kind (stored, solid LZ, PPM,
// filtered, encrypted data, encrypted headers, three volumes; for extraction also files
// that carry security descriptors): the Nth call of each operation fails, for every N a
// clean run makes, and a short write ("disk full") stands in for each write. Each faulted
// run is isolated, since a fatal stop ends the process, and must end normally. Sections:
//   extraction  (a child process on POSIX; on Windows, where the Win32 file layer is swept
//               under Wine, a caught stop) the code fits the operation, or 0 and every file
//               complete; a file left in the destination is always complete, and no handle
//               stays open;
//   packing     (POSIX only: it forks) the archive builder ends with the code of what failed
//               (a file that cannot be read is skipped with a warning) and leaves no file
//               under the archive's names or half-written beside them; a run that reports
//               success or a warning leaves an archive that extracts to its inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "harness/archive_fixture.h"
#include "harness/fault_sweep.h"
#include "harness/pack_kinds.h"
#include "pack/archive_builder.h"

namespace vuk {
namespace {

using testing::DestinationFixture;
using testing::KindPassword;
using testing::PackKind;

// ---------------------------------------------------------------- extraction

const PackKind ExtractionKinds[] = {
    {"stored", 0, false, false, false, false, false, 0, 0, false},
    {"lz-solid", 3, false, true, false, false, false, 0, 0, false},
    {"ppm", 3, true, false, false, false, false, 0, 0, false},
    {"filtered", 3, false, false, true, false, false, 0, 0, false},
    {"encrypted", 2, false, false, false, true, false, 0, 0, false},
    {"encrypted-headers", 2, false, true, false, true, true, 0, 0, false},
    {"three-volumes", 0, false, false, false, false, false, 2500, 0, false},
    {"security", 0, false, false, false, false, false, 0, 0, true},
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

// The descriptor the files of the security kind carry: one the system gives an item of the
// scratch folder, which the account may set again (a foreign owner would be refused), else
// a sample (POSIX passes security data over).
std::vector<u8> descriptorToCarry(const std::string& item) {
  std::vector<u8> d(1024);
  const u32 ownerGroupAndAccessList = 0x1 | 0x2 | 0x4;
  const u32 size = os::getFileSecurity(item.c_str(), nullptr, ownerGroupAndAccessList, d.data(),
                                       static_cast<u32>(d.size()));
  if (size == 0 || size > d.size()) return testing::everyoneDescriptor();
  d.resize(size);
  return d;
}

// Writes the archive as the tool does (the archive builder) from the files, put in the
// folder `input` first; with the security kind each file carries `descriptor`. Returns the
// name of its first volume.
std::string writeArchive(const PackKind& kind, const std::string& name, const std::string& input,
                         const std::map<std::string, std::vector<u8>>& files,
                         const std::vector<u8>& descriptor) {
  PackOptions options = testing::packOptions(kind, name);
  if (kind.security) {
    for (const auto& entry : files)
      testing::carryDescriptor(options, std::u16string(entry.first.begin(), entry.first.end()),
                               descriptor);
  }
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
  for (const NtfsRequest& request : builder.ntfsRequests())
    EXPECT_TRUE(request.used) << "a descriptor found no file";
  return builder.volumes().front();
}

// Exit codes: a failed open of the archive or a later volume is an open error (or the
// warning of a missing volume); reads, seeks and closes are fatal (2) unless the reader
// sees the damage first (3, or 1 for a cut archive); creates 9; writes 5. Times that cannot
// be set are passed over (the run succeeds, every file complete); a security descriptor
// that cannot be set is a warning (1).
const FaultCase ExtractionFaults[] = {
    {os::FaultOpen, "open", 2, 0, {1, 2, 3, 6}},
    {os::FaultCreate, "create", 13, 0, {9}},
    {os::FaultRead, "read", 5, 0, {1, 2, 3}},
    {os::FaultWrite, "write", 5, 0, {5}},
    {os::FaultWrite, "short write", 28, 100, {5}},
    {os::FaultSeek, "seek", 22, 0, {1, 2, 3}},
    {os::FaultClose, "close", 5, 0, {2, 5}},
    {os::FaultSetTimes, "set times", 5, 0, {}},
    {os::FaultSetSecurity, "set security", 5, 0, {1}},
};

class FaultSweepTest : public DestinationFixture {
 protected:
  // (A run in this process starts from a clean error state and log, as the module's does.)
  int extract(const std::string& archive) {
    resetErrors();
    host->log.clear();
    host->password = KindPassword;
    ExtractOptions options;
    options.restoreSecurity = true;
    return extractWith(options, archive);
  }

  // The extraction with the fault armed, isolated: its exit code, or -1.
  int faultedRun(const std::string& archive, const FaultCase& fault, u32 nth) {
    const int code = runIsolated([&] {
      os::clearFaults();
      os::injectFault(fault.op, nth, fault.errorCode, fault.partialBytes);
      return extract(archive);
    });
    os::clearFaults();  // a fault the run did not reach must not hit the checks
    return code;
  }

  // The error lines of the last run, where it ran in this process (Windows).
  std::string loggedErrors() const {
    std::string text;
    for (const std::string& line : host->errorLines()) text += "\n  " + line;
    return text;
  }

  // What the destination holds, file by file.
  std::map<std::string, std::string> extracted() {
    std::map<std::string, std::string> got;
    for (const std::string& name : items()) got[name] = contents(name);
    return got;
  }
};

TEST_F(FaultSweepTest, EveryFailingCallEndsCleanly) {
  const int handlesBefore = os::openHandleCount();
  const std::map<std::string, std::vector<u8>> files = sampleFiles();
  const std::vector<u8> descriptor = descriptorToCarry(dest);
  for (const PackKind& kind : ExtractionKinds) {
    SCOPED_TRACE(kind.name);
    const std::string archive = writeArchive(kind, scratch.file(std::string(kind.name) + ".vuk"),
                                             scratch.file("in"), files, descriptor);
    // The clean run: every file back, and the number of calls of each operation.
    os::clearFaults();
    ASSERT_EQ(extract(archive), 0) << loggedErrors();
    u32 calls[os::FaultOpCount];
    for (int op = 0; op < os::FaultOpCount; op++) calls[op] = os::callCount(os::FaultOp(op));
    std::map<std::string, std::string> got = extracted();
    ASSERT_EQ(got.size(), files.size());
    for (const auto& [name, data] : files)
      ASSERT_EQ(got[name], std::string(data.begin(), data.end())) << name;
    clearDestination();
    ASSERT_GT(calls[os::FaultRead], 0u);
    ASSERT_GT(calls[os::FaultWrite], 0u);

    for (const FaultCase& fault : ExtractionFaults) {
      for (u32 nth = 1; nth <= calls[fault.op]; nth++) {
        SCOPED_TRACE(std::string(fault.name) + " call " + std::to_string(nth));
        const int code = faultedRun(archive, fault, nth);
        ASSERT_NE(code, -1) << "the run did not end normally";
        ASSERT_EQ(os::openHandleCount(), handlesBefore) << "a handle stayed open";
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
          EXPECT_TRUE(fault.codes.count(code)) << "exit code " << code << loggedErrors();
        clearDestination();
      }
    }
  }
}

// ---------------------------------------------------------------- packing

// Filters on, as vuk a has them.
const PackKind PackingKinds[] = {
    {"stored", 0, false, false, true, false, false, 0, 0, false},
    {"lz-solid", 1, false, true, true, false, false, 0, 0, false},
    {"ppm", 1, true, false, true, false, false, 0, 1, false},
    {"filtered", 1, false, false, true, false, false, 0, 0, false},
    {"encrypted", 1, false, false, true, true, false, 0, 0, false},
    {"encrypted-headers", 1, false, false, true, true, true, 0, 0, false},
    {"three-volumes", 0, false, false, true, false, false, 5 * 1024, 0, false},
};

// The exit codes: an input that cannot be opened is skipped (warning); failed reads,
// seeks and closes are fatal (2); the archive that cannot be made 9; writes, and the
// renames that give the finished volumes their names, 5.
const FaultCase PackingFaults[] = {
    {os::FaultOpen, "open", 2, 0, {1}},
    {os::FaultCreate, "create", 13, 0, {9}},
    {os::FaultRead, "read", 5, 0, {2}},
    {os::FaultWrite, "write", 5, 0, {5}},
    {os::FaultWrite, "short write", 28, 100, {5}},
    {os::FaultSeek, "seek", 22, 0, {2}},
    {os::FaultClose, "close", 5, 0, {2}},
    {os::FaultMove, "rename", 18, 0, {5}},
};

class PackFaultTest : public DestinationFixture {
 protected:
  void SetUp() override {
    DestinationFixture::SetUp();
    os::createFolder(input.c_str(), nullptr);
    std::string text, code, noise;
    for (int i = 0; text.size() < 3000; i++) text += "pack the volume entry " + std::to_string(i % 7) + "\n";
    for (u32 i = 0; code.size() < 3000; i++) {
      code += char(i % 3 == 0 ? 0xE8 : i * 37);
      if (i % 3 == 0) code += std::string{char(i), char(i >> 8), 0, 0};
    }
    for (u32 x = 7; noise.size() < 6000;) noise += char((x = x * 1103515245 + 12345) >> 16);
    files = {{"a.txt", text}, {"b.exe", code}, {"c.bin", noise}};
    for (const auto& [name, bytes] : files) ASSERT_TRUE(writeWholeFile(input + "/" + name, bytes));
  }

  // The kind's archive of the three files in the output folder; the run's exit code.
  int pack(const PackKind& kind) {
    resetErrors();
    ArchiveBuilder builder;
    PackStatus status = builder.begin(testing::packOptions(kind, output + "/arc.vuk"));
    for (size_t i = 0; status && i < files.size(); i++) {
      const std::u16string name(files[i].first.begin(), files[i].first.end());
      status = builder.addFile(name, ItemSource{input + "/" + files[i].first, u""});
    }
    if (status) builder.finish();
    return exitCode();
  }

#ifndef _WIN32
  // The archive extracts to the inputs (checked in a child: a damaged archive may stop
  // the extraction fatally).
  void expectArchiveExtracts(const std::string& first, const std::string& why) {
    clearDestination();
    const int code = runInChild([&] {
      host->password = KindPassword;
      ExtractOptions options;
      return extractWith(options, first);
    });
    ASSERT_EQ(code, 0) << why;
    for (const auto& [name, bytes] : files) EXPECT_EQ(contents(name), bytes) << why << name;
  }
#endif

  std::vector<std::string> outputNames() const { return testing::itemNames(output); }

  void clearOutput() {
    for (const std::string& name : outputNames()) os::deleteFile((output + "/" + name).c_str(), nullptr);
  }

  std::string input = scratch.file("in");
  std::string output = scratch.file("out");
  std::vector<std::pair<std::string, std::string>> files;
};

TEST_F(PackFaultTest, EveryFailingCallLeavesNoHalfArchive) {
#ifdef _WIN32
  GTEST_SKIP() << "the sweep runs each faulted run in a forked child";
#else
  os::createFolder(output.c_str(), nullptr);
  for (const PackKind& kind : PackingKinds) {
    SCOPED_TRACE(kind.name);
    clearOutput();
    // The clean run (in a child too, like the faulted ones), with its number of calls.
    std::vector<u32> calls(os::FaultOpCount);
    {
      int pipeFds[2];
      ASSERT_EQ(pipe(pipeFds), 0);
      const int code = runInChild([&] {
        os::clearFaults();
        const int result = pack(kind);
        for (int op = 0; op < os::FaultOpCount; op++) {
          const u32 n = os::callCount(os::FaultOp(op));
          if (write(pipeFds[1], &n, sizeof n) != sizeof n) return 99;
        }
        return result;
      });
      close(pipeFds[1]);
      for (u32& n : calls) ASSERT_EQ(read(pipeFds[0], &n, sizeof n), ssize_t(sizeof n));
      close(pipeFds[0]);
      ASSERT_EQ(code, 0);
    }
    const std::vector<std::string> clean = outputNames();
    ASSERT_EQ(clean.size(), kind.volumeSize != 0 ? 3u : 1u);
    expectArchiveExtracts(output + (clean.size() > 1 ? "/arc.part1.vuk" : "/arc.vuk"), "clean run");

    for (const FaultCase& fault : PackingFaults) {
      for (u32 nth = 1; nth <= calls[fault.op]; nth++) {
        const std::string what = std::string(fault.name) + " call " + std::to_string(nth);
        clearOutput();
        const int code = runInChild([&] {
          os::clearFaults();
          os::injectFault(fault.op, nth, fault.errorCode, fault.partialBytes);
          return pack(kind);
        });
        ASSERT_NE(code, -1) << what << ": the run did not end normally";
        const std::vector<std::string> left = outputNames();
        if (code == 0) {
          ADD_FAILURE() << what << ": success reported";
        } else if (code == 1 && fault.codes.count(1)) {
          // A skipped input: the archive is there, finished, without it.
          ASSERT_FALSE(left.empty()) << what;
          for (const std::string& name : left)
            EXPECT_EQ(name.find(".unfinished"), std::string::npos) << what << ": left " << name;
        } else {
          EXPECT_TRUE(fault.codes.count(code)) << what << ": exit code " << code;
          EXPECT_TRUE(left.empty()) << what << ": left " << left.front();
        }
      }
    }
  }
#endif
}

}  // namespace
}  // namespace vuk
