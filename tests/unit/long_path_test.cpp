// The long form of a path (platform/long_path.h), which the Win32 layer hands to the wide
// calls past the classic length limit: the head for drives and shares, relative names
// from the current folder, "." and ".." resolved but never above the root, either
// separator read, the name's own characters (trailing dots and blanks) kept, and the
// forms it cannot make refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/long_path.h"

namespace vuk {
namespace {

std::u16string form(const char16_t* folder, const char16_t* name, size_t capacity = 300) {
  wchar out[300];
  if (!os::longPathForm(folder, name, out, capacity)) return u"(refused)";
  return out;
}

TEST(LongPathForm, Table) {
  struct Case {
    const char16_t* folder;
    const char16_t* name;
    const char16_t* expected;
  } cases[] = {
      {nullptr, u"C:\\a\\b.txt", u"\\\\?\\C:\\a\\b.txt"},
      {nullptr, u"c:/a//b/./c/../d. ", u"\\\\?\\c:\\a\\b\\d. "},  // name kept as written
      {nullptr, u"C:\\..\\..\\x", u"\\\\?\\C:\\x"},                // not above the root
      {nullptr, u"C:\\", u"\\\\?\\C:\\"},
      {u"C:\\dest dir", u"sub\\file.txt", u"\\\\?\\C:\\dest dir\\sub\\file.txt"},
      {u"C:\\dest\\", u"..\\up\\.\\f", u"\\\\?\\C:\\up\\f"},
      {u"D:\\x\\y", u"\\rooted\\f", u"\\\\?\\D:\\rooted\\f"},
      {nullptr, u"\\\\server\\share\\dir\\f", u"\\\\?\\UNC\\server\\share\\dir\\f"},
      {u"\\\\srv\\sh\\work", u"..\\..\\f", u"\\\\?\\UNC\\srv\\sh\\f"},   // the share stays
      {nullptr, u"\\\\?\\C:\\as\\is\\..", u"\\\\?\\C:\\as\\is\\.."},
      {nullptr, u"\\\\.\\COM1", u"\\\\.\\COM1"},
      {u"C:\\dest", u"C:relative", u"(refused)"},  // relative to a drive's own folder
      {nullptr, u"relative\\f", u"(refused)"},      // no current folder
      {u"relative", u"f", u"(refused)"},
      {nullptr, u"\\\\server", u"(refused)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::u16string(c.expected), form(c.folder, c.name))
        << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)).c_str();
}

TEST(LongPathForm, StaysWithinItsBuffer) {
  // "\\?\C:\ab" takes 10 units with the zero.
  EXPECT_EQ(u"\\\\?\\C:\\ab", form(nullptr, u"C:\\ab", 10));
  EXPECT_EQ(u"(refused)", form(nullptr, u"C:\\abc", 10));
  EXPECT_EQ(u"(refused)", form(u"C:\\folder", u"abc", 10));
  // A path at the limit of the engine's names, beneath a long current folder.
  std::u16string folder = u"C:\\" + std::u16string(PathCapacity - 8, u'f');
  std::u16string name = std::u16string(PathCapacity - 1, u'n');
  wchar out[os::LongFormCapacity];
  ASSERT_TRUE(os::longPathForm(folder.c_str(), name.c_str(), out, os::LongFormCapacity));
  EXPECT_EQ(u"\\\\?\\" + folder + u"\\" + name, std::u16string(out));
}

}  // namespace
}  // namespace vuk
