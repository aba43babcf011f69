// The reading commands of the vuk tool: l (list), t (test) and x (extract). Test and
// extract run the engine's extraction driver with the console host; list walks the block
// headers with the archive reader. Archives may be plain or self-extracting programs.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "archive/signed_region.h"
#include "decode/service_data.h"
#include "extract/extraction.h"
#include "extract/output_files.h"
#include "extract/paths.h"
#include "platform/platform.h"
#include "support/errors.h"
#include "support/grow_array.h"
#include "support/messages.h"
#include "support/text.h"
#include "tools/vuk/commands.h"
#include "tools/vuk/console_host.h"

namespace vuk {
namespace tool {

namespace {

struct ReadOptions {
  ConsoleSettings console;
  std::string archive;
  std::string outputFolder;
  std::vector<std::string> masks;
};

// Parses the options shared by l, t and x. allowExtract: -o, --yes, --no and masks.
bool parseReadOptions(const Args& args, bool allowExtract, ReadOptions& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == "--password" && hasValue) {
      options.console.password = args[++i];
    } else if (a == "--password-file" && hasValue) {
      if (!readFirstLine(args[++i], options.console.password)) return false;
    } else if (a == "-q") {
      options.console.quiet = true;
    } else if (allowExtract && a == "-o" && hasValue) {
      options.outputFolder = args[++i];
    } else if (allowExtract && a == "--yes") {
      options.console.replaceAnswer = ReplaceYes;
    } else if (allowExtract && a == "--no") {
      options.console.replaceAnswer = ReplaceNo;
    } else if (a.size() > 1 && a[0] == '-') {
      complain("unknown or incomplete option " + a);
      return false;
    } else if (options.archive.empty()) {
      options.archive = a;
    } else if (allowExtract) {
      options.masks.push_back(a);
    } else {
      complain("unexpected argument " + a);
      return false;
    }
  }
  if (options.archive.empty()) {
    complain("no archive given");
    return false;
  }
  return true;
}

// What the signature of a program covers, for l and t. The reader keeps to the signed
// bytes of a signed program and refuses (exit code 11) one whose signature leaves any
// byte uncovered, so a program that got this far is either unsigned or signed with the
// archive wholly inside the signed region.
void printSignature(SignedState state) {
  if (state == SignedState::Signed)
    std::printf("Signed: yes; the archive lies wholly inside the signed region\n");
  else
    std::printf("Signed: no (no certificate table)\n");
}

// The signature state of a file as the reader sees it, for t (whose reader belongs to the
// extraction run): read from the file's headers; `program` false for a file that is no
// program (a plain archive).
SignedState signatureOf(const std::string& path, bool& program) {
  program = false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return SignedState::Unsigned;
  u8 head[SignatureHeadBytes];
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  std::error_code ec;
  const std::uintmax_t length = std::filesystem::file_size(path, ec);
  program = got >= 2 && head[0] == 'M' && head[1] == 'Z';
  return findSignedRegion(head, static_cast<u32>(got), ec ? 0 : static_cast<u64>(length)).state;
}

// The absolute path of a file named on the command line (extraction changes the current
// folder to the destination before it opens the archive).
std::string absolutePath(const std::string& path) {
  char full[PathCapacity];
  fullPathName(path.c_str(), full);
  return full;
}

// Test or extract: the engine's run over one archive.
int runDriver(const Args& args, bool extract) {
  ReadOptions options;
  if (!parseReadOptions(args, extract, options)) return UsageError;
  if (options.archive.size() >= PathCapacity) {
    complain("archive path too long");
    return UsageError;
  }
  installConsoleHost(options.console);
  resetErrors();
  std::string archive = absolutePath(options.archive);
  if (!options.outputFolder.empty()) {
    std::string folder = options.outputFolder;
    for (char& c : folder)
      if (c == '/') c = '\\';  // folders along the path are made at each backslash
    if (folder.size() >= PathCapacity) {
      complain("destination path too long");
      return UsageError;
    }
    makePath(folder.c_str(), nullptr, false);
    if (!os::setCurrentFolder(folder.c_str())) {
      complain("cannot use the destination folder " + folder);
      return ExitCreate;
    }
  }
  std::unique_ptr<ExtractOptions> extractOptions(new ExtractOptions);
  copyText(extractOptions->command, extract ? "X" : "T");
  if (options.masks.empty()) options.masks.push_back("*");
  for (std::string& mask : options.masks) {
    for (char& c : mask)
      if (c == '/') c = '\\';  // archive names use backslashes
    extractOptions->fileMasks.addText(mask.c_str(), nullptr);
  }
  extractOptions->archiveNames.addText(archive.c_str(), nullptr);
  std::unique_ptr<ExtractionRun> run(new ExtractionRun);
  runExtraction(*run, *extractOptions);
  // The driver passes over a file that is not an archive without a word (the module
  // meets one when nothing is appended to it); here the user named it: say so.
  const u32 notArchives = run->notArchives;
  if (notArchives != 0) {
    reportError(MsgUnknownFormat, archive.c_str());
    setExitCode(ExitWarning);
  }
  run.reset();
  clearProgress();
  if (stopRequested()) setExitCode(ExitUserBreak);
  int code = exitCode();
  if (!extract && !options.console.quiet && notArchives == 0) {
    bool program = false;
    const SignedState state = signatureOf(archive, program);
    if (program) printSignature(state);
  }
  if (code == 0 && !extract && !options.console.quiet) std::printf("All OK\n");
  return code;
}

// --- list

const char* methodName(u8 method) {
  switch (method) {
    case MethodStored: return "Store";
    case MethodFastest: return "Fastest";
    case MethodFast: return "Fast";
    case MethodNormal: return "Normal";
    case MethodGood: return "Good";
    case MethodBest: return "Best";
    default: return "?";
  }
}

std::string attributeText(const ArchiveReader& reader, const EntryRecord& e) {
  if (e.hostSystem > HostLastDosLike) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(e.attributes & 0xFFFFFF));
    return hex;
  }
  std::string s;
  s += reader.isDirectory() || (e.attributes & 0x10) ? 'D' : '.';
  s += (e.attributes & 0x01) ? 'R' : '.';
  s += (e.attributes & 0x02) ? 'H' : '.';
  s += (e.attributes & 0x04) ? 'S' : '.';
  s += (e.attributes & 0x20) ? 'A' : '.';
  s += ' ';
  return s;
}

