// vuk sfx: writes a self-extracting program: the module, optionally a translation table,
// then the archive. The module finds the archive by its marker in the first 256 KiB of
// its file and the table by its own marker in the first 16 blocks of 8 KiB, before the
// archive; both limits are checked here so that the result is sure to work. The archive
// may be the first volume of a set: the program then takes its place in the set. With
// script options, the script goes into an archive that has none, as a comment entry
// right after its header. Anything appended after the archive later (a signature's
// certificate table) is never read: the archive ends at its end block. With --sign-cmd
// the program is signed before it takes its name (sign_command.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/volume_name.h"
#include "archive/archive_reader.h"
#include "pack/archive_writer.h"
#include "pack/sha256.h"
#include "tools/vuk/commands.h"
#include "tools/vuk/console_host.h"
#include "tools/vuk/sfx_settings.h"
#include "tools/vuk/sign_command.h"
#include "tools/vuk/signed_setup_check.h"
#include "tools/vuk/winget_manifest.h"


namespace vuk {
namespace tool {

namespace {

using Bytes = std::vector<unsigned char>;

// The table marker: two asterisks, then "*messages**". Spelled in two pieces so that
// this program's own file never holds it in one piece.
const std::string TableMarkerHead = "**";
const std::string TableMarkerTail = "*messages**";
// The module reads at most 16 blocks of 8192 bytes, each overlapping the last by 16:
// a marker must begin before this offset to be found.
constexpr size_t TableSearchLimit = 16 * (8192 - 16);
constexpr size_t TableMaxSize = 65536;

size_t findBytes(const Bytes& haystack, const unsigned char* needle, size_t n, size_t limit) {
  if (haystack.size() < n) return std::string::npos;
  size_t last = std::min(haystack.size() - n, limit);
  for (size_t i = 0; i <= last; ++i)
    if (std::memcmp(haystack.data() + i, needle, n) == 0) return i;
  return std::string::npos;
}

// The flags of the archive header (0 when the archive is too short to have them).
unsigned archiveFlags(const Bytes& archive) {
  if (archive.size() < static_cast<size_t>(MarkerSize + OffFlags + 2)) return 0;
  return archive[MarkerSize + OffFlags] | (archive[MarkerSize + OffFlags + 1] << 8);
}

// The first volume of a set becomes the program: the reader then looks for the second
// volume under the name that follows the program's own name, so that name must be the
// one the set already uses (arc.part1.exe is followed by arc.part2.vuk; with extension
// numbers, arc.exe by arc.v00).
bool volumeNamesAgree(const Bytes& archive, const std::string& archiveName,
                      const std::string& outName) {
  const unsigned flags = archiveFlags(archive);
  if ((flags & ArcIsVolume) == 0) return true;
  const bool oldScheme = (flags & ArcNewNumbering) == 0;
  if (archiveName.size() >= PathCapacity || outName.size() >= PathCapacity) return true;
  char fromArchive[PathCapacity], fromProgram[PathCapacity];
  std::strcpy(fromArchive, archiveName.c_str());
  std::strcpy(fromProgram, outName.c_str());
  nextVolumeName(fromArchive, oldScheme);
  nextVolumeName(fromProgram, oldScheme);
  if (std::strcmp(fromArchive, fromProgram) == 0) return true;
  complain("the program " + outName + " would be followed by " + fromProgram +
           ", but the next volume is " + fromArchive +
           (oldScheme ? ": name the program like the first volume, with .exe"
                      : ": name the program like the first volume (arc.part1.exe)"));
  return false;
}

// Puts the script into an archive that has none: a comment entry right after the
// archive header, where the reader looks for it. Archives with encrypted headers (the
// entry would have to be encrypted too) and archives that already hold a comment are
// left alone.
bool insertScript(Bytes& archive, const std::string& archiveName, const std::string& script) {
  {
    ConsoleSettings console;
    installConsoleHost(console);
    std::unique_ptr<ArchiveReader> reader(new ArchiveReader());
    if (!reader->openArchive(archiveName.c_str(), nullptr)) return false;
    if (reader->headersEncrypted) {
      complain(archiveName + " has encrypted headers: give the script options to vuk a --sfx");
      return false;
    }
    if (reader->hasComment) {
      complain(archiveName + " already holds a script (its comment): the script options "
               "would not replace it");
      return false;
    }
  }
  ArchiveWriter writer;
  const size_t headerEnd = writer.bytes().size();
  WriterEntry comment;
  if (!textCommentEntry(script, comment)) {
    complain("cannot convert the comment to UTF-16");
    return false;
  }
  writer.addService(comment);
  const Bytes& made = writer.bytes();
  const size_t at = MarkerSize + (archive[MarkerSize + OffHeaderLength] |
                                  (archive[MarkerSize + OffHeaderLength + 1] << 8));
  if (at > archive.size()) return false;
  archive.insert(archive.begin() + static_cast<std::ptrdiff_t>(at),
                 made.begin() + static_cast<std::ptrdiff_t>(headerEnd), made.end());
  return true;
}

}  // namespace

ExitCode writeSfxProgram(const SfxSettings& settings, const std::string& archiveName,
                         const Bytes& archive, const std::string& outName) {
  std::string modulePath;
  if (!findModule(settings, modulePath)) return ExitOpen;
  Bytes module, table;
  if (!readWholeFile(modulePath, module)) return ExitOpen;
  if (archive.size() < static_cast<size_t>(MarkerSize) ||
      std::memcmp(archive.data(), MarkerBytes, MarkerSize) != 0) {
    complain(archiveName + " is not a plain archive (it must begin with the archive marker)");
    return ExitFatal;
  }
  if (!volumeNamesAgree(archive, archiveName, outName)) return ExitFatal;
  if (settings.winget && (archiveFlags(archive) & ArcIsVolume) != 0) {
    complain("--winget: a set of volumes is not one installer file");
    return ExitFatal;
  }
  if (findBytes(module, MarkerBytes, MarkerSize, module.size()) != std::string::npos) {
    complain(modulePath + " already holds an archive marker: not a bare module");
    return ExitFatal;
  }
  if (!settings.langFile.empty()) {
    const std::string& langFile = settings.langFile;
    if (!readWholeFile(langFile, table)) return ExitOpen;
    const std::string marker = TableMarkerHead + TableMarkerTail;
    Bytes markerBytes(marker.begin(), marker.end());
    if (findBytes(table, markerBytes.data(), markerBytes.size(), table.size()) == std::string::npos) {
      std::string head = marker + "*\r\n";
      table.insert(table.begin(), head.begin(), head.end());
    }
    if (std::find(table.begin(), table.end(), 0) != table.end()) {
      complain(langFile + " holds a zero byte: a translation table is text");
      return ExitFatal;
    }
    if (table.size() > TableMaxSize) {
      complain(langFile + " is larger than the 64 KiB a translation table may have");
      return ExitFatal;
    }
    if (module.size() >= TableSearchLimit) {
      complain("the module is too large for a translation table behind it");
      return ExitFatal;
    }
    table.push_back(0);  // ends the table before the archive's bytes
  }
  size_t archiveStart = module.size() + table.size();
  if (archiveStart > LastMarkerOffset) {
    complain("the module (and table) are too large: the archive would not be found");
    return ExitFatal;
  }
  if (!settings.signCommand.empty()) {
    const ExitCode code = signProgram(settings.signCommand, ProgramParts{&module, &table, &archive},
                                      outName);
    if (code != ExitSuccess) return code;
  } else {
    std::ofstream out(outName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
    out.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
    out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    out.close();
    if (!out) {
      complain("cannot write " + outName);
      std::remove(outName.c_str());
      return ExitWrite;
    }
  }
  std::error_code ignored;  // the program is meant to be run (also under Wine)
  std::filesystem::permissions(outName,
                               std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add, ignored);
  warnUnsignedSetup(settings, archiveName);
  if (settings.winget) {
    // The digest of the file as it now lies on disk: what a download will be compared with.
    std::string digest;
    if (!sha256OfFile(outName, digest)) {
      complain("cannot read " + outName + " back for its SHA-256");
      return ExitOpen;
    }
    const std::string fragment =
        wingetFragment(std::filesystem::path(outName).filename().string(), digest);
    std::fwrite(fragment.data(), 1, fragment.size(), stdout);
    std::fflush(stdout);
  }
  return ExitSuccess;
}

int runSfx(const Args& args) {
  std::vector<std::string> positional;
  SfxSettings settings;
  for (size_t i = 0; i < args.size(); ++i) {
    if (const OptionTaken taken = takeSfxOption(args, i, settings); taken != OptionTaken::No) {
      if (taken == OptionTaken::Malformed) return UsageError;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      complain("unknown or incomplete option " + args[i]);
      return UsageError;
    } else {
      positional.push_back(args[i]);
    }
  }
  // The module may still be named first, as before --module existed.
  if (positional.size() == 3 && settings.module.empty()) {
    settings.module = positional[0];
    positional.erase(positional.begin());
  }
  if (positional.size() != 2) {
    complain("usage: vuk sfx [--module FILE] [--lang FILE] [script options] ARCHIVE OUT");
    return UsageError;
  }
  std::string script;
  if (!sfxScriptText(settings, script)) return UsageError;
  Bytes archive;
  if (!readWholeFile(positional[0], archive)) return ExitOpen;
  if (!script.empty() && archive.size() >= static_cast<size_t>(FirstBlockOffset) &&
      std::memcmp(archive.data(), MarkerBytes, MarkerSize) == 0 &&
      !insertScript(archive, positional[0], script))
    return ExitFatal;
  return writeSfxProgram(settings, positional[0], archive, positional[1]);
}

}  // namespace tool
}  // namespace vuk
