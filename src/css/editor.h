// The macro editor of the CSS tools: the undefined names shown, then the
// macro file's definitions with those names added, in one list editor.
#pragma once

#include <string>
#include <vector>

#include "runtime/str.h"
#include "services/ui.h"

namespace wl {

// One definition of a macro file: its name and the rest of its line.
struct MacroEntry {
  std::string name;
  char sep = '=';  // "=" or ":"
  std::string value;  // the rest of the line, as written
};
// The definitions of a macro file's text, one per non-empty line.
[[nodiscard]] std::vector<MacroEntry> _cssMacroEntries(const std::string& text);

// The list editor "Macro Edition" over the entries: one field per entry,
// labelled with its name and holding the line's value; the answers as lines.
[[nodiscard]] UiForm _cssMacroForm(const std::vector<MacroEntry>& entries);

// When names are given: logs them as one line and shows "Next Macro(s)
// is/are undefined. Look Log File:" with them, one a line. Then the macro
// file's definitions and the names (each added once, empty) are sorted and
// edited; on confirmation the file is rewritten with the edited lines.
// Returns 121 when the user saved (generate again), the editor's result
// otherwise (122 cancelled), or the write's error.
[[nodiscard]] Code _cssMacroEditor(const std::string& macroFile,
                                   const std::vector<std::string>& undefined) noexcept;

}  // namespace wl
