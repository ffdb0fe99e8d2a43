// Searching, comparing and editing counted strings. Results are pushed on the
// string stack (see stack.h); error values propagate.
#pragma once

#include <cstdint>

#include "runtime/str.h"

namespace wl {

// Searches. Positions are 0-based, kNotFound (65535) when absent, also for
// an error value. A search that is not plain skips quoted spans ('...' or
// "..."); an unclosed quote hides the rest of the text. A quote that is
// itself what is sought is found before it could open a span.
[[nodiscard]] std::uint16_t _strFindChar(Str s, char c, bool plain) noexcept;
[[nodiscard]] std::uint16_t _strFindAny(Str s, Str set, bool plain) noexcept;
// 65535 when sub is empty or longer than s.
[[nodiscard]] std::uint16_t _strFind(Str s, Str sub, bool plain) noexcept;
// kind 0: any byte of x, 1: the byte x[0], 2: the substring x.
[[nodiscard]] std::uint16_t _strFindLast(Str s, Str x, int kind) noexcept;
// Non-overlapping occurrences (0 for an empty sub); long texts are scanned whole.
[[nodiscard]] std::uint16_t _strCount(Str s, Str sub, bool plain) noexcept;
// 0 equal, 1 a greater, 65535 a smaller; 159 for an error value on either side.
[[nodiscard]] std::uint16_t _strCompare(Str a, Str b) noexcept;
[[nodiscard]] std::uint16_t _strCompareNoCase(Str a, Str b) noexcept;

// Editing; all push new strings. A result over 65535 bytes fails with 146.
// A negative start counts from the end and then takes the rest; a start
// past the end gives "".
Str _strSub(Str s, int start, std::uint16_t count) noexcept;
// Left to right, non-overlapping; an empty old gives a copy; a lone quote
// character as old is always searched plainly.
Str _strReplace(Str s, Str oldText, Str newText, bool plain) noexcept;
// Repeats _strReplace until nothing changes; 129 after 65536 rounds.
Str _strReplaceStable(Str s, Str oldText, Str newText, bool plain) noexcept;
// For k from the last field of olds down to 1: field k of olds by field k of news (plain).
Str _strReplaceList(Str s, Str olds, Str news, char sep) noexcept;
// flags 1 leading, 2 trailing, 3 both; an empty set means blank and tab.
Str _strTrim(Str s, int flags, Str set = Str()) noexcept;
Str _strTrimEol(Str s) noexcept;
// Removes one pair of equal quotes around s (at least 2 bytes).
Str _strUnquote(Str s) noexcept;
// Trim blanks and tabs, unquote; upper-cased only when neither changed the length.
Str _strToken(Str s) noexcept;
// 1 upper, 2 lower, 3 lower then the first byte from "A" up upper-cased,
// 0 toggle (upper when the first byte is above "Z", else lower). ASCII only.
Str _strCase(Str s, int mode) noexcept;
// drop false keeps only bytes of set; true removes them.
Str _strFilter(Str s, Str set, bool drop) noexcept;
// Every run of c becomes one c (runs inside quoted spans stay unless plain).
Str _strSqueeze(Str s, char c, bool plain) noexcept;
// c + s + partner: [ ] ( ) { } < >, any other character is its own partner.
Str _strWrap(Str s, char c) noexcept;
// Wraps s in the quote q (any q but a single quote means a double quote), or
// in the other quote when s holds q. When s holds both, its double quotes
// become single ones and double quotes wrap it; with strict that is 163.
Str _strQuote(Str s, char q, bool strict = false) noexcept;
// The text between the first open and its balanced partner; "" when none.
Str _strEnclosed(Str s, char open, bool plain) noexcept;
// a + sep + b, sep only when both are non-empty.
Str _strJoin(Str a, Str sep, Str b) noexcept;

}  // namespace wl
