// The console host: the engine's log, questions and progress on a terminal. Names shown
// come from archives: control characters are replaced before they reach the terminal, so
// a stored name cannot move the cursor or fake other lines. Passwords are read without
// echo and never printed.
#include "tools/vuk/console_host.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <conio.h>
#include <io.h>
#define VUK_ISATTY _isatty
#define VUK_FILENO _fileno
#else
#include <termios.h>
#include <unistd.h>
#define VUK_ISATTY isatty
#define VUK_FILENO fileno
#endif

#include "platform/threads.h"
#include "support/host.h"
#include "support/messages.h"
#include "support/text.h"

namespace vuk {
namespace tool {

namespace {

// Points at the caller's settings from installConsoleHost; every host function reads it, so none
// of them may run before the host is installed.
ConsoleSettings* settings = nullptr;
// Set by Ctrl-C, by a quit answer or by a missing password, and cleared nowhere here; once set,
// hostStopState reports a cancel and hostReportFileStart refuses further files.
volatile std::sig_atomic_t stopFlag = 0;
// Set by the All and None answers to the replace question; installConsoleHost clears both, so each
// run asks anew.
bool replaceAll = false;
bool skipAll = false;
// The bar may be drawn from the threads that pack (vuk a): what touches it holds this.
os::Mutex barMutex;
// Lets eraseBar print its blanking line only when a bar is actually on screen.
bool barShown = false;
// Set by installConsoleHost; the one-second delay and the speed are both measured from it.
std::chrono::steady_clock::time_point runStart;
// Time of the last drawing, which limits redraws to one each 100 ms.
std::chrono::steady_clock::time_point lastBar;
std::string currentName;

using Clock = std::chrono::steady_clock;

void onInterrupt(int) {
  stopFlag = 1;
  // Only the first Ctrl-C asks for a stop; the engine then gets the chance to end the run itself.
  std::signal(SIGINT, SIG_DFL);  // a second Ctrl-C ends the process at once
}

// A question needs both: the prompt goes to stderr and the answer comes from stdin.
bool interactive() { return VUK_ISATTY(VUK_FILENO(stdin)) && VUK_ISATTY(VUK_FILENO(stderr)); }

std::string printable(const char* text) {
  std::string out;
  for (const char* p = text; *p != 0; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Bytes below 0x20 except newline, and DEL, become '?'; bytes from 0x80 up pass unchanged, so
    // code-page letters survive. Example: "a", ESC, "[2J" gives "a?[2J".
    out.push_back((c < 0x20 && c != '\n') || c == 0x7F ? '?' : static_cast<char>(c));
  }
  return out;
}

bool readLine(const char* prompt, std::string& out) {
  clearProgress();
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  char buffer[PathCapacity];
  if (std::fgets(buffer, sizeof buffer, stdin) == nullptr) return false;
  size_t n = std::strlen(buffer);
  while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) buffer[--n] = 0;
  out = buffer;
  return true;
}

// --- the host table

void hostLogLine(const char* text, bool isError) {
  clearProgress();
  // Error lines are printed even in quiet mode; only ordinary lines obey it.
  if (isError) {
    std::fprintf(stderr, "%s%s\n", settings->errorPrefix, printable(text).c_str());
  } else if (!settings->quiet) {
    std::fprintf(stdout, "%s\n", printable(text).c_str());
    std::fflush(stdout);
  }
}

bool hostReportFileStart(const char* name, bool skipped) {
  if (stopFlag != 0) return false;
  currentName = printable(name);
  if (!settings->quiet) {
    char line[FormatCapacity + 1];
    // The raw name goes into the line; hostLogLine then replaces its control characters. The
    // buffer holds the 1024 bytes formatText needs.
    formatText(line, messageText(skipped ? MsgSkipping : MsgExtracting), name);
    hostLogLine(line, false);
  }
  return true;
}

// The bar: percent, speed and time left, and the name of the current item.
void drawProgress(u64 total, u64 done) {
  // No bar unless stderr is a terminal; a zero total is refused here because it divides below.
  if (!VUK_ISATTY(VUK_FILENO(stderr)) || total == 0) return;
  Clock::time_point now = Clock::now();
  if (now - runStart < std::chrono::seconds(1)) return;  // short work needs no bar
  if (barShown && now - lastBar < std::chrono::milliseconds(100)) return;
  lastBar = now;
  if (done > total) done = total;
  // Example: done 250 of total 1000 gives 25 percent and 5 of the 20 cells filled.
  int percent = static_cast<int>(done * 100 / total);
  const int width = 20;
  int filled = percent * width / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(width - filled), '.');
  const double seconds = std::chrono::duration<double>(now - runStart).count();
  const double rate = done / seconds;  // bytes a second
  char speed[48] = "";
  if (done > 0) {
    // Remaining bytes divided by the rate, rounded to a whole second. Example: 25 MB of 100 MB
    // after 5 s gives 5 MB/s and 15 s, shown as "0:15". Skipped while done is zero.
    const u64 left = static_cast<u64>((total - done) / rate + 0.5);
    std::snprintf(speed, sizeof speed, "%6.1f MB/s %3u:%02u left", rate / 1e6,
                  static_cast<unsigned>(left / 60), static_cast<unsigned>(left % 60));
  }
  // Names over 28 characters keep their last 25 behind "...", so the field is never wider than 28.
  std::string name = currentName.size() > 28 ? "..." + currentName.substr(currentName.size() - 25)
                                             : currentName;
  // The carriage return puts each drawing over the last; the name is padded to 28 so a shorter
  // name blanks a longer one.
  std::fprintf(stderr, "\r[%s] %3d%% %s %-28s", bar.c_str(), percent, speed, name.c_str());
  std::fflush(stderr);
  barShown = true;
}

void eraseBar() {
  if (!barShown) return;
  std::fprintf(stderr, "\r%79s\r", "");
  std::fflush(stderr);
  barShown = false;
}

void hostShowProgress(u64 total, u64 done, u64, u64) {
  os::Lock lock(barMutex);
  drawProgress(total, done);
}

bool hostAskPassword(PasswordKind kind, const char* name, char* password, int size) {
  // A --password setting wins; the user is asked only without one and only on a terminal.
  std::string typed = settings->password;
  if (typed.empty() && interactive()) {
    std::string prompt = std::string(kind == PasswordForHeaders ? "Password for the archive " : "Password for ") +
                         printable(name) + ": ";
    if (!readHidden(prompt.c_str(), typed)) typed.clear();
  } else if (typed.empty()) {
    clearProgress();
    std::fprintf(stderr, "%s is encrypted: give --password or --password-file\n",
                 printable(name).c_str());
  }
  // At most size - 1 bytes are copied so the zero fits. Example: size 128 and 200 typed keeps the
  // first 127.
  size_t n = typed.size() < static_cast<size_t>(size - 1) ? typed.size() : static_cast<size_t>(size - 1);
  std::memcpy(password, typed.data(), n);
  password[n] = 0;
  // Overwrites the typed copy before the string is destroyed.
  std::fill(typed.begin(), typed.end(), '\0');
  if (n == 0) stopFlag = 1;  // no password is a cancel: the run stops
  return n != 0;
}

bool hostAskNextVolume(char* volumeName) {
  if (!interactive()) return false;
  std::string answer;
  std::string prompt = "Next volume not found: " + printable(volumeName) +
                       "\nPath of the next volume (empty to give up): ";
  if (!readLine(prompt.c_str(), answer) || answer.empty()) return false;
  copyLimited(volumeName, answer.c_str(), PathCapacity);
  // copyLimited leaves no zero when it reaches the limit; this one ends the name at 1023
  // characters, so volumeName must hold PathCapacity bytes.
  volumeName[PathCapacity - 1] = 0;
  return true;
}

ReplaceAnswer hostAskReplace(char* name, u32, u64) {
  // Order: a remembered All or None answer, then --yes or --no, then a question on a terminal;
  // without a terminal the file is skipped.
  if (replaceAll) return ReplaceYes;
  if (skipAll) return ReplaceNo;
  if (settings->replaceAnswer != ReplaceNone) return settings->replaceAnswer;
  if (!interactive()) {
    clearProgress();
    std::fprintf(stderr, "%s exists: skipped (use --yes to replace)\n", printable(name).c_str());
    return ReplaceNo;
  }
  for (;;) {
    std::string answer;
    std::string prompt = printable(name) +
                         " exists. Replace? [y]es [n]o [A]ll [N]one [r]ename [q]uit: ";
    // The end of input counts as No.
    if (!readLine(prompt.c_str(), answer)) return ReplaceNo;
    if (answer == "y" || answer == "Y") return ReplaceYes;
    // Only lowercase n means No, since N means None; any other answer, or an empty new name, asks
    // again.
    if (answer == "n") return ReplaceNo;
    if (answer == "A") {
      replaceAll = true;
      return ReplaceYes;
    }
    if (answer == "N") {
      skipAll = true;
      return ReplaceNo;
    }
    if (answer == "q" || answer == "Q") {
      stopFlag = 1;
      return ReplaceCancel;
    }
    if (answer == "r" || answer == "R") {
      std::string renamed;
      if (readLine("New name: ", renamed) && !renamed.empty()) {
        for (char& c : renamed)
          if (c == '/') c = '\\';  // a typed folder part is made at its backslashes
        copyLimited(name, renamed.c_str(), PathCapacity);
        name[PathCapacity - 1] = 0;
        return ReplaceRename;
      }
    }
  }
}

bool hostAskRetryWrite(const char* fileName, const char* text) {
  if (!interactive()) return false;
  std::string answer;
  std::string prompt = printable(text) + "\n[r]etry or [c]ancel: ";
  (void)fileName;
  return readLine(prompt.c_str(), answer) && (answer == "r" || answer == "R");
}

void hostPumpOneMessage() {}

StopState hostStopState() { return stopFlag != 0 ? StopCancel : StopRunning; }

void hostFinishAfterFatal() {
  clearProgress();
  std::fflush(stdout);
  std::fflush(stderr);
}

// _Exit ends at once without destructors or atexit handlers, so the streams are flushed just
// before.
void hostExitProcess(int code) {
  clearProgress();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// Aggregate initialization is positional: each function fills the Host field at the same place.
const Host consoleHost = {
    hostLogLine,       hostReportFileStart, hostShowProgress,    hostAskPassword,
    hostAskNextVolume, hostAskReplace,      hostAskRetryWrite,   hostPumpOneMessage,
    hostStopState,     hostFinishAfterFatal, hostExitProcess,
};

}  // namespace

void installConsoleHost(ConsoleSettings& s) {
  settings = &s;
  // stopFlag is left as it is, so a stop asked for earlier still holds.
  replaceAll = skipAll = false;
  runStart = Clock::now();
  std::signal(SIGINT, onInterrupt);
  setHost(&consoleHost);
}

bool stopRequested() { return stopFlag != 0; }

void showProgress(u64 total, u64 done, const std::string& name) {
  os::Lock lock(barMutex);
  if (!name.empty()) currentName = printable(name.c_str());
  drawProgress(total, done);
}

void printError(const std::string& line) {
  os::Lock lock(barMutex);
  // The line is printed under barMutex, so no thread draws the bar in the middle of it.
  eraseBar();
  std::fprintf(stderr, "%s\n", line.c_str());
}

void clearProgress() {
  os::Lock lock(barMutex);
  eraseBar();
}

bool readHidden(const char* prompt, std::string& out) {
  if (!interactive()) return false;
  clearProgress();
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  out.clear();
#ifdef _WIN32
  for (;;) {
    int c = _getch();
    // _getch does not echo, so the typed characters never reach the screen.
    if (c == '\r' || c == '\n' || c == EOF) break;
    // Ctrl-C arrives here as character 3; it gives an empty password, which hostAskPassword treats
    // as a cancel.
    if (c == 3) {  // Ctrl-C
      out.clear();
      break;
    }
    if (c == '\b') {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  std::fputs("\n", stderr);
  return true;
#else
  termios saved;
  int fd = fileno(stdin);
  bool restore = tcgetattr(fd, &saved) == 0;
  if (restore) {
    termios quiet = saved;
    // Echo is turned off only when the terminal settings could be read, and the saved ones are
    // restored even when the read fails; TCSAFLUSH drops input typed before the change.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  // Input longer than this buffer stays unread for the next read.
  char buffer[PasswordCapacity * 2];
  bool ok = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
  if (restore) tcsetattr(fd, TCSAFLUSH, &saved);
  std::fputs("\n", stderr);
  if (!ok) return false;
  size_t n = std::strlen(buffer);
  while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) buffer[--n] = 0;
  out.assign(buffer, n);
  // Zeroes the buffer once the password has been copied out.
  std::memset(buffer, 0, sizeof buffer);
  return true;
#endif
}

}  // namespace tool
}  // namespace vuk
