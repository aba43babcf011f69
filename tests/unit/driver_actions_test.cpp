// The file work of the script's Delete and Shortcut commands: containment of relative
// values, the drive-root guard, stand-by names of files in use, mask deletion in a scratch
// destination, and the Shortcut fields turned into a link's target, arguments and path.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "driver/file_deletion.h"
#include "driver/program_command.h"
#include "driver/relative_path.h"
#include "driver/shortcut_fields.h"
#include "extract/paths.h"
#include "harness/test_host.h"
#include "platform/platform.h"

namespace vuk {
namespace {

TEST(RelativePath, StaysInside) {
  struct Case {
    const char* path;
    bool inside;
  } cases[] = {
      {"", true},          {"*.tmp", true},        {"old\\bin", true},
      {"a..b\\c", true},   {".hidden", true},      {"..", false},
      {"..\\*", false},    {"sub\\..\\..\\x", false}, {"sub/../x", false},
      {"sub\\... \\x", false},  // Windows drops the trailing dots and blanks: ".."
      {"\\Windows", false}, {"/etc", false},        {"C:\\x", false},
      {"C:x", false},      {"\\\\server\\share", false},
  };
  for (const Case& c : cases) EXPECT_EQ(staysInside(c.path), c.inside) << c.path;
}

TEST(FileDeletion, RootFolders) {
  struct Case {
    const char* folder;
    bool root;
  } cases[] = {
      {"C:\\", true},       {"C:", true},  {"/", true},   {"C:\\a", false},
      {"\\\\srv\\share", true}, {"\\\\srv\\share\\", true}, {"\\\\srv\\share\\dir", false},
      {"/tmp", false},      {"D:\\Program Files", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isRootFolder(c.folder), c.root) << c.folder;
}

// The current folder is a scratch destination for each test and is restored afterwards.
class DestinationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(os::currentFolder(saved_, sizeof saved_), 0u);
    os::createFolder(dest().c_str(), nullptr);
    ASSERT_TRUE(os::setCurrentFolder(dest().c_str()));
  }
  void TearDown() override {
    os::clearFaults();
    os::overrideWindowsVersion(-1);
    os::setCurrentFolder(saved_);
  }
  std::string dest() const { return scratch.file("dest"); }
  std::string at(const std::string& name) const { return dest() + "/" + name; }
  void files(std::initializer_list<const char*> names) {
    for (const char* n : names) ASSERT_TRUE(writeWholeFile(at(n), n)) << n;
  }
  // The names left in the destination (sorted), folders with a trailing "/".
  std::vector<std::string> left() const {
    std::vector<std::string> names;
    os::FoundItem item;
    std::string pattern = dest() + "/*";
    os::SearchHandle h = os::findFirst(pattern.c_str(), nullptr, item);
    if (h == os::InvalidSearch) return names;
    do {
      std::string n = item.name;
      if (n == "." || n == "..") continue;
      names.push_back((item.attributes & os::AttrFolder) ? n + "/" : n);
    } while (os::findNext(h, item));
    os::findClose(h);
    std::sort(names.begin(), names.end());
    return names;
  }
  static bool removeFolderTree(const char* folder) {
    removeTree(folder);
    return !os::exists(folder, nullptr);
  }