// Text from an archive as it may reach a terminal: control characters (escape sequences
// could move the cursor, retitle the window or rewrite what was printed) become '?', the
// 8-bit ones in their UTF-8 form too. With `lines`, line feeds and tabs stay and a
// carriage return before a line feed is dropped.
std::string printableText(const char* text, size_t n, bool lines) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const unsigned char next = i + 1 < n ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (lines && (c == '\n' || c == '\t')) {
      out.push_back(static_cast<char>(c));
    } else if (lines && c == '\r' && next == '\n') {
      continue;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      out.push_back('?');
      ++i;
    } else {
      out.push_back(c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c));
    }
  }
  return out;
}

std::string printableName(const EntryRecord& e) {
  char name[PathCapacity * 3];
  if (e.has(EntryHasWideName) && toNarrow(e.wideName, name, sizeof name)) {
  } else {
    oemToAnsi(e.name, name);
  }
  return printableText(name, std::char_traits<char>::length(name), false);
}

int runListCommand(const Args& args) {
  ReadOptions options;
  if (!parseReadOptions(args, false, options)) return UsageError;
  installConsoleHost(options.console);
  resetErrors();
  char password[PasswordCapacity] = {};
  std::unique_ptr<ArchiveReader> reader(new ArchiveReader(password));
  if (!reader->openArchive(options.archive.c_str(), nullptr)) {
    if (exitCode() == 0) setExitCode(reader->isOpen() ? ExitFatal : ExitOpen);
    return exitCode();
  }
  std::printf("Archive: %s\n", options.archive.c_str());
  if (reader->archiveStart != 0)
    std::printf("Self-extracting: the archive starts at offset %u\n", reader->archiveStart);
  if (reader->archiveStart != 0 || reader->signature != SignedState::Unsigned)
    printSignature(reader->signature);
  std::string traits;
  if (reader->isSolid) traits += " solid";
  if (reader->isVolume) traits += " volume";
  if (reader->headersEncrypted) traits += " encrypted-headers";
  if (!traits.empty()) std::printf("Archive flags:%s\n", traits.c_str());
  GrowArray<u8> comment;
  if (readComment(*reader, comment)) {
    std::printf("Comment (%u bytes):\n", static_cast<unsigned>(comment.count()));
    const std::string text =
        printableText(reinterpret_cast<const char*>(comment.data()), comment.count(), true);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!text.empty() && text.back() != '\n') std::printf("\n");
  }
  std::printf("\n%14s %14s  %-19s  %-6s  %-7s  %-8s  %s\n", "Size", "Packed", "Modified",
              "Attr", "Method", "CRC", "Name");
  u64 files = 0, totalSize = 0, totalPacked = 0;
  bool continues = false;
  for (int n; (n = reader->readBlock()) > 0; reader->skipToNext()) {
    if (reader->lastKind == KindEnd) {
      continues = (reader->endBlock.prefix.flags & EndMoreVolumes) != 0;
      break;
    }
    if (reader->lastKind != KindFileEntry) continue;
    const EntryRecord& e = reader->fileEntry;
    const FileStamp& m = e.modified;
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(e.dataCrc));
    std::string marks;
    if (e.has(EntryEncrypted)) marks += '*';
    if (e.has(EntryContinuedFromPrevious)) marks += '<';
    if (e.has(EntryContinuesInNext)) marks += '>';
    std::printf("%14llu %14llu  %04u-%02u-%02u %02u:%02u:%02u  %-6s  %-7s  %-8s  %s%s\n",
                static_cast<unsigned long long>(e.unpackedSize),
                static_cast<unsigned long long>(e.packedSize), m.year, m.month, m.day, m.hour,
                m.minute, m.second, attributeText(*reader, e).c_str(), methodName(e.packMethod),
                crc, marks.c_str(), printableName(e).c_str());
    if (!reader->isDirectory()) ++files;
    totalSize += e.unpackedSize;
    totalPacked += e.packedSize;
  }
  std::printf("%14llu %14llu  %llu file(s)\n", static_cast<unsigned long long>(totalSize),
              static_cast<unsigned long long>(totalPacked), static_cast<unsigned long long>(files));
  if (continues) std::printf("The archive continues in the next volume.\n");
  std::fill(password, password + sizeof password, '\0');
  return exitCode();
}

}  // namespace

int runList(const Args& args) { return runListCommand(args); }
int runTest(const Args& args) { return runDriver(args, false); }
int runExtract(const Args& args) { return runDriver(args, true); }

}  // namespace tool
}  // namespace vuk
