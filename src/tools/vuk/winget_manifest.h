// --winget: the installer entry a package manager's manifest needs for the program just
// written: its type, its SHA-256, the module's command-line switches and its exit codes.
#pragma once
#include <string>

namespace vuk {
namespace tool {

// The fragment (YAML) for the program `fileName` with the digest `sha256` (uppercase hex).
std::string wingetFragment(const std::string& fileName, const std::string& sha256);

}  // namespace tool
}  // namespace vuk
