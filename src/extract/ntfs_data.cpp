// NTFS service entries: recognised by name; their data is not applied yet.
#include "extract/ntfs_data.h"

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "extract/extraction.h"
#include "support/text.h"

namespace vuk {

ServiceKind serviceKindOf(const ArchiveReader& reader) {
  const char* name = reader.serviceEntry.name;
  if (sameText(name, ServiceSecurity) == 0) return ServiceKind::Security;
  if (sameText(name, ServiceStream) == 0) return ServiceKind::Stream;
  return ServiceKind::Other;
}

void applyServiceEntry(ExtractOptions& options, ArchiveReader& reader, const char* outName,
                       const wchar* wideOutName) {
  switch (serviceKindOf(reader)) {
    case ServiceKind::Security:
      if (!options.restoreSecurity) return;
      // The security descriptor is not restored yet: the item keeps the default one.
      return;
    case ServiceKind::Stream:
      // Alternate data streams are not restored yet.
      return;
    case ServiceKind::Other:
      return;
  }
}

}  // namespace vuk
