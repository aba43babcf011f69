// NTFS service entries: the stream-name and descriptor checks on tables of hostile and
// valid inputs, the stream path rule, and extraction of archives carrying "ACL" and "STM"
// entries (solid streams undisturbed, hostile names refused, damaged data, options).
// The restoring itself needs NTFS: where the platform cannot restore (POSIX; Wine on a
// Unix file system for streams), the tests state what the platform does instead.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "archive/format.h"
#include "extract/extraction.h"
#include "extract/ntfs_data.h"
#include "harness/archive_fixture.h"
#include "harness/damaged_blocks.h"
#include "pack/archive_writer.h"
#include "pack/lz_encoder.h"
#include "platform/platform.h"
#include "support/errors.h"
#include "support/file_stamp.h"
#include "support/text.h"

namespace vuk {
namespace {

using testing::addDamaged;
using testing::wrongDataCrc;
using testing::bytesOf;
using testing::everyoneDescriptor;
using testing::fileEntry;
using testing::packedEntry;

// ---------------------------------------------------------------- stream names

TEST(StreamName, RefusesNamesThatLeaveTheItemOrReplaceItsData) {
  struct Case {
    std::u16string name;
    bool safe;
  };
  const Case cases[] = {
      {u":s", true},
      {u":name:$DATA", true},
      {u":name:$data", true},
      {u":Zone.Identifier2", true},
      {u":my stream.txt", true},
      {u"", false},
      {u":", false},
      {u"::", false},
      {u"s", false},                       // no colon: a sibling file
      {u"\\..\\..\\x.exe", false},
      {u":x\\..\\..\\y", false},
      {u":x/../../y", false},
      {u"::$DATA", false},                 // the item's own data
      {u":$DATA", false},
      {u":$data", false},
      {u":.", false},
      {u": .", false},
      {u":Zone.Identifier", false},
      {u":zone.IDENTIFIER", false},
      {u":Zone.Identifier:$DATA", false},
      {u":Zone.Identifier. ", false},      // the system drops trailing dots and spaces
      {u":a:b:c", false},
      {u":a:$INDEX_ALLOCATION", false},
      {u":a:", false},
      {std::u16string(u":a\0b", 4), false},  // a zero would cut the path short
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.safe, isSafeStreamName(c.name.data(), c.name.size()))
        << std::string(c.name.begin(), c.name.end());
}

TEST(StreamName, PathGetsDotPrefixForOneCharacterNamesAndHasALimit) {
  wchar out[StreamPathCapacity];
  const std::u16string name = u":s";
  ASSERT_TRUE(buildStreamPath(u"a", name.data(), name.size(), out));
  EXPECT_EQ(std::u16string(u".\\a:s"), std::u16string(out));
  ASSERT_TRUE(buildStreamPath(u"ab", name.data(), name.size(), out));
  EXPECT_EQ(std::u16string(u"ab:s"), std::u16string(out));

  // The path and the name take at most 1025 units (the zero is the 1026th).
  const std::u16string base(1000, u'b');
  const std::u16string fits = u":" + std::u16string(24, u'n');
  const std::u16string tooLong = fits + u"n";
  EXPECT_TRUE(buildStreamPath(base.c_str(), fits.data(), fits.size(), out));
  EXPECT_EQ(1025u, std::u16string(out).size());
  EXPECT_FALSE(buildStreamPath(base.c_str(), tooLong.data(), tooLong.size(), out));
  // The ".\" counts too.
  const std::u16string name1023 = u":" + std::u16string(1022, u'n');
  EXPECT_FALSE(buildStreamPath(u"a", name1023.data(), name1023.size(), out));
  EXPECT_TRUE(buildStreamPath(u"a", name1023.data(), name1023.size() - 1, out));
}

// ---------------------------------------------------------------- descriptors

void put16(std::vector<u8>& v, size_t at, u32 x) { putU16(v.data() + at, static_cast<u16>(x)); }
void put32(std::vector<u8>& v, size_t at, u32 x) { putU32(v.data() + at, x); }

TEST(SecurityDescriptor, OnlyDescriptorsWhosePartsLieInsideAreTaken) {
  struct Case {
    const char* what;
    void (*change)(std::vector<u8>&);
    bool taken;
  };
  const Case cases[] = {
      {"as built", [](std::vector<u8>&) {}, true},
      {"no owner or group", [](std::vector<u8>& d) { put32(d, 4, 0), put32(d, 8, 0); }, true},
      {"list absent: its offset is not read",
       [](std::vector<u8>& d) { put16(d, 2, 0x8000), put32(d, 16, 0xFFFFFF); }, true},
      {"cut inside the header", [](std::vector<u8>& d) { d.resize(19); }, false},
      {"cut inside the list", [](std::vector<u8>& d) { d.resize(70); }, false},
      {"not self-relative: offsets would be pointers",
       [](std::vector<u8>& d) { put16(d, 2, 0x0004); }, false},
      {"revision 2", [](std::vector<u8>& d) { d[0] = 2; }, false},
      {"owner past the end", [](std::vector<u8>& d) { put32(d, 4, 0xFFFFFFF0); }, false},
      {"owner sid runs past the end", [](std::vector<u8>& d) { put32(d, 4, 68); }, false},
      {"group with 200 sub-authorities", [](std::vector<u8>& d) { d[33] = 200; }, false},
      {"list larger than the descriptor", [](std::vector<u8>& d) { put16(d, 46, 29); }, false},
      {"list smaller than its header", [](std::vector<u8>& d) { put16(d, 46, 4); }, false},
      {"entry larger than the list", [](std::vector<u8>& d) { put16(d, 54, 24); }, false},
      {"entry of size 0", [](std::vector<u8>& d) { put16(d, 54, 0); }, false},
      {"more entries than fit", [](std::vector<u8>& d) { put16(d, 48, 2); }, false},
      {"audit list present but outside",
       [](std::vector<u8>& d) { put16(d, 2, 0x8014), put32(d, 12, 200); }, false},
      {"larger than any descriptor",
       [](std::vector<u8>& d) { d.resize(MaxDescriptorSize + 1); }, false},
  };
  for (const Case& c : cases) {
    std::vector<u8> d = everyoneDescriptor();
    c.change(d);
    EXPECT_EQ(c.taken, isWellFormedDescriptor(d.data(), d.size())) << c.what;
  }
  EXPECT_FALSE(isWellFormedDescriptor(nullptr, 0));
}

// ---------------------------------------------------------------- extraction

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s + std::to_string(i) + "\n";
  return out;
}

class NtfsExtraction : public testing::DestinationFixture {
 protected:
  void TearDown() override {
    DestinationFixture::TearDown();
    os::overrideWindowsVersion(-1);
  }

