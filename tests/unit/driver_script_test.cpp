// The self-extractor's portable driver: command line, script reading, the interpreter's
// commands and stages, and the destination with its remembered paths.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/destination.h"
#include "driver/driver_actions.h"
#include "driver/path_join.h"
#include "driver/program_command.h"
#include "driver/script.h"
#include "driver/script_reader.h"
#include "driver/sfx_state.h"
#include "driver/temp_folder.h"
#include "platform/platform.h"
#include "support/memory.h"

namespace vuk {
namespace {

// Records every effect the script asks for; answers from canned values.
struct Recorder {
  std::vector<std::string> calls;
  std::map<std::string, std::string> registry;
  std::map<std::string, std::string> environment{{"sfxname", "C:\\dl\\setup.exe"}};
  std::string programFiles = "C:\\Program Files";
  bool answerYes = true;
  // The file system the TempMode folder and remembered destinations see: attributes by
  // path (missing: none), the answers of the folder creation in turn (empty: made), the
  // random bytes handed out (a counter unless randomFails), network paths.
  std::map<std::string, u32> attributes;
  std::vector<int> creations;
  std::vector<std::string> created;
  bool randomFails = false;
  u8 nextRandom = 0;
  std::vector<std::string> network;
};
Recorder* rec = nullptr;

void expand(const char* text, char* out, int outSize) {
  std::string s = text, r;
  for (size_t i = 0; i < s.size();) {
    size_t end = s[i] == '%' ? s.find('%', i + 1) : std::string::npos;
    auto it = end != std::string::npos ? rec->environment.find(s.substr(i + 1, end - i - 1))
                                       : rec->environment.end();
    if (it != rec->environment.end()) {
      r += it->second;
      i = end + 1;
    } else {
      r += s[i++];
    }
  }
  snprintf(out, outSize, "%s", r.c_str());
}
void tempFolder(char* out, int outSize) { snprintf(out, outSize, "C:\\Temp"); }
bool randomBytes(u8* out, int count) {
  if (rec->randomFails) return false;
  for (int i = 0; i < count; ++i) out[i] = rec->nextRandom++;
  return true;
}
int createPrivateFolder(const char* path) {
  int made = FolderMadeNew;
  if (!rec->creations.empty()) {
    made = rec->creations.front();
    rec->creations.erase(rec->creations.begin());
  }
  rec->created.push_back(std::string(path) + (made == FolderMadeNew ? "" : made == FolderMadeTaken ? " taken" : " failed"));
  if (made == FolderMadeNew && rec->attributes.count(path) == 0)
    rec->attributes[path] = os::AttrFolder;
  return made;
}
u32 pathAttributes(const char* path) {
  auto it = rec->attributes.find(path);
  return it == rec->attributes.end() ? os::InvalidAttributes : it->second;
}
bool onNetworkDrive(const char* path) {
  for (auto& n : rec->network)
    if (std::string(path).compare(0, n.size(), n) == 0) return true;
  return path[0] == '\\' && path[1] == '\\';
}
bool programFiles(char* out, int outSize) {
  if (rec->programFiles.empty()) return false;
  snprintf(out, outSize, "%s", rec->programFiles.c_str());
  return true;
}
bool readSaved(const char* name, char* out, int outSize) {
  auto it = rec->registry.find(name);
  if (it == rec->registry.end()) return false;
  snprintf(out, outSize, "%s", it->second.c_str());
  return true;
}
void writeSaved(const char* name, const char* data) { rec->registry[name] = data; }
void note(const std::string& s) { rec->calls.push_back(s); }
void setTitle(void*, const char* t) { note(std::string("title:") + t); }
void setDestination(void*, const char* p) { note(std::string("dest:") + p); }
void addChoice(void*, const char* p) { note(std::string("choice:") + p); }
bool askYesNo(void*, const char* q, const char* t) {
  note(std::string("ask:") + q + "|" + t);
  return rec->answerYes;
}
void endDialog(void*, int r) { note("end:" + std::to_string(r)); }
void runProgram(char* c, bool wait) { note(std::string(wait ? "presetup:" : "setup:") + c); }
void deleteMatching(const char* m) { note(std::string("delete:") + m); }
void makeShortcut(const char* const f[6]) {
  std::string s = "shortcut";
  for (int i = 0; i < 6; ++i) s += std::string("|") + f[i];
  note(s);
}

const DriverActions recordingActions = {
    expand,       tempFolder,     randomBytes, createPrivateFolder, pathAttributes,
    onNetworkDrive, programFiles, readSaved,   writeSaved,          setTitle,
    setDestination, addChoice,    askYesNo,    endDialog,           runProgram,
    deleteMatching, makeShortcut};

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rec = &recorder;
    setDriverActions(&recordingActions);
    resetSfxState();
  }
  void TearDown() override { resetSfxState(); }
  // Runs the given stages in order over the comment.
  void run(const char* comment, std::initializer_list<ScriptStage> stages) {
    for (ScriptStage s : stages) runScript(nullptr, comment, s);
  }
  Recorder recorder;
};

