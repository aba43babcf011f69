// The fragment names only what holds for every program the module makes: it is a 32-bit
// program (x86) run as an "exe" installer with the module's own switches. The download
// address and the package's identity are the author's to add.
#include "tools/vuk/winget_manifest.h"

#include "support/errors.h"

namespace vuk {
namespace tool {

namespace {

struct ReturnCode {
  int code;
  const char* response;  // the manifest's name for what the code means to the installer
  const char* meaning;   // the module's own meaning
};

// 3010 and 1641 come from Setup when the module waits for it (/wait): Setup's code is
// then the module's. The rest are the module's own; where the manifest has a name for the
// same thing it is used, else "custom".
const ReturnCode ReturnCodes[] = {
    {3010, "rebootRequiredToFinish", "Setup: restart needed to finish"},
    {1641, "rebootInitiated", "Setup: restart started"},
    {ExitWarning, "custom", "warning (the log says what was not done)"},
    {ExitFatal, "custom", "fatal error"},
    {ExitCorrupt, "custom", "corrupt data in the package"},
    {ExitWrite, "custom", "write error"},
    {ExitOpen, "custom", "cannot open a file"},
    {ExitMemory, "insufficientMemory", "out of memory"},
    {ExitCreate, "custom", "cannot create a file or folder"},
    {ExitProgramFailed, "custom", "Setup could not be started"},
    {ExitUnsignedData, "custom", "the signed package holds data its signature does not cover"},
    {ExitSetupNotTrusted, "custom", "Setup is not signed by the package's signer"},
    {ExitUserBreak, "cancelledByUser", "cancelled, or elevation declined"},
};

// A YAML single-quoted scalar: only the quote itself needs doubling.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string wingetFragment(const std::string& fileName, const std::string& sha256) {
  std::string name = fileName;  // in a comment line: nothing may end or leave it
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  std::string out =
      "# Installer entry for " + name +
      " (written by vuk): add InstallerUrl and merge it into the\n"
      "# installer manifest. The module has one unattended switch; it shows no progress.\n"
      "Installers:\n"
      "- Architecture: x86\n"
      "  InstallerType: exe\n"
      "  InstallerSha256: " + sha256 + "\n"
      "  InstallerSwitches:\n"
      "    Silent: " + quoted("/S") + "\n"
      "    SilentWithProgress: " + quoted("/S") + "\n"
      "    Log: " + quoted("/log=\"<LOGPATH>\"") + "\n"
      "    InstallLocation: " + quoted("/D=<INSTALLPATH>") + "\n"
      "  ExpectedReturnCodes:\n";
  for (const ReturnCode& r : ReturnCodes)
    out += "  - InstallerReturnCode: " + std::to_string(r.code) + "\n    ReturnResponse: " +
           r.response + "  # " + r.meaning + "\n";
  return out;
}

}  // namespace tool
}  // namespace vuk
