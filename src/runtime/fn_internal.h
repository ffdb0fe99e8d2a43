// Shared between the function library's files; not for other modules.
#pragma once

#include <cstdint>

#include "runtime/fn.h"
#include "runtime/str.h"

namespace wl::fnlib {

// The fixed functions, by number (see kFnBuiltins).
Code accumulator(FnArgs& a);  // 1 _#
Code fileLength(FnArgs& a);   // 2 FN#FLEN
Code textLength(FnArgs& a);   // 3 FN#SLEN
Code parmNumber(FnArgs& a);   // 4 FN#PARM
Code valueOf(FnArgs& a);      // 5 FN#VALN
Code accumulate(FnArgs& a);   // 6 FN#ACUM
Code choose(FnArgs& a);       // 7 CHK#, 17 CHK$
Code change(FnArgs& a);       // 8 FN$CHNG
Code chars(FnArgs& a);        // 9 FN$CHRS
Code date(FnArgs& a);         // 10 FN$DATE
Code fieldValue(FnArgs& a);   // 11 FN$FLDS
Code mask(FnArgs& a);         // 12 FN$MASK
Code mids(FnArgs& a);         // 13 FN$MIDS
Code parmText(FnArgs& a);     // 14 FN$PARM
Code trim(FnArgs& a);         // 15 FN$TRIM
Code envelop(FnArgs& a);      // 16 ENVELOP$
Code sort(FnArgs& a);         // 18 SORT$
Code execute(FnArgs& a);      // 19 EXEC$
Code readFile(FnArgs& a);     // 20 READ$
Code writeFile(FnArgs& a);    // 21 WRITE
Code macro(FnArgs& a);        // 22 MACRO$
Code environment(FnArgs& a);  // 23 ENVRON$
Code table(FnArgs& a);        // 24 _$
Code timeOfDay(FnArgs& a);    // 25 TIME$
Code expand(FnArgs& a);       // 26 EXP$
Code sqlChild(FnArgs& a);     // 27 SQLCHILD
Code err(FnArgs& a);          // 28 ERR
Code escape(FnArgs& a);       // 29 $$
Code indexOf(FnArgs& a);      // 30 INDEXOF

// a * b / d rounded to nearest (halves away from zero), computed without
// overflow; a result past 64 bits saturates at the nearest bound.
[[nodiscard]] std::int64_t mulDiv(std::int64_t a, std::int64_t b, std::int64_t d);
// Pushes a number result; returns its status.
Code pushNum(std::int64_t scaled);
// Pushes a copy of a text result; returns its status.
Code pushText(Str s);
// Evaluates raw argument text (prepared) to a number: a text result is read
// as a number literal. 0 or the evaluation's error.
Code evalNumber(Str raw, std::int64_t* out);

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
