// What makes a self-extracting program: the module (given, or found beside the tool or in
// its installed data folder), an optional translation table, and the script settings
// that become the archive comment. Shared by "vuk sfx" and "vuk a --sfx".
#pragma once
#include <string>
#include <vector>

#include "pack/sfx_script.h"
#include "support/errors.h"
#include "tools/vuk/commands.h"

namespace vuk {
namespace tool {

struct SfxSettings {
  std::string module;    // --module FILE; empty: findModule
  std::string langFile;  // --lang FILE
  SfxScript script;      // --title, --text, ... (empty: no comment is written)
  std::vector<std::string> signCommand;  // --sign-cmd, as words (empty: not signed)
  bool winget = false;   // --winget: print the installer manifest fragment
};

// Takes the sfx option at args[i] (and its value, advancing i).
OptionTaken takeSfxOption(const Args& args, size_t& i, SfxSettings& settings);

// The script text for the settings (empty when no script option was given); false after
// a message when a setting cannot be written as the module would read it.
bool sfxScriptText(const SfxSettings& settings, std::string& script);

// The module to use: --module, else vuksfx.exe beside the running tool, else the module
// the build made (the tool in its build folder: the path in vuksfx.path beside it), else
// in the installed data folder. False after a message naming every place looked at.
bool findModule(const SfxSettings& settings, std::string& path);

// Writes OUT: the module, the translation table (if any), then the archive, whose bytes
// are given; names are for messages and the volume-name check. With a signer, OUT is
// signed and checked first (sign_command.h); with --winget the manifest fragment of OUT
// goes to stdout. Returns the exit code: ExitOpen for a module or table that cannot be
// read, ExitWrite when OUT cannot be written, ExitFatal for inputs that would not make a
// working program, and the signer's codes.
ExitCode writeSfxProgram(const SfxSettings& settings, const std::string& archiveName,
                         const std::vector<unsigned char>& archive, const std::string& outName);

// The help lines of the sfx options.
extern const char* const SfxOptionsHelp;

}  // namespace tool
}  // namespace vuk
