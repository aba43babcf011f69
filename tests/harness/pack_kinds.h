// The kinds of archive the fault sweeps make (stored, solid LZ, PPM, filtered, encrypted
// data, encrypted headers, volumes, files with security descriptors), as the options of a
// packing run.
#pragma once
#include <string>
#include <vector>

#include "pack/archive_builder.h"

namespace vuk::testing {

struct PackKind {
  const char* name;
  int level;            // 0 stored
  bool ppm;             // every packed entry through the PPM model
  bool solid;
  bool filters;
  bool encryptData;
  bool encryptHeaders;  // with encryptData
  u64 volumeSize;       // 0: one file
  int ppmMemoryMb;      // 0: the model's default
  bool security;        // each file carries a security descriptor (carryDescriptor)
};

// The password of the encrypted kinds.
constexpr const char* KindPassword = "sweep";

// One thread, no progress: the calls of a run are the same every time.
inline PackOptions packOptions(const PackKind& kind, const std::string& archive) {
  PackOptions options;
  options.archive = archive;
  options.level = kind.level;
  options.ppm = kind.ppm;
  if (kind.ppmMemoryMb != 0) options.ppmOptions.memoryMb = kind.ppmMemoryMb;
  options.solid = kind.solid;
  options.filters = kind.filters;
  options.encryptData = kind.encryptData;
  options.encryptHeaders = kind.encryptHeaders;
  options.password = KindPassword;
  options.volumeSize = kind.volumeSize;
  options.threads = 1;
  return options;
}

// The item stored as `item` gets `descriptor` as its security data, as vuk a --acl gives it.
inline void carryDescriptor(PackOptions& options, const std::u16string& item,
                            const std::vector<u8>& descriptor) {
  NtfsRequest request;
  request.item = item;
  request.data = descriptor;
  options.ntfs.push_back(request);
}

}  // namespace vuk::testing
