// Shared between the function library's files; not for other modules.
#pragma once

#include <cstdint>

#include "runtime/fn.h"
#include "runtime/str.h"

namespace wl::fnlib {

// The fixed functions, by number (see kFnBuiltins).
[[nodiscard]] Code accumulator(FnArgs& a);  // 1 _#
[[nodiscard]] Code fileLength(FnArgs& a);   // 2 FN#FLEN
[[nodiscard]] Code textLength(FnArgs& a);   // 3 FN#SLEN
[[nodiscard]] Code parmNumber(FnArgs& a);   // 4 FN#PARM
[[nodiscard]] Code valueOf(FnArgs& a);      // 5 FN#VALN
[[nodiscard]] Code accumulate(FnArgs& a);   // 6 FN#ACUM
[[nodiscard]] Code choose(FnArgs& a);       // 7 CHK#, 17 CHK$
[[nodiscard]] Code change(FnArgs& a);       // 8 FN$CHNG
[[nodiscard]] Code chars(FnArgs& a);        // 9 FN$CHRS
[[nodiscard]] Code date(FnArgs& a);         // 10 FN$DATE
[[nodiscard]] Code fieldValue(FnArgs& a);   // 11 FN$FLDS
[[nodiscard]] Code mask(FnArgs& a);         // 12 FN$MASK
[[nodiscard]] Code mids(FnArgs& a);         // 13 FN$MIDS
[[nodiscard]] Code parmText(FnArgs& a);     // 14 FN$PARM
[[nodiscard]] Code trim(FnArgs& a);         // 15 FN$TRIM
[[nodiscard]] Code envelop(FnArgs& a);      // 16 ENVELOP$
[[nodiscard]] Code sort(FnArgs& a);         // 18 SORT$
[[nodiscard]] Code execute(FnArgs& a);      // 19 EXEC$
[[nodiscard]] Code readFile(FnArgs& a);     // 20 READ$
[[nodiscard]] Code writeFile(FnArgs& a);    // 21 WRITE
[[nodiscard]] Code macro(FnArgs& a);        // 22 MACRO$
[[nodiscard]] Code environment(FnArgs& a);  // 23 ENVRON$
[[nodiscard]] Code table(FnArgs& a);        // 24 _$
[[nodiscard]] Code timeOfDay(FnArgs& a);    // 25 TIME$
[[nodiscard]] Code expand(FnArgs& a);       // 26 EXP$
[[nodiscard]] Code sqlChild(FnArgs& a);     // 27 SQLCHILD
[[nodiscard]] Code err(FnArgs& a);          // 28 ERR
[[nodiscard]] Code escape(FnArgs& a);       // 29 $$
[[nodiscard]] Code indexOf(FnArgs& a);      // 30 INDEXOF

// a * b / d rounded to nearest (halves away from zero), computed without
// overflow; a result past 64 bits saturates at the nearest bound.
[[nodiscard]] std::int64_t mulDiv(std::int64_t a, std::int64_t b, std::int64_t d);
// Pushes a number result; returns its status.
[[nodiscard]] Code pushNum(std::int64_t scaled);
// Pushes a copy of a text result; returns its status.
[[nodiscard]] Code pushText(Str s);
// Evaluates raw argument text (prepared) to a number: a text result is read
// as a number literal. 0 or the evaluation's error.
[[nodiscard]] Code evalNumber(Str raw, std::int64_t* out);

// A text read as a number the European way (FN#VALN kind "N"): "," is the
// decimal sign when present, other "." are group signs.
[[nodiscard]] std::int64_t numEuropean(Str text);

// Date order flags, as bits 8 and 9 of _LANG: month-day-year, year-month-day.
inline constexpr int kOrderMdy = 256, kOrderYmd = 512;
struct Ymd {
  int y = 0, m = 0, d = 0;
  [[nodiscard]] bool valid() const { return y > 0 && m > 0 && d > 0; }
};
// A date text in the order given (the other bits of order are ignored):
// "d.m.y" style with "-", "." or "/", DDMMYY, or YYYYMMDD; two-digit years
// by the century rule of _BYEAR and _BKYEAR.
Ymd dateRead(Str text, int order);
// Today (local time) as YYYYMMDD and milliseconds of the day.
void now(std::uint32_t* date, std::uint32_t* ms);
// A time of day «hh:mm:ss», «hh:mm», «hhmm» or «hhmmss», each with an
// optional fraction of seconds, as milliseconds. false when it is none.
bool timeRead(Str text, std::int64_t* ms);

}  // namespace wl::fnlib
