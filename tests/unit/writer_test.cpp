// ArchiveWriter: the layouts it writes are the ones the reader parses (fields at their
// format offsets, optional fields in their order) and its time extensions carry every
// stamp back exactly.
#include <cstring>

#include "archive/archive_reader.h"
#include "harness/archive_fixture.h"

namespace vuk {
namespace {

using testing::ArchiveFixture;
using testing::bytesOf;

// Adds nothing to ArchiveFixture; the tests use its save() and errors().
class WriterTest : public ArchiveFixture {};

// Only year, second and sub-second vary between calls, so the time flags differ only by presence,
// odd second and sub-second length.
FileStamp stamp(u32 year, u32 second, u32 subSecond) {
  FileStamp s;
  s.year = year;
  s.month = 2;
  s.day = 28;
  s.hour = 23;
  s.minute = 59;
  s.second = second;
  s.subSecond = subSecond;
  return s;
}

void expectSameStamp(const FileStamp& a, const FileStamp& b) {
  EXPECT_EQ(a.year, b.year);
  EXPECT_EQ(a.month, b.month);
  EXPECT_EQ(a.day, b.day);
  EXPECT_EQ(a.hour, b.hour);
  EXPECT_EQ(a.minute, b.minute);
  EXPECT_EQ(a.second, b.second);
  EXPECT_EQ(a.subSecond, b.subSecond);
}

TEST_F(WriterTest, TimeExtensionCarriesEveryStamp) {
  // Sub-second parts that need 0, 1, 2 and 3 bytes, odd and even seconds.
  WriterEntry e;
  e.name = "t";
  e.modified = stamp(2024, 59, 0x123456);
  e.created = stamp(1999, 0, 0);
  e.accessed = stamp(2030, 31, 0x120000);
  e.archived = stamp(1980, 44, 0x003400);
  ArchiveWriter w;
  w.addFile(e);
  // timeFlags: modified 8|4|3, created 8, accessed 8|4|1, archived 8|2.
  const std::vector<u8>& h = w.lastHeader();
  // The extension starts after the fixed part and the one-byte name "t".
  const size_t ext = EntryFixedSize + 1;
  // One nibble per stamp, from modified down to archived: 8 means present, 4 an odd second, and
  // the low bits count sub-second bytes. For example, accessed gives 8|4|1 = D because 31 is odd
  // and 0x120000 needs only its top byte.
  EXPECT_EQ(getU16(&h[ext]), 0xF8DA);
  // Modified adds only its 3 sub-second bytes, while each other stamp adds a 4-byte time first.
  EXPECT_EQ(h.size(), ext + 2 + 3 + 4 + (4 + 1) + (4 + 2));

  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(save(w).c_str(), nullptr));
  ASSERT_GT(r.readBlock(), 0);
  expectSameStamp(r.fileEntry.modified, e.modified);
  expectSameStamp(r.fileEntry.created, e.created);
  expectSameStamp(r.fileEntry.accessed, e.accessed);
  expectSameStamp(r.fileEntry.archived, e.archived);
  EXPECT_TRUE(errors().empty());
}

TEST_F(WriterTest, OptionalFieldsInTheirOrder) {
  WriterEntry e;
  e.name = "n";
  e.wideName = u"\u00f1";
  e.data = bytesOf("payload");
  e.highSizes = true;
  e.hasSalt = true;
  std::memcpy(e.salt, "SALTsalt", SaltSize);
  e.modified = stamp(2020, 10, 0);
  e.trailing = {0xEE};
  // Expected layout: fixed part, high sizes, name, salt, time extension, trailing bytes.
  const std::vector<u8> h = entryHeaderBytes(e, KindFileEntry);
  EXPECT_EQ(h[OffKind], KindFileEntry);
  EXPECT_EQ(getU16(&h[OffFlags]), EntryDataFollows | EntryHasHighSizes | EntryHasWideName |
                                      EntryHasSalt | EntryHasTimeExtension);
  EXPECT_EQ(getU16(&h[OffHeaderLength]), h.size());
  // The packed size is the 7 bytes of "payload".
  EXPECT_EQ(getU32(&h[OffPackedLow]), 7u);
  EXPECT_EQ(getU32(&h[OffPackedHigh]), 0u);
  const u16 nameLength = getU16(&h[OffNameLength]);
  EXPECT_EQ(h[OffPackedHigh + HighSizesSize], 'n');
  EXPECT_EQ(h[OffPackedHigh + HighSizesSize + 1], 0);  // the encoded name follows a zero
  // nameLength covers the narrow name, its zero and the encoded wide name.
  const size_t salt = OffPackedHigh + HighSizesSize + nameLength;
  EXPECT_EQ(std::memcmp(&h[salt], "SALTsalt", SaltSize), 0);
  // Top nibble 8: modified present, second 10 is even, and there are no sub-second bytes.
  EXPECT_EQ(getU16(&h[salt + SaltSize]), 0x8000);  // modified, nothing more to say
  EXPECT_EQ(h.back(), 0xEE);
  // The check covers every byte from CheckedFrom to the header's end.
  EXPECT_EQ(getU16(&h[OffHeaderCheck]), headerCheckOver(&h[CheckedFrom], h.size() - CheckedFrom));
}

TEST_F(WriterTest, OldStyleCommentSitsInsideTheArchiveHeader) {
  ArchiveWriter w(ArcSolid);
  w.setOldStyleComment("hello");
  WriterEntry e;
  e.name = "after";
  w.addFile(e);
  const std::vector<u8>& bytes = w.bytes();
  const u16 headerLength = getU16(&bytes[MarkerSize + OffHeaderLength]);
  // The 5 bytes of "hello" are counted in the archive header's own length.
  EXPECT_EQ(headerLength, ArchiveHeaderSize + OldCommentTaken + 5);
  EXPECT_EQ(bytes[FirstBlockOffset + OffKind], KindOldComment);
  // The file entry begins only after that whole length, comment included.
  EXPECT_EQ(bytes[MarkerSize + headerLength + OffKind], KindFileEntry);
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(save(w).c_str(), nullptr));
  EXPECT_TRUE(r.hasComment);
  EXPECT_TRUE(r.isSolid);
  ASSERT_GT(r.readBlock(), 0);
  EXPECT_STREQ(r.fileEntry.name, "after");
}

}  // namespace
}  // namespace vuk