  int extract(ArchiveWriter& writer, bool restoreSecurity = true) {
    const std::string path = scratch.file("ntfs.vuk");
    writer.save(path);
    resetErrors();
    ExtractOptions options;
    options.restoreSecurity = restoreSecurity;
    return extractWith(options, path);
  }
};

TEST_F(NtfsExtraction, ServiceEntriesInASolidStreamLeaveTheNextEntryIntact) {
  // The file entries form one solid LZ stream; the "ACL" entry between them is packed by
  // an encoder of its own, so decoding it with the run's decoder (or letting it touch
  // that decoder's window) would break the second file.
  const std::string first = repeated("first file line ", 300);
  const std::string second = repeated("first file line again ", 300);
  LzEncoder solidStream, own;
  ArchiveWriter w(ArcSolid);
  w.addFile(packedEntry(fileEntry("one.txt", first), solidStream, false));
  std::vector<u8> descriptor = everyoneDescriptor();
  WriterEntry acl = securityEntry(descriptor);
  acl.data.insert(acl.data.end(), 64, 0);  // room that packing shrinks
  w.addService(packedEntry(acl, own, false));
  w.addStream(u":notes", bytesOf("stream text"));
  w.addFile(packedEntry(fileEntry("two.txt", second), solidStream, true));
  w.addEnd();

  const int code = extract(w);
  EXPECT_EQ(first, contents("one.txt"));
  EXPECT_EQ(second, contents("two.txt"));
  // Nothing else appears beside the files: on POSIX a stream is not written as a file of
  // its own, and where streams exist they live inside one.txt.
  std::vector<std::string> found = items();
  std::sort(found.begin(), found.end());
  if (os::ntfsDataSupported()) {
    // The descriptor grants Everyone full access; whether the system accepts an owner
    // other than the user decides between success and warning 1 (message 996 has no
    // built-in text, so the log stays empty either way).
    EXPECT_TRUE(code == 0 || code == 1) << code;
  } else {
    EXPECT_EQ(0, code);
    EXPECT_EQ((std::vector<std::string>{"one.txt", "two.txt"}), found);
  }
  EXPECT_TRUE(host->errorLines().empty());
}

TEST_F(NtfsExtraction, HostileStreamNamesAreRefusedAsDamage) {
  const std::u16string names[] = {u"\\..\\..\\x.exe", u":x\\..\\..\\y", u":x/../../y",
                                  u"::$DATA", u":$DATA", u":Zone.Identifier",
                                  u":ZONE.IDENTIFIER:$DATA", u"/escape"};
  for (const std::u16string& name : names) {
    ArchiveWriter w;
    WriterEntry file = fileEntry("a.txt", "original");
    file.attributes = AttrArchive;
    w.addFile(file);
    w.addStream(name, bytesOf("MZ payload"));
    w.addFile(fileEntry("after.txt", "after"));
    w.addEnd();
    const std::string label(name.begin(), name.end());
    clearDestination();
    EXPECT_EQ(ExitCorrupt, extract(w)) << label;
    EXPECT_EQ("original", contents("a.txt")) << label;
    EXPECT_EQ("after", contents("after.txt")) << label;
    std::vector<std::string> found = items();
    std::sort(found.begin(), found.end());
    EXPECT_EQ((std::vector<std::string>{"a.txt", "after.txt"}), found) << label;
    EXPECT_FALSE(fileExists(scratch.file("x.exe"))) << label;
    EXPECT_FALSE(fileExists(scratch.file("y"))) << label;
    EXPECT_FALSE(fileExists(scratch.path() + "/../escape")) << label;
  }
}

TEST_F(NtfsExtraction, StreamPathOfTheLimitIsDamageWithoutAMessage) {
  ArchiveWriter w;
  w.addFile(fileEntry("a.txt", "original"));
  w.addStream(u":" + std::u16string(1020, u'n'), bytesOf("x"));  // 5 + 1021 units
  w.addEnd();
  EXPECT_EQ(ExitCorrupt, extract(w));
  EXPECT_TRUE(host->errorLines().empty());
  EXPECT_EQ("original", contents("a.txt"));
}

TEST_F(NtfsExtraction, DamagedSecurityDataIsCorruptAndTheRunGoesOn) {
  ArchiveWriter w;
  w.addFile(fileEntry("a.txt", "original"));
  addDamaged(w, securityEntry(everyoneDescriptor()), wrongDataCrc(), KindServiceEntry);
  w.addFile(fileEntry("b.txt", "next"));
  w.addEnd();
  EXPECT_EQ(ExitCorrupt, extract(w));
  EXPECT_EQ("original", contents("a.txt"));
  EXPECT_EQ("next", contents("b.txt"));
}

TEST_F(NtfsExtraction, SecurityDataIsIgnoredWhenNotAskedForOrOnTheOlderFamily) {
  auto archive = [](ArchiveWriter& w) {
    w.addFile(fileEntry("a.txt", "original"));
    // The damage would show as exit code 3 if the entry were decoded.
    addDamaged(w, securityEntry(everyoneDescriptor()), wrongDataCrc(), KindServiceEntry);
    w.addStream(u":x\\..\\y", bytesOf("refused if looked at"));
    w.addEnd();
  };
  {
    ArchiveWriter w;
    archive(w);
    os::overrideWindowsVersion(0);
    EXPECT_EQ(0, extract(w));
    os::overrideWindowsVersion(-1);
  }
  {
    // Without restoreSecurity only the stream is looked at (and refused).
    ArchiveWriter w;
    archive(w);
    clearDestination();
    EXPECT_EQ(ExitCorrupt, extract(w, false));
    clearDestination();
    ArchiveWriter plain;
    plain.addFile(fileEntry("a.txt", "original"));
    addDamaged(plain, securityEntry(everyoneDescriptor()), wrongDataCrc(), KindServiceEntry);
    plain.addEnd();
    EXPECT_EQ(0, extract(plain, false));
  }
}

TEST_F(NtfsExtraction, ServiceEntriesAfterAFailedFileAreNotApplied) {
  ArchiveWriter w;
  addDamaged(w, fileEntry("a.txt", "original"), wrongDataCrc());
  w.addSecurity(bytesOf("not a descriptor"));
  w.addStream(u":s", bytesOf("stream"));
  w.addEnd();
  EXPECT_EQ(ExitCorrupt, extract(w));
  EXPECT_FALSE(fileExists("a.txt"));
  // The stream was not created in place of the deleted file either.
  EXPECT_TRUE(items().empty());
}

TEST_F(NtfsExtraction, MalformedDescriptorIsNotHandedToTheSystem) {
  std::vector<u8> descriptor = everyoneDescriptor();
  putU32(descriptor.data() + 4, 0x7FFFFFF0);  // owner far outside
  ArchiveWriter w;
  w.addFile(fileEntry("a.txt", "original"));
  w.addSecurity(descriptor);
  w.addEnd();
  // Windows: "security data was not applied" (warning); POSIX does not restore security.
  const int notApplied = os::ntfsDataSupported() ? ExitWarning : ExitSuccess;
  EXPECT_EQ(notApplied, extract(w));
  EXPECT_EQ("original", contents("a.txt"));

  // A stated size no descriptor can have is not allocated for, nor decoded.
  clearDestination();
  ArchiveWriter huge;
  huge.addFile(fileEntry("a.txt", "original"));
  WriterEntry acl = securityEntry(everyoneDescriptor());
  acl.prepacked = true;
  acl.packed = acl.data;
  acl.unpackedSize = 0xFFFFFF00u;
  acl.dataCrc = 0;
  huge.addService(acl);
  huge.addFile(fileEntry("b.txt", "next"));
  huge.addEnd();
  EXPECT_EQ(notApplied, extract(huge));
  EXPECT_EQ("next", contents("b.txt"));
}

#ifdef _WIN32
// Whether the process token has the privilege enabled now.
bool privilegeEnabled(const char* name) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  LUID luid;
  alignas(8) unsigned char buffer[4096];
  DWORD size = 0;
  bool enabled = false;
  if (LookupPrivilegeValueA(nullptr, name, &luid) &&
      GetTokenInformation(token, TokenPrivileges, buffer, sizeof buffer, &size)) {
    const TOKEN_PRIVILEGES* p = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer);
    for (DWORD i = 0; i < p->PrivilegeCount; i++)
      if (p->Privileges[i].Luid.LowPart == luid.LowPart &&
          p->Privileges[i].Luid.HighPart == luid.HighPart)
        enabled = (p->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
  }
  CloseHandle(token);
  return enabled;
}

