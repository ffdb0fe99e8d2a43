// The placeholder formatters and number texts.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "runtime/str.h"

namespace wl {

// One argument of _fmtBrackets / _fmtPrintf.
struct FmtArg {
  enum class Kind : std::uint8_t { Text, CText, U8, U16, I32, I64, U64, F64 } kind;
  union {
    Str text;
    const char* ctext;
    std::int64_t i;
    double f;
  };
  FmtArg(Str s) : kind(Kind::Text), text(s) {}
  FmtArg(const char* s) : kind(Kind::CText), ctext(s) {}
  FmtArg(std::uint8_t v) : kind(Kind::U8), i(v) {}
  FmtArg(std::uint16_t v) : kind(Kind::U16), i(v) {}
  FmtArg(int v) : kind(Kind::I32), i(v) {}
  FmtArg(unsigned v) : kind(Kind::I64), i(v) {}
  FmtArg(long v) : kind(Kind::I64), i(v) {}
  FmtArg(long long v) : kind(Kind::I64), i(v) {}
  FmtArg(unsigned long v) : kind(Kind::U64), i(static_cast<std::int64_t>(v)) {}
  FmtArg(unsigned long long v) : kind(Kind::U64), i(static_cast<std::int64_t>(v)) {}
  FmtArg(double v) : kind(Kind::F64), f(v) {}
};

// "[$]"/"[%s]" a Str, "[%c]" 8-bit, "[%x]" unsigned 16-bit (decimal), "[%n]"
// 64-bit, "[%i]" 32-bit, "[%p]" a C text; other bracketed words are copied.
// Arguments are taken in placeholder order; a missing one counts as empty
// (0 for numbers). An error-valued text argument makes the result that error.
Str _fmtBrackets(Str format, std::initializer_list<FmtArg> args) noexcept;
// [$1], [$2]... from the NUL-separated fields of values; [$k] past the last
// field and below 64 becomes "". Each placeholder of text is filled once:
// placeholders inside an inserted value are left as they are.
Str _fmtFields(Str text, Str values) noexcept;
// The runtime's own printf (never the C library's): %d %i %u %x %X %o %c %s
// %f %F %e %E %g %G %%, flags "-+ #0", width and precision (also *), length
// modifiers hh h l ll j z t L. %n consumes an argument and writes nothing;
// unknown directives are copied. Only the arguments given are read; a format
// asking for more gets "" or 0. Output over limit bytes fails with 146,
// recorded as first error (source FormatStrings).
Str _fmtPrintf(std::uint16_t limit, Str format, std::initializer_list<FmtArg> args) noexcept;

// v with d implied decimals: 12345,2 → "123.45"; 0 → "".
Str _numToText(std::int64_t v, int decimals) noexcept;
// _numToText(v, 0) with "0" for zero.
Str _intToText(std::int64_t v) noexcept;

}  // namespace wl
