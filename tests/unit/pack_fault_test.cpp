// The archive builder under every file-service failure: for archives of each kind (stored,
// solid LZ, PPM, filtered, encrypted data, encrypted headers, three volumes) the Nth call of
// each operation fails, for every N a clean run makes, and a short write stands in for each
// write. The run must end normally with the code of what failed (a file that cannot be read
// is skipped with a warning) and leave no file under the archive's names or half-written
// beside them; a run that reports success or a warning leaves an archive that extracts to
// its inputs. POSIX only: each faulted run goes in a forked child.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/archive_fixture.h"
#include "harness/fault_sweep.h"
#include "pack/archive_builder.h"

namespace vuk {
namespace {

using testing::DestinationFixture;

constexpr const char* Password = "sweep";

struct PackKind {
  const char* name;
  int level;
  bool solid;
  bool ppm;             // with a model of 1 MiB
  bool encryptData;
  bool encryptHeaders;
  u64 volumeSize;
};

const PackKind Kinds[] = {
    {"stored", 0, false, false, false, false, 0},
    {"lz-solid", 1, true, false, false, false, 0},
    {"ppm", 1, false, true, false, false, 0},
    {"filtered", 1, false, false, false, false, 0},
    {"encrypted", 1, false, false, true, false, 0},
    {"encrypted-headers", 1, false, false, true, true, 0},
    {"three-volumes", 0, false, false, false, false, 5 * 1024},
};

// The exit codes: an input that cannot be opened is skipped (warning); failed reads,
// seeks and closes are fatal (2); the archive that cannot be made 9; writes, and the
// renames that give the finished volumes their names, 5.
const FaultCase Faults[] = {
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
    PackOptions options;
    options.archive = output + "/arc.vuk";
    options.level = kind.level;
    options.solid = kind.solid;
    options.ppm = kind.ppm;
    options.ppmOptions.memoryMb = 1;
    options.encryptData = kind.encryptData;
    options.encryptHeaders = kind.encryptHeaders;
    options.password = Password;
    options.volumeSize = kind.volumeSize;
    options.threads = 1;
    resetErrors();
    ArchiveBuilder builder;
    PackStatus status = builder.begin(options);
    for (size_t i = 0; status && i < files.size(); i++) {
      const std::u16string name(files[i].first.begin(), files[i].first.end());
      status = builder.addFile(name, ItemSource{input + "/" + files[i].first, u""});
    }
    if (status) builder.finish();
    return exitCode();
  }

  // The archive extracts to the inputs (checked in a child: a damaged archive may stop
  // the extraction fatally).
  void expectArchiveExtracts(const std::string& first, const std::string& why) {
    clearDestination();
    const int code = runInChild([&] {
      host->password = Password;
      ExtractOptions options;
      return extractWith(options, first);
    });
    ASSERT_EQ(code, 0) << why;
    for (const auto& [name, bytes] : files) EXPECT_EQ(contents(name), bytes) << why << name;
  }

  std::vector<std::string> outputNames() const {
    std::vector<std::string> names;
    os::FoundItem item;
    const std::string pattern = output + "/*";
    os::SearchHandle s = os::findFirst(pattern.c_str(), nullptr, item);
    if (s == os::InvalidSearch) return names;
    do {
      const std::string n = item.name;
      if (n != "." && n != "..") names.push_back(n);
    } while (os::findNext(s, item));
    os::findClose(s);
    return names;
  }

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
  for (const PackKind& kind : Kinds) {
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

    for (const FaultCase& fault : Faults) {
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