TEST(CommandLine, TailAndSilentSwitch) {
  struct Case {
    const char* line;
    const char* tail;
    int silent;
  } cases[] = {
      {"\"C:\\My Apps\\setup.exe\"", "", 0},          // quoted path, no arguments
      {"\"C:\\My Apps\\setup.exe\" -s", " -s", 1},    // switch stays in the tail
      {"setup.exe /S", " /S", 1},
      {"setup.exe -S", " -S", 1},
      {"setup.exe    ", "", 0},                       // blanks only: empty tail
      {"setup.exe --s", " --s", 0},
      {"setup.exe -s=1", " -s=1", 0},
      {"setup.exe x-s", " x-s", 0},                   // "-" must follow a blank
      {"setup.exe -sx", " -sx", 0},
      {"setup.exe \"a -s\"", " \"a -s\"", 0},         // inside quotes
      {"setup.exe word/s", " word/s", 1},             // "/" needs no blank
      {"C:/dir/setup.exe -x", "/dir/setup.exe -x", 0},  // tail starts at the first "/"
      {"\"C:\\unterminated -s", "", 0},               // no closing quote: no tail
      {"setup.exe", "", 0},
  };
  for (const Case& c : cases) {
    SfxState state = {};
    readCommandLine(c.line, state);
    EXPECT_STREQ(state.commandTail, c.tail) << c.line;
    EXPECT_EQ(state.silentMode, c.silent) << c.line;
    EXPECT_EQ(state.silentFromCommandLine, c.silent == 1) << c.line;
  }
}

// The module's own switches are read and taken out of the tail; the silent switch stays.
TEST(CommandLine, ModuleSwitchesLeaveTheTail) {
  struct Case {
    const char* line;
    const char* tail;
    const char* log;
    const char* destination;
    bool wait, help;
    InstallScope scope;
    int silent;
  } cases[] = {
      {"setup.exe /log=C:\\x.log", "", "C:\\x.log", "", false, false, ScopeDefault, 0},
      {"setup.exe -s -LOG=\"C:\\a b\\x.log\" -x", " -s -x", "C:\\a b\\x.log", "", false, false, ScopeDefault, 1},
      {"setup.exe /wait -s", " -s", "", "", true, false, ScopeDefault, 1},
      {"setup.exe -wait", "", "", "", true, false, ScopeDefault, 0},
      {"setup.exe /waiting -waitx", " /waiting -waitx", "", "", false, false, ScopeDefault, 0},
      {"setup.exe /?", "", "", "", false, true, ScopeDefault, 0},
      {"setup.exe -? /allusers a", " a", "", "", false, true, ScopeAllUsers, 0},
      {"setup.exe /CurrentUser", "", "", "", false, false, ScopeCurrentUser, 0},
      // /D= is the last switch: the rest, blanks and switch-like words included, is the path.
      {"setup.exe /S /D=C:\\Program Files\\App -x", " /S", "", "C:\\Program Files\\App -x", false, false, ScopeDefault, 1},
      {"setup.exe /d=\"C:\\q d\" -s", " -s", "", "C:\\q d", false, false, ScopeDefault, 1},
      {"setup.exe -d \"C:\\My App\" -s", " -s", "", "C:\\My App", false, false, ScopeDefault, 1},
      {"setup.exe -d C:\\App", "", "", "C:\\App", false, false, ScopeDefault, 0},
      {"setup.exe a/log=x x-wait", " a/log=x x-wait", "", "", false, false, ScopeDefault, 0},  // not words
      // Quoted as a whole, as launchers quote an argument with blanks; a quoted -s stays
      // no silent switch.
      {"setup.exe \"/log=C:\\a b\\x.log\" \"-s\"", " \"-s\"", "C:\\a b\\x.log", "", false, false, ScopeDefault, 0},
      {"setup.exe -s \"/D=C:\\Program Files\\App\" \"/wait\"", " -s", "", "C:\\Program Files\\App", true, false, ScopeDefault, 1},
      {"setup.exe \"-d C:\\My App\" x", " x", "", "C:\\My App", false, false, ScopeDefault, 0},
      {"setup.exe \"a /wait\"", " \"a /wait\"", "", "", false, false, ScopeDefault, 0},  // inside quotes
  };
  for (const Case& c : cases) {
    SfxState state = {};
    readCommandLine(c.line, state);
    EXPECT_STREQ(state.commandTail, c.tail) << c.line;
    EXPECT_STREQ(state.logPath, c.log) << c.line;
    EXPECT_STREQ(state.destination, c.destination) << c.line;
    EXPECT_EQ(state.waitForSetup, c.wait) << c.line;
    EXPECT_EQ(state.helpWanted, c.help) << c.line;
    EXPECT_EQ(state.scope, c.scope) << c.line;
    EXPECT_EQ(state.silentMode, c.silent) << c.line;
  }
}

