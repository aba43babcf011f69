// The optional translation table carried in the module's own file ahead of the archive:
// finding and loading it, the lookup of a text by the CRC-32 of its kind prefix, context
// and English text, the per-dialog scale and the reading direction. Installed as the
// engine's translator so every message text passes through it.
#pragma once
#include "support/types.h"

namespace vuk {

struct MessageTable {
  char* data = nullptr;  // processed table, zero-terminated; null: no table
  u32 size = 0;
  bool rightToLeft = false;
};

extern MessageTable messageTable;  // the module's one table

// The table marker is found where sixteen reads of 8192 bytes, each overlapping the one
// before by 16 bytes, would see it: it must begin within the first 130,816 bytes of the
// file (the tools that place a table keep to that).
constexpr u32 TableSearchBlock = 8192;
constexpr int TableSearchBlocks = 16;
constexpr u32 TableSearchOverlap = 16;
constexpr u32 TableMaxBytes = 65536;
constexpr char EntrySeparator = 0x0C;    // what unescaped line ends become

// Finds and loads the table from the file at path (a name without '\' is taken relative to
// folderOfProgram, which may be null). The file is untrusted. Returns true when a table
// was loaded. Does not decide the reading direction.
bool loadMessageTable(MessageTable& table, const char* path, const char* folderOfProgram);

// Looks text up. kind is 's' (messages) or '$' (dialog texts, scale, direction); context
// (may be null) is the dialog's template name. out (outSize bytes) receives the
// translation or, without one, the text (out may be text itself).
void translate(const MessageTable& table, const char* text, char* out, int outSize,
               const char* context, char kind);

// The dialog's scale in percent from the table ("H*V" under the empty text); false when
// both are 100.
bool dialogScale(const MessageTable& table, const char* templateName, int& horizontal,
                 int& vertical);

// Right to left when the module has an "RTL" dialog resource, or the table translates
// "LTR" (context "LTR") to exactly "RTL".
void decideReadingDirection(MessageTable& table, bool hasRtlResource);

// Installs messageTable as the engine's translator (support/messages.h).
void installMessageTranslator();

void freeMessageTable(MessageTable& table);

}  // namespace vuk
