// NTFS service entries: dispatch, the security descriptor and its privileges, alternate
// data streams, and the two portable checks (stream names, descriptor layout).
// Sections: checks - privileges - security - streams - dispatch.
#include "extract/ntfs_data.h"
#include "extract/zone_marker.h"

#include "archive/archive_reader.h"
#include "archive/disk_file.h"
#include "archive/format.h"
#include "decode/service_data.h"
#include "extract/extraction.h"
#include "extract/file_finder.h"
#include "extract/output_files.h"
#include "platform/platform.h"
#include "support/errors.h"
#include "support/grow_array.h"
#include "support/messages.h"
#include "support/text.h"

namespace vuk {

namespace {

// SetFileSecurity's selection: owner, group and discretionary list always; the audit
// list only with the security privilege.
constexpr u32 OwnerGroupAndAccessList = 0x1 | 0x2 | 0x4;
constexpr u32 AuditList = 0x8;
constexpr u32 ReadOnlyBit = 0x01;

// ---------------------------------------------------------------- checks

// Self-relative security descriptor layout (all little-endian).
constexpr size_t DescriptorHeaderSize = 20;
constexpr u8 DescriptorRevision = 1;
constexpr u16 ControlAuditListPresent = 0x0010;
constexpr u16 ControlAccessListPresent = 0x0004;
constexpr u16 ControlSelfRelative = 0x8000;
constexpr size_t OffControl = 2, OffOwner = 4, OffGroup = 8, OffAuditList = 12,
                 OffAccessList = 16;
constexpr size_t SidFixedSize = 8;      // revision, count, 6-byte authority
constexpr u8 SidMaxSubAuthorities = 15;
constexpr size_t AclHeaderSize = 8;     // revision, pad, u16 size, u16 count, pad
constexpr size_t AceHeaderSize = 4;     // type, flags, u16 size

bool sidInside(const u8* bytes, size_t size, size_t at) {
  if (at > size || size - at < SidFixedSize) return false;
  const u8 count = bytes[at + 1];
  if (count > SidMaxSubAuthorities) return false;
  return size - at >= SidFixedSize + 4u * count;
}

bool aclInside(const u8* bytes, size_t size, size_t at) {
  if (at > size || size - at < AclHeaderSize) return false;
  const size_t aclSize = getU16(bytes + at + 2);
  const size_t aceCount = getU16(bytes + at + 4);
  if (aclSize < AclHeaderSize || aclSize > size - at) return false;
  size_t used = AclHeaderSize;
  for (size_t i = 0; i < aceCount; i++) {
    if (aclSize - used < AceHeaderSize) return false;
    const size_t aceSize = getU16(bytes + at + used + 2);
    if (aceSize < AceHeaderSize || aceSize > aclSize - used) return false;
    used += aceSize;
  }
  return true;
}

// Dots and spaces at the end of a name's last part are dropped by the system's path
// rules, so ":Zone.Identifier. " would reach the zone marker: compare without them.
size_t trimmedLength(const wchar* s, size_t n) {
  while (n > 0 && (s[n - 1] == u'.' || s[n - 1] == u' ')) n--;
  return n;
}

bool sameAsciiNoCase(const wchar* s, size_t n, const char* ascii) {
  size_t i = 0;
  for (; i < n && ascii[i] != 0; i++) {
    wchar a = s[i];
    char b = ascii[i];
    if (a >= u'a' && a <= u'z') a = static_cast<wchar>(a - u'a' + u'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != static_cast<wchar>(static_cast<u8>(b))) return false;
  }
  return i == n && ascii[i] == 0;
}

}  // namespace

bool isSafeStreamName(const wchar* name, size_t units) {
  if (units < 2 || name[0] != StreamNameStart) return false;
  size_t typeColon = 0;  // position of the colon before the type, 0 when none
  for (size_t i = 1; i < units; i++) {
    const wchar c = name[i];
    if (c == 0 || c == u'\\' || c == u'/') return false;
    if (c == u':') {
      if (typeColon != 0) return false;
      typeColon = i;
    }
  }
  const wchar* stream = name + 1;
  const size_t streamEnd = (typeColon != 0 ? typeColon : units) - 1;
  const size_t streamLength = trimmedLength(stream, streamEnd);
  if (streamLength == 0) return false;  // "::$DATA", ":", ":." are the item's own data
  if (sameAsciiNoCase(stream, streamLength, ZoneStreamName) ||
      sameAsciiNoCase(stream, streamLength, "$DATA"))
    return false;
  if (typeColon != 0) {
    const wchar* type = name + typeColon + 1;
    if (!sameAsciiNoCase(type, trimmedLength(type, units - typeColon - 1), "$DATA"))
      return false;
  }
  return true;
}

bool buildStreamPath(const wchar* base, const wchar* name, size_t units, wchar* out) {
  const size_t baseLength = wideLength(base);
  const size_t prefix = baseLength == 1 ? 2 : 0;
  if (baseLength + prefix + units >= StreamPathCapacity) return false;
  wchar* p = out;
  if (prefix != 0) {
    *p++ = u'.';
    *p++ = u'\\';
  }
  for (size_t i = 0; i < baseLength; i++) *p++ = base[i];
  for (size_t i = 0; i < units; i++) *p++ = name[i];
  *p = 0;
  return true;
}

bool isWellFormedDescriptor(const u8* bytes, size_t size) {
  if (bytes == nullptr || size < DescriptorHeaderSize || size > MaxDescriptorSize)
    return false;
  const u16 control = getU16(bytes + OffControl);
  // Without the self-relative bit the offsets would be taken for pointers.
  if (bytes[0] != DescriptorRevision || (control & ControlSelfRelative) == 0) return false;
  const size_t owner = getU32(bytes + OffOwner);
  const size_t group = getU32(bytes + OffGroup);
  const size_t audit = getU32(bytes + OffAuditList);
  const size_t access = getU32(bytes + OffAccessList);
  if (owner != 0 && !sidInside(bytes, size, owner)) return false;
  if (group != 0 && !sidInside(bytes, size, group)) return false;
  if ((control & ControlAuditListPresent) && audit != 0 && !aclInside(bytes, size, audit))
    return false;
  if ((control & ControlAccessListPresent) && access != 0 && !aclInside(bytes, size, access))
    return false;
  return true;
}

// ---------------------------------------------------------------- privileges

namespace {

// The security privilege lets the audit list be set; the restore privilege lets an owner
// other than the user be set, where the account holds it.
const char* const securityPrivileges[2] = {"SeSecurityPrivilege", "SeRestorePrivilege"};

}  // namespace

bool setSecurityWithPrivileges(const char* path, const wchar* widePath, const void* descriptor) {
  // Enabled for this one call and put back right after it: a privilege left on would be
  // inherited by every program the run starts later (Setup).
  bool granted[2] = {false, false};
  os::SavedPrivileges saved;
  os::enablePrivilegesForCall(securityPrivileges, 2, granted, saved);
  const u32 information = OwnerGroupAndAccessList | (granted[0] ? AuditList : 0);
  const bool ok = os::setFileSecurity(path, widePath, information, descriptor);
  os::restorePrivileges(saved);
  return ok;
}

namespace {

// The service entry's data area begins where its block ends less its packed size (the
// header of an encrypted archive is followed by padding, so this is not the read
// position after the header in every case).
void seekToServiceData(ArchiveReader& reader) {
  reader.seek(reader.nextBlock - static_cast<i64>(reader.serviceEntry.packedSize));
}

}  // namespace

// ---------------------------------------------------------------- security

void restoreSecurityData(ArchiveReader& reader, const char* path, const wchar* widePath) {
  // No descriptor is larger: a bigger stated size is not worth allocating for.
  if (reader.serviceEntry.unpackedSize > MaxDescriptorSize) {
    if (os::ntfsDataSupported()) {
      reportError(MsgSecurityNotSet, path);
      setExitCode(ExitWarning);
    }
    return;
  }
  seekToServiceData(reader);
  GrowArray<u8> descriptor;
  if (!unpackServiceData(reader, &descriptor, nullptr)) return;
  if (!os::ntfsDataSupported()) return;
  // The OS reads the descriptor by the offsets inside it: one that points outside the
  // decoded bytes is refused as one the OS would not take.
  if (!isWellFormedDescriptor(descriptor.data(), descriptor.count()) ||
      !setSecurityWithPrivileges(path, widePath, descriptor.data())) {
    reportError(MsgSecurityNotSet, path);
    setExitCode(ExitWarning);
  }
}

// ---------------------------------------------------------------- streams

void restoreStream(ArchiveReader& reader, const char* path, const wchar* widePath) {
  wchar base[PathCapacity];
  if (widePath != nullptr && widePath[0] != 0) {
    copyWideLimited(base, widePath, PathCapacity - 1);
    base[PathCapacity - 1] = 0;
  } else if (!toWide(path, base, PathCapacity)) {
    base[0] = 0;
  }
  // Without a name for the item, ":stream" alone would land on the current folder.
  if (base[0] == 0) return;

  const size_t units = reader.serviceData.count() / 2;
  wchar streamPath[StreamPathCapacity];
  if (units >= StreamPathCapacity) {
    setExitCode(ExitCorrupt);
    return;
  }
  wchar name[StreamPathCapacity];
  bytesToWide(reader.serviceData.data(), name, units);
  if (!buildStreamPath(base, name, units, streamPath)) {
    setExitCode(ExitCorrupt);
    return;
  }
  // The name is appended to an output path: one that could leave the item or replace its
  // own data or zone marker is a damaged entry, and nothing is written.
  if (!isSafeStreamName(name, units)) {
    reportError(MsgServiceCrcFailed);
    setExitCode(ExitCorrupt);
    return;
  }
  if (!os::ntfsDataSupported() || !os::namedStreamsSupported(path, widePath)) return;

  FindRecord found;
  const bool baseFound = findFile(path, widePath, found);
  const bool wasReadOnly = baseFound && (found.attributes & ReadOnlyBit) != 0;
  if (wasReadOnly) setAttributes(path, widePath, found.attributes & ~ReadOnlyBit);

  {
    // Up to three bytes a unit (UTF-8; a double-byte code page takes two).
    char narrowStream[StreamPathCapacity * 3];
    if (!toNarrow(streamPath, narrowStream, sizeof narrowStream)) narrowStream[0] = 0;
    seekToServiceData(reader);
    DiskFile stream;
    if (stream.createOrReport(narrowStream, streamPath) &&
        unpackServiceData(reader, nullptr, &stream))
      stream.close();
    // A stream left open here (damaged data) is deleted with its object.
  }

  if (baseFound) {
    // Writing a stream changes the item's times: put back what the search saw. Opened
    // for its times only, which also reaches a folder.
    os::FileHandle item = os::openFile(path, widePath, os::OpenForTimes);
    if (item != os::InvalidFile) {
      os::setFileTimes(item, &found.creationTime, &found.accessTime, &found.writeTime);
      os::closeFile(item);
    }
  }
  if (wasReadOnly) setAttributes(path, widePath, found.attributes);
}

// ---------------------------------------------------------------- dispatch

ServiceKind serviceKindOf(const ArchiveReader& reader) {
  const char* name = reader.serviceEntry.name;
  if (sameText(name, ServiceSecurity) == 0) return ServiceKind::Security;
  if (sameText(name, ServiceStream) == 0) return ServiceKind::Stream;
  return ServiceKind::Other;
}

void applyServiceEntry(ExtractOptions& options, ArchiveReader& reader, const char* outName,
                       const wchar* wideOutName) {
  if (os::windowsVersion() == 0) return;
  switch (serviceKindOf(reader)) {
    case ServiceKind::Security:
      if (options.restoreSecurity) restoreSecurityData(reader, outName, wideOutName);
      return;
    case ServiceKind::Stream:
      restoreStream(reader, outName, wideOutName);
      return;
    case ServiceKind::Other:
      return;
  }
}

}  // namespace vuk