TEST(CommandLine, LongTailIsBounded) {
  std::string line = "setup.exe " + std::string(5000, 'x') + " -s";
  SfxState state = {};
  readCommandLine(line.c_str(), state);
  EXPECT_EQ(strlen(state.commandTail), size_t(PathCapacity - 1));
  EXPECT_EQ(state.silentMode, 0);  // the switch was beyond the bound
}

TEST_F(DriverTest, ReadScriptLineSplitsAtFirstEqualsAndExpands) {
  char name[ScriptLineCapacity], value[ScriptLineCapacity];
  bool hasValue = false;
  const char* text = "Path=%sfxname%=x\r\nSilent\nTitle =a\rNext";
  const char* p = readScriptLine(text, name, value, &hasValue);
  EXPECT_STREQ(name, "Path");
  EXPECT_STREQ(value, "C:\\dl\\setup.exe=x");
  EXPECT_TRUE(hasValue);
  p = readScriptLine(p, name, value, &hasValue);
  EXPECT_STREQ(name, "Silent");
  EXPECT_STREQ(value, "");
  EXPECT_FALSE(hasValue);
  p = readScriptLine(p, name, value, &hasValue);
  EXPECT_STREQ(name, "Title ");  // nothing is trimmed
  EXPECT_STREQ(value, "a");
  p = readScriptLine(p, name, value, &hasValue);
  EXPECT_STREQ(name, "Next");  // a lone CR does not swallow the next line's first letter
  EXPECT_EQ(readScriptLine(p, name, value, &hasValue), nullptr);
  // Without a value buffer "=" is an ordinary character.
  readScriptLine("a=b", name, nullptr, nullptr);
  EXPECT_STREQ(name, "a=b");
}

TEST_F(DriverTest, ReadScriptLineStopsAtTrailingCarriageReturn) {
  // The CR is the last byte of the comment; a sentinel after the terminator must not be
  // read as another line.
  char buffer[] = {'S', 'i', 'l', 'e', 'n', 't', '\r', 0, 'X', '\n', 0};
  char name[ScriptLineCapacity];
  const char* p = readScriptLine(buffer, name, nullptr, nullptr);
  EXPECT_STREQ(name, "Silent");
  EXPECT_EQ(readScriptLine(p, name, nullptr, nullptr), nullptr);
}

TEST_F(DriverTest, OverlongLinesAreCut) {
  std::string text = "Title=" + std::string(10000, 'y') + "\nSilent=1\n";
  run(text.c_str(), {StageDisplay});
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].size(), strlen("title:") + ScriptLineCapacity - 1 - 5);
  EXPECT_EQ(sfx.silentMode, 1);  // the next line is still read
}

TEST(ScriptReader, SplitField) {
  struct Case {
    const char* value;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,b, c", {"a", "b", "c"}},
      {" a ,\t b ", {" a ", "b "}},               // leading blanks of field 0 stay
      {"\"x,y\",z", {"x,y", "z"}},                 // comma inside quotes
      {"\"\"x y\"\" -a,b", {"\"x y\" -a", "b"}},   // pair at start + text: one quote
      {"\"\",b", {"", "b"}},                       // empty quoted field
      {"a\"b,c", {"a\"b", "c"}},                   // unpaired quote is ordinary
      {"\"a\"\"b\",c", {"a\"b", "c"}},             // doubled quote inside a stretch
      {"a,", {"a", ""}},
  };
  for (const Case& c : cases) {
    char field[ScriptLineCapacity];
    const char* p = c.value;
    std::vector<std::string> got;
    for (size_t i = 0; i < c.fields.size(); ++i) {
      p = splitField(p, field);
      got.push_back(field);
    }
    EXPECT_EQ(got, c.fields) << c.value;
    EXPECT_EQ(splitField(p, field), nullptr) << c.value;
    EXPECT_STREQ(field, "") << c.value;
  }
}

