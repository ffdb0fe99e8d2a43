// The numbered runtime hook slots (see context.h) and what each holds.
// Higher layers install these; the runtime calls them when present.
#pragma once

#include "runtime/str.h"

namespace wl {

namespace hook {
// Names starting with "_" and arrays whose name starts with "_" (not installed here).
inline constexpr int kSysName = 0, kSysArray = 2;
// Runs procedure proc of script file (empty: an already loaded script);
// flags as _scriptRun. Installed by the script interpreter; used by EXEC$.
inline constexpr int kScriptRun = 10;
using ScriptRunFn = Code (*)(Str proc, Str file, int flags);
// Expands the bracket macros of text (flags, macro list); result on the
// string stack. Installed by the page macroprocessor; used by MACRO$ and scripts.
inline constexpr int kMacroExpand = 11;
using MacroExpandFn = Str (*)(Str text, int flags, Str macros);
// The application's print hook: where the console command PRINT writes
// instead of a window (the page being built, during a page's SCRIPT).
inline constexpr int kPrint = 25;
using PrintFn = Code (*)(Str text);
}  // namespace hook

}  // namespace wl
