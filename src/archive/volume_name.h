// The name of the next volume of a multi-volume archive, computed from the current one.
// Two schemes: part numbers (a number inside the name is counted up: arc.part1.vuk,
// arc.part2.vuk, ...) and extension numbers (arc.vuk, arc.v00, arc.v01, ... arc.v99,
// arc.w00). A first volume named .exe or .sfx (self-extracting) continues as .vuk.
#pragma once
#include "support/types.h"

namespace vuk {

// Rewrites path (a narrow path in a buffer of `capacity` bytes) in place to the next
// volume's path. The path is untrusted text. When the result would not fit the buffer,
// the buffer becomes empty and the result is false (the open of an empty name fails and
// the user is asked for the volume).
bool nextVolumeName(char* path, bool oldScheme, size_t capacity = PathCapacity);

}  // namespace vuk