TEST(ScriptReader, Unescape) {
  char t[32] = "a\\\\b\\nc\\x";
  unescapeText(t);
  EXPECT_STREQ(t, "a\\b\nc\\x");
}

TEST(PathJoin, OneSeparatorAndNothingCut) {
  struct Case {
    const char* folder;
    const char* item;
    const char* joined;
  };
  const Case cases[] = {
      {"C:\\Temp", "x", "C:\\Temp\\x"},
      {"C:\\Temp\\", "x", "C:\\Temp\\x"},
      {"C:/Temp/", "x", "C:/Temp/x"},
      {"", "x", "x"},  // no folder: the name as it is, not one in the root
      {"C:\\Temp", "", "C:\\Temp\\"},
  };
  for (const Case& c : cases) {
    char out[PathCapacity];
    ASSERT_TRUE(joinNarrowPath(c.folder, c.item, out)) << c.folder;
    EXPECT_STREQ(out, c.joined);
    std::u16string wideFolder(c.folder, c.folder + strlen(c.folder));
    std::u16string wideItem(c.item, c.item + strlen(c.item));
    wchar wide[PathCapacity];
    ASSERT_TRUE(joinWidePath(wideFolder.c_str(), wideItem.c_str(), wide));
    EXPECT_EQ(std::u16string(wide), std::u16string(c.joined, c.joined + strlen(c.joined)));
  }
  // The longest result that fits, and one more character: refused, not cut.
  const std::string folder(PathCapacity - 3, 'f');
  char out[PathCapacity];
  EXPECT_TRUE(joinNarrowPath(folder.c_str(), "x", out));
  EXPECT_EQ(strlen(out), size_t(PathCapacity - 1));
  EXPECT_FALSE(joinNarrowPath(folder.c_str(), "xy", out));
  const std::u16string wideFolder(PathCapacity - 3, u'f');
  wchar wide[PathCapacity];
  EXPECT_TRUE(joinWidePath(wideFolder.c_str(), u"x", wide));
  EXPECT_FALSE(joinWidePath(wideFolder.c_str(), u"xy", wide));
}

TEST_F(DriverTest, ReadScriptBlock) {
  const char* text = "{\r\nline one   \r\n\r\n  two\r\n}rest\r\nafter\r\n";
  char* block = readScriptBlock(text);
  EXPECT_STREQ(block, "line one\r\n\r\n  two\r\n");
  release(block);
  // A blank line before "{" makes the "{" line part of the text; no "}": to the end.
  block = readScriptBlock("\r\n{\r\nx");
  EXPECT_STREQ(block, "\r\n{\r\nx\r\n");
  release(block);
  // Far longer than a block: cut, never past the buffer.
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "0123456789\r\n";
  block = readScriptBlock(big.c_str());
  EXPECT_EQ(strlen(block), size_t(ScriptBlockCapacity - 1));
  release(block);
}

