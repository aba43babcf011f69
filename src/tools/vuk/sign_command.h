// --sign-cmd: the written program is signed by the user's own signer (a command line with
// {in} and {out}) before it takes its name, and the signed file is checked the way the
// module and vuk read it: signed, the certificate table exact and at the end, the archive
// wholly before the table. A signer that fails, or a signed file that does not pass,
// leaves neither the output nor a temporary file.
#pragma once
#include <string>
#include <vector>

#include "support/errors.h"

namespace vuk {
namespace tool {

// Splits the command into words: blanks separate them, and "..." or '...' keep blanks
// inside a word (the quotes are dropped). Nothing else is special (no variables, no
// escapes, no shell): Windows paths keep their backslashes. {in} must be a word of its
// own; {out} may be (without it the signer signs {in} in place). False after a message.
bool parseSignCommand(const std::string& text, std::vector<std::string>& words);

// The written program in three parts, as writeSfxProgram has them.
struct ProgramParts {
  const std::vector<unsigned char>* module;
  const std::vector<unsigned char>* table;
  const std::vector<unsigned char>* archive;
};

// Writes the parts to a new temporary file beside outName, runs the signer on it, checks
// the signed file and moves it to outName. ExitSuccess, or after a message: ExitCreate or
// ExitWrite (the temporary file), ExitFatal (the signer failed or left no signature),
// ExitUnsignedData (the signed file holds bytes its signature does not cover, or the
// archive is not before the certificate table).
ExitCode signProgram(const std::vector<std::string>& words, const ProgramParts& parts,
                     const std::string& outName);

}  // namespace tool
}  // namespace vuk
