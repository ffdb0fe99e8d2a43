// The function library: the functions expressions call by name, their
// argument frames and the registration of further functions.
//
// Start-up: call _fnStart() once per process (before or after _rtStart; a
// second call does nothing). It installs the library as the evaluator's
// dispatch; without it no name is a function and «f(x)» reads an array.
//
// Names. The callable names form a NUL-separated list in system string table
// 0, entry 8, made from the 30 built-in names the first time it is needed in
// a context. A name is looked up as written, then upper-cased; its number is
// its 1-based position: 1..30 the fixed functions, 31..62 registered ones.
// Registrations belong to the calling thread and its current runtime: after
// _rtStart they must be made again (the list starts over from the built-ins).
//
// Calls. The arguments (separated by ";" or "," outside quotes and
// parentheses, at most 16 taken) are evaluated left to right, as many as the
// function's argument mode asks, and pushed on table 35 with their kinds; an
// empty argument is pushed empty, without evaluation. The handler reads them,
// pushes its result and returns a status; table 35 is then cut back to its
// count before the call. A call's result is a text when its name holds "$",
// else a number. A status of 128 or more stops the expression; the call's
// text from its name to the end of the expression becomes the error detail.
//
// Bounds. Calls nest at most kFnMaxDepth deep (and within a fixed share of
// the thread's stack): deeper is 145. Every call and every loop round of a
// function counts one step against a budget that starts afresh with each
// outermost call; spending it is 129. Every 1024 steps the host's event pump
// runs and the context's cancel flag is polled: set, the work stops with 122.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/str.h"

namespace wl {

inline constexpr int kFnFixed = 30;     // numbers of the fixed functions: 1..30
inline constexpr int kFnMax = 62;       // registered functions: 31..62
inline constexpr int kFnMaxArgs = 16;   // arguments taken per call
inline constexpr int kFnMaxDepth = 64;  // nested calls
// Argument modes: how many arguments are evaluated before the handler runs.
inline constexpr std::uint16_t kFnArgsNone = 0, kFnArgsFirst = 1, kFnArgsAll = 65535;

// The built-in names, in number order.
inline constexpr const char* kFnBuiltins =
    "_#,FN#FLEN,FN#SLEN,FN#PARM,FN#VALN,FN#ACUM,CHK#,FN$CHNG,FN$CHRS,FN$DATE,FN$FLDS,FN$MASK,"
    "FN$MIDS,FN$PARM,FN$TRIM,ENVELOP$,CHK$,SORT$,EXEC$,READ$,WRITE,MACRO$,ENVRON$,_$,TIME$,EXP$,"
    "SQLCHILD,ERR,$$,INDEXOF";

// Kind of an argument: evaluated to a number or a text, or written empty
// (or not evaluated in advance: see FnArgs::raw).
enum class ArgKind : std::uint8_t { Number = 0, Text = 1, Empty = 2 };

// One call in progress, handed to its handler.
struct FnArgs {
  int number = 0;
  Str name;
  int count = 0;  // arguments written, at most kFnMaxArgs
  ArgKind kind[kFnMaxArgs] = {};
  // Table 35 entry of each argument evaluated in advance (the others: -1).
  long slot[kFnMaxArgs] = {};
  // Each argument as written (prepared text), for handlers that evaluate
  // their arguments themselves.
  Str raw[kFnMaxArgs];
  // Everything written after the first argument, raw (all arguments, also
  // past the 16th).
  Str rest;
  // Whether the result is a text; preset from the name, a handler whose
  // value may be of either kind sets it.
  bool textResult = false;
};

// What a function reaches beyond its arguments and the runtime's state,
// declared with it in the function table: the call tells a pour (see
// pour_record.h) before the handler runs, so a build cache and a parallel
// build know. No function can be added without saying.
enum class FnTouch : std::uint8_t {
  kNone,      // arguments and runtime state only
  kTold,      // files, environment and clock only through the layers that tell
              // a pour themselves (the host's file calls, _pourGetenv, the clock)
  kVolatile,  // something no record can hold: the page is poured every time
  kEffect,    // something another page could see: a write, a process, a script
};

// A handler: reads its arguments (below), pushes its result on the string
// stack (a text, or a number by _numPush) and returns 0, or an error status.
// Nothing pushed counts as the empty text or 0.
using FnHandler = Code (*)(FnArgs& args);

// Installs the dispatch (see above).
void _fnStart() noexcept;
// The number of name (1..62), 0 when it is no function.
[[nodiscard]] int _fnFind(Str name) noexcept;
// Runs function number with the prepared argument text; leaves the value on
// the string stack; returns kExprNumber (0), kExprText (1) or an error.
[[nodiscard]] Code _fnCall(int number, Str name, Str args) noexcept;
// Adds a function; mode is the number of arguments evaluated in advance
// (kFnArgsNone, kFnArgsFirst, kFnArgsAll), touch what it reaches (above).
// 124 when the name is already in the list, 168 when 32 are registered, 163
// for an empty name or one with NUL.
[[nodiscard]] Code _fnRegister(Str name, FnHandler handler, std::uint16_t mode,
                               FnTouch touch) noexcept;
// What function number declares (kNone for no function).
[[nodiscard]] FnTouch _fnTouch(int number) noexcept;

// Argument access; k counts from 1. Texts are views of table 35, valid until
// the table changes: copy them (_strCopy) before evaluating anything.
// 147 when the argument count lies outside min..max.
[[nodiscard]] Code _fnArgRange(const FnArgs& a, int min, int max) noexcept;
// Empty for an argument that is missing or was written empty.
[[nodiscard]] ArgKind _fnArgKind(const FnArgs& a, int k) noexcept;
// A text argument; missing or empty gives def; a number gives 128.
[[nodiscard]] Code _fnArgText(const FnArgs& a, int k, Str* out, Str def = Str()) noexcept;
// A text, or a number written as text with _PRECIS decimals (pushed).
[[nodiscard]] Code _fnArgTextOf(const FnArgs& a, int k, Str* out, Str def = Str()) noexcept;
// A number (scaled by 10^_PRECIS); missing or empty gives def; a text gives 128.
[[nodiscard]] Code _fnArgNum(const FnArgs& a, int k, std::int64_t* out, std::int64_t def) noexcept;
// A number rounded to a whole 16-bit value; def is a whole value.
[[nodiscard]] Code _fnArgInt(const FnArgs& a, int k, int* out, int def) noexcept;
// A number rounded to a whole value, not cut to 16 bits (offsets).
[[nodiscard]] Code _fnArgWhole(const FnArgs& a, int k, std::int64_t* out,
                               std::int64_t def) noexcept;

// One step of a function's loop: 0, 122 when cancelled, 129 when the step
// budget is spent (see above). weight counts work worth many steps.
[[nodiscard]] Code _fnStep(std::uint64_t weight = 1) noexcept;
// The steps a statements file run inside a call costs: files that run each
// other (EXEC$, a save that runs its file again) can branch, and their
// count must stay bounded, not their depth alone.
inline constexpr std::uint64_t kFnFileRunSteps = 10000;
// Charges weight to the outermost call in progress (as _fnStep); outside
// any call there is no budget and this gives 0.
[[nodiscard]] Code _fnNestedWork(std::uint64_t weight) noexcept;
// The step budget of one outermost call (default 10,000,000).
void _fnSetStepLimit(std::uint64_t steps) noexcept;

}  // namespace wl
