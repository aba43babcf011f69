// Running the signer named by --sign-cmd, without a shell, on a temporary copy of the
// program, and checking what it made before the program takes its name.
#include "tools/vuk/sign_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "archive/signed_region.h"
#include "tools/vuk/commands.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace vuk {
namespace tool {

namespace {

using Bytes = std::vector<unsigned char>;

const std::string InWord = "{in}";
const std::string OutWord = "{out}";

// Creates `name` for writing; fails when anything (a file, a link) is already there, so
// a name planted beside the output is never written through.
std::FILE* createNew(const std::string& name) {
#ifdef _WIN32
  const int fd = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                       _S_IREAD | _S_IWRITE);
  return fd < 0 ? nullptr : _fdopen(fd, "wb");
#else
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd < 0 ? nullptr : fdopen(fd, "wb");
#endif
}

bool nameIsFree(const std::string& name) {
  std::error_code ec;
  return !std::filesystem::exists(std::filesystem::symlink_status(name, ec));
}

void removeQuietly(const std::string& name) {
  if (!name.empty()) std::remove(name.c_str());
}

// Moves the finished program over outName (replacing an older one).
bool moveIntoPlace(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

#ifdef _WIN32
// One word of a Windows command line, quoted so that the program's standard parser gives
// it back unchanged: backslashes are literal except before a quote.
std::string quoteWord(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}
#endif

// Runs the words as a program and its arguments; its output goes to our stderr, so that
// stdout keeps only what vuk prints (the manifest fragment). The program's exit code, or
// -1 after a message when it could not be started or did not end normally.
int runWords(const std::vector<std::string>& words) {
  std::fflush(stdout);
  std::fflush(stderr);
#ifdef _WIN32
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : " ") + quoteWord(w);
  STARTUPINFOA start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                      &process)) {
    complain("cannot start the signer " + words[0] + " (system error " +
             std::to_string(GetLastError()) + ")");
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
#else
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t pid;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    complain("cannot start the signer " + words[0] + ": " + std::strerror(error));
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      complain("lost the signer " + words[0]);
      return -1;
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  complain("the signer " + words[0] + " ended by signal " + std::to_string(WTERMSIG(status)));
  return -1;
#endif
}

// The signed file as the module and vuk will read it. The signer may change the headers
// (checksum, security directory) and pad the file before the table; the archive must be
// where it was written, unchanged, and end before the table.
ExitCode checkSignedFile(const Bytes& file, const ProgramParts& parts, const std::string& shown) {
  const SignedRegion region = findSignedRegion(
      file.data(), static_cast<u32>(std::min<size_t>(file.size(), SignatureHeadBytes)),
      file.size());
  if (region.state == SignedState::Unsigned) {
    complain("the signer left " + shown + " without a signature (no certificate table)");
    return ExitFatal;
  }
  if (region.state != SignedState::Signed) {
    complain("the signed " + shown + (region.state == SignedState::NotAtEnd
                                          ? " has bytes after its certificate table"
                                          : " names a certificate table outside the file") +
             ": its signature would not cover them");
    return ExitUnsignedData;
  }
  if (region.tableSize > MostCertificateTableBytes ||
      !certificateTableIsExact(file.data() + region.tableStart, region.tableSize)) {
    complain("the certificate table of the signed " + shown +
             " holds more than its signatures: its signature would not cover that");
    return ExitUnsignedData;
  }
  const Bytes& archive = *parts.archive;
  const u64 archiveStart = parts.module->size() + parts.table->size();
  if (archiveStart + archive.size() > region.tableStart ||
      !std::equal(archive.begin(), archive.end(), file.begin() + static_cast<std::ptrdiff_t>(archiveStart))) {
    complain("the archive does not lie unchanged before the certificate table of the signed " +
             shown);
    return ExitUnsignedData;
  }
  return ExitSuccess;
}

}  // namespace

