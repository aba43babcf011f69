// SfxScript: the self-extractor's script written from plain settings (title, text and
// license files, destination, program to start, silent and overwrite modes, temporary
// mode, shortcuts), so that a package author needs no script syntax. Each value is
// written with the quoting the module's reader undoes, and the finished text is read
// back with the module's own reader (driver/script_reader.h): a setting the module would
// read differently (a line break in a title, a text line that would act as a command, a
// field that cannot be quoted, a line or block too long for the module's buffers) is
// refused with a message instead of written.
#pragma once
#include <array>
#include <string>
#include <vector>

namespace vuk {

struct SfxScript {
  // A setting that is absent writes no line.
  bool hasTitle = false;
  std::string title;
  bool hasPath = false;
  std::string path;
  std::vector<std::string> setup;  // one Setup line each, in order
  bool signedSetup = false;        // SignedSetup=1: programs only from the module's signer
  int silent = -1;                 // -1 none, 0..9 Silent=N, SilentBare: "Silent"
  int overwrite = -1;              // -1 none, 0..2
  bool tempMode = false;
  // Shortcut fields as the module takes them: kind (D, P, S, T), target (with arguments),
  // subfolder, description, link name, icon file.
  std::vector<std::array<std::string, 6>> shortcuts;
  // The contents of the text and license files (their own line ends, any of LF, CR LF
  // or CR); each line loses its trailing blanks, as the module's block reader drops them.
  bool hasText = false;
  std::string text;
  bool hasLicense = false;
  std::string license;

  static constexpr int SilentBare = 10;

  bool empty() const {
    return !hasTitle && !hasPath && setup.empty() && !signedSetup && silent < 0 &&
           overwrite < 0 && !tempMode && shortcuts.empty() && !hasText && !hasLicense;
  }
};

// The script text (CR LF line ends) for the settings; false with a reason in error when
// a setting cannot be written so that the module reads it back exactly.
bool writeSfxScript(const SfxScript& settings, std::string& script, std::string& error);

// One comma field quoted so that the module's field splitter gives back exactly `field`;
// false for the one text it cannot express (a lone double quote).
bool quoteScriptField(const std::string& field, std::string& out);

}  // namespace vuk
