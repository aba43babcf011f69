// nextVolumeName. The path is walked forwards character by character (double-byte aware)
// into a table of character starts, so the leftward steps of the counting rules never
// land on a trail byte. The work is done on a copy with room for the two ways a name can
// grow (".vuk" appended, one digit inserted) and copied back only when it fits.
#include "archive/volume_name.h"

#include "support/text.h"

namespace vuk {
namespace {

constexpr char VolumeExtension[] = "vuk";
constexpr size_t Slack = 8;  // ".vuk" and one inserted digit, with room to spare

// Offsets of the character starts of text (at most PathCapacity + Slack characters).
size_t characterStarts(const char* text, u16* starts) {
  size_t count = 0;
  for (const char* p = text; *p != 0; p = nextChar(p)) starts[count++] = u16(p - text);
  return count;
}

void insertAt(char* text, size_t at, char c) {
  size_t n = length(text);
  for (size_t i = n + 1; i > at; i--) text[i] = text[i - 1];
  text[at] = c;
}

// Part numbers: chooses the digit to count and counts it up with carry.
void countPartNumber(char* name) {
  u16 starts[PathCapacity + Slack];
  const size_t count = characterStarts(name, starts);
  if (count == 0) return;
  auto at = [&](size_t k) -> char& { return name[starts[k]]; };

  // The first dot of the name part: a second number is taken only after it.
  const char* firstDot = findCharDbcs(namePart(name), '.');
  const size_t firstDotOffset = firstDot != nullptr ? size_t(firstDot - name) : length(name);

  size_t chosen = 0;  // no digit at all: the first character
  size_t last = count;
  while (last > 0 && !isDigit(at(last - 1))) last--;
  if (last > 0) {
    const size_t d = last - 1;
    chosen = d;
    size_t k = d;
    while (k > 0 && isDigit(at(k - 1))) k--;  // over the run that ends at d
    while (k > 0 && at(k - 1) != '.') {
      k--;
      if (isDigit(at(k))) {
        if (starts[k] > firstDotOffset) chosen = k;
        break;
      }
    }
  }

  // Count up with carry; a carry out of the leftmost digit inserts a "1" before it.
  size_t k = chosen;
  for (;;) {
    char& c = at(k);
    if (!isDigit(c)) {
      c = char(c + 1);
      return;
    }
    if (c != '9') {
      c++;
      return;
    }
    c = '0';
    if (k == 0 || !isDigit(at(k - 1))) {
      insertAt(name, starts[k], '1');
      return;
    }
    k--;
  }
}

// Extension numbers: counts up the last two characters of the extension (dot at ext),
// carrying into its first character, or starts the numbering at "00".
void countExtension(char* ext) {
  char* first = ext + 1;
  char* second = *first != 0 ? const_cast<char*>(nextChar(first)) : first;
  char* third = *second != 0 ? second + 1 : second;
  if (isDigit(*second) && isDigit(*third)) {
    char* carry[3] = {third, second, first};
    for (int i = 0; i < 2; i++) {
      if (*carry[i] != '9') {
        (*carry[i])++;
        return;
      }
      *carry[i] = '0';
    }
    *first = *first == '9' ? 'A' : char(*first + 1);
    return;
  }
  second[0] = '0';
  second[1] = '0';
  second[2] = 0;
}

}  // namespace

bool nextVolumeName(char* path, bool oldScheme, size_t capacity) {
  char name[PathCapacity + Slack];
  const size_t n = length(path);
  if (n >= PathCapacity) {
    if (capacity > 0) path[0] = 0;
    return false;
  }
  copyText(name, path);

  // The extension: a missing one becomes ".vuk"; an empty one, "exe" and "sfx" (the
  // self-extracting first volume) become "vuk".
  char* ext = const_cast<char*>(extensionOf(name));
  if (ext == nullptr) {
    ext = name + n;
    ext[0] = '.';
    copyText(ext + 1, VolumeExtension);
  } else if (ext[1] == 0 || compareNoCase(ext + 1, "exe") == 0 || compareNoCase(ext + 1, "sfx") == 0) {
    copyText(ext + 1, VolumeExtension);
  }

  if (oldScheme)
    countExtension(ext);
  else
    countPartNumber(name);

  if (length(name) + 1 > capacity) {
    if (capacity > 0) path[0] = 0;
    return false;
  }
  copyText(path, name);
  return true;
}

}  // namespace vuk
