// NTFS data stored after a file entry: "ACL" (the security descriptor) and "STM" (one
// alternate data stream), applied to the item just extracted. Applying them is not built
// yet: the entries are recognised and passed over, and their data areas are skipped by
// the driver like any other block's.
#pragma once
#include "support/types.h"

namespace vuk {

struct ExtractOptions;
class ArchiveReader;

enum class ServiceKind { Other, Security, Stream };

// Which NTFS service entry the reader's current service entry is (by exact name).
ServiceKind serviceKindOf(const ArchiveReader& reader);

// Applies the reader's current service entry to the output named outName (and
// wideOutName when not null). Untrusted: the entry's data comes from the archive.
void applyServiceEntry(ExtractOptions& options, ArchiveReader& reader, const char* outName,
                       const wchar* wideOutName);

}  // namespace vuk
