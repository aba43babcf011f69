// Every file-service failure during extraction: for small archives of each kind (stored,
// solid LZ, PPM, filtered, encrypted data, encrypted headers, three volumes, security data)
// the Nth call of each operation fails, for every N a clean run makes, and a short write
// ("disk full") stands in for each write. Each faulted run is isolated (fatal stops end the
// process: a child process on POSIX, a caught stop on Windows, where the Win32 file layer is
// swept under Wine): it must end normally, with a failure code that fits the operation, or
// with 0 and every file complete; a file it leaves in the destination is always complete,
// and no handle stays open.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "harness/archive_fixture.h"
#include "harness/fault_sweep.h"
#include "pack/archive_output.h"
#include "pack/block_mixer.h"

namespace vuk {
namespace {

using testing::DestinationFixture;

constexpr const char* Password = "sweep";

struct ArchiveKind {
  const char* name;
  int level;            // 0 stored
  BlockChoice choice;
  bool solid;
  bool filters;
  bool encryptData;
  bool encryptHeaders;
  u64 volumeSize;       // 0: one file
  bool security;        // each file carries a security descriptor
};

const ArchiveKind Kinds[] = {
    {"stored", 0, BlockChoice::LzOnly, false, false, false, false, 0, false},
    {"lz-solid", 3, BlockChoice::LzOnly, true, false, false, false, 0, false},
    {"ppm", 3, BlockChoice::PpmOnly, false, false, false, false, 0, false},
    {"filtered", 3, BlockChoice::LzOnly, false, true, false, false, 0, false},
    {"encrypted", 2, BlockChoice::LzOnly, false, false, true, false, 0, false},
    {"encrypted-headers", 2, BlockChoice::LzOnly, true, false, true, true, 0, false},
    {"three-volumes", 0, BlockChoice::LzOnly, false, false, false, false, 2500, false},
    {"security", 0, BlockChoice::LzOnly, false, false, false, false, 0, true},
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

// Writes the archive as the tool does (ArchiveOutput, the block mixer); returns the name of
// its first volume.
std::string writeArchive(const ArchiveKind& kind, const std::string& name,
                         const std::map<std::string, std::vector<u8>>& files,
                         const std::vector<u8>& descriptor) {
  u16 flags = kind.solid ? ArcSolid : 0;
  if (kind.volumeSize != 0) flags |= ArcIsVolume | ArcNewNumbering;
  ArchiveWriter head(flags);
  HeaderCipher cipher;
  const u8 salt[SaltSize] = {1, 2, 3, 4, 5, 6, 7, 8};
  if (kind.encryptHeaders) {
    cipher.setPassword(Password, salt);
    head.setHeaderPassword(Password, salt);
  }
  BlockMixerOptions mix;
  mix.lzLevel = kind.level == 0 ? 1 : kind.level;
  mix.choice = kind.choice;
  if (!kind.filters) mix.filters = FilterOptions::none();
  BlockMixer mixer(mix);
  OutputSettings settings;
  settings.firstName = name;
  settings.volumeSize = kind.volumeSize;
  ArchiveOutput out;
  EXPECT_TRUE(out.begin(settings, head.bytes(), cipher)) << out.error();
  bool first = true;
  for (const auto& [fileName, data] : files) {
    WriterEntry e;
    e.name = fileName;
    e.prepacked = true;
    e.unpackedSize = data.size();
    e.dataCrc = crc32Of(data.data(), data.size());
    if (kind.level == 0) {
      e.packed = data;
    } else {
      const bool solid = kind.solid && !first;
      mixer.encodeEntry(data.data(), data.size(), solid, e.packed);
      e.method = static_cast<u8>(MethodStored + kind.level);
      if (solid) e.extraFlags |= EntrySolid;
    }
    if (kind.encryptData) {
      e.password = Password;
      std::memcpy(e.salt, salt, SaltSize);
      e.salt[0] = static_cast<u8>(e.salt[0] + e.name[0]);
    }
    EXPECT_TRUE(out.writeEntry(e, entryDataArea(e))) << out.error();
    if (kind.security) {
      WriterEntry acl = securityEntry(descriptor);
      acl.prepacked = true;  // stored, as the output takes every entry
      acl.packed = acl.data;
      acl.unpackedSize = acl.data.size();
      acl.dataCrc = crc32Of(acl.data.data(), acl.data.size());
      EXPECT_TRUE(out.writeEntry(acl, entryDataArea(acl), KindServiceEntry)) << out.error();
    }
    first = false;
  }
  EXPECT_TRUE(out.finish()) << out.error();
  if (kind.volumeSize != 0) EXPECT_EQ(out.volumes().size(), 3u) << kind.name;
  return out.volumes().front();
}

// Exit codes: a failed open of the archive or a later volume is an open error (or the
// warning of a missing volume); reads, seeks and closes are fatal (2) unless the reader
// sees the damage first (3, or 1 for a cut archive); creates 9; writes 5. Times that cannot
// be set are passed over (the run succeeds, every file complete); a security descriptor
// that cannot be set is a warning (1).
const FaultCase Faults[] = {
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
    host->password = Password;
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
  for (const ArchiveKind& kind : Kinds) {
    SCOPED_TRACE(kind.name);
    const std::string archive = writeArchive(kind, scratch.file(std::string(kind.name) + ".vuk"),
                                             files, descriptor);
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

    for (const FaultCase& fault : Faults) {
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

}  // namespace
}  // namespace vuk
