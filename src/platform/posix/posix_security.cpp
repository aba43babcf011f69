// POSIX has no NTFS security descriptors, privileges or alternate data streams: the
// operations fail with "not supported" and callers skip the NTFS data of an archive.
#include <errno.h>
#include "platform/fault_check.h"
#include "platform/posix/posix_internal.h"

namespace vuk {
namespace os {

bool ntfsDataSupported() { return false; }

bool namedStreamsSupported(const char* name, const wchar* wideName) {
  errno = ENOTSUP;
  return false;
}

bool enablePrivileges(const char* const* names, int count, bool* granted) {
  for (int i = 0; i < count; i++) granted[i] = false;
  errno = ENOTSUP;
  return false;
}

bool setFileSecurity(const char* name, const wchar* wideName, u32 information,
                     const void* descriptor) {
  if (faultFires(FaultSetSecurity)) return false;
  errno = ENOTSUP;
  return false;
}

u32 getFileSecurity(const char* name, const wchar* wideName, u32 information, void* out,
                    u32 outSize) {
  errno = ENOTSUP;
  return 0;
}

bool listStreams(const char* name, const wchar* wideName,
                 void (*visit)(void* context, const wchar* streamName), void* context) {
  errno = ENOTSUP;
  return false;
}

}  // namespace os
}  // namespace vuk
