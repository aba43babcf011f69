// Walking the inputs of vuk a (input_tree.h) with the platform's directory search and
// item information.
#include "tools/vuk/input_tree.h"

#include <algorithm>
#include <memory>

#include "platform/input_items.h"
#include "support/errors.h"
#include "support/text.h"
#include "tools/vuk/commands.h"

namespace vuk {
namespace tool {

namespace {

std::u16string wideOf(const std::string& narrow) {
  std::vector<wchar> wide(narrow.size() + 1);
  return toWide(narrow.c_str(), wide.data(), wide.size()) ? std::u16string(wide.data()) : u"";
}

ItemSource sourceOf(const std::string& path) { return ItemSource{path, wideOf(path)}; }

// A folder's item: its path joined to the folder's with the system's separator.
ItemSource childOf(const ItemSource& folder, const os::FoundItem& item) {
  ItemSource child = folder;
  if (!child.narrow.empty() && !isSeparator(child.narrow.back())) {
    child.narrow += os::nativeSeparator();
    child.wide += static_cast<char16_t>(os::nativeSeparator());
  }
  child.narrow += item.name;
  child.wide += item.wideName;
  return child;
}

// The items of a folder without "." and "..", sorted. A folder that cannot be read gives
// what was found, after a line.
std::vector<std::unique_ptr<os::FoundItem>> sortedItems(const ItemSource& folder) {
  std::vector<std::unique_ptr<os::FoundItem>> items;
  ItemSource pattern = folder;
  if (!pattern.narrow.empty() && !isSeparator(pattern.narrow.back()))
    pattern.narrow += os::nativeSeparator();
  pattern.narrow += '*';
  pattern.wide = wideOf(pattern.narrow);
  std::unique_ptr<os::FoundItem> item(new os::FoundItem);
  os::SearchHandle search = os::findFirst(pattern.narrow.c_str(), pattern.wide.c_str(), *item);
  if (search == os::InvalidSearch) {
    complain("cannot read the folder " + folder.narrow);
    return items;
  }
  do {
    const std::string name = item->name;
    if (name == "." || name == "..") continue;
    items.push_back(std::move(item));
    item.reset(new os::FoundItem);
  } while (os::findNext(search, *item));
  os::findClose(search);
  std::sort(items.begin(), items.end(),
            [](const std::unique_ptr<os::FoundItem>& a, const std::unique_ptr<os::FoundItem>& b) {
              return os::compareFoundNames(*a, *b) < 0;
            });
  return items;
}

u64 bytesUnder(const ItemSource& source) {
  os::ItemInfo info;
  if (!os::itemInfo(source.narrow.c_str(), source.wide.c_str(), info)) return 0;
  if (info.kind == os::ItemKind::File) return info.size;
  if (info.kind != os::ItemKind::Folder) return 0;
  u64 total = 0;
  for (const auto& item : sortedItems(source)) total += bytesUnder(childOf(source, *item));
  return total;
}

bool sameIdentity(const os::ItemIdentity& a, const os::ItemIdentity& b) {
  return a.volume == b.volume && a.index == b.index;
}

struct Walk {
  ArchiveBuilder& builder;
  std::vector<os::ItemIdentity> skip;

  bool skipped(const ItemSource& source) const {
    os::ItemIdentity identity;
    if (skip.empty() || !os::itemIdentity(source.narrow.c_str(), source.wide.c_str(), identity))
      return false;
    return std::any_of(skip.begin(), skip.end(),
                       [&](const os::ItemIdentity& s) { return sameIdentity(s, identity); });
  }

  PackStatus add(const ItemSource& source, const std::u16string& storedName) {
    os::ItemInfo info;
    if (!os::itemInfo(source.narrow.c_str(), source.wide.c_str(), info) ||
        info.kind == os::ItemKind::Missing) {
      complain("cannot read " + source.narrow + " (skipped)");
      setExitCode(ExitWarning);
      return PackStatus::ok();
    }
    if (info.kind == os::ItemKind::Link) {
      complain(source.narrow + " is a symbolic link: skipped");
      return PackStatus::ok();
    }
    if (info.kind == os::ItemKind::Folder) {
      for (const auto& item : sortedItems(source)) {
        std::u16string childName = storedName;
        if (!childName.empty()) childName += u'\\';
        childName += item->wideName;
        PackStatus added = add(childOf(source, *item), childName);
        if (!added) return added;
      }
      // The folder comes after its contents: extraction sets a folder's time when it
      // meets the folder's entry, and writing files into it later would change that time.
      return storedName.empty() ? PackStatus::ok() : builder.addFolder(storedName, source);
    }
    if (info.kind != os::ItemKind::File) {
      complain(source.narrow + " is not a regular file: skipped");
      return PackStatus::ok();
    }
    if (skipped(source)) return PackStatus::ok();  // not the archive into itself
    return builder.addFile(storedName, source);
  }
};

// The input without separators at its end, and whether only its contents are stored: a
// trailing separator says so, and "." and ".." name a folder without naming it (no
// component "." is ever stored, nor an entry for the folder itself).
std::string namedPart(std::string input, bool& contentsOnly) {
  contentsOnly = !input.empty() && isSeparator(input.back());
  while (!input.empty() && isSeparator(input.back())) input.pop_back();
  size_t start = input.size();
  while (start > 0 && !isSeparator(input[start - 1])) --start;
  // A drive prefix is no part of the name where the system knows drives.
  if (start == 0 && os::nativeSeparator() == '\\' && input.size() >= 2 && input[1] == ':')
    start = 2;
  const std::string name = input.substr(start);
  if (name.empty() || name == "." || name == "..") contentsOnly = true;
  return name;
}

}  // namespace

u64 inputBytes(const std::vector<std::string>& inputs) {
  u64 total = 0;
  for (const std::string& input : inputs) total += bytesUnder(sourceOf(input));
  return total;
}

PackStatus addInput(ArchiveBuilder& builder, const std::string& input,
                    const std::vector<std::string>& skip) {
  const ItemSource source = sourceOf(input);
  os::ItemInfo info;
  if (!os::itemInfo(source.narrow.c_str(), source.wide.c_str(), info) ||
      info.kind == os::ItemKind::Missing) {
    complain(input + " does not exist");
    setExitCode(ExitOpen);
    return PackStatus::ok();
  }
  bool contentsOnly = false;
  const std::string name = namedPart(input, contentsOnly);
  Walk walk{builder, {}};
  for (const std::string& path : skip) {
    const ItemSource s = sourceOf(path);
    os::ItemIdentity identity;
    if (os::itemIdentity(s.narrow.c_str(), s.wide.c_str(), identity)) walk.skip.push_back(identity);
  }
  return walk.add(source, contentsOnly ? std::u16string() : wideOf(name));
}

}  // namespace tool
}  // namespace vuk