TEST_F(DriverTest, SilentAndOverwriteActInEveryStage) {
  struct Case {
    const char* script;
    int silent, replaceAll, skipAll;
    bool wait = false;
  } cases[] = {
      {"Silent", 2, 0, 0},
      {"SILENT=1", 1, 0, 0},
      {"silent=0", 0, 0, 0},
      {"Silent=x", 2, 0, 0},
      {"Silent =1", 0, 0, 0},  // blank before "=": no command
      {"Silent=1\nSilent=0", 1, 0, 0},  // mode 1 sticks
      {"Overwrite", 0, 1, 0},
      {"Overwrite=2", 0, 0, 1},
      {"Overwrite=2\nOverwrite=0", 0, 0, 0},
      {"Overwrite=1\nOverwrite=3", 0, 1, 0},
      {"TempMode\nSilent=0", 0, 0, 0},  // Silent after TempMode overrides its default
      {"Silent=0\nTempMode", 2, 0, 0},  // ...before it, only in the next stage
      {"Wait=1", 0, 0, 0, true},          // Setup's exit code becomes the run's
      {"Wait", 0, 0, 0, true},
      {"Wait=0", 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    resetSfxState();
    run(c.script, {StageScan});
    EXPECT_EQ(sfx.silentMode, c.silent) << c.script;
    EXPECT_EQ(sfx.replaceAll, c.replaceAll) << c.script;
    EXPECT_EQ(sfx.skipAll, c.skipAll) << c.script;
    EXPECT_EQ(sfx.waitForSetup, c.wait) << c.script;
  }
  resetSfxState();
  run("Silent=0\nTempMode", {StageScan, StageDisplay});
  EXPECT_EQ(sfx.silentMode, 0);
  resetSfxState();
  sfx.silentMode = 1;
  sfx.silentFromCommandLine = true;
  run("Silent=0", {StageScan});
  EXPECT_EQ(sfx.silentMode, 1);
}

TEST_F(DriverTest, SignedSetupTurnsOnWithAnyValueButZero) {
  const struct {
    const char* script;
    bool on;
  } cases[] = {
      {"SignedSetup=1", true}, {"signedsetup", true}, {"SignedSetup=yes", true},
      {"SignedSetup=0", false}, {"SignedSetup=1\nSignedSetup=0", true},  // never turned off
      {"Setup=a.exe", false},
  };
  for (const auto& c : cases) {
    resetSfxState();
    run(c.script, {StageScan});
    EXPECT_EQ(sfx.signedSetup, c.on) << c.script;
  }
  resetSfxState();
  run("SignedSetup=1", {StageDisplay, StageTemp, StagePresetup, StageSetup});
  EXPECT_FALSE(sfx.signedSetup);  // read in the first pass only
}

TEST_F(DriverTest, CommandsActOnlyInTheirStages) {
  const char* script =
      "Setup=setup.exe /q\r\nPresetup=pre.cmd\r\nDelete=*.tmp\r\n"
      "Shortcut=D, bin\\app.exe, , My App, My App\r\nTitle=Hello\r\nExtSign=1\r\n"
      "Unknown=1\r\nSavePath\r\n";
  const ScriptStage all[] = {StageScan, StageDisplay, StageLicense, StageTemp,
                             StagePresetup, StageDelete, StageShortcuts, StageSetup};
  for (ScriptStage s : all) {
    recorder.calls.push_back("stage " + std::to_string(s));
    runScript(nullptr, script, s);
  }
  std::vector<std::string> expected = {
      "stage 7", "stage 0", "title:Hello", "stage 3", "stage 1", "stage 5",
      "presetup:pre.cmd", "stage 2", "delete:*.tmp", "stage 6",
      "shortcut|D|bin\\app.exe||My App|My App|", "stage 4", "setup:setup.exe /q"};
  EXPECT_EQ(recorder.calls, expected);
  EXPECT_TRUE(sfx.savePathEnabled);
  runScript(nullptr, nullptr, StageDisplay);  // no comment: nothing at all
}

TEST_F(DriverTest, TextJoinsValuesAndBlocks) {
  run("Text=a\r\nText=b", {StageDisplay});
  EXPECT_STREQ(sfx.displayText, "a<br>b");
  resetSfxState();
  // Block lines are read as commands too: the Title inside the block acts.
  run("Text\r\n{\r\n<b>hi</b>  \r\nTitle=x\r\n}\r\n", {StageDisplay});
  EXPECT_STREQ(sfx.displayText, "<b>hi</b>\r\nTitle=x\r\n");
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"title:x"});
  resetSfxState();
  run("Text=a", {StageScan, StageTemp});  // Text acts in stage 0 only
  EXPECT_EQ(sfx.displayText, nullptr);
}

TEST_F(DriverTest, LicenseSetsFlagEverywhereAndTextInItsStage) {
  const char* script = "License=Terms\r\n{\r\nDo no harm.\r\n}\r\nLicense\r\n{\r\nSecond\r\n}";
  run(script, {StageScan});
  EXPECT_TRUE(sfx.licensePresent);
  EXPECT_EQ(sfx.licenseText, nullptr);
  run(script, {StageLicense});
  EXPECT_STREQ(sfx.licenseText, "Second\r\n");  // a later License replaces the text
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"title:Terms"});
}

