// NTFS data stored after a file entry: "ACL" (the item's security descriptor) and "STM"
// (one alternate data stream), applied to the item just extracted. Also the two checks
// that stand between archive bytes and the OS: the stream name (it becomes part of an
// output path) and the descriptor's layout (the OS reads it without a length). Both are
// plain functions over bytes, the same on every system.
#pragma once
#include "support/types.h"

namespace vuk {

struct ExtractOptions;
class ArchiveReader;

enum class ServiceKind { Other, Security, Stream };

// Which NTFS service entry the reader's current service entry is (by exact name).
ServiceKind serviceKindOf(const ArchiveReader& reader);

// Applies the reader's current service entry to the output named outName (and
// wideOutName when not null): "ACL" when options.restoreSecurity, "STM" always, nothing
// for other names or on the Windows 95 family. The reader stands anywhere inside the
// entry's block; the caller skips to the next block afterwards. Untrusted: the entry's
// fields, name and data come from the archive.
void applyServiceEntry(ExtractOptions& options, ArchiveReader& reader, const char* outName,
                       const wchar* wideOutName);
// Decodes the "ACL" entry and sets owner, group and discretionary list (and the audit
// list when the process holds the security privilege). MsgSecurityNotSet and ExitWarning
// when the descriptor cannot be set; ExitCorrupt (from the decoding) when its data is
// damaged.
void restoreSecurityData(ArchiveReader& reader, const char* path, const wchar* widePath);
// Writes the "STM" entry's data into path + its stream name, keeping the item's times
// and read-only attribute. A refused name (isSafeStreamName) or a path of
// StreamPathCapacity units or more records exit code 3 and writes nothing.
void restoreStream(ArchiveReader& reader, const char* path, const wchar* widePath);
// Sets owner, group and discretionary list (and the audit list when the process holds
// the security privilege) from a checked descriptor, with the security and restore
// privileges enabled for this one call only: they are put back as they were before it
// returns, so no program started later inherits them.
bool setSecurityWithPrivileges(const char* path, const wchar* widePath, const void* descriptor);

// A stream path and its terminating zero fit in this many units.
constexpr size_t StreamPathCapacity = PathCapacity + 2;

// Whether `units` UTF-16 units from an archive name a stream that may be written next to
// an extracted item: ":name" or ":name:$DATA", with no zero unit, no '\\' or '/', and not
// the item's own data ("::$DATA", ":$DATA") or its zone marker (":Zone.Identifier").
// Names are compared without regard to ASCII case, and after dropping the trailing dots
// and spaces that the system drops from the last part of a path.
bool isSafeStreamName(const wchar* name, size_t units);

// Builds the path of a stream: base (zero-ended) with ".\" in front when it is one
// character long (so that it is not taken for a drive letter), then the `units` units of
// the name and a zero. False when that would take StreamPathCapacity units or more (out,
// of StreamPathCapacity units, is then not usable).
bool buildStreamPath(const wchar* base, const wchar* name, size_t units, wchar* out);

// The largest self-relative security descriptor there can be: the header, two SIDs of
// 15 sub-authorities and two lists of 64 KiB.
constexpr size_t MaxDescriptorSize = 20 + 2 * (8 + 4 * 15) + 2 * 0xFFFF;

// Whether `size` bytes hold a self-relative security descriptor (revision 1) whose
// owner, group and, where the control word marks them present, access lists lie wholly
// inside it, each list with its entries' headers inside its stated size.
bool isWellFormedDescriptor(const u8* bytes, size_t size);

}  // namespace vuk
