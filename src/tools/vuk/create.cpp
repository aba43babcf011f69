// vuk a: creates an archive from files and folders. The archive is written as it goes:
// each entry's header comes from the archive writer (pack/archive_writer.h), the file's
// bytes are copied behind it in steps while their CRC is kept, and the header is then
// rewritten with the CRC, so files of any size (also over 4 GiB) never sit in memory.
// Names are stored with backslashes, in the OEM code page, with a UTF-16 twin when they
// hold anything beyond ASCII; times, attributes, empty files and folders are kept.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "archive/disk_file.h"
#include "archive/format.h"
#include "crypto/crc32.h"
#include "extract/paths.h"
#include "pack/archive_writer.h"
#include "platform/platform.h"
#include "support/errors.h"
#include "support/file_stamp.h"
#include "support/text.h"
#include "tools/vuk/commands.h"
#include "tools/vuk/console_host.h"

namespace vuk {
namespace tool {

namespace {

namespace fs = std::filesystem;

constexpr u32 CopyStep = 1 << 20;

struct CreateOptions {
  int method = 0;
  bool solid = false;
  std::string commentFile;
  std::string archive;
  std::vector<std::string> inputs;
};

// An item's two names for the file calls: narrow (ANSI) and UTF-16.
struct HostName {
  std::string narrow;
  std::u16string wide;
};

HostName hostName(const fs::path& path) {
  HostName n;
#ifdef _WIN32
  n.wide = path.u16string();  // the native form: nothing is lost
  char narrow[PathCapacity * 3];
  n.narrow = toNarrow(n.wide.c_str(), narrow, sizeof narrow) ? narrow : "";
#else
  n.narrow = path.native();
  std::vector<wchar> wide(n.narrow.size() + 1);
  if (toWide(n.narrow.c_str(), wide.data(), wide.size())) n.wide = wide.data();
#endif
  return n;
}

class StreamingArchive {
 public:
  bool begin(const CreateOptions& options, const HostName& name);
  bool addFolder(const std::u16string& storedName, const HostName& source);
  bool addFile(const std::u16string& storedName, const HostName& source, u64 size);
  bool finish();

  u64 files = 0;
  u64 folders = 0;
  u64 bytes = 0;

 private:
  WriterEntry entryFor(const std::u16string& storedName, const HostName& source);
  void writeBytes(const std::vector<u8>& b) {
    out_.write(b.data(), static_cast<u32>(b.size()));
  }

  ArchiveWriter writer_;
  size_t writerWritten_ = 0;
  DiskFile out_;
  std::vector<u8> buffer_;
};

WriterEntry StreamingArchive::entryFor(const std::u16string& storedName, const HostName& source) {
  WriterEntry e;
  char ansi[PathCapacity * 3];
  if (!toNarrow(storedName.c_str(), ansi, sizeof ansi)) ansi[0] = 0;
  char oem[PathCapacity];
  ansiToOemText(ansi, oem, sizeof oem);
  e.name = oem;
  bool ascii = std::all_of(storedName.begin(), storedName.end(), [](char16_t c) { return c < 0x80; });
  if (!ascii || e.name != ansi) e.wideName = storedName;
  e.hostSystem = 2;

  // Time and attributes as the directory search reports them (the platform layer
  // gives the same bits on every system).
  e.attributes = AttrArchive;
  os::FoundItem item;
  if (!hasWildcards(source.narrow.c_str(), source.wide.c_str())) {
    os::SearchHandle search = os::findFirst(source.narrow.c_str(), source.wide.c_str(), item);
    if (search != os::InvalidSearch) {
      os::findClose(search);
      e.attributes = item.attributes & (os::AttrReadOnly | os::AttrHidden | os::AttrSystem |
                                        os::AttrArchive);
      if (item.attributes & os::AttrNormal) e.attributes |= AttrArchive;
      FileStamp stamp;
      if (fileTimeToStamp(item.writeTime, stamp)) {
        e.modified = stamp;
        e.dosTime = stampToDos(stamp);
      }
    }
  }
  return e;
}

bool StreamingArchive::begin(const CreateOptions& options, const HostName& name) {
  writer_ = ArchiveWriter(options.solid ? ArcSolid : 0);
  if (!options.commentFile.empty()) {
    std::vector<unsigned char> text;
    if (!readWholeFile(options.commentFile, text)) return false;
    text.push_back(0);
    bool ascii = std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; });
    if (ascii) {
      writer_.addComment(reinterpret_cast<const char*>(text.data()));
    } else {
      std::vector<wchar> wide(text.size());
      if (!toWide(reinterpret_cast<const char*>(text.data()), wide.data(), wide.size())) {
        complain("cannot convert the comment to UTF-16");
        return false;
      }
      writer_.addWideComment(wide.data());
    }
  }
  if (!out_.create(name.narrow.c_str(), name.wide.c_str())) {
    complain("cannot create " + name.narrow);
    return false;
  }
  const std::vector<u8>& head = writer_.bytes();
  writeBytes(head);
  writerWritten_ = head.size();
  buffer_.resize(CopyStep);
  return true;
}

bool StreamingArchive::addFolder(const std::u16string& storedName, const HostName& source) {
  WriterEntry e = entryFor(storedName, source);
  e.directory = true;
  e.attributes |= AttrDirectory;
  writeBytes(entryHeaderBytes(e, KindFileEntry));
  ++folders;
  return true;
}

bool StreamingArchive::addFile(const std::u16string& storedName, const HostName& source, u64 size) {
  DiskFile in;
  in.reportErrors = true;
  if (!in.open(source.narrow.c_str(), source.wide.c_str())) {
    complain("cannot open " + source.narrow + " (skipped)");
    setExitCode(ExitWarning);
    return true;
  }
  WriterEntry e = entryFor(storedName, source);
  e.prepacked = true;          // the data area is written here, not by the writer
  e.method = MethodStored;
  e.unpackedSize = size;
  e.highSizes = size > 0xFFFFFFFFull;
  // The header is written now with the CRC still unknown and rewritten afterwards; its
  // length depends only on the name, the flags and the time fields.
  std::vector<u8> header = entryHeaderBytes(e, KindFileEntry);
  i64 headerAt = out_.tell();
  writeBytes(header);

  u32 crc = CrcStart;
  u64 copied = 0;
  for (;;) {
    int n = in.read(buffer_.data(), CopyStep);
    if (n <= 0) break;
    crc = crc32Update(crc, buffer_.data(), static_cast<size_t>(n));
    out_.write(buffer_.data(), static_cast<u32>(n));
    copied += static_cast<u64>(n);
  }
  in.close();
  if ((copied > 0xFFFFFFFFull) != e.highSizes) {
    complain(source.narrow + " changed its size while it was read");
    return false;
  }
  e.unpackedSize = copied;
  e.dataCrc = ~crc;
  // Stored data: the packed size is the size of the bytes copied behind the header.
  e.overridePackedSize = true;
  e.statedPackedSize = copied;
  header = entryHeaderBytes(e, KindFileEntry);
  i64 end = out_.tell();
  out_.seek(headerAt);
  writeBytes(header);
  out_.seek(end);
  ++files;
  bytes += copied;
  return true;
}

bool StreamingArchive::finish() {
  writer_.addEnd();
  const std::vector<u8>& all = writer_.bytes();
  std::vector<u8> tail(all.begin() + static_cast<long>(writerWritten_), all.end());
  writeBytes(tail);
  return out_.close();
}

// Items in a stable order: names sorted byte-wise within each folder.
std::vector<fs::directory_entry> sortedChildren(const fs::path& folder) {
  std::vector<fs::directory_entry> children;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    children.push_back(*it);
  if (ec) complain("cannot read the folder " + folder.string());
  std::sort(children.begin(), children.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) {
              return a.path().filename().native() < b.path().filename().native();
            });
  return children;
}

