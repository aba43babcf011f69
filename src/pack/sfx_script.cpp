// Writing the self-extractor's script from settings, and the read-back that proves the
// module takes it as meant (see sfx_script.h). Lines end in CR LF; block texts are
// written between "{" and "}" lines after a bare command line.
#include "pack/sfx_script.h"

#include "driver/script.h"
#include "driver/script_reader.h"
#include "support/memory.h"

namespace vuk {

namespace {

// What the read-back must find: a command line at `offset`, with its name and value and,
// for shortcuts, its six fields; for Text and License, the block after it.
struct Expected {
  size_t offset = 0;
  std::string what;  // the setting, for messages
  std::string name;
  std::string value;
  bool hasValue = false;
  bool checkFields = false;
  std::array<std::string, 6> fields;
  bool hasBlock = false;
  std::string block;
};

bool hasLineBreakOrZero(const std::string& s) {
  return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// The lines of a text file, each without its line end and its trailing blanks.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  for (std::string& l : lines)
    while (!l.empty() && l.back() == ' ') l.pop_back();
  return lines;
}

// The name part of a line as the interpreter sees it: up to the first '='.
std::string commandPart(const std::string& line) { return line.substr(0, line.find('=')); }

class ScriptBuilder {
 public:
  explicit ScriptBuilder(std::string& error) : error_(error) {}

  bool line(const std::string& what, const std::string& name, const std::string* value) {
    if (value != nullptr && hasLineBreakOrZero(*value))
      return fail(what + ": a line break or zero byte would end the line early");
    Expected e;
    e.offset = script_.size();
    e.what = what;
    e.name = name;
    e.hasValue = value != nullptr;
    if (value != nullptr) e.value = *value;
    std::string text = name + (value != nullptr ? "=" + *value : std::string());
    if (text.size() >= static_cast<size_t>(ScriptLineCapacity))
      return fail(what + ": the line is longer than the " +
                  std::to_string(ScriptLineCapacity - 1) + " characters the module reads");
    script_ += text + "\r\n";
    expected_.push_back(e);
    return true;
  }

  bool shortcut(size_t number, const std::array<std::string, 6>& fields) {
    const std::string what = "shortcut " + std::to_string(number);
    size_t used = fields.size();
    while (used > 0 && fields[used - 1].empty()) --used;
    std::string value;
    for (size_t i = 0; i < used; ++i) {
      std::string quoted;
      if (!quoteScriptField(fields[i], quoted))
        return fail(what + ": a field that is one double quote alone cannot be written");
      value += (i > 0 ? "," : "") + quoted;
    }
    if (!line(what, "Shortcut", &value)) return false;
    expected_.back().checkFields = true;
    expected_.back().fields = fields;
    return true;
  }

  bool block(const std::string& what, const std::string& name, const std::string& text) {
    if (text.find('\0') != std::string::npos) return fail(what + " holds a zero byte");
    const std::vector<std::string> lines = splitLines(text);
    std::string expected;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      const std::string at = what + ", line " + std::to_string(i + 1);
      // The module ends the block at a "}" line, skips leading "{" lines, and reads every
      // line of a block as a command too.
      if (!l.empty() && l[0] == '}') return fail(at + ": a line beginning with '}' ends the block");
      if (i == 0 && !l.empty() && l[0] == '{')
        return fail(at + ": a first line beginning with '{' is skipped");
      const int command = findScriptCommand(commandPart(l).c_str());
      if (command >= 0)
        return fail(at + ": the line would act as the script command " + commandPart(l));
      if (l.size() >= static_cast<size_t>(ScriptLineCapacity))
        return fail(at + ": longer than the " + std::to_string(ScriptLineCapacity - 1) +
                    " characters the module reads");
      expected += l + "\r\n";
    }
    if (expected.size() >= static_cast<size_t>(ScriptBlockCapacity))
      return fail(what + ": longer than the " + std::to_string(ScriptBlockCapacity - 1) +
                  " bytes the module keeps");
    if (!line(what, name, nullptr)) return false;
    expected_.back().hasBlock = true;
    expected_.back().block = expected;
    script_ += "{\r\n";
    for (const std::string& l : lines) script_ += l + "\r\n";
    script_ += "}\r\n";
    return true;
  }

