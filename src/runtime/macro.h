// Bracket macros: «[NAME]», «[expression]» and «[NAME(arguments)]» in texts.
//
// A macro is the text between "[" and "]"; the innermost pair is taken first
// (the first "]" that has a "[" before it, with the last "[" before it).
// Unless the search is plain, quoted spans ('...' or "...") are skipped; an
// unclosed quote hides the rest of the text. The content, trimmed of blanks
// and tabs, is a name, or a name and an argument list in parentheses; a "("
// without a later ")" is error 147.
//
// Escaped brackets «\{» and «\}» survive one round of expansion and become
// «[» and «]» when a page line is written (or by _macroExpand with flag 256);
// «\{{» only loses its backslash.
//
// Start-up: _macroStart() installs _macroExpand in the runtime hook that
// MACRO$ and the script interpreter use.
#pragma once

#include "runtime/str.h"

namespace wl {

namespace mf {
// _macroValue: 4 look the content up (macro list, command-line option,
// process environment) before evaluating it; 16 a number 0 stays empty; 2 no
// trimming; 512 an empty value is the quiet failure 121; 32 quoted (64
// double quotes, else single). _macroExpand also: 1 plain search; 128 values
// are expanded again; 256 escaped brackets converted at the end.
inline constexpr int kPlain = 1, kNoTrim = 2, kLookup = 4, kZeroEmpty = 16, kQuote = 32,
                     kDoubleQuote = 64, kRescan = 128, kEscapes = 256, kRequired = 512;
// What page macros use.
inline constexpr int kPage = kLookup | kZeroEmpty;
}  // namespace mf

// Expansions in one text are bounded: a value may be expanded again at most
// kMacroMaxNesting levels deep (a value holding its own macro, directly or
// through others, fails with 129 instead of looping), and one text gets at
// most its length plus kMacroMaxExtra replacements.
inline constexpr int kMacroMaxNesting = 64;
inline constexpr int kMacroMaxExtra = 4096;

// The value of one macro (pushed): see the flags above. A content ending in
// "%" is never evaluated: its value is the lookup result (flag 4) or the
// content itself. A number is written with _PRECIS decimals, 0 as "0" unless
// flag 16. An evaluation error gives its error value.
Str _macroValue(Str content, int flags, Str macros) noexcept;

// text with its macros replaced by their values (_macroValue with the same
// flags and macro list), pushed. Without flag 128 the search goes on from the
// last character of each inserted value (from the character before the
// macro when the value is empty); with it values are searched again whole.
// A value of 121 is replaced by the empty text and *quiet set to 121; any
// other error stops the expansion and is returned.
Str _macroExpandEx(Str text, int flags, Str macros, Code* quiet) noexcept;
// The same; a quiet failure returns the error value 121 (the hook's form).
Str _macroExpand(Str text, int flags, Str macros) noexcept;

// «\{» to «[», «\}» to «]», «\{{» to «{{» (pushed; s itself when it has none).
Str _macroEscapes(Str s) noexcept;

// Installs _macroExpand as hook::kMacroExpand. Once per process.
void _macroStart() noexcept;

}  // namespace wl
