// Names and paths: safe output names (hostile stored paths must stay relative), name
// checks and repairs, path parts, mask and wildcard matching.
#include <gtest/gtest.h>

#include <string>

#include "extract/paths.h"
#include "support/text.h"

namespace vuk {
namespace {

// Tables of paths and names, each run through the narrow and wide form of the same call, check how
// extracted entries are named and matched. wide() widens each byte to one char16_t, so the ASCII
// cases and their expected results compare unchanged in both forms. staysInside() is a separate
// check of safeName: whatever it returns, even for hostile input, must be relative and free of
// "..". The remaining tables cover name validity, character replacement, the repairs applied
// before any file call, path splitting, roots, wildcards and masks.
std::u16string wide(const char* s) {
  std::u16string r;
  for (; *s; ++s) r.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s)));
  return r;
}

// A safe name is relative and has no ".." component: it cannot leave its folder.
bool staysInside(const std::string& name) {
  // An empty tail names the destination folder itself, which is inside.
  if (name.empty()) return true;
  // A leading separator or a colon in second place (as in "C:x") makes the name absolute or
  // drive-relative.
  if (isSeparator(name[0]) || (name.size() >= 2 && name[1] == ':')) return false;
  size_t start = 0;
  // The loop runs one past the end so that the last component is checked too: for "a\\.." the
  // component from 2 to 4 is "..", and the function returns false.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || isSeparator(name[i])) {
      // Only a component that is exactly ".." fails; "..x" or "..." passes.
      if (name.compare(start, i - start, "..") == 0 && i - start == 2) return false;
      start = i + 1;
    }
  }
  return true;
}

TEST(SafeName, Table) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"..\\..\\win\\a.txt", "win\\a.txt"},
      {"C:\\x\\y", "x\\y"},
      {"\\\\server\\share\\d\\f", "d\\f"},
      {"a\\..\\..\\b", "b"},
      {"/etc/p", "etc/p"},
      {".\\.hidden", ".hidden"},
      {"..\\", ""},
      {"", ""},
      {"a\\..", ""},       // the destination itself
      {".", ""},
      {"a\\b\\..", ""},
      {"a/..", ""},
      {"a\\..x", "a\\..x"},  // a name that only begins with two dots stays
      {"C:..\\x", "x"},
      {"\\\\?\\C:\\x", "x"},
      {"\\\\?\\UNC\\server\\share\\x", "server\\share\\x"},
      {"C:D:\\\\x", "x"},
      {"..\\..\\x", "x"},
      {"../../x", "x"},
      {"a/../../x", "x"},
      {".profile", ".profile"},
      {"dir\\file.txt", "dir\\file.txt"},
      {"x\\..\\..", ""},  // would name the folder above the destination
      {"..", ""},
      {"\\\\server", "server"},
  };
  for (const Case& c : cases) {
    char out[PathCapacity];
    // The returned tail and the output buffer must both hold the expected name, so the tail points
    // at the start of the written text.
    const char* tail = safeName(c.path, out);
    EXPECT_STREQ(c.expected, tail) << c.path;
    EXPECT_STREQ(c.expected, out) << c.path;
    // The wide function must reach the same result, widened, for the same input.
    std::u16string w = wide(c.path);
    wchar wout[PathCapacity];
    safeWideName(w.c_str(), wout);
    EXPECT_EQ(wide(c.expected), std::u16string(wout)) << c.path;
  }
}

TEST(SafeName, HostileNamesStayInside) {
  const char* hostile[] = {
      "..\\..\\x",      "C:\\x",          "\\\\server\\share\\x", "\\\\?\\C:\\x",
      "/etc/x",         "a\\..\\..\\x",   "a/b/../../../x",       "\\..\\x",
      "...\\..\\x",     ".\\..\\..\\x",   "x\\..\\..",            "C:\\..\\..\\x",
      "\\\\.\\C:\\x",   "//server/x/y",   "a\\.\\..\\..\\b",      "C:/../x",
  };
  for (const char* h : hostile) {
    // Any tail must pass staysInside; the exact text is already pinned by the table above.
    std::string tail = safeName(h);
    EXPECT_TRUE(staysInside(tail)) << h << " -> " << tail;
  }
}

TEST(SafeName, LongNameIsCutInOutput) {
  // 4095 characters cannot fit, so the output is cut to PathCapacity - 1 characters plus the
  // terminator.
  std::string path(4095, 'a');
  char out[PathCapacity];
  safeName(path.c_str(), out);
  EXPECT_EQ(size_t(PathCapacity - 1), std::string(out).size());
  // In place: the output may be the path buffer itself.
  char buffer[PathCapacity] = "..\\..\\in\\place";
  // Input and output may overlap: "..\\..\\" is dropped and the rest moves to the front of the
  // same buffer.
  safeName(buffer, buffer);
  EXPECT_STREQ("in\\place", buffer);
}

