// Sample data for the PPM tests (see ppm_samples.h).
#include "harness/ppm_samples.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace vuk::test {

namespace {

// Collects into out the paths under dir whose names end with suffix, descending depth more folder
// levels. Names starting with a dot are skipped, and each folder's names are sorted, so the list
// comes out in the same order however readdir returns them. An empty suffix matches every name. A
// folder that cannot be opened adds nothing.
void listFiles(const std::string& dir, const char* suffix, int depth, std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string path = dir + "/" + n;
    size_t sl = strlen(suffix);
    if (n.size() >= sl && n.compare(n.size() - sl, sl, suffix) == 0) out.push_back(path);
    if (depth > 0) listFiles(path, suffix, depth - 1, out);
  }
}

// Concatenates the files in list order until bytes is reached, cutting the last one short. For
// example, with bytes 100 and files of 60 and 70 bytes, it takes 60 then 40.
std::vector<u8> gather(const std::vector<std::string>& files, size_t bytes, u32 seed) {
  std::vector<u8> out;
  for (const std::string& f : files) {
    if (out.size() >= bytes) break;
    std::vector<u8> data = readFile(f);
    size_t take = std::min(data.size(), bytes - out.size());
    out.insert(out.end(), data.begin(), data.begin() + take);
  }
  u32 x = seed;
  while (out.size() < bytes) {  // a machine with few files: words from a tiny generator
    // The high bits of the generator pick one of the 14 characters, so padding is the same for the
    // same seed.
    x = x * 1103515245u + 12345u;
    out.push_back(u8("etaoin shrdlu\n"[(x >> 16) % 14]));
  }
  return out;
}

}  // namespace

std::vector<u8> readFile(const std::string& path) {
  std::vector<u8> data;
  FILE* f = fopen(path.c_str(), "rb");
  // A file that cannot be opened reads as empty, so gather just moves on to the next file.
  if (f == nullptr) return data;
  u8 buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  fclose(f);
  return data;
}

bool writeFile(const std::string& path, const std::vector<u8>& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  // The close is checked too, since buffered bytes are written out there and can fail.
  return fclose(f) == 0 && ok;
}

std::vector<u8> sampleText(size_t bytes) {
  // The listing is made once per process and reused; only an empty listing is retried on each
  // call.
  static std::vector<std::string> files;
  if (files.empty()) listFiles("/usr/include", ".h", 2, files);
  return gather(files, bytes, 1);
}

std::vector<u8> sampleBinary(size_t bytes) {
  static std::vector<std::string> files;
  if (files.empty()) listFiles("/usr/bin", "", 0, files);
  return gather(files, bytes, 2);
}

}  // namespace vuk::test
