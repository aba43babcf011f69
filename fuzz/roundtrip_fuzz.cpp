// Round-trip fuzz target of the writer and the reader together: the input chooses a small
// tree of files (their names and contents: input bytes, runs, text, x86 calls, WAV and BMP
// layouts, so that every data filter gets its chance) and the options of a packing run
// (level, PPM order and memory, solid, filters, data or header encryption, volume size and
// numbering). The archive builder packs the tree in the order vuk a gives it (names sorted
// in each folder, a folder after its contents), the extraction driver unpacks it into a
// folder in shared memory (/dev/shm when there is one), and the result must be the tree
// again, byte for byte, with exit code 0 from both. Anything else aborts: a finding.
// Sizes are capped so that one input takes milliseconds.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extract/extraction.h"
#include "harness/test_host.h"
#include "pack/archive_builder.h"
#include "support/errors.h"
#include "support/text.h"

namespace {

namespace fs = std::filesystem;
using u8 = unsigned char;

constexpr size_t MostFiles = 4;
constexpr size_t LargestFile = 12 * 1024;  // per file; the tree holds at most MostFiles
constexpr const char* Password = "fuzz pass";

// Reads the input as a stream of choices; past its end every choice is 0.
struct Choices {
  const u8* data;
  size_t size;
  size_t at = 0;
  u8 byte() { return at < size ? data[at++] : 0; }
  unsigned u16() { return byte() | (unsigned(byte()) << 8); }
  // The rest of the input, up to n bytes, taken.
  std::vector<u8> take(size_t n) {
    if (n > size - at) n = size - at;
    std::vector<u8> out(data + at, data + at + n);
    at += n;
    return out;
  }
};

void put16(std::vector<u8>& v, unsigned x) { v.push_back(u8(x)), v.push_back(u8(x >> 8)); }
void put32(std::vector<u8>& v, unsigned x) { put16(v, x & 0xFFFF), put16(v, x >> 16); }

// Deterministic filler from a seed (xorshift), so that a short input still makes a
// file of any size.
struct Filler {
  unsigned s;
  explicit Filler(unsigned seed) : s(seed * 2654435761u + 1) {}
  unsigned next() {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    return s;
  }
};

std::vector<u8> makeContents(Choices& in) {
  const u8 kind = in.byte() % 7;
  const size_t size = in.u16() % (LargestFile + 1);
  Filler f(in.byte());
  std::vector<u8> out;
  switch (kind) {
    case 0:  // the input's own bytes
      out = in.take(size);
      break;
    case 1:  // runs of a few values
      while (out.size() < size) out.insert(out.end(), 1 + f.next() % 300, u8(f.next() % 4));
      break;
    case 2: {  // text
      static const char* words[] = {"the ", "archive ", "entry ", "of ", "solid\n", "window ",
                                    "and ", "a ", "1234 ", "volume, "};
      while (out.size() < size) {
        const char* w = words[f.next() % 10];
        out.insert(out.end(), w, w + std::strlen(w));
      }
      break;
    }
    case 3:  // x86 code: calls and jumps among other bytes
      while (out.size() < size) {
        const unsigned r = f.next();
        if (r % 5 == 0) {
          out.push_back(r & 8 ? 0xE8 : 0xE9);
          put32(out, (f.next() % 4096) - 2048);
        } else {
          out.push_back(u8(r >> 8));
        }
      }
      break;
    case 4: {  // PCM WAV: 1 to 4 channels of 8 or 16 bits, smooth samples
      const unsigned channels = 1 + f.next() % 4, bits = f.next() & 1 ? 16 : 8;
      const unsigned data = size > 44 ? unsigned(size - 44) : 0;
      out.insert(out.end(), {'R', 'I', 'F', 'F'});
      put32(out, 36 + data);
      out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
      put32(out, 16);
      put16(out, 1);
      put16(out, channels);
      put32(out, 8000);
      put32(out, 8000 * channels * bits / 8);
      put16(out, channels * bits / 8);
      put16(out, bits);
      out.insert(out.end(), {'d', 'a', 't', 'a'});
      put32(out, data);
      unsigned level = 0;
      while (out.size() < size) out.push_back(u8(level += f.next() % 7));
      break;
    }
    case 5: {  // 24-bit BMP with a smooth picture
      const unsigned width = 1 + f.next() % 64, line = (width * 3 + 3) & ~3u;
      const unsigned rows = size > 54 ? unsigned((size - 54) / line) : 0;
      out.insert(out.end(), {'B', 'M'});
      put32(out, unsigned(54 + line * rows));
      put32(out, 0);
      put32(out, 54);
      put32(out, 40);
      put32(out, width);
      put32(out, rows);
      put16(out, 1);
      put16(out, 24);
      put32(out, 0);
      for (int i = 0; i < 5; i++) put32(out, 0);
      for (unsigned y = 0; out.size() < size; y++)
        for (unsigned x = 0; x < line && out.size() < size; x++) out.push_back(u8(x + y * 3));
      break;
    }
    default:  // noise: stored when packing does not pay
      while (out.size() < size) out.push_back(u8(f.next()));
      break;
  }
  out.resize(std::min(out.size(), size));
  return out;
}

// A name component: letters and digits, with a non-ASCII letter now and then (the entry
// then carries a UTF-16 name).
std::string makeName(Choices& in, size_t index) {
  static const char* odd[] = {"\xc3\xa9", "\xd0\xb4", "\xe4\xb8\xad", " ", "-", "."};
  std::string name = "f" + std::to_string(index);
  const size_t length = in.byte() % 6;
  for (size_t i = 0; i < length; i++) {
    const u8 c = in.byte();
    name += c < 200 ? std::string(1, "abcdefghijklmnopqrstuvwxyz0123456789"[c % 36])
                    : std::string(odd[c % 6]);
  }
  // Trailing dots and spaces are not kept by every file system.
  if (name.back() == ' ' || name.back() == '.') name += 'z';
  return name;
}

bool writeFile(const fs::path& path, const std::vector<u8>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<u8> readFile(const fs::path& path) {
  std::vector<u8> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  u8 buffer[8192];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
    out.insert(out.end(), buffer, buffer + n);
  std::fclose(f);
  return out;
}

// The regular files under root by relative path (folders are recreated by extraction and
// need no comparison of their own: every file names its folder).
std::map<std::string, std::vector<u8>> treeOf(const fs::path& root) {
  std::map<std::string, std::vector<u8>> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) files[fs::relative(it->path(), root).string()] = readFile(it->path());
  return files;
}

[[noreturn]] void finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "round trip: %s: %s\n", what, detail.c_str());
  std::abort();
}

