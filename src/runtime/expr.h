// The expression language: typed variables, literals, operators with fixed
// precedence, assignments and function calls, over scaled 64-bit numbers.
#pragma once

#include <cstdint>

#include "runtime/str.h"

namespace wl {

// Results of _exprEval: which kind of value is on top of the string stack.
inline constexpr Code kExprNumber = 0;
inline constexpr Code kExprText = 1;

// Evaluates text; the result (a text, or a number as an 8-byte entry) is left
// on top of the string stack. Returns kExprNumber, kExprText or an error code;
// codes of 128 and more are recorded (source ExpExec) with the failing
// statement as error detail.
[[nodiscard]] Code _exprEval(Str text) noexcept;
// The same for text that was already prepared (blanks removed, shortcuts
// rewritten): arguments and indices of calls evaluate through this.
[[nodiscard]] Code _exprEvalPrepared(Str text) noexcept;
// The result as text: numbers written with _PRECIS decimals (0 as "").
Str _exprText(Str text) noexcept;
// The result rounded to a whole 16-bit value; 0 for a text; 32768 on failure.
[[nodiscard]] int _exprInt(Str text) noexcept;
// 1 true, 0 false, or the error code (122 and above).
[[nodiscard]] Code _exprTest(Str text) noexcept;
// The error code when it is 128 or more, else 0.
[[nodiscard]] Code _exprRun(Str text) noexcept;

// Runs a statements file (one statement per line). A non-empty prefix P is
// removed wherever "P." occurs outside quotes. flags bit 1: a missing or
// empty file is error 164 (path as detail) instead of success.
[[nodiscard]] Code _exprFile(Str path, Str prefix = Str(), int flags = 0) noexcept;
// Writes the current values of the listed variables into a statements file,
// keeping its other statements, then runs the file again. names: comma list
// of NAME, NAME=expression or _$(t;e). flags bit 4: one statement a line.
// The file is replaced whole by _fileReplace: it keeps its mode, and a link
// keeps pointing at it.
[[nodiscard]] Code _exprFileSave(Str path, Str names, int flags = 0, Str prefix = Str()) noexcept;

// The names the statements of a file assign (their text before "="), in
// file order, each once, as a comma list (pushed); empty for a missing file.
Str _exprFileNames(Str path) noexcept;

// A number literal: "12.5", "-3", "15D3" (15000), rounded to _PRECIS decimals.
[[nodiscard]] std::int64_t _numParse(Str text) noexcept;
// The same, telling whether text was a well-formed literal.
[[nodiscard]] bool _numParseChecked(Str text, std::int64_t* value) noexcept;

// The function library plugs in here.
struct FnDispatch {
  // The function number of name (looked up exactly, then upper-cased); 0 when none.
  int (*find)(Str name);
  // Runs the call; args is the prepared text between the parentheses. Leaves
  // the value on the string stack; returns kExprNumber, kExprText or an error.
  Code (*call)(int number, Str name, Str args);
};
void _exprSetDispatch(const FnDispatch* d) noexcept;

// Bounds how deeply expressions may nest (parentheses, calls, unary chains).
inline constexpr int kExprMaxDepth = 200;

}  // namespace wl
