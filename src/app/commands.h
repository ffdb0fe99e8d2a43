// The command tables of the dialogs: a menu path and the id a menu entry,
// a button or a pop-up entry sends.
#pragma once

#include <string>
#include <vector>

#include "runtime/str.h"

namespace wl {

class Ui;

struct MenuEntry {
  int id;
  const char* path;  // "File/Site Config/Macros"; "" a separator
};

// Shows code as the error display does (nothing for 0, 121 and 122) and
// clears the detail text. Returns code.
[[nodiscard]] Code _appShow(Ui& ui, Code code);
// Asks a Yes/No question; true for Yes.
[[nodiscard]] bool _appAsk(Ui& ui, const std::string& text);
// The text of code, as shown (the detail text kept).
[[nodiscard]] std::string _appErrorText(Code code);

}  // namespace wl
