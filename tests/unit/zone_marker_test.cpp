// The download zone of the program goes with the files it extracts: the marker read from
// "<program>:Zone.Identifier" lands on every extracted file (not on folders), as it was,
// or as the internet zone when it is too large to copy; without a marker nothing is
// written. On this system's file names a stream is a file whose name holds the colon, so
// the decision and the names are tested here as the module takes them; Windows volumes
// keep such names as streams.
#include <gtest/gtest.h>

#include <string>

#include "extract/extraction.h"
#include "extract/zone_marker.h"
#include "harness/archive_fixture.h"
#include "pack/archive_writer.h"
#include "support/text.h"

namespace vuk {
namespace {

using testing::fileEntry;
using testing::folderEntry;

class ZoneMarker : public testing::DestinationFixture {
 protected:
  void SetUp() override {
    DestinationFixture::SetUp();
    clearZoneMarker();
  }
  void TearDown() override {
    clearZoneMarker();
    DestinationFixture::TearDown();
  }
  // A program file beside the destination, with the given marker (none: no marker).
  std::string program(const std::string* marker) {
    const std::string path = scratch.file("setup.exe");
    EXPECT_TRUE(writeWholeFile(path, "MZ"));
    if (marker != nullptr) {
      if (!writeWholeFile(path + ":Zone.Identifier", *marker)) return std::string();
    }
    return path;
  }
  int extractTree() {
    ArchiveWriter w;
    w.addFile(fileEntry("a.txt", "a"));
    w.addFile(fileEntry("sub\\b.txt", "b"));
    w.addFile(folderEntry("sub"));
    w.addEnd();
    const std::string path = save(w);
    ExtractOptions options;
    copyText(options.command, "X");
    return extractWith(options, path);
  }
  // Extracts the tree as a program carrying `marker` would (skipped where the volume keeps
  // no named streams); the caller checks IsSkipped() and HasFatalFailure() after it.
  void extractFromProgram(const std::string& marker) {
    const std::string path = program(&marker);
    if (path.empty()) GTEST_SKIP() << "this volume keeps no named streams (as under Wine)";
    loadZoneMarker(path.c_str(), nullptr);
    ASSERT_TRUE(hasZoneMarker());
    ASSERT_EQ(0, extractTree());
  }
  void expectInternetZone(const std::string& marker) {
    extractFromProgram(marker);
    if (IsSkipped() || HasFatalFailure()) return;
    EXPECT_EQ(internet, contents("a.txt:Zone.Identifier"));
  }
  const std::string empty;
  const std::string internet = "[ZoneTransfer]\r\nZoneId=3\r\n";
  bool exists(const std::string& name) {
    std::string ignored;
    return readWholeFile(name, ignored);
  }
};

TEST_F(ZoneMarker, ExtractedFilesGetTheProgramsMarker) {
  const std::string marker = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.invalid/setup.exe\r\n";
  extractFromProgram(marker);
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_EQ(marker, contents("a.txt:Zone.Identifier"));
  EXPECT_EQ(marker, contents("sub/b.txt:Zone.Identifier"));
  EXPECT_EQ("a", contents("a.txt"));
  EXPECT_FALSE(exists("sub:Zone.Identifier"));  // folders are not run: no marker
}

TEST_F(ZoneMarker, WithoutAMarkerNothingIsWritten) {
  const std::string path = program(nullptr);
  loadZoneMarker(path.c_str(), nullptr);
  EXPECT_FALSE(hasZoneMarker());
  ASSERT_EQ(0, extractTree());
  EXPECT_FALSE(exists("a.txt:Zone.Identifier"));
  EXPECT_FALSE(exists("sub/b.txt:Zone.Identifier"));
}

// An empty marker, or one too large to copy, still marks the files: as downloaded from
// the internet.
TEST_F(ZoneMarker, AnEmptyMarkerStillMarksTheFiles) { expectInternetZone(empty); }
TEST_F(ZoneMarker, AnOversizedMarkerStillMarksTheFiles) {
  expectInternetZone(std::string(ZoneMarkerLimit + 1, 'x'));
}

TEST_F(ZoneMarker, StreamNamesStayWithinTheirBuffers) {
  char out[25];
  EXPECT_TRUE(zoneMarkerName("C:\\a.exe", out, sizeof out));
  EXPECT_STREQ("C:\\a.exe:Zone.Identifier", out);
  EXPECT_FALSE(zoneMarkerName("C:\\ab.exe", out, sizeof out));  // one unit short
  wchar wide[25];
  EXPECT_TRUE(zoneMarkerName(u"C:\\a.exe", wide, 25));
  EXPECT_EQ(std::u16string(u"C:\\a.exe:Zone.Identifier"), std::u16string(wide));
}

}  // namespace
}  // namespace vuk