bool parseSignCommand(const std::string& text, std::vector<std::string>& words) {
  words.clear();
  std::vector<bool> quoted;
  size_t i = 0;
  while (true) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    std::string word;
    bool anyQuote = false;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
      const char c = text[i++];
      if (c != '"' && c != '\'') {
        word += c;
        continue;
      }
      const size_t close = text.find(c, i);
      if (close == std::string::npos) {
        complain("--sign-cmd: a quote (" + std::string(1, c) + ") is not closed");
        return false;
      }
      word.append(text, i, close - i);
      anyQuote = true;
      i = close + 1;
    }
    words.push_back(word);
    quoted.push_back(anyQuote);
  }
  size_t ins = 0, outs = 0;
  for (size_t w = 0; w < words.size(); ++w) {
    if (!quoted[w] && words[w] == InWord) ++ins;
    else if (!quoted[w] && words[w] == OutWord) ++outs;
    else if (words[w].find(InWord) != std::string::npos || words[w].find(OutWord) != std::string::npos) {
      // A signer option glued to the name (--in={in}) would get the text "{in}".
      complain("--sign-cmd: {in} and {out} must be words of their own (in " + words[w] + ")");
      return false;
    }
  }
  if (words.empty() || words[0] == InWord || words[0] == OutWord) {
    complain("--sign-cmd: no signer program given");
    return false;
  }
  if (ins != 1 || outs > 1) {
    complain("--sign-cmd: give {in} once (and {out} at most once): 'signer ... {in} {out}'");
    return false;
  }
  return true;
}

ExitCode signProgram(const std::vector<std::string>& words, const ProgramParts& parts,
                     const std::string& outName) {
  const bool inPlace = std::find(words.begin(), words.end(), OutWord) == words.end();
  // Temporary names beside the output (the same folder: the last step is a rename); the
  // first is created here, exclusively; the second only for the signer to write.
  std::string inName, signedName;
  std::FILE* f = nullptr;
  for (unsigned n = 0; n < 100 && f == nullptr; ++n) {
    const std::string stem = outName + ".~vuk" + std::to_string(n);
    if (!inPlace && !nameIsFree(stem + "-signed.exe")) continue;
    f = createNew(stem + "-unsigned.exe");
    if (f != nullptr) {
      inName = stem + "-unsigned.exe";
      signedName = inPlace ? inName : stem + "-signed.exe";
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (f == nullptr) {
    complain("cannot create a temporary file beside " + outName);
    return ExitCreate;
  }
  bool written = true;
  for (const Bytes* part : {parts.module, parts.table, parts.archive}) {
    if (part->empty()) continue;  // (no table: its vector has no storage to pass)
    written = written && std::fwrite(part->data(), 1, part->size(), f) == part->size();
  }
  written = (std::fclose(f) == 0) && written;
  auto cleanUp = [&] {
    removeQuietly(inName);
    if (signedName != inName) removeQuietly(signedName);
  };
  if (!written) {
    complain("cannot write " + inName);
    cleanUp();
    return ExitWrite;
  }
  std::vector<std::string> command = words;
  for (std::string& w : command) {
    if (w == InWord) w = inName;
    else if (w == OutWord) w = signedName;
  }
  const int code = runWords(command);
  if (code != 0) {
    if (code > 0) complain("the signer " + words[0] + " failed (exit code " + std::to_string(code) + ")");
    complain("not signed: " + outName + " was not written");
    cleanUp();
    return ExitFatal;
  }
  Bytes file;
  if (!readWholeFile(signedName, file)) {
    cleanUp();
    return ExitFatal;
  }
  const ExitCode checked = checkSignedFile(file, parts, outName);
  if (checked != ExitSuccess) {
    complain(outName + " was not written");
    cleanUp();
    return checked;
  }
  if (signedName != inName) removeQuietly(inName);
  if (!moveIntoPlace(signedName, outName)) {
    complain("cannot move the signed program to " + outName);
    removeQuietly(signedName);
    return ExitCreate;
  }
  return ExitSuccess;
}

}  // namespace tool
}  // namespace vuk
