// Script lines, blocks, fields and escapes (see script_reader.h).
#include "driver/script_reader.h"
#include "driver/driver_actions.h"
#include "support/memory.h"
#include "support/text.h"

namespace vuk {

const char* readScriptLine(const char* pos, char* name, char* value, bool* hasValue) {
  if (pos == nullptr || *pos == 0) return nullptr;
  int n = 0;
  int valueStart = -1;
  const char* p = pos;
  for (; *p != 0; ++p) {
    char c = *p;
    if (c == '\n') {
      ++p;
      break;
    }
    if (c == '\r') {
      // CR LF is one line end; a lone CR ends the line by itself, so the first character
      // of the next line is not swallowed.
      ++p;
      if (*p == '\n') ++p;
      break;
    }
    if (c == '=' && value != nullptr && valueStart < 0) {
      valueStart = n;
      continue;
    }
    if (n < ScriptLineCapacity - 1) name[n++] = c;
  }
  name[n] = 0;
  if (value != nullptr) {
    value[0] = 0;
    if (valueStart >= 0) {
      driverActions().expandEnvironment(name + valueStart, value, ScriptLineCapacity);
      name[valueStart] = 0;
    }
    if (hasValue != nullptr) *hasValue = valueStart >= 0;
  }
  return p;
}

char* readScriptBlock(const char* pos) {
  char* block = static_cast<char*>(allocateOrDie(ScriptBlockCapacity));
  char* line = static_cast<char*>(allocateOrDie(ScriptLineCapacity));
  size_t used = 0;
  block[0] = 0;
  while ((pos = readScriptLine(pos, line, nullptr, nullptr)) != nullptr) {
    if (used == 0 && line[0] == '{') continue;
    if (line[0] == '}') break;
    for (const char* s = line; *s != 0 && used < ScriptBlockCapacity - 1; ++s) block[used++] = *s;
    while (used > 0 && block[used - 1] == ' ') --used;
    if (used + 2 < ScriptBlockCapacity) {
      block[used++] = '\r';
      block[used++] = '\n';
    }
    block[used] = 0;
  }
  release(line);
  return block;
}

const char* splitField(const char* pos, char* field) {
  field[0] = 0;
  if (pos == nullptr || *pos == 0) return nullptr;
  int n = 0;
  bool inQuotes = false;
  const char* p = pos;
  for (; *p != 0; ++p) {
    const char c = *p;
    if (c == '"') {
      if (p[1] == '"') {
        ++p;  // a doubled quote stands for one
        // "" alone: an empty quoted field
        if (!inQuotes && p - 1 == pos && (p[1] == ',' || p[1] == 0)) continue;
      } else if (inQuotes || findChar(p + 1, '"') != nullptr) {
        inQuotes = !inQuotes;  // only a quote with a partner opens a quoted stretch
        continue;
      }
    } else if (c == ',' && !inQuotes) {
      ++p;
      while (*p == ' ' || *p == '\t') ++p;
      break;
    }
    if (n < ScriptLineCapacity - 1) field[n++] = c;
  }
  field[n] = 0;
  return p;
}

void unescapeText(char* text) {
  char* out = text;
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] == '\\' && p[1] == '\\') {
      *out++ = '\\';
      ++p;
    } else if (p[0] == '\\' && p[1] == 'n') {
      *out++ = '\n';
      ++p;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}

}  // namespace vuk
