// The files this run extracted: every output that extraction created and kept (told by
// DiskFile's kept-file observer), by full path. Setup and Presetup resolve a program named
// without a folder to one of these (driver/program_command.h): a file that was already in
// the destination (a download folder may hold anything) is not one of them, and neither
// is a file the user chose to keep when asked whether to replace it.
#pragma once
#include "support/types.h"

namespace vuk {

// Starts recording (forgetting what an earlier recording held); the outputs closed from
// now on are noted with their full paths, taken relative to the current folder.
void startRecordingExtracted();
// Stops noting new outputs; what was noted stays.
void stopRecordingExtracted();
// Notes one output (the observer; tests call it directly).
void noteExtracted(const char* name, const wchar* wideName);
// True when path (relative to the current folder, or absolute) names a file this run
// extracted. Compared by full path, without regard to case.
bool wasExtracted(const char* path);
// Forgets everything (tests; a new run).
void forgetExtracted();

}  // namespace vuk
