// Form descriptions: the one-line language that describes an input dialog
// field by field, parsed and laid out without any widget, and the input
// dialog that shows one through the UI seam.
//
// A description reads «'Label:':'A35':VAR$:default,... /MENU$=... /ALARM$=...»:
// comma-separated field items, then, after a blank and "/", the options
// section. Every split is quote-aware. The parser evaluates option values
// (they are expressions) but no field default; _formDefaults does that.
#pragma once

#include <string>
#include <vector>

#include "runtime/str.h"
#include "services/ui.h"

namespace wl {

// Flags of _inputDialog (a bit set).
namespace formflag {
inline constexpr int kFit = 64;           // size the window to fit the fields
inline constexpr int kOneRow = 128;       // fields one after another on one row
inline constexpr int kWindowKind = 256;   // with kMaintenance: the window kind
inline constexpr int kNoRemember = 4096;  // neither use nor store remembered answers
inline constexpr int kKeepFont = 8192;
inline constexpr int kMaintenance = 32768;
inline constexpr int kReadBack = 16384;  // read back even when left without a key
inline constexpr int kSystem = 16448;    // what the system's own dialogs pass
}  // namespace formflag

// Modes of _inputDialog for a plain comma list of variable names: bit 1 puts
// each variable in its field (the answers are assigned to it); bits 2-3
// choose the type pair (number, text): 0 A16/A511, 1 A8/A35, 2 A32/A1023.
namespace formmode {
inline constexpr int kAssign = 1, kShort = 2, kLong = 4;
}

// One field of a parsed description.
struct FormField {
  int number = 0;           // 1-based, empty items not counted
  std::string item;         // the item as written (error detail)
  std::string label;        // as shown: prefix removed, translated
  char type = 'A';          // after V, TYPES$ and WIDTHS$
  int width = 0;            // edit limit in characters
  int shown = 0;            // display width in character cells
  std::string variable;     // part 3
  std::string defaultExpr;  // part 4, placement options removed
  std::string target;       // part 5: receives the value instead of part 3
  std::string fieldVar;     // "_SCRF<n>$" / "_SCRF<n>#", or the FD$ item
  int row = 0, column = 0, labelRow = 0, labelColumn = 0;  // 1-based cells
  std::vector<std::string> choices;                        // MENU$ item (S fields)
  std::string chooser;  // FLDBUTTONS$ item: FILE, PATH, COLOR, FONT
  std::string alarm;    // ALARM$ item: ['message'] condition
  std::string assign;   // ASSIGN$ item: expression
  std::string perform;  // field variables to recompute after a change

  // True for the letters that hold a text ("ABCDFPS"); others hold numbers.
  [[nodiscard]] bool isText() const;
  // The variable the answer goes to: part 5, else part 3 ("" for none).
  [[nodiscard]] const std::string& destination() const {
    return target.empty() ? variable : target;
  }
};

struct FormSpec {
  std::vector<FormField> fields;
  std::string options;  // the options section as written
  std::string help, onConfirm, onCancel;
};

// Parses a description and lays its fields out (flags: formflag::kOneRow;
// mode: formmode, for a plain list of names). 163 with "field N: reason:
// item" as detail for an unreadable item, 181 for a missing V variable, or
// the error of an option's expression.
[[nodiscard]] Code _formParse(Str form, int flags, int mode, FormSpec* spec) noexcept;

// The value of option name (without "=") evaluated: from the options section,
// else from the text variable of that name, else "". Pushed.
Str _formOption(Str options, Str name) noexcept;

// Evaluates each field's default (an empty default takes the remembered
// answer when remembered holds one) and sets the field variables. The first
// failing default's error is returned.
[[nodiscard]] Code _formDefaults(FormSpec& spec, Str remembered,
                                 std::vector<std::string>* values) noexcept;

// The dialog the UI shows: caption "title,headers" (or NUL-separated),
// headers a comma list; labels and values from the parsed fields.
UiForm _formUi(const FormSpec& spec, Str caption, int flags,
               const std::vector<std::string>& values);

// What leaving field i forward does: the field variables take the current
// values, a numeric field must hold a number, ALARM$ must hold (else 126
// with its message as detail), and the fields named by PERFORM$ are
// recomputed from their ASSIGN$ items.
[[nodiscard]] Code _formLeave(const FormSpec& spec, std::size_t i, UiForm& form) noexcept;

// Shows the dialog and returns 0 when it was confirmed, 122 when cancelled,
// or an error (163 bad description, the error of a default). On
// confirmation each field's text is assigned to its destination variable
// (converted to the variable's kind). When values is given, the comma list
// of the final texts, each in single quotes, is pushed there (the caller
// releases it with its mark); password fields are left out of the
// remembered answers.
[[nodiscard]] Code _inputDialog(Str caption, Str form, int flags, int mode,
                                Str* values = nullptr) noexcept;
// The same form run inside screen window screen (Ui::screenForm) instead of a dialog.
[[nodiscard]] Code _inputDialogIn(int screen, Str caption, Str form, int flags, int mode) noexcept;

// The same, shown by ui instead of _ui(): a caller that already holds the
// answers fills the dialog itself.
[[nodiscard]] Code _inputDialogWith(Ui& ui, Str caption, Str form, int flags, int mode,
                                    Str* values = nullptr) noexcept;

// _inputDialog with the system flags; when confirmed, the part-3 variables of
// all fields are written to file with _exprFileSave.
[[nodiscard]] Code _inputDialogSave(Str caption, Str form, Str file, int mode) noexcept;

// The comma list of the part-3 variable names of all fields (pushed).
Str _formVariables(Str form) noexcept;

}  // namespace wl