TEST_F(DriverTest, TempModeCreatesItsFolderThenAsks) {
  struct Case {
    const char* value;
    const char* question;
  } cases[] = {
      {"TempMode=Proceed?@Setup", "ask:Proceed?|Setup"},
      {"TempMode=Proceed?,Setup", "ask:Proceed?|Setup"},
      {"TempMode=Proceed?@", "ask:Proceed?@|"},
      {"TempMode=Line one\\nLine two@T\\n", "ask:Line one\nLine two|T\\n"},
  };
  for (const Case& c : cases) {
    resetSfxState();
    recorder.calls.clear();
    recorder.created.clear();
    recorder.nextRandom = 0x10;
    run(c.value, {StageScan, StageTemp});
    EXPECT_TRUE(sfx.tempMode);
    EXPECT_EQ(sfx.silentMode, 2);
    // The folder exists before the question is asked, and the run remembers it.
    const std::string folder = "C:\\Temp\\VukSFX1011121314151617";
    EXPECT_EQ(recorder.created, std::vector<std::string>{folder}) << c.value;
    EXPECT_EQ(std::string(sfx.tempFolder), folder);
    ASSERT_EQ(recorder.calls.size(), 2u) << c.value;
    EXPECT_EQ(recorder.calls[0], "dest:" + folder);
    EXPECT_EQ(recorder.calls[1], c.question);
  }
  // Declined: the dialog ends; the folder made for the question stays recorded, so that
  // the end of the run removes it.
  resetSfxState();
  recorder.calls.clear();
  recorder.answerYes = false;
  run("TempMode=Go?", {StageTemp});
  EXPECT_TRUE(sfx.tempDeclined);
  EXPECT_EQ(sfx.stopState, StopCancel);
  EXPECT_EQ(recorder.calls.back(), "end:1");
  EXPECT_NE(sfx.tempFolder[0], 0);
  // With -s no question is asked.
  resetSfxState();
  recorder.calls.clear();
  recorder.nextRandom = 0xF8;
  sfx.silentFromCommandLine = true;
  run("TempMode=Go?", {StageTemp});
  EXPECT_EQ(recorder.calls,
            std::vector<std::string>{"dest:C:\\Temp\\VukSFXf8f9fafbfcfdfeff"});
}

TEST_F(DriverTest, TempFolderNameIsUnforeseeable) {
  // Not the first free "VukSFX<n>" (which anyone could prepare), but the prefix and 16
  // hexadecimal digits of the system's random generator: another run, another name.
  const std::string taken = "C:\\Temp\\VukSFX0";
  recorder.attributes[taken] = os::AttrFolder;  // an old or prepared folder is no reason
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    resetSfxState();
    recorder.calls.clear();
    run("TempMode", {StageScan, StageTemp});
    ASSERT_EQ(recorder.calls.size(), 1u);
    names.push_back(recorder.calls[0]);
    EXPECT_EQ(recorder.calls[0].size(), std::string("dest:C:\\Temp\\VukSFX").size() + 16);
    EXPECT_NE("dest:" + taken, recorder.calls[0]);
  }
  EXPECT_NE(names[0], names[1]);
  EXPECT_NE(names[1], names[2]);

  u8 bytes[TempRandomBytes] = {0x00, 0x01, 0xab, 0xcd, 0xef, 0x10, 0x99, 0xff};
  char out[PathCapacity];
  ASSERT_TRUE(tempFolderName("C:\\Temp\\", "VukSFX", bytes, out));
  EXPECT_STREQ(out, "C:\\Temp\\VukSFX0001abcdef1099ff");
  ASSERT_TRUE(tempFolderName("C:\\Temp", "VukSFX", bytes, out));
  EXPECT_STREQ(out, "C:\\Temp\\VukSFX0001abcdef1099ff");
  EXPECT_FALSE(tempFolderName(std::string(PathCapacity - 20, 'x').c_str(), "VukSFX", bytes, out));
}

