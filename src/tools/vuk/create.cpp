// vuk a: creates an archive (or a set of volumes, or a self-extracting program) from
// files and folders. The packing run is the library's (pack/archive_builder.h); the tool
// parses its options (create_options.h), asks for the password, walks the inputs
// (input_tree.h), shows the progress bar and the summary line on the console, and for
// --sfx puts the module in front of the finished archive.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pack/archive_builder.h"
#include "pack/secret.h"
#include "platform/platform.h"
#include "support/errors.h"
#include "support/text.h"
#include "tools/vuk/commands.h"
#include "tools/vuk/console_host.h"
#include "tools/vuk/create_options.h"
#include "tools/vuk/input_tree.h"
#include "tools/vuk/sfx_settings.h"

namespace vuk {
namespace tool {

namespace {

// The password of -p and -hp without one on the command line: typed twice on the
// terminal. False after a message.
bool askPassword(CreateOptions& options) {
  std::string& password = options.pack.password;
  const bool encrypted = options.pack.encryptData || options.pack.encryptHeaders;
  if (encrypted && !options.passwordGiven) {
    std::string again;
    SecretWiper wiper{again};
    if (!readHidden("Password: ", password) || !readHidden("Again: ", again)) {
      complain("no terminal to ask for the password: give -pPASSWORD or --password-file");
      return false;
    }
    if (again != password) {
      complain("the passwords differ");
      return false;
    }
  }
  if (encrypted && password.empty()) {
    complain("the password is empty");
    return false;
  }
  if (password.size() >= PasswordCapacity) {
    complain("the password is too long");
    return false;
  }
  return true;
}

// Removes a file when the scope ends: the archive written for --sfx is a step on the way,
// it goes whatever happens.
struct PartRemover {
  std::string name;
  ~PartRemover() {
    if (!name.empty()) os::deleteFile(name.c_str(), nullptr);
  }
};

// The NTFS data asked for by name whose item was not archived: a warning each.
void warnUnusedNtfsData(const ArchiveBuilder& builder) {
  for (const NtfsRequest& r : builder.ntfsRequests()) {
    if (r.used) continue;
    char name[PathCapacity * 3];
    if (!toNarrow(r.item.c_str(), name, sizeof name)) name[0] = 0;
    complain(std::string("no item ") + name + " was archived for " + r.dataFile);
    setExitCode(ExitWarning);
  }
}

// On stdout, but on stderr when stdout carries the manifest fragment (--winget).
void printSummary(const CreateOptions& options, const ArchiveBuilder& builder) {
  std::FILE* to = options.sfx.winget ? stderr : stdout;
  const PackTotals& t = builder.totals();
  std::fprintf(to, "%s: %llu file(s), %llu folder(s), %llu bytes, %llu packed",
              options.sfxOut.empty() ? builder.volumes().front().c_str() : options.sfxOut.c_str(),
              static_cast<unsigned long long>(t.files), static_cast<unsigned long long>(t.folders),
              static_cast<unsigned long long>(t.bytes),
              static_cast<unsigned long long>(t.packedBytes));
  if (builder.volumes().size() > 1)
    std::fprintf(to, ", %llu volumes", static_cast<unsigned long long>(builder.volumes().size()));
  std::fprintf(to, "\n");
}

// Packs the inputs; false when the run failed (the builder reported why).
bool pack(CreateOptions& options, ArchiveBuilder& builder) {
  if (!builder.begin(options.pack)) return false;
  for (const std::string& input : options.inputs) {
    // Neither the archive nor the program is packed into itself.
    std::vector<std::string> skip = builder.volumes();
    skip.push_back(options.pack.archive);
    if (!options.sfxOut.empty()) skip.push_back(options.sfxOut);
    if (!addInput(builder, input, skip)) return false;
  }
  return static_cast<bool>(builder.finish());
}

}  // namespace

int runCreate(const Args& args) {
  CreateOptions options;
  SecretWiper wiper{options.pack.password};
  if (!parseCreateOptions(args, options) || !askPassword(options)) return UsageError;
  if (!options.commentFile.empty()) {
    std::vector<unsigned char> text;
    if (!readWholeFile(options.commentFile, text)) return ExitCreate;
    options.pack.comment.assign(text.begin(), text.end());
  }
  std::string module;
  if (!options.sfxOut.empty() && !findModule(options.sfx, module)) return ExitOpen;
  options.sfx.module = module;
  // No per-file lines: the console shows the file being read on the progress bar only.
  ConsoleSettings console;
  console.quiet = true;
  console.errorPrefix = "vuk: ";
  installConsoleHost(console);
  resetErrors();

  PartRemover part{options.sfxOut.empty() ? std::string() : options.pack.archive};
  if (!options.quiet) options.pack.totalBytes = inputBytes(options.inputs);
  std::unique_ptr<ArchiveBuilder> builder(new ArchiveBuilder);
  if (!pack(options, *builder)) return exitCode();
  if (!options.sfxOut.empty()) {
    std::vector<unsigned char> bytes;
    if (!readWholeFile(options.pack.archive, bytes)) return ExitOpen;
    const ExitCode code = writeSfxProgram(options.sfx, options.pack.archive, bytes, options.sfxOut);
    if (code != ExitSuccess) return code;
  }
  clearProgress();
  warnUnusedNtfsData(*builder);
  if (!options.quiet) printSummary(options, *builder);
  return exitCode();
}

}  // namespace tool
}  // namespace vuk
