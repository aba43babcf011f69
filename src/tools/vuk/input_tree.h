// The inputs of vuk a on disk: the files and folders named on the command line, walked
// through the platform layer (links are never followed) and handed to the archive
// builder in a stable order: the names of each folder sorted in the system's own order, a
// folder after its contents.
#pragma once
#include <string>
#include <vector>

#include "pack/archive_builder.h"

namespace vuk {
namespace tool {

// The bytes of the regular files under the inputs, for the progress bar.
u64 inputBytes(const std::vector<std::string>& inputs);

// Adds one input and everything under it. "dir" stores the folder with its name, "dir/"
// (and ".", "..", "dir/.") only its contents. Inputs that are missing record ExitOpen;
// links, special files and items that cannot be read are skipped with a line. Items
// that are the same files as `skip` (the archive being written) are left out. Fails
// when the builder fails.
PackStatus addInput(ArchiveBuilder& builder, const std::string& input,
                    const std::vector<std::string>& skip);

}  // namespace tool
}  // namespace vuk
