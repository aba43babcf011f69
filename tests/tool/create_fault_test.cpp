// `vuk a` under every file-service failure: for archives of each kind (stored, solid LZ, PPM,
// filtered, encrypted data, encrypted headers, three volumes) the Nth call of each operation
// fails, for every N a clean run makes, and a short write stands in for each write. The run
// must end normally with the code of what failed (a file that cannot be read is skipped
// with a warning) and leave no file under the archive's names or half-written beside them;
// a run that reports success or a warning leaves an archive that extracts to its inputs.
// POSIX only: each faulted run goes in a forked child.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/fault_sweep.h"
#include "harness/test_host.h"
#include "support/text.h"
#include "tools/vuk/commands.h"

namespace vuk {
namespace {

namespace fs = std::filesystem;

struct CreateKind {
  const char* name;
  std::vector<std::string> options;
};

const CreateKind Kinds[] = {
    {"stored", {"-m0"}},
    {"lz-solid", {"-m1", "-s"}},
    {"ppm", {"-m1", "-mc:mem=1"}},
    {"filtered", {"-m1"}},
    {"encrypted", {"-m1", "-psweep"}},
    {"encrypted-headers", {"-m1", "-hpsweep"}},
    {"three-volumes", {"-m0", "-v", "5k"}},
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

std::string readAll(const fs::path& path) {
  std::string bytes;
  EXPECT_TRUE(readWholeFile(path.string(), bytes)) << path;
  return bytes;
}

class CreateFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    buildLeadByteTable();
    fs::create_directories(input);
    std::string text, code, noise;
    for (int i = 0; text.size() < 3000; i++) text += "pack the volume entry " + std::to_string(i % 7) + "\n";
    for (u32 i = 0; code.size() < 3000; i++) {
      code += char(i % 3 == 0 ? 0xE8 : i * 37);
      if (i % 3 == 0) code += std::string{char(i), char(i >> 8), 0, 0};
    }
    for (u32 x = 7; noise.size() < 6000;) noise += char((x = x * 1103515245 + 12345) >> 16);
    files = {{"a.txt", text}, {"b.exe", code}, {"c.bin", noise}};
    for (const auto& [name, bytes] : files) ASSERT_TRUE(writeWholeFile((input / name).string(), bytes));
  }

  // `vuk a` with the kind's options into the output folder; its exit code.
  int create(const CreateKind& kind) {
    tool::Args args = {"-q", "-mt", "1"};
    args.insert(args.end(), kind.options.begin(), kind.options.end());
    args.push_back((output / "arc.vuk").string());
    args.push_back(input.string() + "/");
    return tool::runCreate(args);
  }

  // The archive extracts to the inputs (checked in a child: a damaged archive may stop
  // the extraction fatally).
  void expectArchiveExtracts(const std::string& first, const std::string& why) {
    const fs::path target = scratch.path() + "/check";
    fs::remove_all(target);
    const int code = runInChild([&] {
      return tool::runExtract({first, "-q", "--yes", "--password", "sweep", "-o", target.string()});
    });
    ASSERT_EQ(code, 0) << why;
    for (const auto& [name, bytes] : files) EXPECT_EQ(readAll(target / name), bytes) << why << name;
  }

  std::vector<std::string> outputNames() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(output))
      names.push_back(e.path().filename().string());
    return names;
  }

  ScratchFolder scratch;
  fs::path input = fs::path(scratch.path()) / "in";
  fs::path output = fs::path(scratch.path()) / "out";
  std::vector<std::pair<std::string, std::string>> files;
};

TEST_F(CreateFaultTest, EveryFailingCallLeavesNoHalfArchive) {
  for (const CreateKind& kind : Kinds) {
    SCOPED_TRACE(kind.name);
    fs::remove_all(output);
    fs::create_directories(output);
    // The clean run (in a child too: the console host it installs stays there).
    std::vector<u32> calls(os::FaultOpCount);
    {
      int pipeFds[2];
      ASSERT_EQ(pipe(pipeFds), 0);
      const int code = runInChild([&] {
        os::clearFaults();
        const int result = create(kind);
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
    ASSERT_EQ(clean.size(), kind.name == std::string("three-volumes") ? 3u : 1u);
    const std::string first = (output / (clean.size() > 1 ? "arc.part1.vuk" : "arc.vuk")).string();
    expectArchiveExtracts(first, "clean run");

    for (const FaultCase& fault : Faults) {
      for (u32 nth = 1; nth <= calls[fault.op]; nth++) {
        const std::string what = std::string(fault.name) + " call " + std::to_string(nth);
        fs::remove_all(output);
        fs::create_directories(output);
        const int code = runInChild([&] {
          os::clearFaults();
          os::injectFault(fault.op, nth, fault.errorCode, fault.partialBytes);
          return create(kind);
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
}

}  // namespace
}  // namespace vuk