void setPrivilege(const char* name, bool on) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return;
  TOKEN_PRIVILEGES p;
  p.PrivilegeCount = 1;
  p.Privileges[0].Attributes = on ? SE_PRIVILEGE_ENABLED : 0;
  if (LookupPrivilegeValueA(nullptr, name, &p.Privileges[0].Luid))
    AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr);
  CloseHandle(token);
}

// The restore and security privileges are on only for the call that sets a descriptor:
// Setup, started later, must not inherit them. Both states before the run are kept.
TEST_F(NtfsExtraction, PrivilegesAreOnOnlyForTheSecurityCall) {
  for (bool before : {false, true}) {
    SCOPED_TRACE(before ? "enabled before" : "disabled before");
    setPrivilege("SeRestorePrivilege", before);
    setPrivilege("SeSecurityPrivilege", before);
    const bool restoreBefore = privilegeEnabled("SeRestorePrivilege");
    const bool securityBefore = privilegeEnabled("SeSecurityPrivilege");
    if (!before && (restoreBefore || securityBefore)) GTEST_SKIP() << "cannot be disabled here";
    clearDestination();
    ArchiveWriter w;
    w.addFile(fileEntry("a.txt", "original"));
    w.addSecurity(everyoneDescriptor());
    w.addFile(fileEntry("b.txt", "second"));
    w.addSecurity(everyoneDescriptor());
    w.addEnd();
    const int code = extract(w);
    EXPECT_TRUE(code == 0 || code == 1) << code;
    EXPECT_EQ(restoreBefore, privilegeEnabled("SeRestorePrivilege"));
    EXPECT_EQ(securityBefore, privilegeEnabled("SeSecurityPrivilege"));
  }
  setPrivilege("SeRestorePrivilege", false);
  setPrivilege("SeSecurityPrivilege", false);
}
#endif

