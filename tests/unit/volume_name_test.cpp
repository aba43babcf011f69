// Next-volume names under both schemes, including the carries, the second number inside
// one dot segment, self-extracting first volumes and names without an extension.
#include <gtest/gtest.h>

#include <string.h>
#include <string>

#include "archive/volume_name.h"

namespace vuk {
namespace {

std::string next(const char* path, bool oldScheme, size_t capacity = PathCapacity) {
  char buffer[PathCapacity] = {};
  strcpy(buffer, path);
  nextVolumeName(buffer, oldScheme, capacity);
  return buffer;
}

TEST(VolumeName, PartNumbers) {
  struct Case { const char* from; const char* to; };
  const Case cases[] = {
      {"C:\\in\\arc.part1.vuk", "C:\\in\\arc.part2.vuk"},
      {"arc.part9.vuk", "arc.part10.vuk"},
      {"arc.part09.vuk", "arc.part10.vuk"},
      {"arc.part99.vuk", "arc.part100.vuk"},
      {"x.a1b2.vuk", "x.a2b2.vuk"},        // second number after the first dot
      {"a1b2.vuk", "a1b3.vuk"},            // ... but not before it
      {"arc.part1.exe", "arc.part2.vuk"},  // self-extracting first volume
      {"arc.part1.EXE", "arc.part2.vuk"},
      {"arc.part1.Sfx", "arc.part2.vuk"},
      {"arc.part1.", "arc.part2.vuk"},     // empty extension
      {"C:\\in\\arc.vuk", "D:\\in\\arc.vuk"},  // no digit: the first character counts
      {"arc", "brc.vuk"},
      {"9.vuk", "10.vuk"},                 // carry out of the start of the path
      {"d1\\arc.vuk", "d2\\arc.vuk"},      // the last digit of the whole path
      {"v\\arc.part3.rar7", "v\\arc.part3.rar8"},
  };
  for (const Case& c : cases) EXPECT_EQ(next(c.from, false), c.to) << c.from;
}

TEST(VolumeName, ExtensionNumbers) {
  struct Case { const char* from; const char* to; };
  const Case cases[] = {
      {"arc.vuk", "arc.v00"},
      {"arc.v00", "arc.v01"},
      {"arc.v09", "arc.v10"},
      {"arc.v99", "arc.w00"},
      {"arc.999", "arc.A00"},
      {"setup.sfx", "setup.v00"},
      {"setup.exe", "setup.v00"},
      {"arc", "arc.v00"},
      {"C:\\in.d\\arc", "C:\\in.d\\arc.v00"},  // a dot in a folder is not an extension
      {"arc.a", "arc.a00"},
      {"arc.v1", "arc.v00"},
      {"arc.part1.vuk", "arc.part1.v00"},
  };
  for (const Case& c : cases) EXPECT_EQ(next(c.from, true), c.to) << c.from;
}

TEST(VolumeName, ResultThatDoesNotFitEmptiesTheBuffer) {
  // 1022 characters without a dot: ".vuk" no longer fits a 1024-byte buffer.
  std::string longName(PathCapacity - 2, 'a');
  char buffer[PathCapacity];
  strcpy(buffer, longName.c_str());
  EXPECT_FALSE(nextVolumeName(buffer, true));
  EXPECT_STREQ(buffer, "");
  // A smaller buffer than the grown name needs.
  EXPECT_EQ(next("arc.part9.vuk", false, 15), "arc.part10.vuk");
  EXPECT_EQ(next("arc.part9.vuk", false, 14), "");
}

}  // namespace
}  // namespace vuk
