// The script written from settings (pack/sfx_script.h), read back by the module's own
// interpreter: what the settings say is what the module does, and a setting the module
// would read differently is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver_actions.h"
#include "driver/script.h"
#include "driver/script_reader.h"
#include "driver/sfx_state.h"
#include "driver/temp_folder.h"
#include "pack/sfx_script.h"
#include "platform/platform.h"

namespace vuk {
namespace {

// What the interpreter asked the system for.
struct Effects {
  // Written by setTitle; the test compares it with the title setting character for character.
  std::string title;
  // Each command handed to runProgram, in the order the Setup stage ran them.
  std::vector<std::string> programs;
  // The six fields of each makeShortcut call, kept as strings.
  std::vector<std::vector<std::string>> shortcuts;
  std::string destination;
};
// The actions are plain functions with no context argument, so they reach the fixture's record
// through this pointer. It is valid only between SetUp and TearDown.
Effects* effects = nullptr;

// snprintf truncates to size - 1 bytes and always terminates when size is above zero.
void copyOut(const char* text, char* out, int size) { snprintf(out, size, "%s", text); }
void noFolder(char* out, int size) { copyOut("C:\\Temp", out, size); }
bool noRandom(u8*, int) { return false; }
int noPrivateFolder(const char*) { return FolderMadeFailed; }
// Every path reports as absent, so no stage finds an existing file to act on.
u32 nothingExists(const char*) { return os::InvalidAttributes; }
bool local(const char*) { return false; }
bool programFiles(char* out, int size) {
  copyOut("C:\\Program Files", out, size);
  return true;
}
bool nothingSaved(const char*, char*, int) { return false; }
void saveNothing(const char*, const char*) {}
void setTitle(void*, const char* title) { effects->title = title; }
void setDestination(void*, const char* path) { effects->destination = path; }
void addChoice(void*, const char*) {}
// Every question is answered yes, so no stage is halted by a prompt.
bool yes(void*, const char*, const char*) { return true; }
void endDialog(void*, int) {}
void runProgram(char* command, bool) { effects->programs.push_back(command); }
void deleteNothing(const char*) {}
// Exactly six fields are copied, matching the six-entry shortcut rows in the settings.
void makeShortcut(const char* const fields[6]) {
  effects->shortcuts.push_back(std::vector<std::string>(fields, fields + 6));
}
// Environment references stay as written: the script is checked before expansion.
const DriverActions actions = {copyOut,      noFolder,    noRandom,   noPrivateFolder,
                               nothingExists, local,      programFiles, nothingSaved,
                               saveNothing,  setTitle,    setDestination, addChoice,
                               yes,          endDialog,   runProgram, deleteNothing,
                               makeShortcut};

class SfxScriptTest : public ::testing::Test {
 protected:
  // The module's settings live in the global sfx state, so each test starts from a reset. The
  // actions must be installed before any script runs.
  void SetUp() override {
    resetSfxState();
    setDriverActions(&actions);
    effects = &seen;
  }
  void TearDown() override {
    resetSfxState();
    effects = nullptr;
  }
  // Every stage, as the module runs them.
  void runAll(const std::string& script) {
    // runScript is called once per stage on the same script text. A stage acts only on the lines
    // it handles, so all five are needed for every setting to take effect.
    for (ScriptStage stage : {StageScan, StageDisplay, StageLicense, StageSetup, StageShortcuts})
      runScript(nullptr, script.c_str(), stage);
  }
  Effects seen;
};

TEST_F(SfxScriptTest, SettingsActAsWrittenInTheModule) {
  SfxScript s;
  s.hasTitle = true;
  s.title = "Setup = \"Tool\", 2.0 %sfxname%";
  s.hasPath = true;
  s.path = "%ProgramFiles%\\Tool, the \"best\"";
  // Doubled quotes, spaces and commas inside a command must come back unchanged, because programs
  // is compared with setup as a whole.
  s.setup = {"\"\"setup helper.exe\"\" /q, /x", "second.exe"};
  s.silent = 0;
  // The asserts below fix what overwrite 2 becomes in the module: skipAll 1 and replaceAll 0.
  s.overwrite = 2;
  s.tempMode = true;
  s.signedSetup = true;
  s.shortcuts = {
      {"D", "\"C:\\Program Files\\tool.exe\" -a, -b", "Sub,folder", " leading blank", "", ""},
      {"P", "a\"b", ",", "\"\"", "\t", "x,\""},
  };
  s.hasText = true;
  // Line ends mix \n, \r\n and a lone \r. The expected text turns each into \r\n, drops trailing
  // blanks, keeps leading ones and ends the last line with \r\n.
  s.text = "<b>Hello</b>  \nline two with = sign\r\n\r\n  Indented, \"quoted\"\rlast";
  s.hasLicense = true;
  // A brace may open a later line of a block, but not its first line; that case is refused in the
  // test below.
  s.license = "Terms {\n{ not first }\n";
  std::string script, error;
  ASSERT_TRUE(writeSfxScript(s, script, error)) << error;
  runAll(script);
  EXPECT_EQ(seen.title, s.title);
  EXPECT_EQ(seen.programs, s.setup);
  ASSERT_EQ(seen.shortcuts.size(), 2u);
  for (size_t i = 0; i < 2; ++i)
    EXPECT_EQ(seen.shortcuts[i], std::vector<std::string>(s.shortcuts[i].begin(), s.shortcuts[i].end()));
  EXPECT_EQ(sfx.silentMode, 0);  // the explicit Silent line wins over TempMode's default
  EXPECT_TRUE(sfx.tempMode);
  EXPECT_TRUE(sfx.signedSetup);
  EXPECT_EQ(sfx.skipAll, 1);
  EXPECT_EQ(sfx.replaceAll, 0);
  ASSERT_NE(sfx.displayText, nullptr);
  EXPECT_STREQ(sfx.displayText,
               "<b>Hello</b>\r\nline two with = sign\r\n\r\n  Indented, \"quoted\"\r\nlast\r\n");
  EXPECT_TRUE(sfx.licensePresent);
  ASSERT_NE(sfx.licenseText, nullptr);
  EXPECT_STREQ(sfx.licenseText, "Terms {\r\n{ not first }\r\n");
}

TEST_F(SfxScriptTest, SilentForms) {
  for (int mode : {SfxScript::SilentBare, 0, 1, 5}) {
    // The fixture resets only once per test, so each mode needs its own reset.
    resetSfxState();
    SfxScript s;
    s.silent = mode;
    std::string script, error;
    ASSERT_TRUE(writeSfxScript(s, script, error)) << error;
    runAll(script);
    // SilentBare is expected to be read as mode 2; every numeric mode is read back unchanged.
    EXPECT_EQ(sfx.silentMode, mode == SfxScript::SilentBare ? 2 : mode) << script;
  }
}

TEST_F(SfxScriptTest, RefusesWhatTheModuleWouldReadDifferently) {
  struct Case {
    const char* what;
    SfxScript s;
  };
  std::vector<Case> cases;
  // The reference into the vector is used only until the next add, because push_back may
  // reallocate and move earlier cases.
  auto add = [&](const char* what) -> SfxScript& {
    cases.push_back({what, SfxScript()});
    return cases.back().s;
  };
  SfxScript* s = &add("line break in a title");
  s->hasTitle = true, s->title = "two\nlines";
  s = &add("carriage return in a command");
  s->setup = {"a.exe\rSetup=b.exe"};
  s = &add("text line that is a command");
  s->hasText = true, s->text = "Welcome\nsetup=evil.exe\n";
  s = &add("bare command in a license");
  s->hasLicense = true, s->license = "Terms\nSilent\n";
  s = &add("closing brace line");
  s->hasText = true, s->text = "a\n} b\n";
  s = &add("opening brace first");
  s->hasText = true, s->text = "{x\n";
  s = &add("lone quote field");
  s->shortcuts = {{"D", "a.exe", "\"", "", "", ""}};
  s = &add("line too long");
  // A value of ScriptLineCapacity characters plus its key cannot fit one script line.
  s->hasPath = true, s->path = std::string(ScriptLineCapacity, 'x');
  s = &add("block too long");
  s->hasText = true;
  // 700 lines of 101 bytes make 70,700 bytes of text.
  for (int i = 0; i < 700; ++i) s->text += std::string(100, 'y') + "\n";
  for (const Case& c : cases) {
    std::string script = "untouched", error;
    EXPECT_FALSE(writeSfxScript(c.s, script, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// Every field over a small alphabet of the characters that matter, up to six long,
// comes back from the module's field splitter as it went in (a lone quote aside).
TEST_F(SfxScriptTest, QuotedFieldsSplitBackExactly) {
  const char alphabet[] = {'a', ',', '"', ' ', '\t'};
  char field[ScriptLineCapacity];
  std::vector<std::string> all = {""};
  // Each round extends only the strings added by the round before, giving every string of 0 to 6
  // characters: 1 + 5 + ... + 5^6 = 19,531 in all.
  for (size_t begin = 0, length = 0; length < 6; ++length) {
    const size_t end = all.size();
    for (size_t i = begin; i < end; ++i)
      for (char c : alphabet) all.push_back(all[i] + c);
    begin = end;
  }
  for (const std::string& f : all) {
    std::string quoted;
    // A single quote has no quoted form the splitter reads back, so quoting it must fail.
    if (f == "\"") {
      EXPECT_FALSE(quoteScriptField(f, quoted));
      continue;
    }
    ASSERT_TRUE(quoteScriptField(f, quoted));
    // As a middle field and as the last one.
    const std::string value = "k," + quoted + ",z";
    // Each splitField call writes one field into the buffer and returns where the next field
    // starts. The first call takes "k".
    const char* p = splitField(value.c_str(), field);
    p = splitField(p, field);
    EXPECT_EQ(std::string(field), f) << "[" << value << "]";
    p = splitField(p, field);
    EXPECT_STREQ(field, "z") << "[" << value << "]";
    const std::string last = "k," + quoted;
    // As the last field, the quoted value ends at the end of the string rather than at a comma.
    p = splitField(splitField(last.c_str(), field), field);
    EXPECT_EQ(std::string(field), f) << "[" << last << "]";
  }
}

}  // namespace
}  // namespace vuk