TEST_F(DriverTest, TempFolderIsMadeAgainOnCollisionAndNeverReused) {
  // A name that exists (made by someone in between) is never entered: the next name is
  // tried, in one exclusive creation each.
  recorder.nextRandom = 0;
  recorder.creations = {FolderMadeTaken, FolderMadeTaken, FolderMadeNew};
  run("TempMode", {StageScan, StageTemp});
  ASSERT_EQ(recorder.created.size(), 3u);
  EXPECT_EQ(recorder.created[0], "C:\\Temp\\VukSFX0001020304050607 taken");
  EXPECT_EQ(recorder.created[1], "C:\\Temp\\VukSFX08090a0b0c0d0e0f taken");
  EXPECT_EQ(recorder.created[2], "C:\\Temp\\VukSFX1011121314151617");
  EXPECT_STREQ(sfx.tempFolder, "C:\\Temp\\VukSFX1011121314151617");

  // Every name taken: the run gives up after a few, with no folder to enter (Install
  // then reports it as not accessible) and none to remove.
  resetSfxState();
  recorder.calls.clear();
  recorder.created.clear();
  recorder.creations.assign(TempNameAttempts, FolderMadeTaken);
  run("TempMode", {StageScan, StageTemp});
  EXPECT_EQ(recorder.created.size(), size_t(TempNameAttempts));
  EXPECT_EQ(sfx.tempFolder[0], 0);
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"dest:C:\\Temp\\VukSFX"});

  // Any other failure, or no random generator: no folder, no weaker name.
  for (int variant = 0; variant < 2; ++variant) {
    resetSfxState();
    recorder.calls.clear();
    recorder.created.clear();
    recorder.creations = {FolderMadeFailed};
    recorder.randomFails = variant == 1;
    run("TempMode", {StageScan, StageTemp});
    EXPECT_EQ(recorder.created.size(), variant == 0 ? 1u : 0u);
    EXPECT_EQ(sfx.tempFolder[0], 0);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"dest:C:\\Temp\\VukSFX"});
  }
}

TEST_F(DriverTest, TempFolderThatTurnsOutALinkIsRefused) {
  // Made, but a reparse point stands under the name afterwards: not the run's folder.
  recorder.nextRandom = 0;
  recorder.attributes["C:\\Temp\\VukSFX0001020304050607"] =
      os::AttrFolder | os::AttrReparsePoint;
  run("TempMode", {StageScan, StageTemp});
  EXPECT_EQ(sfx.tempFolder[0], 0);
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"dest:C:\\Temp\\VukSFX"});
}

TEST(Destination, DefaultPathRules) {
  struct Case {
    const char* path;
    const char* programFiles;
    const char* destination;
  };
  const Case cases[] = {
      {"MyApp", "C:\\Program Files", "C:\\Program Files\\MyApp"},
      {"MyApp", "C:\\", "C:\\MyApp"},
      {"MyApp", "", "MyApp"},
      {".\\sub\\dir", "C:\\Program Files", "sub\\dir"},
      {"D:\\Games\\X", "C:\\Program Files", "D:\\Games\\X"},
      {"\\\\server\\share", "C:\\Program Files", "\\\\server\\share"},
  };
  char out[PathCapacity];
  for (const Case& c : cases) {
    defaultDestination(c.path, c.programFiles, out);
    EXPECT_STREQ(out, c.destination) << c.path << " in " << c.programFiles;
  }
  std::string longValue(3000, 'v');
  defaultDestination(longValue.c_str(), "C:\\Program Files", out);
  EXPECT_EQ(strlen(out), size_t(PathCapacity - 1));
  savedPathValueName("C:\\Program Files\\MyApp/x", out);
  EXPECT_STREQ(out, "C%%Program Files%MyApp%x");
}

TEST_F(DriverTest, SavePathRemembersAndRecalls) {
  const char* script = "SavePath\r\nPath=MyApp\r\n";
  run(script, {StageScan, StageDisplay});
  EXPECT_STREQ(sfx.defaultPath, "C:\\Program Files\\MyApp");
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"dest:C:\\Program Files\\MyApp",
                                                       "choice:C:\\Program Files\\MyApp"}));
  rememberDestination("E:\\Chosen");
  EXPECT_EQ(recorder.registry["C%%Program Files%MyApp"], "E:\\Chosen");

  // A second run of the same archive shows the remembered folder, the list holds both.
  resetSfxState();
  recorder.calls.clear();
  recorder.attributes["E:\\Chosen"] = os::AttrFolder;
  run(script, {StageScan, StageDisplay});
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"dest:E:\\Chosen", "choice:C:\\Program Files\\MyApp",
                                      "choice:E:\\Chosen"}));
  // Without SavePath nothing is read or written.
  resetSfxState();
  recorder.calls.clear();
  recorder.registry.clear();
  run("Path=MyApp", {StageDisplay});
  rememberDestination("E:\\Other");
  EXPECT_TRUE(recorder.registry.empty());
  EXPECT_EQ(recorder.calls[0], "dest:C:\\Program Files\\MyApp");
}

