// The builder's side of SignedSetup (see signed_setup_check.h): each Setup program is
// extracted from the finished archive into a folder of its own, and its first bytes tell
// whether it has a certificate table.
#include "tools/vuk/signed_setup_check.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <system_error>
#include <vector>

#include "archive/signed_region.h"
#include "driver/program_command.h"
#include "extract/extraction.h"
#include "extract/paths.h"
#include "support/errors.h"
#include "support/text.h"
#include "tools/vuk/console_host.h"

namespace vuk {
namespace tool {

namespace {

namespace fs = std::filesystem;

// The names the module may start for a program name: as written, and for a name without
// an extension also with each extension the shell tries (program_command.h).
std::vector<std::string> candidateNames(const std::string& program) {
  std::vector<std::string> names{program};
  if (extensionOf(program.c_str()) == nullptr)
    for (const char* ext : {".com", ".exe", ".bat", ".cmd"}) names.push_back(program + ext);
  return names;
}

// Extracts the entries named by masks from archive (absolute) into folder; the console
// reports nothing but errors.
void extractInto(const fs::path& folder, const std::string& archive,
                 const std::vector<std::string>& masks) {
  static ConsoleSettings console;
  console.quiet = true;
  console.errorPrefix = "vuk: ";
  installConsoleHost(console);
  std::error_code ec;
  const fs::path before = fs::current_path(ec);
  if (ec || !fs::create_directory(folder, ec) || (fs::current_path(folder, ec), ec)) return;
  std::unique_ptr<ExtractOptions> options(new ExtractOptions);
  copyText(options->command, "X");
  for (const std::string& mask : masks) options->fileMasks.addText(mask.c_str(), nullptr);
  options->archiveNames.addText(archive.c_str(), nullptr);
  std::unique_ptr<ExtractionRun> run(new ExtractionRun);
  runExtraction(*run, *options);
  fs::current_path(before, ec);
}

// The state of the signed region of the file's first bytes.
SignedState signedStateOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<u8> head(SignatureHeadBytes);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  std::error_code ec;
  const u64 size = fs::file_size(file, ec);
  return findSignedRegion(head.data(), static_cast<u32>(in.gcount()), ec ? 0 : size).state;
}

}  // namespace

void warnUnsignedSetup(const SfxSettings& settings, const std::string& archiveName) {
  if (!settings.script.signedSetup || settings.script.setup.empty()) return;
  std::error_code ec;
  const std::string archive = fs::absolute(archiveName, ec).string();
  // The extraction may record codes (nothing extracted is a warning): not the tool's.
  const int recorded = exitCode();
  std::random_device random;
  const fs::path folder =
      fs::temp_directory_path(ec) / ("vuk-signed-setup-" + std::to_string(random()));
  for (const std::string& command : settings.script.setup) {
    char line[ScriptLineCapacity];
    copyLimited(line, command.c_str(), ScriptLineCapacity - 1);
    line[ScriptLineCapacity - 1] = 0;
    std::string program = splitProgramCommand(line).program;
    for (char& c : program)
      if (c == '/') c = '\\';  // archive names use backslashes
    const std::vector<std::string> names = candidateNames(program);
    std::string found;
    if (!isDriveLetterPath(program.c_str()) && !isSeparator(program[0]) &&
        program.find('%') == std::string::npos) {
      extractInto(folder, archive, names);
      for (const std::string& name : names) {
        std::string local = name;
        for (char& c : local)
          if (c == '\\') c = '/';
        if (fs::is_regular_file(folder / local, ec)) {
          found = (folder / local).string();
          break;
        }
      }
    }
    if (found.empty()) {
      complain("warning: --signed-setup: the Setup program " + program +
               " is not in the archive: the package starts it only if it carries this "
               "package's signature");
    } else if (signedStateOf(found) != SignedState::Signed) {
      complain("warning: --signed-setup: the Setup program " + program +
               " in the archive is not signed: the package will refuse to start it");
    }
    fs::remove_all(folder, ec);
  }
  resetErrors();
  setExitCode(recorded);
}

}  // namespace tool
}  // namespace vuk
