// FileFinder and findFile: mask walks (without "." and ".."), joined names, folders, and
// single-item lookups that refuse wildcards.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "extract/file_finder.h"
#include "extract/paths.h"
#include "harness/test_host.h"

namespace vuk {
namespace {

class FileFinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"a.txt", "b.TXT", "c.dat"}) writeWholeFile(scratch.file(f), f);
    os::createFolder(scratch.file("sub").c_str(), nullptr);
    os::createFolder(scratch.file("empty").c_str(), nullptr);
  }
  std::vector<std::string> walk(const std::string& mask, bool* sawFolder = nullptr) {
    FileFinder finder;
    finder.setMask(mask.c_str());
    // Each found name is the mask's folder part followed by the item's name.
    const std::string folder(mask.c_str(), namePart(mask.c_str()));
    FindRecord r;
    std::vector<std::string> names;
    while (finder.nextFound(r)) {
      names.push_back(namePart(r.name));
      EXPECT_EQ(std::string(r.name), folder + namePart(r.name));
      if (sawFolder != nullptr && r.isFolder) *sawFolder = true;
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  ScratchFolder scratch;
};

TEST_F(FileFinderTest, MaskWalks) {
  EXPECT_EQ(walk(scratch.path() + "\\*.txt"), (std::vector<std::string>{"a.txt", "b.TXT"}));
  bool sawFolder = false;
  EXPECT_EQ(walk(scratch.path() + "/*", &sawFolder),
            (std::vector<std::string>{"a.txt", "b.TXT", "c.dat", "empty", "sub"}));
  EXPECT_TRUE(sawFolder);
  EXPECT_TRUE(walk(scratch.path() + "/empty/*").empty());  // only . and .. there
  EXPECT_TRUE(walk(scratch.path() + "/*.none").empty());
  EXPECT_TRUE(walk("").empty());
}

TEST_F(FileFinderTest, ReusedFinderSearchesTheNewMask) {
  FileFinder finder;
  FindRecord r;
  finder.setMask((scratch.path() + "/*.dat").c_str());
  ASSERT_TRUE(finder.nextFound(r));
  EXPECT_STREQ(namePart(r.name), "c.dat");
  finder.setMask((scratch.path() + "/a.*").c_str());
  ASSERT_TRUE(finder.nextFound(r));
  EXPECT_STREQ(namePart(r.name), "a.txt");
  EXPECT_FALSE(finder.nextFound(r));
}

TEST_F(FileFinderTest, SingleLookups) {
  FindRecord r;
  EXPECT_TRUE(findFile(scratch.file("c.dat").c_str(), nullptr, r));
  EXPECT_FALSE(r.isFolder);
  EXPECT_STREQ(namePart(r.name), "c.dat");
  EXPECT_TRUE(findFile(scratch.file("sub").c_str(), nullptr, r));
  EXPECT_TRUE(r.isFolder);
  EXPECT_FALSE(findFile(scratch.file("c.da?").c_str(), nullptr, r));  // no searching
  EXPECT_FALSE(findFile(scratch.file("missing").c_str(), nullptr, r));
  // Case does not matter, and the name comes back as the file system spells it.
  EXPECT_TRUE(findFile(scratch.file("B.txt").c_str(), nullptr, r));
  EXPECT_STREQ(namePart(r.name), "b.TXT");
}

TEST_F(FileFinderTest, ShortAliasFindsTheLongName) {
  // Output files repair a clash with another file's 8.3 alias through this lookup.
  const std::string longName = "a rather long file name.text";
  ASSERT_TRUE(writeWholeFile(scratch.file(longName), "x"));
  FindRecord r;
  ASSERT_TRUE(findFile(scratch.file(longName).c_str(), nullptr, r));
  if (r.shortName[0] == 0) GTEST_SKIP() << "this file system keeps no 8.3 aliases";
  FindRecord byAlias;
  ASSERT_TRUE(findFile(scratch.file(r.shortName).c_str(), nullptr, byAlias));
  EXPECT_STREQ(namePart(byAlias.name), longName.c_str());
  EXPECT_STREQ(byAlias.shortName, r.shortName);
}

}  // namespace
}  // namespace vuk
