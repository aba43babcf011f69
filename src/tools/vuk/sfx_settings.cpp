// The sfx options (module, translation table, script settings) and where the module is
// looked for when none is given: beside the running tool (a portable copy, or the
// Windows tool shipped with its module), then the module the build made (for the tool in
// its build folder), then the data folder of an installation (<prefix>/share/vuk, found
// from the tool's own place and from the prefix it was built for).
#include "tools/vuk/sfx_settings.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "tools/vuk/sign_command.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vuk {
namespace tool {

namespace {

namespace fs = std::filesystem;

const char* const ModuleFileName = "vuksfx.exe";

// The folder of the running tool; empty when the system does not say.
fs::path toolFolder() {
  std::error_code ec;
#ifdef _WIN32
  wchar_t name[32768];
  const DWORD n = GetModuleFileNameW(nullptr, name, sizeof name / sizeof name[0]);
  if (n == 0 || n >= sizeof name / sizeof name[0]) return fs::path();
  return fs::path(name).parent_path();
#else
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
#endif
}

// "--silent" (the dialog shows and installs by itself) or "--silent=N" (mode N, 0..9).
bool parseSilent(const std::string& a, int& mode) {
  if (a == "--silent") {
    mode = SfxScript::SilentBare;
    return true;
  }
  if (a.size() == 10 && a[8] == '=' && a[9] >= '0' && a[9] <= '9') {
    mode = a[9] - '0';
    return true;
  }
  return false;
}

// "KIND|TARGET|FOLDER|DESCRIPTION|NAME|ICON", the later ones optional. '|' cannot occur
// in a Windows file name, so it never cuts a path.
bool parseShortcut(const std::string& text, std::array<std::string, 6>& fields) {
  size_t at = 0;
  for (size_t i = 0;; ++i) {
    const size_t bar = text.find('|', at);
    if (i >= fields.size()) return false;
    fields[i] = text.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  const std::string& kind = fields[0];
  return kind.size() == 1 && std::string("DPSTdpst").find(kind[0]) != std::string::npos &&
         !fields[1].empty();
}

// The module the build made, for the tool in its build folder: the build writes the
// module's path into BuildRecordName beside the tool (the native tool and the Windows
// module come from two builds, so the module is never beside it). An installation does
// not carry the record, so an installed tool keeps to its own places. The record names a
// file as whoever can write beside the tool could place one there, so it is trusted as
// much as the tool's own folder.
const char* const BuildRecordName = "vuksfx.path";

bool recordedModule(const fs::path& folder, fs::path& module) {
  std::ifstream in(folder / BuildRecordName, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.empty()) return false;
  module = fs::path(line);
  return true;
}

bool readText(const std::string& file, std::string& out) {
  std::vector<unsigned char> bytes;
  if (!readWholeFile(file, bytes)) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace

const char* const SfxOptionsHelp =
    "      --module FILE          the module (default: vuksfx.exe beside vuk, the one\n"
    "                             its build made, then in the installed data folder\n"
    "                             PREFIX/share/vuk)\n"
    "      --lang FILE            put the translation table FILE in between\n"
    "      --sign-cmd 'SIGNER ... {in} {out}'\n"
    "                             sign the program: SIGNER runs (no shell) on a\n"
    "                             temporary copy {in}, writing {out} (without {out}:\n"
    "                             signing {in} in place); the signed file must cover\n"
    "                             the archive, or nothing is written\n"
    "      --winget               print an installer manifest fragment (YAML) for the\n"
    "                             program: its SHA-256, switches and exit codes\n"
    "    the script (the archive comment), without writing it by hand:\n"
    "      --title TEXT           window title\n"
    "      --text FILE            text (HTML) shown in the start dialog\n"
    "      --license FILE         license text the user must accept\n"
    "      --path DIR             default destination (%VAR% references are expanded\n"
    "                             on the target system)\n"
    "      --setup CMD            program to start after extraction (repeatable)\n"
    "      --signed-setup         start Setup only when it carries a valid signature\n"
    "                             of the signer of the finished program\n"
    "      --silent[=N]           no questions: show and install by itself; =1 no window\n"
    "      --overwrite N          existing files: 0 ask, 1 replace, 2 keep\n"
    "      --temp-mode            extract into a new temporary folder\n"
    "      --shortcut KIND|TARGET[|FOLDER|DESCRIPTION|NAME|ICON]\n"
    "                             a shell link after extraction; KIND D desktop,\n"
    "                             P programs menu, S start menu, T startup folder\n"
    "    A setting the module would read differently is refused.\n";

OptionTaken takeSfxOption(const Args& args, size_t& i, SfxSettings& s) {
  const std::string& a = args[i];
  const bool hasValue = i + 1 < args.size();
  SfxScript& script = s.script;
  if (a == "--module" && hasValue) {
    s.module = args[++i];
  } else if (a == "--lang" && hasValue) {
    s.langFile = args[++i];
  } else if (a == "--sign-cmd" && hasValue) {
    if (!parseSignCommand(args[++i], s.signCommand)) return OptionTaken::Malformed;
  } else if (a == "--winget") {
    s.winget = true;
  } else if (a == "--title" && hasValue) {
    script.hasTitle = true;
    script.title = args[++i];
  } else if (a == "--path" && hasValue) {
    script.hasPath = true;
    script.path = args[++i];
  } else if (a == "--setup" && hasValue) {
    script.setup.push_back(args[++i]);
  } else if (a == "--text" && hasValue) {
    script.hasText = true;
    if (!readText(args[++i], script.text)) return OptionTaken::Malformed;
  } else if (a == "--license" && hasValue) {
    script.hasLicense = true;
    if (!readText(args[++i], script.license)) return OptionTaken::Malformed;
  } else if (a == "--signed-setup") {
    script.signedSetup = true;
  } else if (a == "--temp-mode") {
    script.tempMode = true;
  } else if (a.compare(0, 8, "--silent") == 0) {
    if (!parseSilent(a, script.silent)) {
      complain("bad option " + a + " (--silent, or --silent=0..9)");
      return OptionTaken::Malformed;
    }
  } else if (a == "--overwrite" && hasValue) {
    const std::string& n = args[++i];
    if (n.size() != 1 || n[0] < '0' || n[0] > '2') {
      complain("bad --overwrite " + n + " (0 ask, 1 replace, 2 keep)");
      return OptionTaken::Malformed;
    }
    script.overwrite = n[0] - '0';
  } else if (a == "--shortcut" && hasValue) {
    std::array<std::string, 6> fields;
    if (!parseShortcut(args[++i], fields)) {
      complain("bad --shortcut " + args[i] + " (KIND|TARGET[|FOLDER|DESCRIPTION|NAME|ICON], "
               "KIND one of D, P, S, T)");
      return OptionTaken::Malformed;
    }
    script.shortcuts.push_back(fields);
  } else {
    return OptionTaken::No;
  }
  return OptionTaken::Yes;
}

bool sfxScriptText(const SfxSettings& settings, std::string& script) {
  script.clear();
  if (settings.script.empty()) return true;
  std::string error;
  if (!writeSfxScript(settings.script, script, error)) {
    complain("cannot write the script: " + error);
    return false;
  }
  return true;
}

bool findModule(const SfxSettings& settings, std::string& path) {
  if (!settings.module.empty()) {
    path = settings.module;
    return true;
  }
  std::vector<fs::path> places;
  const fs::path folder = toolFolder();
  if (!folder.empty()) {
    places.push_back(folder / ModuleFileName);
    fs::path built;
    if (recordedModule(folder, built)) places.push_back(built);
    places.push_back(folder.parent_path() / "share" / "vuk" / ModuleFileName);
  }
#ifdef VUK_DATA_DIR
  places.push_back(fs::path(VUK_DATA_DIR) / ModuleFileName);
#endif
  std::string looked;
  for (const fs::path& place : places) {
    std::error_code ec;
    if (fs::is_regular_file(place, ec)) {
      path = place.string();
      return true;
    }
    looked += (looked.empty() ? "" : ", ") + place.string();
  }
  complain(std::string("no module: ") + ModuleFileName + " is not at " +
           (looked.empty() ? std::string("any known place") : looked) +
           " (give --module FILE)");
  return false;
}

}  // namespace tool
}  // namespace vuk
