// vuk: creates, lists, tests and extracts Vuk archives (plain or self-extracting), and
// turns an archive into a self-extracting program. Command dispatch and help.
#include <cstdio>
#include <fstream>
#include <string>

#include "support/errors.h"
#include "support/text.h"
#include "tools/vuk/commands.h"
#include "tools/vuk/console_host.h"
#include "tools/vuk/sfx_settings.h"
#include "vuk_version.h"

namespace vuk {
namespace tool {

namespace {

// The help up to the self-extractor options. Given alone, on stderr, when no command is named;
// printHelp prints it between nothing and SfxOptionsHelp.
const char* const HelpText =
    "usage: vuk COMMAND [OPTIONS] ARGUMENTS\n"
    "\n"
    "commands:\n"
    "  a ARCHIVE PATH...          create ARCHIVE from files and folders. A folder is\n"
    "                             stored with its name; with a trailing slash only its\n"
    "                             contents are stored (also for . and ..).\n"
    "      -m0..-m5               method (0 stored, 1 fastest .. 5 best; default 3). At\n"
    "                             -m5 each MiB of a file takes LZ or the PPM model,\n"
    "                             whichever packs it smaller (both are tried where\n"
    "                             a look at the bytes leaves it open)\n"
    "      -mc[:o=N][:mem=MB]     PPM for every file (order 2..64, model memory in MiB)\n"
    "      --no-filters           no data filters (x86 code, audio, pictures, delta)\n"
    "      -s                     solid archive: each file continues the last one's window\n"
    "      -mt N                  pack with N threads (default: every processor); the\n"
    "                             archive is the same with any number\n"
    "      -q                     no summary line and no progress bar\n"
    "      -p[PW]                 encrypt the files' data (asks for PW when not given)\n"
    "      -hp[PW]                encrypt the data and the headers (names, sizes)\n"
    "      --password-file FILE   the password is the first line of FILE\n"
    "      -v SIZE                volumes of at most SIZE bytes (k, m, g: KiB, MiB, GiB)\n"
    "                             named ARCHIVE.part1.vuk, .part2.vuk, ...\n"
    "      -vold                  volume names ARCHIVE.vuk, .v00, .v01, ...\n"
    "      -z FILE                archive comment (the self-extractor's script) from FILE\n"
    "      --acl NAME=FILE        NTFS security data for the item stored as NAME: FILE\n"
    "                             holds a self-relative security descriptor (raw bytes)\n"
    "      --stream NAME:STREAM=FILE\n"
    "                             an NTFS alternate data stream STREAM (or STREAM:$DATA)\n"
    "                             of the item stored as NAME, with FILE's contents\n"
    "      --ntfs                 (Windows) store each item's own security descriptor\n"
    "                             (owner, group, access list) and alternate streams\n"
    "  l ARCHIVE                  list the entries: size, packed size, time, attributes,\n"
    "                             method, CRC, name (and for a program, whether it is\n"
    "                             signed)\n"
    "  t ARCHIVE                  test: decode every entry and check its CRC\n"
    "  x ARCHIVE [MASK...]        extract (all entries, or those matching the masks)\n"
    "      -o DIR                 into DIR (created when missing; default: here)\n"
    "      --yes                  replace existing files without asking\n"
    "      --no                   never replace existing files\n"
    "  sfx ARCHIVE OUT            write the self-extracting program OUT: the module\n"
    "                             (vuksfx.exe) followed by ARCHIVE (and the script the\n"
    "                             options below make, when ARCHIVE has none). For a set\n"
    "                             of volumes give the first (arc.part1.vuk) and name OUT\n"
    "                             like it (arc.part1.exe; arc.exe for arc.vuk with -vold)\n"
    "  a --sfx OUT.exe PATH...    pack straight into the self-extracting program OUT.exe\n"
    "                             (with the options of a, and these:)\n";

// Printed after SfxOptionsHelp: the options of the reading commands, the exit codes and --version.
const char* const HelpTail =
    "\n"
    "options of l, t and x:\n"
    "  --password PW              password of encrypted archives (visible to other\n"
    "                             users of this machine: prefer the prompt or a file)\n"
    "  --password-file FILE       the password is the first line of FILE\n"
    "  -q                         no per-file lines\n"
    "\n"
    "ARCHIVE may be a plain archive or a self-extracting program.\n"
    "Exit codes: 0 success, 1 warning, 2 fatal error, 3 corrupt data, 5 write error,\n"
    "6 cannot open, 7 command line error, 8 out of memory, 9 cannot create,\n"
    "11 a signed file holds data its signature does not cover, 255 stopped by the user.\n"
    "vuk --version prints the version.\n";

// The order matters: HelpText ends with "(with the options of a, and these:)", which introduces
// SfxOptionsHelp, and HelpTail closes the text.
void printHelp() {
  std::fputs(HelpText, stdout);
  std::fputs(SfxOptionsHelp, stdout);
  std::fputs(HelpTail, stdout);
}

}  // namespace

// Every message of the tool goes out through here with the "vuk: " prefix; choosing the exit code
// is left to the caller.
void complain(const std::string& message) { printError("vuk: " + message); }

// Replaces `out` with the file's bytes, read in binary mode. Reaching the end of the file sets
// only eof and fail, so just a bad stream counts as a read error; an empty file gives an empty
// `out` and true.
bool readWholeFile(const std::string& path, std::vector<unsigned char>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    complain("cannot open " + path);
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    complain("cannot read " + path);
    return false;
  }
  return true;
}

// Reads a password file: only its first line is kept, and the rest of the file is ignored.
bool readFirstLine(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    complain("cannot open " + path);
    return false;
  }
  // getline stops at the first line feed and drops it. In binary mode a CRLF file leaves the '\r',
  // which the loop below removes.
  std::getline(in, out);
  while (!out.empty() && (out.back() == '\r' || out.back() == '\n')) out.pop_back();
  return true;
}

int run(int argc, char** argv) {
  // Built before any command runs, so every later text handling can use the table.
  buildLeadByteTable();
  // With no command there is nothing to do: the short help goes to stderr and the run ends as a
  // command line error.
  if (argc < 2) {
    std::fputs(HelpText, stderr);
    return UsageError;
  }
  std::string command = argv[1];
  // Help and version are checked on the command word itself, before any arguments are read.
  if (command == "--help" || command == "-h" || command == "help") {
    printHelp();
    return ExitSuccess;
  }
  if (command == "--version") {
    std::printf("vuk %s\n", VUK_VERSION_TEXT);
    return ExitSuccess;
  }
  // The arguments after the command word; each command parses its own.
  Args args(argv + 2, argv + argc);
  // Wherever -h or --help stands after the command, even where an option's value would go, the
  // help is printed and nothing runs.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      printHelp();
      return ExitSuccess;
    }
  }
  // Each runner returns the process's exit code.
  if (command == "a") return runCreate(args);
  if (command == "l") return runList(args);
  if (command == "t") return runTest(args);
  if (command == "x") return runExtract(args);
  if (command == "sfx") return runSfx(args);
  // Any other word is a command line error, with a pointer to the help.
  complain("unknown command '" + command + "' (vuk --help lists the commands)");
  return UsageError;
}

}  // namespace tool
}  // namespace vuk

// The exit code of the command is the process's exit status.
int main(int argc, char** argv) { return vuk::tool::run(argc, argv); }