TEST(NameChecks, IsValidName) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {{"C:\\a", true},  {"a:b", true},    {"ab:c", false}, {"a?b", false},
               {"", false},      {"a*", false},    {"<x", false},   {"x>", false},
               {"a|b", false},   {"a\"b", false},  {"plain.txt", true},
               // devices, in any case, with an extension, trailing dots or spaces
               {"CON", false},   {"nul.txt", false}, {"d\\Com1 .log", false},
               {"aux.", false},  {"lpt9", false},    {"conin$", false},
               {"console", true}, {"com10", true},   {"d\\com", true},
               {"nul\\x", false}};
  // Device names fail with an extension, trailing dots or spaces, and as a folder ("nul\\x");
  // "com10" and "console" are not devices.
  for (const Case& c : cases) EXPECT_EQ(c.valid, isValidName(c.name)) << c.name;
}

TEST(NameChecks, ReplaceInvalidChars) {
  struct Case {
    const char* name;
    bool strict;
    const char* expected;
  } cases[] = {
      {"C:\\x:y?", true, "C:\\x_y_"},
      {"a<b>c|d\"e\x01", true, "a_b_c_d_e_"},
      {"a<b>?*", false, "a<b>__"},
      {"ab:c", false, "ab_c"},
  };
  for (const Case& c : cases) {
    char buffer[64];
    copyText(buffer, c.name);
    // Judging by the cases, strict mode also replaces <, >, |, quotes and control characters, and
    // keeps a colon only after a drive letter; non-strict mode keeps < and > but still replaces ?,
    // * and the colon in "ab:c".
    replaceInvalidChars(buffer, c.strict);
    EXPECT_STREQ(c.expected, buffer) << c.name;
  }
}

// Before any file call a safe name loses what would make it name something other than
// a file: a colon (an alternate data stream of an existing file, such as the download
// zone marker) and a device component.
TEST(NameChecks, RepairSafeName) {
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"report.docx:data", "report.docx_data"},
      {"setup.exe:Zone.Identifier", "setup.exe_Zone.Identifier"},
      {"d:x\\a:b:$DATA", "d_x\\a_b_$DATA"},
      {"CON", "_CON"},
      {"sub\\nul.txt", "sub\\_nul.txt"},
      {"Com1 .log", "_Com1 .log"},
      {"aux.\\prn", "_aux.\\_prn"},
      {"console\\com10.txt", "console\\com10.txt"},
      {"plain\\name.txt", "plain\\name.txt"},
  };
  for (const Case& c : cases) {
    char narrow[PathCapacity];
    copyText(narrow, c.name);
    repairSafeName(narrow);
    EXPECT_STREQ(c.expected, narrow) << c.name;
    std::u16string w = wide(c.name);
    wchar units[PathCapacity];
    // The wide copy goes through repairSafeWideName, which must give the same result as the narrow
    // repair.
    copyWide(units, w.c_str());
    repairSafeWideName(units);
    EXPECT_EQ(wide(c.expected), std::u16string(units)) << c.name;
  }
  // A full buffer has no room for the '_' in front: the first character is replaced.
  std::string full(PathCapacity - 5, 'a');  // PathCapacity - 1 characters in all
  full += "\\nul";
  char narrow[PathCapacity];
  copyText(narrow, full.c_str());
  repairSafeName(narrow);
  // With no room to insert '_', the 'n' of "nul" becomes '_': the expected text is everything but
  // the last three characters, followed by "_ul".
  EXPECT_EQ(full.substr(0, full.size() - 3) + "_ul", std::string(narrow));
}

TEST(PathParts, NameAndFolder) {
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
  } cases[] = {
      {"a\\b\\c.txt", "c.txt", "a\\b\\"}, {"a/b", "b", "a/"},  {"C:x", "x", "C:"},
      {"plain", "plain", ""},             {"dir\\", "", "dir\\"}, {"", "", ""},
  };
  for (const Case& c : cases) {
    // The name part follows the last separator or drive colon; the folder part keeps that
    // separator, so "dir\\" has an empty name.
    EXPECT_STREQ(c.name, namePart(c.path)) << c.path;
    char folder[PathCapacity];
    EXPECT_STREQ(c.folder, pathPart(c.path, folder)) << c.path;
    std::u16string w = wide(c.path);
    EXPECT_EQ(wide(c.name), std::u16string(wideNamePart(w.c_str()))) << c.path;
  }
}

