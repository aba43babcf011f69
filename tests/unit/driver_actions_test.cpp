// The file work of the script's Delete, Setup/Presetup, TempMode and Shortcut commands:
// containment of relative values, the root guard, links never passed through, names the
// code page cannot hold, stand-by names of files in use, mask deletion in a scratch
// destination, programs resolved to extracted files or the system's, the temporary folder
// entered and removed only when the run made it, and the Shortcut fields turned into a
// link's target, arguments and path.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "archive/disk_file.h"
#include "driver/extracted_files.h"
#include "driver/file_deletion.h"
#include "driver/program_command.h"
#include "driver/relative_path.h"
#include "driver/sfx_state.h"
#include "driver/shortcut_fields.h"
#include "driver/temp_folder.h"
#include "driver/tree_removal.h"
#include "extract/file_finder.h"
#include "extract/paths.h"
#include "harness/test_host.h"
#include "platform/platform.h"

namespace vuk {
namespace {

#ifdef _WIN32
std::wstring widen(const std::string& s) {
  wchar_t out[PathCapacity];
  if (MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, out, PathCapacity) == 0) return L"";
  for (wchar_t* p = out; *p != 0; ++p)
    if (*p == L'/') *p = L'\\';
  return out;
}

// A junction: an empty folder made a mount point of the target (FSCTL_SET_REPARSE_POINT).
bool makeJunction(const std::wstring& link, const std::wstring& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    RemoveDirectoryW(link.c_str());
    return false;
  }
  const std::wstring substitute = L"\\??\\" + target;
  std::vector<u8> buffer(8 + 8 + (substitute.size() + target.size() + 2) * 2);
  auto put16 = [&](size_t at, size_t v) {
    buffer[at] = u8(v);
    buffer[at + 1] = u8(v >> 8);
  };
  const u32 tag = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT
  for (int i = 0; i < 4; ++i) buffer[i] = u8(tag >> (8 * i));
  put16(4, buffer.size() - 8);
  put16(8, 0);
  put16(10, substitute.size() * 2);
  put16(12, (substitute.size() + 1) * 2);
  put16(14, target.size() * 2);
  memcpy(&buffer[16], substitute.c_str(), (substitute.size() + 1) * 2);
  memcpy(&buffer[16 + (substitute.size() + 1) * 2], target.c_str(), (target.size() + 1) * 2);
  DWORD done = 0;
  const BOOL ok = DeviceIoControl(h, 0x000900A4 /* FSCTL_SET_REPARSE_POINT */, buffer.data(),
                                  DWORD(buffer.size()), nullptr, 0, &done, nullptr);
  CloseHandle(h);
  if (!ok) RemoveDirectoryW(link.c_str());
  return ok != 0;
}
#endif

// A link to a folder: a symbolic link (POSIX; Windows where allowed) or a junction. False
// when the system makes neither.
bool makeFolderLink(const std::string& link, const std::string& target) {
#ifdef _WIN32
  wchar_t full[PathCapacity];
  if (GetFullPathNameW(widen(target).c_str(), PathCapacity, full, nullptr) == 0) return false;
  if (CreateSymbolicLinkW(widen(link).c_str(), full, 1 | 2) &&  // folder, unprivileged
      os::isReparsePointItem(link.c_str(), nullptr))
    return true;
  return makeJunction(widen(link), full) && os::isReparsePointItem(link.c_str(), nullptr);
#else
  return symlink(target.c_str(), link.c_str()) == 0;
#endif
}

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
      // A server name alone: a root only with its final backslash.
      {"\\\\srv", false},     {"\\\\srv\\", true},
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
    for (const FolderItem& item : folderItems(dest()))
      names.push_back(item.isFolder ? item.name + "/" : item.name);
    std::sort(names.begin(), names.end());
    return names;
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
  deleteMatching("*.tmp");
  EXPECT_EQ(left(), (std::vector<std::string>{"keep.txt"}));

  // A plain name deletes just that item; a name that matches nothing changes nothing.
  files({"one.dat", "two.dat"});
  deleteMatching("one.dat");
  deleteMatching("none.*");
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
  deleteMatching("*.tmp");
  os::clearFaults();
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left(), expected);
}

