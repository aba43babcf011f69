// Parsing the command line of vuk a (create_options.h): levels, PPM settings, solid mode,
// threads, passwords, volumes, the script, NTFS data by name, the sfx options.
#include "tools/vuk/create_options.h"

#include <algorithm>

#include "extract/ntfs_data.h"
#include "platform/platform.h"
#include "support/text.h"

namespace vuk {
namespace tool {

namespace {

// An empty string passes; callers test emptiness on their own.
bool allDigits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "-v SIZE": bytes, or with a k, m or g suffix (powers of 1024).
bool parseSize(const std::string& text, u64& size) {
  size_t end = 0;
  u64 n = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
    // n*10+9 cannot pass 2^64-1 while n is within this bound, so an overlong number is refused
    // rather than wrapped.
    if (n > (~0ull - 9) / 10) return false;  // no wrap-around on long numbers
    n = n * 10 + static_cast<u64>(text[end++] - '0');
  }
  // A text without leading digits, such as "k" or "", is refused.
  if (end == 0) return false;
  std::string suffix = text.substr(end);
  int shift = 0;
  if (suffix == "k" || suffix == "K") shift = 10;
  else if (suffix == "m" || suffix == "M") shift = 20;
  else if (suffix == "g" || suffix == "G") shift = 30;
  else if (!suffix.empty()) return false;
  // Zero is refused, and so is any n whose shift would lose high bits. Example: "4g" gives n 4,
  // shift 30 and 4294967296 bytes.
  if (n == 0 || n > (~0ull >> shift)) return false;
  size = n << shift;
  return true;
}

// "-mc" or "-mc:o=8:mem=32": PPM with its model order and memory (MiB).
bool parsePpm(const std::string& a, PackOptions& options) {
  options.ppm = true;
  // Items start right after "-mc"; each must begin with ':' and hold key=value.
  size_t at = 3;
  while (at < a.size()) {
    if (a[at] != ':') return false;
    size_t next = a.find(':', at + 1);
    std::string item = a.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    at = next == std::string::npos ? a.size() : next;
    size_t eq = item.find('=');
    if (eq == std::string::npos || eq + 1 >= item.size()) return false;
    std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    // At most four digits keeps stoi in range; unknown keys, values outside a key's range and
    // empty items are refused. Example: "-mc:o=8:mem=32" sets order 8 and 32 MiB.
    if (!allDigits(value) || value.size() > 4) return false;
    int n = std::stoi(value);
    if (key == "o" && n >= 2 && n <= 64) options.ppmOptions.order = n;
    else if (key == "mem" && n >= 1 && n <= 256) options.ppmOptions.memoryMb = n;
    else return false;
  }
  return true;
}

// An item name as stored: UTF-16 with backslashes, without leading or trailing ones.
std::u16string storedItemName(const std::string& text) {
  std::vector<wchar> wide(text.size() + 1);
  // A text that cannot be converted gives an empty name, which parseNtfsRequest refuses.
  if (!toWide(text.c_str(), wide.data(), wide.size())) return std::u16string();
  std::u16string name(wide.data());
  for (char16_t& c : name)
    if (c == u'/') c = u'\\';
  while (!name.empty() && name.back() == u'\\') name.pop_back();
  while (!name.empty() && name.front() == u'\\') name.erase(name.begin());
  return name;
}

// "--acl NAME=FILE": FILE holds a self-relative security descriptor for the item stored
// as NAME. "--stream NAME:STREAM=FILE": the item's stream STREAM (or STREAM:$DATA) gets
// FILE's contents. NAME is the item's name in the archive ('/' or '\\' between folders);
// the first ':' ends it, and the first '=' after that ends the stream name.
bool parseNtfsRequest(const std::string& text, bool isStream, PackOptions& options) {
  NtfsRequest r;
  r.isStream = isStream;
  // For --acl the name ends at the first '=', for --stream at the first ':'.
  size_t nameEnd = isStream ? text.find(':') : text.find('=');
  // For a stream the search starts at the colon, so the '=' after the stream name is found.
  // Example: "dir/f.txt:extra=data.bin" gives nameEnd 9 and eq 15.
  const size_t eq = text.find('=', nameEnd == std::string::npos ? 0 : nameEnd);
  // Refused: no separator, an empty item name, or nothing after the '='.
  if (nameEnd == std::string::npos || eq == std::string::npos || nameEnd == 0 ||
      eq + 1 >= text.size()) {
    complain(isStream ? "--stream wants NAME:STREAM=FILE" : "--acl wants NAME=FILE");
    return false;
  }
  r.item = storedItemName(text.substr(0, nameEnd));
  r.dataFile = text.substr(eq + 1);
  if (r.item.empty()) {
    complain("no item name in " + text);
    return false;
  }
  std::vector<unsigned char> data;
  // readWholeFile gives its own message when it fails.
  if (!readWholeFile(r.dataFile, data)) return false;
  r.data.assign(data.begin(), data.end());
  if (isStream) {
    // The stream text starts at the colon itself, so in the example above it is ":extra", six
    // units plus the zero.
    std::vector<wchar> wide(eq - nameEnd + 1);
    if (!toWide(text.substr(nameEnd, eq - nameEnd).c_str(), wide.data(), wide.size())) {
      complain("cannot convert the stream name in " + text);
      return false;
    }
    r.streamName = wide.data();
    if (!isSafeStreamName(r.streamName.data(), r.streamName.size())) {
      complain("the stream name in " + text + " would be refused when extracted (no path "
               "separators, not the item's data or its zone marker)");
      return false;
    }
  } else if (!isWellFormedDescriptor(r.data.data(), r.data.size())) {
    complain(r.dataFile + " does not hold a self-relative security descriptor");
    return false;
  }
  options.ntfs.push_back(std::move(r));
  return true;
}

// Takes args[i] (and its value) when it is an option of the packing itself.
OptionTaken takePackOption(const Args& args, size_t& i, CreateOptions& options, bool& levelGiven) {
  PackOptions& pack = options.pack;
  const std::string& a = args[i];
  const bool hasValue = i + 1 < args.size();
  // Exactly "-m0" to "-m5"; anything like "-m6" is not taken here and is later refused as unknown.
  if (a.size() == 3 && a[0] == '-' && a[1] == 'm' && a[2] >= '0' && a[2] <= '5') {
    pack.level = a[2] - '0';
    levelGiven = true;
  } else if (a.compare(0, 3, "-mc") == 0) {
    if (!parsePpm(a, pack)) {
      complain("bad PPM option " + a + " (-mc[:o=2..64][:mem=1..256])");
      return OptionTaken::Malformed;
    }
  } else if (a == "--no-filters") {
    pack.filters = false;
  } else if (a == "-s") {
    pack.solid = true;
  } else if (a.compare(0, 3, "-hp") == 0) {
    // -hp encrypts headers and data; the text after it is the password, and without text
    // askPassword asks for one later.
    pack.encryptHeaders = pack.encryptData = true;
    if (a.size() > 3) pack.password = a.substr(3), options.passwordGiven = true;
  } else if (a.compare(0, 2, "-p") == 0) {
    pack.encryptData = true;
    if (a.size() > 2) pack.password = a.substr(2), options.passwordGiven = true;
  } else if (a == "--password-file" && hasValue) {
    if (!readFirstLine(args[++i], pack.password)) return OptionTaken::Malformed;
    options.passwordGiven = true;
  } else if (a.compare(0, 3, "-mt") == 0) {
    // -mt N or -mtN: threads (1: one; default: every processor).
    std::string n = a.size() > 3 ? a.substr(3) : (hasValue ? args[++i] : std::string());
    // At most three digits keeps stoi in range; zero is refused.
    if (n.empty() || n.size() > 3 || !allDigits(n) || std::stoi(n) < 1) {
      complain("bad thread count for -mt (1..999)");
      return OptionTaken::Malformed;
    }
    pack.threads = std::stoi(n);
  } else if (a == "-vold") {
    pack.oldNumbering = true;
  } else if (a == "-v" && hasValue) {
    if (!parseSize(args[++i], pack.volumeSize)) {
      complain("bad volume size " + args[i] + " (a number with k, m or g)");
      return OptionTaken::Malformed;
    }
  } else if ((a == "--acl" || a == "--stream") && hasValue) {
    if (!parseNtfsRequest(args[++i], a == "--stream", pack)) return OptionTaken::Malformed;
  } else if (a == "--ntfs") {
    if (!os::ntfsDataSupported()) {
      complain("--ntfs reads security data and streams from NTFS: Windows only (give "
               "--acl and --stream instead)");
      return OptionTaken::Malformed;
    }
    pack.ntfsFromFiles = true;
  } else {
    return OptionTaken::No;
  }
  return OptionTaken::Yes;
}

// The options that must agree with each other, and the script.
bool checkCombination(CreateOptions& options, bool levelGiven) {
  PackOptions& pack = options.pack;
  if (!options.sfxOut.empty()) {
    // The archive is written beside the program, then follows the module into it.
    if (!pack.archive.empty()) options.inputs.insert(options.inputs.begin(), pack.archive);
    pack.archive = options.sfxOut + ".vuk-part";
    if (pack.volumeSize != 0) {
      complain("--sfx makes one program: for volumes, run vuk a -v, then vuk sfx on the first");
      return false;
    }
  } else if (!options.sfx.script.empty() || !options.sfx.module.empty() ||
             !options.sfx.langFile.empty() || !options.sfx.signCommand.empty() ||
             options.sfx.winget) {
    complain("the self-extractor's options need --sfx OUT.exe");
    return false;
  }
  if (!options.sfx.script.empty() && !options.commentFile.empty()) {
    complain("-z gives the whole script: it does not mix with the script options");
    return false;
  }
  if (!sfxScriptText(options.sfx, pack.comment)) return false;
  // A level is filled in only when none was given, so only an explicit -m0 can contradict -mc.
  if (pack.ppm && !levelGiven) pack.level = LzMaxLevel;
  if (pack.ppm && pack.level == 0) {
    complain("-mc and -m0 contradict each other");
    return false;
  }
  // Runs after the --sfx rewrite, so with --sfx the archive is always set and only the inputs can
  // be missing.
  if (pack.archive.empty() || options.inputs.empty()) {
    complain("usage: vuk a [-m0..-m5] [-mc[:o=N][:mem=MB]] [-s] [-mt N] [-q] [-p[PW]|-hp[PW]] "
             "[-v SIZE [-vold]] [-z FILE] [--acl NAME=FILE] [--stream NAME:STREAM=FILE] "
             "[--ntfs] ARCHIVE PATH...\n"
             "       vuk a --sfx OUT.exe [sfx options] [options] PATH...");
    return false;
  }
  return true;
}

}  // namespace

bool parseCreateOptions(const Args& args, CreateOptions& options) {
  bool levelGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Packing options are tried first; what they leave goes to the tool's own options, then to the
    // self-extractor's, then counts as a path.
    const OptionTaken pack = takePackOption(args, i, options, levelGiven);
    if (pack == OptionTaken::Malformed) return false;
    if (pack == OptionTaken::Yes) continue;
    if (a == "-q") {
      options.quiet = true;
    } else if (a == "-z" && i + 1 < args.size()) {
      options.commentFile = args[++i];
    } else if (a == "--sfx" && i + 1 < args.size()) {
      options.sfxOut = args[++i];
    } else if (const OptionTaken sfx = takeSfxOption(args, i, options.sfx);
               sfx != OptionTaken::No) {
      if (sfx == OptionTaken::Malformed) return false;
    } else if (a.size() > 1 && a[0] == '-') {
      complain("unknown or incomplete option " + a);
      return false;
    } else if (options.pack.archive.empty() && options.sfxOut.empty()) {
      options.pack.archive = a;
    } else {
      options.inputs.push_back(a);
    }
  }
  // The checks need the whole command line, so they run only after every argument was read.
  return checkCombination(options, levelGiven);
}

}  // namespace tool
}  // namespace vuk
