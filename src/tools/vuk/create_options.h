// The command line of vuk a: what the archive builder is to do (pack/archive_builder.h)
// and what the tool does around it (the password prompt, the script file, the
// self-extracting program, the summary line, the inputs).
#pragma once
#include <string>
#include <vector>

#include "pack/archive_builder.h"
#include "tools/vuk/commands.h"
#include "tools/vuk/sfx_settings.h"

namespace vuk {
namespace tool {

struct CreateOptions {
  PackOptions pack;             // its archive: the file named, or the part written for --sfx
  bool passwordGiven = false;   // -pPW, -hpPW or --password-file (else it is asked for)
  std::string commentFile;      // -z FILE: the whole script
  std::string sfxOut;           // --sfx OUT: a self-extracting program instead
  SfxSettings sfx;
  bool quiet = false;           // -q: no summary line, no progress bar
  std::vector<std::string> inputs;
};

// Parses the arguments after "a"; false after a message when they are wrong. The script
// options become options.pack.comment. --acl and --stream read their files here, and
// refuse data extraction would refuse.
bool parseCreateOptions(const Args& args, CreateOptions& options);

}  // namespace tool
}  // namespace vuk