TEST_F(DestinationTest, ValuesOutsideTheDestinationAreRefused) {
  ASSERT_TRUE(writeWholeFile(scratch.file("outside.tmp"), "o"));
  files({"inside.tmp"});
  deleteMatching("..\\*.tmp");
  deleteMatching("../outside.tmp");
  deleteMatching((scratch.path() + "/outside.tmp").c_str());
  EXPECT_TRUE(fileExists(scratch.file("outside.tmp")));
  EXPECT_EQ(left(), (std::vector<std::string>{"inside.tmp"}));
}

TEST_F(DestinationTest, DeleteNeverPassesThroughLinks) {
  // Outside the destination: what links planted in it point to.
  const std::string outside = scratch.file("outside");
  os::createFolder(outside.c_str(), nullptr);
  os::createFolder((outside + "/deep").c_str(), nullptr);
  for (const char* n : {"keep.txt", "a.tmp", "deep/x.tmp"})
    ASSERT_TRUE(writeWholeFile(outside + "/" + n, n));
  if (!makeFolderLink(at("link.tmp"), outside)) GTEST_SKIP() << "no folder links here";
  os::createFolder(at("real.tmp").c_str(), nullptr);
  ASSERT_TRUE(makeFolderLink(at("real.tmp/inner"), outside));
  ASSERT_TRUE(writeWholeFile(at("real.tmp/own.txt"), "own"));
  ASSERT_TRUE(makeFolderLink(at("via"), outside));
  files({"plain.tmp"});

  // A folder part through a link would search (and delete) in the folder it points to.
  EXPECT_FALSE(folderPartIsPlain(dest().c_str(), "via\\*.tmp"));
  EXPECT_FALSE(folderPartIsPlain(dest().c_str(), "real.tmp\\inner\\deep\\*.tmp"));
  EXPECT_TRUE(folderPartIsPlain(dest().c_str(), "real.tmp\\*.txt"));
  EXPECT_TRUE(folderPartIsPlain(dest().c_str(), "via"));  // the link itself is no folder part
  deleteMatching("via\\*.tmp");
  deleteMatching("real.tmp\\inner\\deep\\*.tmp");
  EXPECT_TRUE(fileExists(outside + "/a.tmp"));
  EXPECT_TRUE(fileExists(outside + "/deep/x.tmp"));

  // Matched links go themselves; a matched folder goes with its contents, but a link
  // inside it is removed, not followed.
  deleteMatching("*.tmp");
  EXPECT_EQ(left(), (std::vector<std::string>{"via/"}));
  deleteMatching("via");
  EXPECT_TRUE(left().empty());
  for (const char* n : {"keep.txt", "a.tmp", "deep/x.tmp"})
    EXPECT_TRUE(fileExists(outside + "/" + n)) << n;
}

TEST_F(DestinationTest, TreeRemovalRemovesLinksNotTheirTargets) {
  const std::string outside = scratch.file("outside");
  os::createFolder(outside.c_str(), nullptr);
  ASSERT_TRUE(writeWholeFile(outside + "/keep.txt", "k"));
  os::createFolder(at("junk").c_str(), nullptr);
  os::createFolder(at("junk/a").c_str(), nullptr);
  os::createFolder(at("junk/a/b").c_str(), nullptr);
  ASSERT_TRUE(writeWholeFile(at("junk/a/b/ro.txt"), "r"));
  os::setAttributes(at("junk/a/b/ro.txt").c_str(), nullptr, os::AttrReadOnly);
  const bool links = makeFolderLink(at("junk/a/out"), outside);
  EXPECT_TRUE(removeItemTree(at("junk").c_str(), nullptr));
  EXPECT_FALSE(fileExists(at("junk")));
  EXPECT_TRUE(fileExists(outside + "/keep.txt"));
  // The top itself a link: it goes, its target stays.
  if (links) {
    ASSERT_TRUE(makeFolderLink(at("top"), outside));
    EXPECT_TRUE(removeItemTree(at("top").c_str(), nullptr));
    EXPECT_FALSE(os::isReparsePointItem(at("top").c_str(), nullptr));
    EXPECT_TRUE(fileExists(outside + "/keep.txt"));
  }
  // Nothing there: already gone.
  EXPECT_TRUE(removeItemTree(at("none").c_str(), nullptr));
}

