// --signed-setup (SignedSetup=1 in the script): the module then starts a Setup program only
// when it carries a valid signature of the package's own signer. Whether the signature is
// valid only the target system can tell; what the tool can tell before the package ships
// is a Setup program that has no signature at all, or is not in the archive.
#pragma once
#include <string>

#include "tools/vuk/sfx_settings.h"

namespace vuk {
namespace tool {

// With --signed-setup: a warning on stderr for each Setup program of the settings that is
// not in the archive (archiveName, a plain archive or the first volume of a set), or is
// there without a certificate table. The program is written all the same (it may be
// signed later, and the check belongs to the module); nothing is recorded as an error.
void warnUnsignedSetup(const SfxSettings& settings, const std::string& archiveName);

}  // namespace tool
}  // namespace vuk
