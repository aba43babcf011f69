// The download zone goes with the files. A program that came from the internet carries a
// zone marker (its stream "Zone.Identifier"), and the system warns before running what
// is so marked. The self-extractor reads its own marker once at start (loadZoneMarker)
// and gives every file it extracts the same marker (applyZoneMarker), so that what it
// unpacks is not trusted more than the program itself. Nothing in the archive or its
// script can switch this off. On a volume without named streams there is nothing to
// copy, and writing one fails quietly.
#pragma once
#include "support/types.h"

namespace vuk {

// The stream name of the zone marker (after the item's name and a colon).
constexpr char ZoneStreamName[] = "Zone.Identifier";
// A marker is a few lines of text; one larger than this is not copied: the files get
// the marker of the internet zone instead, which keeps the warnings.
constexpr u32 ZoneMarkerLimit = 4096;

// Reads <program>:Zone.Identifier; no marker (or none readable) leaves nothing to apply.
void loadZoneMarker(const char* program, const wchar* wideProgram);
// Forgets the marker read (tests).
void clearZoneMarker();
// Whether a marker was read.
bool hasZoneMarker();
// Writes the marker read to <path>:Zone.Identifier; nothing without a marker. Failures
// are not reported (a volume without named streams, a name too long for the stream's).
void applyZoneMarker(const char* path, const wchar* widePath);

// "<path>:Zone.Identifier" into out (capacity units with the zero); false when too long.
bool zoneMarkerName(const char* path, char* out, size_t capacity);
bool zoneMarkerName(const wchar* path, wchar* out, size_t capacity);

}  // namespace vuk