TEST_F(DestinationTest, RootGuardAsksTheSystem) {
  EXPECT_FALSE(isDeletionRoot(dest().c_str()));
  EXPECT_TRUE(isDeletionRoot("C:\\"));  // textual
#ifdef _WIN32
  char windows[PathCapacity];
  GetWindowsDirectoryA(windows, PathCapacity);
  windows[3] = 0;  // "C:\" of the system drive
  EXPECT_TRUE(os::isVolumeRootFolder(windows, nullptr));
  EXPECT_FALSE(os::isVolumeRootFolder(dest().c_str(), nullptr));
#else
  EXPECT_TRUE(os::isVolumeRootFolder("/", nullptr));
  EXPECT_FALSE(os::isVolumeRootFolder(dest().c_str(), nullptr));
  // A mount point is a volume's root although its name is no root (when /proc is one).
  if (os::exists("/proc/self", nullptr)) EXPECT_TRUE(isDeletionRoot("/proc"));
#endif
}

#ifdef _WIN32
TEST_F(DestinationTest, NamesTheCodePageCannotHoldAreLeftAlone) {
  // A folder named with full-width dots and slash: its best-fit ANSI form is "../", the
  // destination's parent. A file with a letter the code page lacks: its ANSI form holds
  // '?', a wildcard. Neither may be reached through its ANSI name.
  ASSERT_TRUE(writeWholeFile(scratch.file("witness.txt"), "w"));
  const wchar_t dots[] = L"\xFF0E\xFF0E\xFF0F";
  const wchar_t cjk[] = L"x\x4E01.tmp";
  std::wstring base = widen(dest()) + L"\\";
  ASSERT_TRUE(CreateDirectoryW((base + dots).c_str(), nullptr));
  HANDLE h = CreateFileW((base + cjk).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  files({"xa.tmp", "plain.tmp"});
  FileFinder finder;
  finder.setMask((dest() + "\\*").c_str());
  FindRecord found;
  int lossy = 0;
  while (finder.nextFound(found))
    if (!found.exactName) ++lossy;
  if (lossy != 2) GTEST_SKIP() << "the ANSI code page holds these names";
  deleteMatching("*");
  EXPECT_TRUE(fileExists(scratch.file("witness.txt")));
  EXPECT_NE(GetFileAttributesW((base + dots).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW((base + cjk).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(fileExists(at("xa.tmp")));
  EXPECT_FALSE(fileExists(at("plain.tmp")));
  RemoveDirectoryW((base + dots).c_str());
  DeleteFileW((base + cjk).c_str());
}
#endif

TEST_F(DestinationTest, TempFolderIsEnteredAndRemovedOnlyWhenThisRunMadeIt) {
  resetSfxState();
  // A folder of the prefix that this run did not make (another module's, or the one this
  // module was started from): neither entered nor removed.
  const std::string other = scratch.file("VukSFX0");
  os::createFolder(other.c_str(), nullptr);
  ASSERT_TRUE(writeWholeFile(other + "/theirs.txt", "t"));
  ASSERT_TRUE(os::setCurrentFolder(other.c_str()));
  EXPECT_FALSE(enterTempFolder());
  removeTempFolder();
  EXPECT_TRUE(fileExists(other + "/theirs.txt"));

  // The run's own folder: entered, then removed with everything in it; a link inside is
  // removed, not followed.
  const std::string outside = scratch.file("outside");
  os::createFolder(outside.c_str(), nullptr);
  ASSERT_TRUE(writeWholeFile(outside + "/keep.txt", "k"));
  const std::string mine = scratch.file("VukSFX0123456789abcdef");
  os::createFolder(mine.c_str(), nullptr);
  snprintf(sfx.tempFolder, PathCapacity, "%s", mine.c_str());
  ASSERT_TRUE(enterTempFolder());
  char current[PathCapacity];
  ASSERT_NE(os::currentFolder(current, PathCapacity), 0u);
  char full[PathCapacity];
  ASSERT_NE(os::fullPath(mine.c_str(), full, PathCapacity), 0u);
  EXPECT_STREQ(current, full);
  ASSERT_TRUE(writeWholeFile(mine + "/setup.exe", "s"));
  makeFolderLink(mine + "/out", outside);
  removeTempFolder();
  EXPECT_FALSE(fileExists(mine));
  EXPECT_TRUE(fileExists(outside + "/keep.txt"));
  EXPECT_TRUE(fileExists(other + "/theirs.txt"));
  EXPECT_EQ(sfx.tempFolder[0], 0);

  // A link put in the place of the run's folder is not entered (and only the link goes).
  if (makeFolderLink(mine, outside)) {
    snprintf(sfx.tempFolder, PathCapacity, "%s", mine.c_str());
    EXPECT_FALSE(enterTempFolder());
    removeTempFolder();
    EXPECT_TRUE(fileExists(outside + "/keep.txt"));
  }
  resetSfxState();
}

TEST_F(DestinationTest, ProgramLaunches) {
  // The destination holds what this run extracted and what was there before (a download
  // folder: anyone may have put files there); the system and Windows folders are scratch
  // folders of their own.
  os::createFolder(at("My Docs").c_str(), nullptr);
  os::createFolder(at("sub").c_str(), nullptr);
  const std::string sys = scratch.file("sys"), win = scratch.file("win");
  os::createFolder(sys.c_str(), nullptr);
  os::createFolder(win.c_str(), nullptr);
  os::createFolder((sys + "/folder.exe").c_str(), nullptr);
  for (const char* n : {"msiexec.exe", "cmd.exe"}) ASSERT_TRUE(writeWholeFile(sys + "/" + n, n));
  for (const char* n : {"notepad.exe", "cmd.exe"}) ASSERT_TRUE(writeWholeFile(win + "/" + n, n));
  forgetExtracted();
  for (const char* n : {"setup.exe", "readme.inf", "readme.txt", "My Docs/notes.txt",
                        "tool.exe", "quoted tool.exe"}) {
    files({n});
    noteExtracted(n, nullptr);  // as DiskFile tells it when extraction keeps a file
  }
  files({"setup.com", "msiexec.com", "cmd.bat", "notepad.exe", "planted.exe", "sub/planted.exe",
         "folder.exe.com"});
  const ProgramPlaces places = {wasExtracted, sys.c_str(), win.c_str()};

  char full[PathCapacity];
  ASSERT_NE(os::fullPath(dest().c_str(), full, sizeof full), 0u);
  const std::string d = std::string(full) + "/";
  struct Case {
    const char* command;
    const char* tail;
    bool wait, tempMode;
    bool runs;
    std::string file;       // also the retry's file
    const char* parameters;  // null: none
    const char* verb;
    bool waitForEnd;
    u32 pauseMs;
  } cases[] = {
      // An extracted program by its full path; an ".exe" gets no pause.
      {"setup.exe -x", "", false, false, true, d + "setup.exe", "-x", nullptr, false, 0},
      {"setup.exe", " -s", false, false, true, d + "setup.exe", "-s", nullptr, false, 0},
      // No extension: the extracted setup.exe, never the setup.com found beside it.
      {"setup", "", false, false, true, d + "setup.exe", nullptr, nullptr, false, 1000},
      // Installer scripts take the verb "Install"; documents open through their
      // association and get their pause.
      {"readme.inf", "", false, false, true, d + "readme.inf", nullptr, "Install", false, 1000},
      {"readme.txt", "", false, false, true, d + "readme.txt", nullptr, nullptr, false, 1000},
      {"\"My Docs\\notes.txt\" a", "", false, true, true, d + "My Docs/notes.txt", " a",
       nullptr, true, 7000},
      // A system program: from the system folder, not the msiexec.com or cmd.bat of the
      // destination; then from the Windows folder.
      {"msiexec /i app.msi", "", false, false, true, sys + "\\msiexec.exe", "/i app.msi",
       nullptr, false, 1000},
      {"cmd /c copy a b", "", false, false, true, sys + "\\cmd.exe", "/c copy a b", nullptr,
       false, 1000},
      {"cmd.exe /c x", "", true, false, true, sys + "\\cmd.exe", "/c x", nullptr, true, 0},
      {"notepad", "", false, false, true, win + "\\notepad.exe", nullptr, nullptr, false, 1000},
      // Found nowhere but in the destination, not extracted: not run, Setup or Presetup
      // (the shell would have looked in the current folder, then along PATH).
      {"planted.exe", "", false, false, false, "", nullptr, nullptr, false, 0},
      {"planted.exe", "", true, false, false, "", nullptr, nullptr, false, 0},
      {"sub\\planted.exe", "", false, false, false, "", nullptr, nullptr, false, 0},
      {"missing.exe /q", "", false, false, false, "", nullptr, nullptr, false, 0},
      {"missing.exe /q", "", true, false, false, "", nullptr, nullptr, false, 0},
      {"folder", "", false, false, false, "", nullptr, nullptr, false, 0},  // folders are no programs
      // Presetup finds extracted programs as Setup does (with ".exe" added).
      {"tool -q", "", true, false, true, d + "tool.exe", "-q", nullptr, true, 200},
      {"\"quoted tool\"/s", "", true, false, true, d + "quoted tool.exe", "/s", nullptr, true, 200},
      // A full path is the script's own choice: taken as it is (or with ".exe").
      {nullptr, "", false, false, true, d + "planted.exe", "", nullptr, false, 0},
  };
  auto same = [](std::string a) {
    std::replace(a.begin(), a.end(), '/', '\\');
    return a;
  };
  for (const Case& c : cases) {
    char command[ScriptLineCapacity];
    // (the full path quoted: a POSIX path begins with "/", which would end the program)
    snprintf(command, sizeof command, "%s",
             c.command != nullptr ? c.command : ("\"" + d + "planted.exe\"").c_str());
    const std::string written = command;
    ProgramLaunch launch;
    ASSERT_EQ(planProgramLaunch(command, c.tail, c.wait, c.tempMode, false, places, launch),
              c.runs)
        << written;
    if (!c.runs) {
      // What could not be started is named as written, for the log line.
      EXPECT_EQ(std::string(launch.program), written.substr(0, written.find(' '))) << written;
      continue;
    }
    EXPECT_EQ(same(launch.file), same(c.file)) << written;
    if (c.parameters == nullptr)
      EXPECT_EQ(launch.parameters, nullptr) << written;
    else
      EXPECT_STREQ(launch.parameters, c.parameters) << written;
    EXPECT_STREQ(launch.verb, c.verb) << written;
    EXPECT_EQ(launch.waitForEnd, c.waitForEnd) << written;
    EXPECT_EQ(launch.pauseMs, c.pauseMs) << written;
  }
  // Absolute names: with ".exe" added when that exists; a missing one is left to the
  // shell by Setup (in the folder the script named), not run by Presetup.
  char out[PathCapacity];
  EXPECT_TRUE(resolveProgram((d + "tool").c_str(), true, places, out));
  EXPECT_EQ(same(out), same(d + "tool.exe"));
  EXPECT_TRUE(resolveProgram((d + "gone.exe").c_str(), false, places, out));
  EXPECT_EQ(same(out), same(d + "gone.exe"));
  EXPECT_FALSE(resolveProgram((d + "gone.exe").c_str(), true, places, out));
  // A program name longer than any path is not run, not cut.
  char command[ScriptLineCapacity];
  snprintf(command, sizeof command, "%s -x", std::string(PathCapacity + 10, 'p').c_str());
  ProgramLaunch launch;
  EXPECT_FALSE(planProgramLaunch(command, "", false, false, false, places, launch));
  // /wait: a Setup is waited for, so that its exit code can be passed on.
  snprintf(command, sizeof command, "setup.exe -x");
  ASSERT_TRUE(planProgramLaunch(command, "", false, false, true, places, launch));
  EXPECT_TRUE(launch.waitForEnd);
  forgetExtracted();
}

TEST_F(DestinationTest, ExtractedFilesAreTheOutputsKept) {
  forgetExtracted();
  startRecordingExtracted();
  {
    DiskFile kept;
    ASSERT_TRUE(kept.create("kept.exe", nullptr));
    kept.write("x", 1);
    kept.close();
    DiskFile unfinished;  // a CRC failure: deleted when its object ends
    ASSERT_TRUE(unfinished.create("broken.exe", nullptr));
  }
  files({"old.exe"});
  {
    DiskFile read;  // opened, not created: not the run's output
    ASSERT_TRUE(read.open("old.exe", nullptr));
    read.close();
  }
  stopRecordingExtracted();
  {
    DiskFile later;
    ASSERT_TRUE(later.create("later.exe", nullptr));
    later.close();
  }
  EXPECT_TRUE(wasExtracted("kept.exe"));
  EXPECT_TRUE(wasExtracted("KEPT.EXE"));  // by full path, without regard to case
  EXPECT_TRUE(wasExtracted(at("kept.exe").c_str()));
  EXPECT_FALSE(fileExists(at("broken.exe")));
  EXPECT_FALSE(wasExtracted("broken.exe"));
  EXPECT_FALSE(wasExtracted("old.exe"));
  EXPECT_FALSE(wasExtracted("later.exe"));
  startRecordingExtracted();  // a new run forgets the last
  stopRecordingExtracted();
  EXPECT_FALSE(wasExtracted("kept.exe"));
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