// Adds the items under folder (stored under prefix) as vuk a does: sorted by name, links
// never followed, a folder after its contents.
bool addTree(vuk::ArchiveBuilder& builder, const fs::path& folder, const std::u16string& prefix) {
  std::vector<fs::path> items;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) items.push_back(e.path());
  std::sort(items.begin(), items.end());
  for (const fs::path& item : items) {
    const std::u16string name = prefix + (prefix.empty() ? u"" : u"\\") + item.filename().u16string();
    const vuk::ItemSource source{item.string(), item.u16string()};
    const bool ok = fs::is_directory(item)
                        ? addTree(builder, item, name) && builder.addFolder(name, source)
                        : static_cast<bool>(builder.addFile(name, source));
    if (!ok) return false;
  }
  return true;
}

fs::path workFolder;
fs::path startFolder;  // libFuzzer's paths (corpus, artifacts) may be relative to it

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vuk::buildLeadByteTable();
  vuk::TestHost::install();
  std::error_code ec;
  startFolder = fs::current_path(ec);
  const fs::path base = fs::is_directory("/dev/shm", ec) ? "/dev/shm" : fs::temp_directory_path();
  workFolder = base / ("vuk_roundtrip_fuzz_" + std::to_string(getpid()));
  std::atexit([] {
    std::error_code ignored;
    fs::current_path(startFolder, ignored);
    fs::remove_all(workFolder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  Choices in{data, size};
  std::error_code ec;
  fs::remove_all(workFolder, ec);
  const fs::path source = workFolder / "in", target = workFolder / "out";
  fs::create_directories(source);
  fs::create_directories(target);

  // Options: level, PPM, solid, filters, encryption, volumes.
  const u8 level = in.byte(), flags = in.byte(), ppmOrder = in.byte(), ppmMemory = in.byte();
  const unsigned volumeKiB = in.byte();
  vuk::PackOptions options;
  options.threads = 1;
  options.level = level % 6;
  options.solid = (flags & 1) != 0;
  if ((flags & 2) && level % 6 != 0) {
    options.ppm = true;
    if (ppmOrder & 0x80) options.ppmOptions.order = 2 + ppmOrder % 63;
    // At most 8 MiB of model: each input allocates it afresh.
    if (ppmMemory & 0x80) options.ppmOptions.memoryMb = 1 + ppmMemory % 8;
  }
  options.filters = (flags & 4) == 0;
  options.encryptData = (flags & 8) != 0;
  options.encryptHeaders = (flags & 8) && (flags & 16);
  options.password = Password;
  if (flags & 32) {
    // Volumes of 1 to 32 KiB, or a few hundred bytes (most entries then split).
    options.volumeSize = volumeKiB & 0x80 ? 200 + volumeKiB : (1 + volumeKiB % 32) * 1024;
    options.oldNumbering = (flags & 64) != 0;
  }

  // The tree: files (some in a subfolder), an empty folder now and then.
  const size_t count = 1 + in.byte() % MostFiles;
  std::map<std::string, std::vector<u8>> wanted;
  bool anyItem = false;  // a tree with nothing to store makes an empty archive
  for (size_t i = 0; i < count; i++) {
    const u8 where = in.byte();
    fs::path folder = source;
    if (where & 1) folder /= "sub";
    if (where & 2) folder /= makeName(in, i) + "d";
    fs::create_directories(folder);
    anyItem = anyItem || folder != source;
    if (where & 4) continue;  // the folder alone
    anyItem = true;
    const fs::path file = folder / makeName(in, i);
    const std::vector<u8> contents = makeContents(in);
    if (!writeFile(file, contents)) finding("cannot write the input file", file.string());
    wanted[fs::relative(file, source).string()] = contents;
  }

  const fs::path archive = workFolder / "arc.vuk";
  options.archive = archive.string();
  vuk::TestHost& host = vuk::testHost();
  host.reset();
  host.password = Password;
  vuk::resetErrors();
  {
    vuk::ArchiveBuilder builder;
    if (builder.begin(options) && addTree(builder, source, u"")) builder.finish();
  }
  int code = vuk::exitCode();
  if (code != 0) finding("packing failed", "exit code " + std::to_string(code));

  std::string first = archive.string();
  if ((flags & 32) && !(flags & 64)) first = (workFolder / "arc.part1.vuk").string();
  fs::current_path(target, ec);
  std::unique_ptr<vuk::ExtractOptions> extract(new vuk::ExtractOptions);
  extract->fileMasks.addText("*", nullptr);
  extract->archiveNames.addText(first.c_str(), nullptr);
  std::unique_ptr<vuk::ExtractionRun> run(new vuk::ExtractionRun);
  vuk::runExtraction(*run, *extract);
  code = vuk::exitCode();
  // Extracting nothing at all is a warning.
  if (code != (anyItem ? 0 : 1)) finding("extraction failed", "exit code " + std::to_string(code));

  const std::map<std::string, std::vector<u8>> got = treeOf(target);
  for (const auto& [name, contents] : wanted) {
    const auto it = got.find(name);
    if (it == got.end()) finding("missing after extraction", name);
    if (it->second != contents) finding("different after extraction", name);
  }
  if (got.size() != wanted.size()) finding("extra files after extraction", std::to_string(got.size()));
  // The target was the current folder for extraction: back to where libFuzzer started.
  fs::current_path(startFolder, ec);
  return 0;
}