  // Reads the script as the module does and compares every command line with what was
  // meant; a command the builder did not write (or a changed one) fails.
  bool readBack() {
    char* lineBuffer = static_cast<char*>(allocateOrDie(ScriptLineCapacity));
    char* field = static_cast<char*>(allocateOrDie(ScriptLineCapacity));
    bool ok = true;
    size_t next = 0;
    const char* base = script_.c_str();
    const char* pos = base;
    const char* after;
    while (ok && (after = readScriptLine(pos, lineBuffer, nullptr, nullptr)) != nullptr) {
      // Read without a value buffer the line comes whole; its first '=' splits it as the
      // interpreter splits it (the value's %NAME% references are left for the system the
      // module runs on to expand).
      const std::string whole(lineBuffer);
      const size_t eq = whole.find('=');
      const std::string name = whole.substr(0, eq);
      if (findScriptCommand(name.c_str()) >= 0) {
        const size_t offset = static_cast<size_t>(pos - base);
        if (next >= expected_.size() || expected_[next].offset != offset) {
          ok = fail("the script would hold an unintended command line: " + whole);
          break;
        }
        const Expected& e = expected_[next++];
        const std::string value = eq == std::string::npos ? std::string() : whole.substr(eq + 1);
        if (name != e.name || value != e.value || (eq != std::string::npos) != e.hasValue) {
          ok = fail(e.what + ": the module would read another value");
          break;
        }
        if (e.checkFields) {
          const char* f = value.c_str();
          for (size_t i = 0; i < e.fields.size() && ok; ++i) {
            f = splitField(f, field);
            if (e.fields[i] != field) ok = fail(e.what + ": field " + std::to_string(i + 1) +
                                                " would be read differently");
          }
        }
        if (ok && e.hasBlock) {
          char* block = readScriptBlock(after);
          if (e.block != block) ok = fail(e.what + ": the module would read another text");
          release(block);
        }
      }
      pos = after;
    }
    if (ok && next != expected_.size()) ok = fail(expected_[next].what + ": not read back");
    release(field);
    release(lineBuffer);
    return ok;
  }

  const std::string& script() const { return script_; }

 private:
  bool fail(const std::string& message) {
    error_ = message;
    return false;
  }

  std::string& error_;
  std::string script_;
  std::vector<Expected> expected_;
};

}  // namespace

bool quoteScriptField(const std::string& field, std::string& out) {
  out.clear();
  // Two quotes at the start of a field followed by its end read as an empty field, and
  // a quote cannot open a stretch right before another one: a lone quote has no spelling.
  if (field == "\"") return false;
  // Two quotes always read as one, except that pair. A comma, or blanks at the start
  // (skipped after the separating comma), need a quoted stretch: the whole field, or
  // for a field that begins with a quote (a quote cannot open a stretch right before
  // another one) from its first comma on; a stretch runs to the end of the field, so
  // that its closing quote is followed by the next comma or the end.
  size_t stretch = std::string::npos;
  const bool needsQuotes = field.find(',') != std::string::npos ||
                           (!field.empty() && (field[0] == ' ' || field[0] == '\t'));
  if (needsQuotes) stretch = field[0] == '"' ? field.find(',') : 0;
  for (size_t i = 0; i < field.size(); ++i) {
    if (i == stretch) out += '"';
    out += field[i] == '"' ? std::string("\"\"") : std::string(1, field[i]);
  }
  if (stretch != std::string::npos) out += '"';
  return true;
}

bool writeSfxScript(const SfxScript& s, std::string& script, std::string& error) {
  ScriptBuilder b(error);
  script.clear();
  if (s.hasTitle && !b.line("--title", "Title", &s.title)) return false;
  if (s.hasPath && !b.line("--path", "Path", &s.path)) return false;
  // TempMode makes a quiet start the default; a Silent line after it has the last word.
  if (s.tempMode && !b.line("--temp-mode", "TempMode", nullptr)) return false;
  if (s.silent >= 0) {
    const std::string digit(1, static_cast<char>('0' + s.silent));
    if (!b.line("--silent", "Silent", s.silent == SfxScript::SilentBare ? nullptr : &digit))
      return false;
  }
  if (s.overwrite >= 0) {
    const std::string digit(1, static_cast<char>('0' + s.overwrite));
    if (!b.line("--overwrite", "Overwrite", &digit)) return false;
  }
  const std::string on = "1";
  if (s.signedSetup && !b.line("--signed-setup", "SignedSetup", &on)) return false;
  for (const std::string& command : s.setup)
    if (!b.line("--setup", "Setup", &command)) return false;
  for (size_t i = 0; i < s.shortcuts.size(); ++i)
    if (!b.shortcut(i + 1, s.shortcuts[i])) return false;
  if (s.hasText && !b.block("--text", "Text", s.text)) return false;
  if (s.hasLicense && !b.block("--license", "License", s.license)) return false;
  if (!b.readBack()) return false;
  script = b.script();
  return true;
}

}  // namespace vuk
