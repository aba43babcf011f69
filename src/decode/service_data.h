// Decoding the data area of a service entry ("CMT" comment, "ACL" security data, "STM"
// streams) through a pipeline of its own, into memory or into a file; the archive
// comment, which is such an entry. The service
// entry's header, method, sizes and data are untrusted.
#pragma once
#include "support/grow_array.h"
#include "support/types.h"

namespace vuk {

class ArchiveReader;
class DiskFile;

// Decodes the data of the reader's current serviceEntry (the file stands at its data
// area) into `array` (resized to the unpacked size; on success its count is the number
// of bytes actually produced) or into `file`; exactly one of the two is given.
// Fails on a damaged header, an unknown method or version, a missing password for
// encrypted data, or a CRC mismatch (the array is then emptied), with
// MsgServiceHeaderCorrupt, MsgServiceUnknownMethod or MsgServiceCrcFailed (texts that only
// a translation table gives). Zero packed bytes succeed with nothing done.
bool unpackServiceData(ArchiveReader& reader, GrowArray<u8>* array, DiskFile* file);

// Fills `out` with the archive comment of the open, checked reader as narrow text (no
// terminating zero; its count is the length). True when a non-empty comment was
// produced. Keeps the file position.
bool readComment(ArchiveReader& reader, GrowArray<u8>& out);

}  // namespace vuk