  ScratchFolder scratch;
  char saved_[PathCapacity];
};

TEST_F(DestinationTest, StandbyNameTakesFirstFreeNumber) {
  files({"a.txt", "a.txt.0.tmp", "a.txt.1.tmp"});
  char out[PathCapacity];
  ASSERT_TRUE(standbyName(at("a.txt").c_str(), out));
  EXPECT_EQ(std::string(out), at("a.txt.2.tmp"));
  // A name too long for the number and extension gets none.
  std::string longName(PathCapacity - 10, 'x');
  EXPECT_FALSE(standbyName(longName.c_str(), out));
}

TEST_F(DestinationTest, MaskDeletesFilesAndFoldersWithContents) {
  files({"a.tmp", "b.TMP", "keep.txt", "ro.tmp"});
  os::setAttributes(at("ro.tmp").c_str(), nullptr, os::AttrReadOnly);
  os::createFolder(at("junk.tmp").c_str(), nullptr);
  os::createFolder(at("junk.tmp/inner").c_str(), nullptr);
  ASSERT_TRUE(writeWholeFile(at("junk.tmp/inner/x.bin"), "x"));
  deleteMatching("*.tmp", removeFolderTree);
  EXPECT_EQ(left(), (std::vector<std::string>{"keep.txt"}));

  // A plain name deletes just that item; a name that matches nothing changes nothing.
  files({"one.dat", "two.dat"});
  deleteMatching("one.dat", removeFolderTree);
  deleteMatching("none.*", removeFolderTree);
  EXPECT_EQ(left(), (std::vector<std::string>{"keep.txt", "two.dat"}));
}

TEST_F(DestinationTest, FilesInUseAreMovedAsideOnce) {
  // Every deletion fails, as for files held open by a running program. The stand-by
  // names match the mask too, and a search in progress may come across them (on NTFS it
  // does, in name order): they must not be moved aside again. Natively, enough files that
  // a walk that reads the folder in several batches, in hash order, meets new names too
  // (under Wine each move costs far more, and each is also noted for the next restart).
#ifdef _WIN32
  const int count = 100;
#else
  const int count = 2000;
#endif
  std::vector<std::string> expected = {"keep.txt"};
  for (int i = 0; i < count; ++i) {
    std::string name = "f" + std::to_string(i) + ".tmp";
    ASSERT_TRUE(writeWholeFile(at(name), name));
    expected.push_back(name + ".0.tmp");
  }
  files({"keep.txt"});
  os::injectFault(os::FaultDelete, 1, 32, 0, true);
  deleteMatching("*.tmp", removeFolderTree);
  os::clearFaults();
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left(), expected);
}

TEST_F(DestinationTest, ValuesOutsideTheDestinationAreRefused) {
  ASSERT_TRUE(writeWholeFile(scratch.file("outside.tmp"), "o"));
  files({"inside.tmp"});
  deleteMatching("..\\*.tmp", removeFolderTree);
  deleteMatching("../outside.tmp", removeFolderTree);
  deleteMatching((scratch.path() + "/outside.tmp").c_str(), removeFolderTree);
  EXPECT_TRUE(fileExists(scratch.file("outside.tmp")));
  EXPECT_EQ(left(), (std::vector<std::string>{"inside.tmp"}));
}

