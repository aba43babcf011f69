// Shortcut field handling (see shortcut_fields.h).
#include "driver/shortcut_fields.h"
#include "driver/path_join.h"
#include "driver/relative_path.h"
#include "extract/output_files.h"
#include "extract/paths.h"
#include "support/text.h"

namespace vuk {

namespace {

// Copies count bytes of text into out (ScriptLineCapacity bytes), cut to fit.
void copyPart(char* out, const char* text, size_t count) {
  // Clamping count keeps out[count], the terminating zero, inside the ScriptLineCapacity bytes.
  if (count > ScriptLineCapacity - 1) count = ScriptLineCapacity - 1;
  copyLimited(out, text, count);
  out[count] = 0;
}

// The existence test planShortcut hands to splitShortcutTarget.
bool existsOnDisk(const char* name) { return fileExists(name, nullptr); }

}  // namespace

// An empty kind field has only its terminating zero to look at, so it falls to the desktop case.
int shortcutFolderId(const char* kind) {
  switch (upperChar(kind[0])) {
    case 'P': return FolderPrograms;
    case 'S': return FolderStartMenu;
    case 'T': return FolderStartup;
    default: return FolderDesktop;
  }
}

void splitShortcutTarget(const char* field, bool (*exists)(const char* name), char* target,
                         char* arguments) {
  const char* start = field;                 // of the target
  const char* end = field + length(field);   // of the target
  const char* rest = end;                    // the arguments
  // Without a closing quote, end and rest stay at the field's end: the target is everything after
  // the opening quote, and there are no arguments.
  if (field[0] == '"') {
    ++start;
    const char* close = findCharDbcs(start, '"');
    if (close != nullptr) {
      end = close;
      rest = close + 1;
    }
  } else {
    // The whole field is tried first. Then each blank or "/" is tried from left to right, and the
    // last cut that names an existing file wins. For "app.exe /q x" with app.exe present, the cut
    // at the blank gives target "app.exe" and arguments "/q x". When no cut matches, end and rest
    // stay at the field's end.
    copyPart(target, field, length(field));
    if (!exists(target)) {
      for (const char* p = field; *p != 0; p = nextChar(p)) {
        if (*p != ' ' && *p != '/') continue;
        copyPart(target, field, static_cast<size_t>(p - field));
        if (exists(target)) end = rest = p;
      }
      while (*rest == ' ') ++rest;
    }
  }
  copyPart(target, start, static_cast<size_t>(end - start));
  copyPart(arguments, rest, length(rest));
}

void shortcutWorkingFolder(const char* target, char* out) {
  pathPart(target, out);
  size_t n = length(out);
  // "\" or "C:\" keeps its separator. "C:\Tools\app.exe" gives "C:\Tools".
  bool root = n == 1 || (n == 3 && out[1] == ':');
  if (n > 0 && !root && isSeparator(out[n - 1])) out[n - 1] = 0;
}

bool planShortcut(const char* const fields[LinkFieldCount], const char* specialFolder,
                  ShortcutPlan& plan) {
  char target[ScriptLineCapacity];
  splitShortcutTarget(fields[LinkTarget], existsOnDisk, target, plan.arguments);
  // Cut to PathCapacity so that fullPathName works on a path that fits plan.target.
  if (length(target) >= PathCapacity) target[PathCapacity - 1] = 0;
  fullPathName(target, plan.target);

  // Without its special folder the link would land in the current drive's root.
  const char* subfolder = fields[LinkSubfolder];
  if (specialFolder[0] == 0 || !staysInside(subfolder)) return false;
  // The special folder, the subfolder, and a final separator.
  char folder[PathCapacity];
  // Joining "" only adds the final separator that linkFile's name is appended to.
  if (!joinNarrowPath(specialFolder, subfolder, folder) ||
      !joinNarrowPath(folder, "", plan.linkFolder))
    return false;

  const char* name = namePart(fields[LinkName][0] != 0 ? fields[LinkName] : fields[LinkTarget]);
  bool addExtension = !hasExtension(name, "lnk");
  // The 4 counts ".lnk", and ">=" leaves room for the zero.
  if (length(plan.linkFolder) + length(name) + (addExtension ? 4 : 0) >= PathCapacity)
    return false;
  copyText(plan.linkFile, plan.linkFolder);
  appendText(plan.linkFile, name);
  if (addExtension) appendText(plan.linkFile, ".lnk");
  return true;
}

}  // namespace vuk
