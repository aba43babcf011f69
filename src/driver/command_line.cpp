// The command line: where the tail starts, the silent switch inside it, and the switches
// of the module itself, which are taken out of the tail (see command_line.h).
#include "driver/command_line.h"
#include "support/memory.h"
#include "support/text.h"

namespace vuk {

namespace {

// The module's own switches after their "-" or "/", in SwitchKind order, back to back
// with their zeros. A name ending in "=" takes the value after it.
const char switchNames[] = "log=\0wait\0?\0currentuser\0allusers\0D=\0d";
enum SwitchKind { SwitchLog, SwitchWait, SwitchHelp, SwitchCurrentUser, SwitchAllUsers,
                  SwitchDestinationLast, SwitchDestination, SwitchCount };

// The switch at c (just after its introducer), or SwitchCount; after: just past its name.
int switchAt(char* c, char*& after) {
  const char* name = switchNames;
  for (int kind = 0; kind < SwitchCount; ++kind, name += length(name) + 1) {
    const size_t n = length(name);
    after = c + n;
    // A name without "=" is a whole word (a quote ends one quoted as a whole).
    if (compareNoCaseLimited(c, name, n) == 0 &&
        (name[n - 1] == '=' || *after == 0 || *after == ' ' || *after == '"'))
      return kind;
  }
  return SwitchCount;
}

}  // namespace

void readCommandLine(const char* commandLine, SfxState& state) {
  state.commandTail[0] = 0;
  const char* p = commandLine;
  if (p == nullptr) return;
  if (*p == '"') {
    // A quoted program path: the tail can only start after its closing quote. Without
    // one there is no tail at all.
    ++p;
    while (*p != 0 && *p != '"') ++p;
    if (*p == 0) return;
  }
  while (*p != 0 && *p != ' ' && *p != '/') ++p;
  if (*p == 0) return;

  char* tail = state.commandTail;
  copyLimited(tail, p, PathCapacity - 1);
  tail[PathCapacity - 1] = 0;

  bool inQuotes = false;
  bool notBlank = false;
  for (char* c = tail; *c != 0;) {
    char* at = c++;
    const bool wordStart = at == tail || at[-1] == ' ';
    // A switch quoted as a whole ("/log=C:\My Logs\x.log"), as programs that quote every
    // argument with a blank in it pass one.
    bool quoted = *at == '"' && !inQuotes && wordStart && (at[1] == '-' || at[1] == '/');
    if (*at == '"') inQuotes = !inQuotes;
    if (inQuotes && !quoted) continue;  // inside quotes: never a switch
    if (*at != ' ') notBlank = true;
    const char* sw = at + quoted;
    if (!((*sw == '-' && wordStart) || *sw == '/')) continue;
    if ((sw[1] == 's' || sw[1] == 'S') && (sw[2] == 0 || sw[2] == ' ')) {
      // The silent switch stays in the tail: the programs started are given it on purpose.
      state.silentMode = SilentFull;
      state.silentFromCommandLine = true;
      continue;
    }
    char* end;
    const int kind = wordStart ? switchAt(at + quoted + 1, end) : SwitchCount;
    if (kind == SwitchCount) continue;
    char* value = nullptr;
    switch (kind) {
      case SwitchLog:
        value = state.logPath;
        break;
      case SwitchWait:
        state.waitForSetup = true;
        break;
      case SwitchHelp:
        state.helpWanted = true;
        break;
      case SwitchCurrentUser:
        state.scope = ScopeCurrentUser;
        break;
      case SwitchAllUsers:
        state.scope = ScopeAllUsers;
        break;
      case SwitchDestination:  // -d PATH: the path is the next word
        while (*end == ' ') ++end;
        [[fallthrough]];
      default:
        value = state.destination;
        break;
    }
    if (value != nullptr) {
      // A value in quotes (or in the quoted switch) runs to the closing quote; /D= without
      // quotes is the last switch, and the rest of the line is its path, blanks and all.
      const bool inQuote = quoted || *end == '"';
      end += !quoted && *end == '"';
      const char stop = inQuote ? '"' : kind == SwitchDestinationLast ? 0 : ' ';
      size_t n = 0;
      while (end[n] != 0 && end[n] != stop) ++n;
      copyLimited(value, end, n);  // shorter than the tail it comes from
      value[n] = 0;
      end += n;
      quoted = inQuote;
    }
    end += quoted && *end == '"';
    inQuotes = false;
    // The module's own switches mean nothing to the programs it starts, and some would
    // mislead them (an installer given the log path or the destination would write there
    // too): each goes from the tail with the blank before it (the first word: after it).
    if (at > tail) {
      --at;
    } else {
      while (*end == ' ') ++end;
    }
    moveBytes(at, end, length(end) + 1);
    c = at;
  }
  // Blanks only (also when every word was a switch of the module's): no tail.
  const char* rest = tail;
  while (*rest == ' ') ++rest;
  if (!notBlank || *rest == 0) tail[0] = 0;
}

}  // namespace vuk
