// The CSS tools' macro table: NAME=value definitions loaded from a macro
// file, looked up as tokens, and substituted into CSS text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/str.h"

namespace wl {

// Text with the code it carries: 0, 121 when undefined names were met (the
// text is then not to be written), or an error that ended its making.
struct CssText {
  std::string text;
  Code code = 0;
};

// The definitions of the loaded macro files and the names looked up in the
// required way that none of them defines. A later load hides an earlier
// one's definitions of the same names.
class MacroTable {
 public:
  // Adds a file's text: its line ends become ":", so every line is a
  // NAME=value (or NAME:value) entry of one option text.
  void add(std::string_view fileText);
  [[nodiscard]] bool empty() const { return loads_.empty(); }

  [[nodiscard]] bool defined(std::string_view name) const;
  // The value as a token (trimmed, unquoted, an unquoted value upper-cased);
  // "" when not defined.
  [[nodiscard]] std::string value(std::string_view name) const;
  // The same, but an undefined name is recorded (appended to the error
  // detail text and to undefined()) and the result carries 121.
  [[nodiscard]] CssText required(std::string_view name);

  // The names recorded as undefined, each once, in the order met.
  [[nodiscard]] const std::vector<std::string>& undefined() const { return undefined_; }
  void clearUndefined() { undefined_.clear(); }
  void record(std::string_view name);

 private:
  std::vector<std::string> loads_;
  std::vector<std::string> undefined_;
};

// Reads a macro file into the table: 0, or the read's error (145 for a file
// over 65535 bytes, 164 when missing) with the path as detail.
[[nodiscard]] Code _cssMacroFileLoad(const std::string& path, MacroTable* table) noexcept;

// The bound on the replacements of one substitution, beyond one per
// reference of the text: a macro that refers to itself, directly or through
// others, ends with 129 instead of running forever.
inline constexpr int kCssMaxReplacements = 4096;

// Replaces every reference [NAME] of text by its value, searching again from
// the start after each one, so references inside values are replaced too;
// an undefined name is recorded and its reference dropped. Then \{ and \}
// become [ and ]. The result carries 121 when a name was undefined, 129
// (with the last name as detail) when the replacements do not end, 146 when
// it grows past 65535 bytes.
[[nodiscard]] CssText _cssSubstitute(std::string_view text, MacroTable& table) noexcept;

}  // namespace wl