TEST_F(DriverTest, RememberedDestinationMustStillBeAPlainFolder) {
  const char* script = "SavePath\r\nPath=MyApp\r\n";
  const std::string valueName = "C%%Program Files%MyApp";
  struct Case {
    const char* remembered;
    u32 attributes;  // os::InvalidAttributes: missing
    int silentMode;
    bool used;
  } cases[] = {
      {"E:\\Chosen", os::AttrFolder, 0, true},
      {"E:\\Chosen", os::AttrFolder, 1, true},
      {"E:\\Chosen", os::AttrFolder, 2, true},
      // Gone, a file, or a junction in its place: the default stays.
      {"E:\\Chosen", os::InvalidAttributes, 0, false},
      {"E:\\Chosen", os::AttrArchive, 0, false},
      {"E:\\Chosen", os::AttrFolder | os::AttrReparsePoint, 0, false},
      {"E:\\Chosen", os::AttrFolder | os::AttrReparsePoint, 1, false},
      // A share or a network drive: shown to a user who can change it, but not taken by a
      // silent run, where nobody sees where the files go.
      {"\\\\server\\share\\app", os::AttrFolder, 0, true},
      {"\\\\server\\share\\app", os::AttrFolder, 1, false},
      {"\\\\server\\share\\app", os::AttrFolder, 2, false},
      {"N:\\Apps", os::AttrFolder, 0, true},
      {"N:\\Apps", os::AttrFolder, 1, false},
      // Not absolute: fine for a user to see, not for a silent run.
      {"rel\\dir", os::AttrFolder, 0, true},
      {"rel\\dir", os::AttrFolder, 1, false},
      {"\\rooted", os::AttrFolder, 1, false},
      {"E:drive-relative", os::AttrFolder, 1, false},
  };
  recorder.network = {"N:"};
  for (const Case& c : cases) {
    resetSfxState();
    recorder.calls.clear();
    recorder.attributes.clear();
    recorder.registry[valueName] = c.remembered;
    if (c.attributes != os::InvalidAttributes) recorder.attributes[c.remembered] = c.attributes;
    sfx.silentMode = c.silentMode;
    run(script, {StageScan, StageDisplay});
    const std::string shown = c.used ? c.remembered : "C:\\Program Files\\MyApp";
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls[0], "dest:" + shown)
        << c.remembered << " attributes " << c.attributes << " silent " << c.silentMode;
  }
}

TEST_F(DriverTest, PathValueExpandsEnvironment) {
  recorder.programFiles.clear();  // "ProgramFilesDir" missing: the value alone
  run("Path=%sfxname%.d", {StageDisplay});
  EXPECT_STREQ(sfx.defaultPath, "C:\\dl\\setup.exe.d");
}

TEST(ProgramCommand, TailAndSplit) {
  struct Case {
    const char* command;
    const char* tail;
    const char* program;
    const char* parameters;  // null: none
  } cases[] = {
      {"\"C:\\My App\\setup.exe\" /q", "", "C:\\My App\\setup.exe", " /q"},
      {"setup.exe/silent", "", "setup.exe", "/silent"},
      {"setup.exe -x", " -s", "setup.exe", "-x -s"},      // our -s reaches the program
      {"setup.exe", "-s", "setup.exe", "-s"},              // one blank added
      {"readme.inf", "", "readme.inf", nullptr},
      {"\"unterminated -x", "", "unterminated -x", nullptr},
  };
  for (const Case& c : cases) {
    char command[ScriptLineCapacity];
    snprintf(command, sizeof(command), "%s", c.command);
    appendCommandTail(command, c.tail);
    ProgramCommand split = splitProgramCommand(command);
    EXPECT_STREQ(split.program, c.program) << c.command;
    if (c.parameters == nullptr)
      EXPECT_EQ(split.parameters, nullptr) << c.command;
    else
      EXPECT_STREQ(split.parameters, c.parameters) << c.command;
  }
  // A command that fills its buffer keeps no tail and stays inside the buffer.
  char full[ScriptLineCapacity];
  memset(full, 'a', sizeof(full) - 2);
  full[sizeof(full) - 2] = '/';
  full[sizeof(full) - 1] = 0;
  appendCommandTail(full, " -s");
  EXPECT_EQ(strlen(full), size_t(ScriptLineCapacity - 1));
  ProgramCommand split = splitProgramCommand(full);
  EXPECT_EQ(split.parameters, nullptr);
}

}  // namespace
}  // namespace vuk
