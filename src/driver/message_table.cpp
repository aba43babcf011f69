// The translation table: search in the module file, escape processing, CRC-keyed lookup.
#include "driver/message_table.h"
#include "archive/format.h"
#include "crypto/crc32.h"
#include "driver/path_join.h"
#include "platform/platform.h"
#include "support/memory.h"
#include "support/messages.h"
#include "support/text.h"

namespace vuk {

MessageTable messageTable;

namespace {

// The table starts with "***messages**" and must come before the archive, whose marker
// ends the search. Both patterns are kept widened (one 16-bit unit per byte), so the
// program file never holds either in sequence: the search reads that very file.
const u16 tableMarker[] = {'*', '*', '*', 'm', 'e', 's', 's', 'a', 'g', 'e', 's', '*', '*'};
constexpr u32 MarkerLength = sizeof(tableMarker) / sizeof(tableMarker[0]);
const u16 archiveMarker[] = {MarkerBytes[0], MarkerBytes[1], MarkerBytes[2],
                             MarkerBytes[3], MarkerBytes[4], MarkerBytes[5]};
constexpr u32 ArchiveMarkerLength = 6;  // the seventh byte is not looked at here

bool matchesWide(const u8* p, const u16* pattern, u32 n) {
  for (u32 i = 0; i < n; ++i)
    if (p[i] != pattern[i]) return false;
  return true;
}
bool isTableMarker(const u8* p) { return matchesWide(p, tableMarker, MarkerLength); }
bool isArchiveMarker(const u8* p) {
  return matchesWide(p, archiveMarker, ArchiveMarkerLength);
}

// Up to count bytes of the file from offset on: the number read, or -1.
int readAt(os::FileHandle file, i64 offset, void* buffer, u32 count) {
  u32 done = 0;
  if (!os::seekFile(file, offset, os::SeekBegin, nullptr) ||
      !os::readFile(file, buffer, count, &done))
    return -1;
  return static_cast<int>(done);
}

// The file offset of the table marker, or -1 (none, or the archive came first). The
// marker may begin anywhere up to the end of the search span (sixteen reads of a block,
// each overlapping the one before): one read covers the span and a marker beginning at
// its end.
i64 findTableMarker(os::FileHandle file) {
  constexpr int Span = TableSearchBlocks * (TableSearchBlock - TableSearchOverlap);
  u8* bytes = static_cast<u8*>(allocate(Span + MarkerLength));
  if (bytes == nullptr) return -1;
  i64 found = -1;
  const int n = readAt(file, 0, bytes, Span + MarkerLength);
  for (int i = 0; i <= Span && i + static_cast<int>(MarkerLength) <= n; ++i) {
    if (isTableMarker(bytes + i)) {
      found = i;
      break;
    }
    if (isArchiveMarker(bytes + i)) break;
  }
  release(bytes);
  return found;
}

// Escapes and line ends of the raw table, in place; returns the processed length.
u32 processTable(char* text) {
  char* out = text;
  for (const char* p = text; *p != 0; ++p) {
    char c = *p;
    if (c == '\\') {
      char e = p[1];
      char r = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == '"' ? '"'
             : e == '\\' ? '\\' : 0;
      if (r != 0) {
        *out++ = r;
        ++p;
        continue;
      }
    } else if (c == '\r' || c == '\n') {
      c = EntrySeparator;
    }
    *out++ = c;
  }
  *out = 0;
  return static_cast<u32>(out - text);
}

void crcOfText(u32& crc, const char* text) {
  if (text != nullptr) crc = crc32Update(crc, text, length(text));
}

void copyOut(char* out, int outSize, const char* text) {
  if (out == text) return;
  copyLimited(out, text, static_cast<size_t>(outSize - 1));
  out[outSize - 1] = 0;
}

bool engineTranslator(char kind, const char* context, const char* text, char* out,
                      int outSize) {
  if (messageTable.data == nullptr) return false;
  translate(messageTable, text, out, outSize, context, kind);
  return true;
}

}  // namespace

bool loadMessageTable(MessageTable& table, const char* path, const char* folderOfProgram) {
  char joined[PathCapacity];
  const char* name = path;
  if (findChar(path, '\\') == nullptr && folderOfProgram != nullptr &&
      joinNarrowPath(folderOfProgram, path, joined))
    name = joined;
  else if (length(path) >= PathCapacity)
    return false;

  const os::FileHandle file = os::openFile(name, nullptr, os::OpenRead);
  if (file == os::InvalidFile) return false;
  bool loaded = false;
  const i64 position = findTableMarker(file);
  char* data = position < 0 ? nullptr : static_cast<char*>(allocate(TableMaxBytes + 1024));
  if (data != nullptr) {
    const int n = readAt(file, position, data, TableMaxBytes);
    if (n > 0) {
      data[n] = 0;
      data[TableMaxBytes] = 0;
      freeMessageTable(table);
      table.data = data;
      table.size = processTable(data);
      loaded = true;
    } else {
      release(data);
    }
  }
  os::closeFile(file);
  return loaded;
}

void translate(const MessageTable& table, const char* text, char* out, int outSize,
               const char* context, char kind) {
  if (outSize <= 0) return;
  if (table.data != nullptr) {
    u32 crc = crc32Update(CrcStart, &kind, 1);
    crcOfText(crc, context);
    crcOfText(crc, text);
    char key[16];
    formatText(key, "%08x", crcFinish(crc));

    const char* p = table.data;
    const char* end = table.data + table.size;
    while (p < end) {
      size_t left = static_cast<size_t>(end - p);
      if (left >= 10 && sameBytes(p, key, 8) == 0 && p[8] == '=' && p[9] == '"') {
        const char* start = p + 10;
        const char* lineEnd = start;
        while (lineEnd < end && *lineEnd != EntrySeparator) ++lineEnd;
        const char* stop = lineEnd;
        while (stop > start && stop[-1] != '"') --stop;
        size_t n;
        if (stop > start) {
          n = static_cast<size_t>(stop - 1 - start);  // up to the last quote
        } else if (lineEnd < end) {
          n = static_cast<size_t>(lineEnd + 1 - start);  // no closing quote: line end kept
        } else {
          n = static_cast<size_t>(lineEnd - start);
          if (n > 255) n = 255;
        }
        if (n > static_cast<size_t>(outSize - 1)) n = static_cast<size_t>(outSize - 1);
        // text may be out itself; the table never is.
        copyBytes(out, start, n);
        out[n] = 0;
        return;
      }
      while (p < end && *p != EntrySeparator) ++p;
      while (p < end && *p == EntrySeparator) ++p;
    }
  }
  copyOut(out, outSize, text);
}

bool dialogScale(const MessageTable& table, const char* templateName, int& horizontal,
                 int& vertical) {
  horizontal = vertical = 100;
  char scale[512];
  translate(table, "", scale, sizeof(scale), templateName, '$');
  const char* star = findChar(scale, '*');
  if (star == nullptr) return false;
  horizontal = static_cast<int>(parseDecimal(scale));
  vertical = static_cast<int>(parseDecimal(star + 1));
  return horizontal != 100 || vertical != 100;
}

void decideReadingDirection(MessageTable& table, bool hasRtlResource) {
  if (hasRtlResource) {
    table.rightToLeft = true;
    return;
  }
  char direction[16];
  translate(table, "LTR", direction, sizeof(direction), "LTR", '$');
  table.rightToLeft = sameText(direction, "RTL") == 0;
}

void installMessageTranslator() { setTranslator(engineTranslator); }

void freeMessageTable(MessageTable& table) {
  release(table.data);
  table.data = nullptr;
  table.size = 0;
}

}  // namespace vuk