std::u16string componentName(const fs::path& path) {
  return hostName(path.filename()).wide;
}

bool addTree(StreamingArchive& archive, const fs::path& path, const std::u16string& storedName,
             const fs::path& archivePath) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  if (ec) {
    complain("cannot read " + path.string() + " (skipped)");
    setExitCode(ExitWarning);
    return true;
  }
  if (fs::is_symlink(status)) {
    complain(path.string() + " is a symbolic link: skipped");
    return true;
  }
  if (fs::equivalent(path, archivePath, ec)) return true;  // not the archive into itself
  HostName source = hostName(path);
  if (fs::is_directory(status)) {
    for (const fs::directory_entry& child : sortedChildren(path)) {
      std::u16string childName = storedName;
      if (!childName.empty()) childName += u'\\';
      childName += componentName(child.path());
      if (!addTree(archive, child.path(), childName, archivePath)) return false;
    }
    // The folder comes after its contents: extraction sets a folder's time when it meets
    // the folder's entry, and writing files into it later would change that time again.
    if (!storedName.empty() && !archive.addFolder(storedName, source)) return false;
    return true;
  }
  if (!fs::is_regular_file(status)) {
    complain(path.string() + " is not a regular file: skipped");
    return true;
  }
  u64 size = fs::file_size(path, ec);
  if (ec) size = 0;
  return archive.addFile(storedName, source, size);
}

bool parseCreateOptions(const Args& args, CreateOptions& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() == 3 && a[0] == '-' && a[1] == 'm' && a[2] >= '0' && a[2] <= '5') {
      options.method = a[2] - '0';
    } else if (a == "-s") {
      options.solid = true;
    } else if (a == "-z" && i + 1 < args.size()) {
      options.commentFile = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      complain("unknown or incomplete option " + a);
      return false;
    } else if (options.archive.empty()) {
      options.archive = a;
    } else {
      options.inputs.push_back(a);
    }
  }
  if (options.archive.empty() || options.inputs.empty()) {
    complain("usage: vuk a [-m0..-m5] [-s] [-z FILE] ARCHIVE PATH...");
    return false;
  }
  return true;
}

}  // namespace

int runCreate(const Args& args) {
  CreateOptions options;
  if (!parseCreateOptions(args, options)) return UsageError;
  ConsoleSettings console;
  installConsoleHost(console);
  resetErrors();
  if (options.method != 0)
    std::fprintf(stderr, "vuk: compression is not available yet: the files are stored\n");

  fs::path archivePath(options.archive);
  std::unique_ptr<StreamingArchive> archive(new StreamingArchive);
  if (!archive->begin(options, hostName(archivePath))) return ExitCreate;
  for (const std::string& input : options.inputs) {
    fs::path path(input);
    // "dir/" stores the folder's contents; "dir" stores the folder with its name.
    bool contentsOnly = !input.empty() && isSeparator(input.back());
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) {
      complain(input + " does not exist");
      setExitCode(ExitOpen);
      continue;
    }
    fs::path named = path;
    while (!named.empty() && !named.has_filename()) named = named.parent_path();
    std::u16string storedName = contentsOnly ? std::u16string() : componentName(named);
    if (!addTree(*archive, path, storedName, archivePath)) return ExitFatal;
  }
  if (!archive->finish()) return ExitWrite;
  std::printf("%s: %llu file(s), %llu folder(s), %llu bytes\n", options.archive.c_str(),
              static_cast<unsigned long long>(archive->files),
              static_cast<unsigned long long>(archive->folders),
              static_cast<unsigned long long>(archive->bytes));
  return exitCode();
}

}  // namespace tool
}  // namespace vuk
