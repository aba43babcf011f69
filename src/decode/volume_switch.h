// The switch from one volume of a multi-volume archive to the next: the packed-data check
// of the part just read, closing the current file, finding the next one (asking the user
// when it is missing), checking it and positioning the reader on the continuation.
// Called by extraction at block boundaries and by the data pipeline in the middle of an
// entry's data.
#pragma once
#include "support/types.h"

namespace vuk {

class ArchiveReader;
class DataPipeline;

// What a run does with the entries it reads: the volume switch words its log line by it.
enum class RunKind : u8 { Extract, Test };

// Moves reader to the next volume. pipeline: the pipeline reading a split entry (its
// packed CRC is checked and its per-volume counters are set for the new part), or null.
// run: what the run does. True when the reader now
// reads the next volume; false when the user gave up (the reader is then back on the
// previous volume at its previous position). A next file that is not an archive ends the
// run (MsgUnknownFormat, ExitFatal).
bool switchVolume(ArchiveReader& reader, DataPipeline* pipeline, RunKind run);

}  // namespace vuk