TEST_F(DestinationTest, ProgramLaunches) {
  os::createFolder(at("My Docs").c_str(), nullptr);
  files({"setup.exe", "readme.inf", "My Docs/notes.txt", "tool.exe", "quoted tool.exe"});
  char full[PathCapacity];
  ASSERT_NE(os::fullPath(dest().c_str(), full, sizeof full), 0u);
  const std::string d = std::string(full) + "/";
  struct Case {
    const char* command;
    const char* tail;
    bool wait, tempMode;
    bool runs;
    std::string file;
    const char* retryFile;
    const char* parameters;  // null: none
    const char* verb;
    bool waitForEnd;
    u32 pauseMs;
  } cases[] = {
      // An existing program by its full path; an ".exe" gets no pause.
      {"setup.exe -x", "", false, false, true, d + "setup.exe", "setup.exe", "-x", nullptr,
       false, 0},
      {"setup.exe", " -s", false, false, true, d + "setup.exe", "setup.exe", "-s", nullptr,
       false, 0},
      // Installer scripts take the verb "Install"; documents get their pause.
      {"readme.inf", "", false, false, true, d + "readme.inf", "readme.inf", nullptr,
       "Install", false, 1000},
      {"\"My Docs\\notes.txt\" a", "", false, true, true, d + "My Docs/notes.txt",
       "\"My Docs\\notes.txt", " a", nullptr, true, 7000},
      // Setup leaves a missing name to the shell; Presetup does not run it...
      {"missing.exe /q", "", false, false, true, "missing.exe", "missing.exe", "/q", nullptr,
       false, 0},
      {"missing.exe /q", "", true, false, false, "", nullptr, nullptr, nullptr, false, 0},
      // ...unless it exists with ".exe" added; the name stays as written.
      {"tool -q", "", true, false, true, "tool", "tool", "-q", nullptr, true, 200},
      {"\"quoted tool\"/s", "", true, false, true, "quoted tool", "\"quoted tool", "/s",
       nullptr, true, 200},
  };
  auto same = [](std::string a) {
    std::replace(a.begin(), a.end(), '/', '\\');
    return a;
  };
  for (const Case& c : cases) {
    char command[ScriptLineCapacity];
    snprintf(command, sizeof command, "%s", c.command);
    ProgramLaunch launch;
    ASSERT_EQ(planProgramLaunch(command, c.tail, c.wait, c.tempMode, launch), c.runs)
        << c.command;
    if (!c.runs) continue;
    EXPECT_EQ(same(launch.file), same(c.file)) << c.command;
    EXPECT_STREQ(launch.retryFile, c.retryFile) << c.command;
    if (c.parameters == nullptr)
      EXPECT_EQ(launch.parameters, nullptr) << c.command;
    else
      EXPECT_STREQ(launch.parameters, c.parameters) << c.command;
    EXPECT_STREQ(launch.verb, c.verb) << c.command;
    EXPECT_EQ(launch.waitForEnd, c.waitForEnd) << c.command;
    EXPECT_EQ(launch.pauseMs, c.pauseMs) << c.command;
  }
  // A program name longer than any path is not run, not cut.
  char command[ScriptLineCapacity];
  snprintf(command, sizeof command, "%s -x", std::string(PathCapacity + 10, 'p').c_str());
  ProgramLaunch launch;
  EXPECT_FALSE(planProgramLaunch(command, "", false, false, launch));
}

TEST(ShortcutFields, FolderKinds) {
  struct Case {
    const char* kind;
    int id;
  } cases[] = {{"P", FolderPrograms}, {"programs", FolderPrograms}, {"S", FolderStartMenu},
               {"t", FolderStartup},  {"D", FolderDesktop},        {"", FolderDesktop},
               {"x", FolderDesktop}};
  for (const Case& c : cases) EXPECT_EQ(shortcutFolderId(c.kind), c.id) << c.kind;
}

std::set<std::string>* existing = nullptr;
bool fakeExists(const char* name) { return existing->count(name) != 0; }