// Where the system has named streams, the stream is written and the item keeps its
// read-only attribute and its times; where it has none, the item is left as it was.
TEST_F(NtfsExtraction, StreamOnAReadOnlyOneCharacterFile) {
  ArchiveWriter w;
  WriterEntry file = fileEntry("a", "original");
  file.attributes = AttrArchive | os::AttrReadOnly;
  w.addFile(file);
  w.addStream(u":notes", bytesOf("stream text"));
  w.addEnd();
  const int code = extract(w);
  EXPECT_EQ("original", contents("a"));
  EXPECT_NE(0u, os::getAttributes("a", nullptr) & os::AttrReadOnly);
  os::FoundItem item;
  os::SearchHandle s = os::findFirst("a", nullptr, item);
  ASSERT_NE(os::InvalidSearch, s);
  os::findClose(s);
  u64 expected = 0;
  FileStamp stamp;
  stampFromDos(stamp, file.dosTime);
  ASSERT_TRUE(stampToFileTime(stamp, expected));
  EXPECT_EQ(expected, item.writeTime);

  std::string stream;
  const bool streamRead = readWholeFile("a:notes", stream);
  if (os::ntfsDataSupported() && os::namedStreamsSupported("a", nullptr)) {
    // NTFS: the stream lives inside "a".
    EXPECT_EQ(0, code);
    EXPECT_TRUE(streamRead);
    EXPECT_EQ("stream text", stream);
  } else {
    // POSIX, or a volume without streams (FAT; Wine on a Unix file system, which would
    // make a separate file "a:notes"): the stream is skipped and nothing else is made.
    EXPECT_EQ(0, code);
    EXPECT_FALSE(streamRead);
    EXPECT_EQ(std::vector<std::string>{"a"}, items());
  }
}

}  // namespace
}  // namespace vuk