TEST(PathParts, Extensions) {
  EXPECT_STREQ(".vuk", extensionOf("dir.x\\arc.tar.vuk"));
  EXPECT_EQ(nullptr, extensionOf("dir.x\\arc"));
  EXPECT_TRUE(hasExtension("ARC.VUK", "vuk"));
  EXPECT_FALSE(hasExtension("arc.vuk2", "vuk"));
  EXPECT_FALSE(hasExtension("vuk", "vuk"));
  EXPECT_TRUE(hasWildcards("a*"));
  // Given wide text, only the wide text is checked; an empty wide string, as in the last check,
  // leaves the decision to the narrow text.
  EXPECT_FALSE(hasWildcards("a*", u"plain"));  // the wide text decides when given
  EXPECT_TRUE(hasWildcards("plain", u"a?"));
  EXPECT_TRUE(hasWildcards("a?", u""));
}

TEST(PathParts, CutLastComponent) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {{"a\\b", "a"}, {"C:\\a\\b", "C:\\a"}, {"C:\\b", "C:\\"},
               {"C:b", "C:"}, {"\\b", "\\"},         {"b", ""}};
  for (const Case& c : cases) {
    char buffer[64];
    copyText(buffer, c.path);
    cutLastComponent(buffer);
    EXPECT_STREQ(c.expected, buffer) << c.path;
  }
}

TEST(PathParts, BackslashesDrivesRoots) {
  char buffer[16] = "a/b/c";
  EXPECT_STREQ("a\\b\\c", toBackslashes(buffer));
  char out[4];
  // buffer now holds "a\\b\\c", which needs 6 bytes with its terminator; a 4-byte output gets an
  // empty string instead.
  EXPECT_STREQ("", toBackslashes(buffer, out, sizeof out));  // does not fit
  char big[16];
  EXPECT_STREQ("x\\y", toBackslashes(const_cast<char*>("x/y"), big, sizeof big));

  EXPECT_TRUE(isDriveLetterPath("c:"));
  EXPECT_FALSE(isDriveLetterPath("1:"));
  EXPECT_FALSE(isDriveLetterPath("c"));

  char root[PathCapacity];
  EXPECT_STREQ("d:\\", rootOf("d:\\x\\y", root));
  EXPECT_STREQ("\\\\srv\\share\\", rootOf("\\\\srv\\share\\x", root));
  EXPECT_STREQ("\\\\srv\\share", rootOf("\\\\srv\\share", root));
  // A server without a share has no root, and a share root without a trailing separator comes back
  // without one.
  EXPECT_STREQ("", rootOf("\\\\srv", root));
  EXPECT_STREQ("", rootOf("rel\\x", root));
}

TEST(Matching, Wildcards) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.", "readme", true},       {"*.", "read.me", false},    {"*.*", "readme", true},
      {"a?c", "ac", false},         {"a?c", "abc", true},        {"*.txt", "A.TXT", true},
      {"*.txt", "a.txt.bak", false}, {"*.txt", "a.b.txt", true},  {"*", "", true},
      {"a*b", "ab", true},          {"a*b", "axxb", true},       {"a*b", "axxc", false},
      {"*.t?t", "x.tat", true},     {"name.", "name", true},     {"*x", "", false},
      {"*.txt", "readme", false},
  };
  // Matching ignores case, "*." matches only names without a dot, and "name." matches "name".
  for (const Case& c : cases) EXPECT_EQ(c.match, matchWildcard(c.mask, c.name)) << c.mask << " " << c.name;
}

TEST(Matching, Masks) {
  struct Case {
    const char* mask;
    const char* path;
    bool match;
  } cases[] = {
      {"*", "dir\\__VUK_x.tmp", false},
      {"*", "__vuk_x", false},
      {"*", "dir\\file.txt", true},
      {"dir", "dir\\sub\\file.txt", true},  // a folder above the entry
      {"dir", "dirx\\file.txt", false},
      {"DIR\\", "dir\\file.txt", true},     // the entry's own folder
      {"dir\\*.txt", "dir\\sub\\a.txt", true},
      {"dir\\*.txt", "other\\a.txt", false},
      {"dir\\a.txt", "dir\\a.txt", true},
      {"dir\\a.txt", "dir\\b.txt", false},
      {"sub\\a.txt", "dir\\sub\\a.txt", false},
      {"d*\\a.txt", "dir\\a.txt", true},    // wildcards in the folder: whole-text match
  };
  // Names beginning "__vuk_", in any case and in any folder, never match "*". A plain folder mask
  // matches entries at any depth below that folder, and once the folder part holds wildcards the
  // whole path text is matched.
  for (const Case& c : cases) EXPECT_EQ(c.match, matchMask(c.mask, c.path)) << c.mask << " " << c.path;
}

}  // namespace
}  // namespace vuk