TEST(ShortcutFields, TargetAndArguments) {
  std::set<std::string> files = {"app.exe", "bin\\app.exe", "my", "my app.exe", "tool"};
  existing = &files;
  struct Case {
    const char* field;
    const char* target;
    const char* arguments;
  } cases[] = {
      // Quoted: the arguments keep everything after the closing quote, blank included.
      {"\"C:\\My App\\app.exe\" -min", "C:\\My App\\app.exe", " -min"},
      {"\"unterminated x", "unterminated x", ""},
      {"\"\"", "", ""},
      // An existing file as a whole, even with a blank in its name.
      {"bin\\app.exe", "bin\\app.exe", ""},
      {"my app.exe", "my app.exe", ""},
      // Cuts at blanks and slashes: further blanks skipped, the slash kept.
      {"app.exe /min", "app.exe", "/min"},
      {"app.exe/min", "app.exe", "/min"},
      {"app.exe   -a  -b", "app.exe", "-a  -b"},
      // The last cut before which a file exists wins.
      {"my app.exe -x", "my app.exe", "-x"},
      {"tool/a b", "tool", "/a b"},
      // No cut names a file: the whole field, no arguments.
      {"missing.exe -x", "missing.exe -x", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    char target[ScriptLineCapacity], arguments[ScriptLineCapacity];
    splitShortcutTarget(c.field, fakeExists, target, arguments);
    EXPECT_STREQ(target, c.target) << c.field;
    EXPECT_STREQ(arguments, c.arguments) << c.field;
  }
  // A field that fills the script buffer stays inside the outputs.
  std::string huge = "\"" + std::string(ScriptLineCapacity - 5, 'x') + "\" y";
  char target[ScriptLineCapacity], arguments[ScriptLineCapacity];
  splitShortcutTarget(huge.c_str(), fakeExists, target, arguments);
  EXPECT_EQ(strlen(target), size_t(ScriptLineCapacity - 5));
  EXPECT_STREQ(arguments, " y");
  existing = nullptr;
}

TEST(ShortcutFields, WorkingFolder) {
  struct Case {
    const char* target;
    const char* folder;
  } cases[] = {{"C:\\dest\\bin\\app.exe", "C:\\dest\\bin"},
               {"C:\\app.exe", "C:\\"},
               {"\\\\srv\\share\\app.exe", "\\\\srv\\share"},
               {"/opt/app", "/opt"},
               {"app.exe", ""}};
  for (const Case& c : cases) {
    char out[PathCapacity];
    shortcutWorkingFolder(c.target, out);
    EXPECT_STREQ(out, c.folder) << c.target;
  }
}

TEST_F(DestinationTest, ShortcutPlans) {
  os::createFolder(at("bin").c_str(), nullptr);
  files({"bin/app.exe", "app.exe"});
  char full[PathCapacity];
  ASSERT_NE(os::fullPath(dest().c_str(), full, sizeof full), 0u);
  const std::string d = full;
  const std::string special = scratch.path() + "/Desktop";
  struct Case {
    const char* fields[LinkFieldCount];
    bool made;
    std::string target, arguments, linkFolder, linkFile;
  } cases[] = {
      {{"D", "bin\\app.exe", "", "My App", "My App", ""}, true,
       d + "/bin/app.exe", "", special + "\\", special + "\\My App.lnk"},
      // No name: the name part of the target field, arguments and all.
      {{"P", "app.exe /min", "MyGroup", "", "", ""}, true,
       d + "/app.exe", "/min", special + "\\MyGroup\\", special + "\\MyGroup\\min.lnk"},
      {{"P", "app.exe /min", "Group\\Sub\\", "", "Run it", ""}, true,
       d + "/app.exe", "/min", special + "\\Group\\Sub\\", special + "\\Group\\Sub\\Run it.lnk"},
      // The extension is not doubled, whatever its case.
      {{"D", "app.exe", "", "", "Readme.LNK", ""}, true,
       d + "/app.exe", "", special + "\\", special + "\\Readme.LNK"},
      // A target that does not exist still gets a link to its full path.
      {{"D", "later.exe", "", "", "", ""}, true,
       d + "/later.exe", "", special + "\\", special + "\\later.exe.lnk"},
      // A subfolder that climbs out of the special folder makes no link.
      {{"D", "app.exe", "..\\..\\Startup", "", "", ""}, false, "", "", "", ""},
      {{"D", "app.exe", "C:\\Windows", "", "", ""}, false, "", "", "", ""},
  };
  // Paths are compared with one kind of separator (the system's full paths use its own).
  auto same = [](std::string a) {
    std::replace(a.begin(), a.end(), '/', '\\');
    return a;
  };
  for (const Case& c : cases) {
    ShortcutPlan plan;
    ASSERT_EQ(planShortcut(c.fields, special.c_str(), plan), c.made) << c.fields[1];
    if (!c.made) continue;
    EXPECT_EQ(same(plan.target), same(c.target)) << c.fields[1];
    EXPECT_EQ(std::string(plan.arguments), c.arguments) << c.fields[1];
    EXPECT_EQ(same(plan.linkFolder), same(c.linkFolder)) << c.fields[1];
    EXPECT_EQ(same(plan.linkFile), same(c.linkFile)) << c.fields[1];
  }

  // No special folder, or a link path that does not fit: no link.
  const char* plain[LinkFieldCount] = {"D", "app.exe", "", "", "", ""};
  ShortcutPlan plan;
  EXPECT_FALSE(planShortcut(plain, "", plan));
  std::string deep(PathCapacity - 8, 'f');
  EXPECT_FALSE(planShortcut(plain, deep.c_str(), plan));
}

}  // namespace
}  // namespace vuk
