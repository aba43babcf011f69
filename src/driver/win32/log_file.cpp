// The run's log file (/log=PATH): every line the engine logs and the run's own action
// lines, each turned into UTF-8 and written with a call of its own (no buffer in the
// process), so that a run that is killed leaves every line it wrote. The last line is the
// result (run_sequence and the fatal end write it through exitWithResult).
#include <windows.h>
#include <stdarg.h>

#include "driver/sfx_state.h"
#include "platform/platform.h"
#include "driver/win32/win32_driver.h"
#include "support/errors.h"
#include "support/messages.h"
#include "support/text.h"

namespace vuk {

bool openLogFile(char* error) {
  // By its full path from here on: an elevated restart (elevation.cpp) may start in
  // another folder and must write the same file.
  char full[PathCapacity];
  if (os::fullPath(sfx.logPath, full, PathCapacity) != 0) copyText(sfx.logPath, full);
  // The item at the path is opened itself, never what a link planted there names, and it
  // is refused when it is a link (reparse point) or when its data has other names (a hard
  // link), which belong to files the user did not name. Lines are only ever added at its
  // end (a log of several runs keeps them all; each begins with its Start line and ends
  // with its result), so nothing the file held is overwritten, and the elevated run a
  // restart starts (elevation.cpp) adds its lines to the same file.
  HANDLE h = CreateFileA(sfx.logPath, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    formatText(error, messageText(MsgCannotCreate), sfx.logPath);
    appendText(error, ": ");
    systemReason(GetLastError(), error + length(error), MessageCapacity);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || info.nNumberOfLinks > 1) {
    CloseHandle(h);
    formatText(error, messageText(MsgLinkInTheWay), sfx.logPath);
    return false;
  }
  sfx.logFile = h;
  return true;
}

void logFileText(const char* text) {
  if (sfx.logFile == nullptr) return;
  wchar_t wide[FormatCapacity + 1];
  char utf8[3 * FormatCapacity + 3];
  // A line that does not convert (longer than a log line) is written empty.
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, FormatCapacity + 1);
  int bytes = n > 1 ? WideCharToMultiByte(CP_UTF8, 0, wide, n - 1, utf8, 3 * FormatCapacity,
                                          nullptr, nullptr)
                    : 0;
  utf8[bytes++] = '\r';
  utf8[bytes++] = '\n';
  DWORD written;
  WriteFile(static_cast<HANDLE>(sfx.logFile), utf8, static_cast<DWORD>(bytes), &written, nullptr);
}

void logFileLine(const char* format, ...) {
  if (sfx.logFile == nullptr) return;
  char line[FormatCapacity + 1];
  va_list args;
  va_start(args, format);
  formatTextV(line, format, args);
  va_end(args);
  logFileText(line);
}

void systemReason(u32 error, char* out, int size) {
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, out, static_cast<DWORD>(size), nullptr);
  // Without a text: the number. The system's text ends with a line break.
  if (n == 0) formatText(out, "error %u", error);
  for (char* end = out + length(out); end > out && static_cast<u8>(end[-1]) <= ' '; --end)
    end[-1] = 0;
}

[[noreturn]] void exitWithResult(int code) {
  logFileLine(sfx.setupWaited ? "result=%d setup-exit=%u" : "result=%d", code, sfx.setupExit);
  SecureZeroMemory(sfx.password, sizeof(sfx.password));
  sfx.stopState = StopClosing;
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace vuk
