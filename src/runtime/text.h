// Searching, comparing and editing counted strings. Results are pushed on the
// string stack (see stack.h); error values propagate.
#pragma once

#include <cstdint>

#include "runtime/str.h"

namespace wl {

// Searches. Positions are 0-based, kNotFound (65535) when absent. A search
// that is not plain skips quoted spans ('...' or "..."); an unclosed quote
// hides the rest of the text.
[[nodiscard]] std::uint16_t _strFindChar(Str s, char c, bool plain) noexcept;
[[nodiscard]] std::uint16_t _strFindAny(Str s, Str set, bool plain) noexcept;
// 65535 when sub is empty or longer than s.
[[nodiscard]] std::uint16_t _strFind(Str s, Str sub, bool plain) noexcept;
// kind 0: any byte of x, 1: the byte x[0], 2: the substring x.
[[nodiscard]] std::uint16_t _strFindLast(Str s, Str x, int kind) noexcept;
// Non-overlapping occurrences.
[[nodiscard]] std::uint16_t _strCount(Str s, Str sub, bool plain) noexcept;
// 0 equal, 1 a greater, 65535 a smaller; 159 for an error value on either side.
[[nodiscard]] std::uint16_t _strCompare(Str a, Str b) noexcept;
[[nodiscard]] std::uint16_t _strCompareNoCase(Str a, Str b) noexcept;

// Editing; all push new strings.
Str _strSub(Str s, int start, std::uint16_t count) noexcept;
Str _strReplace(Str s, Str oldText, Str newText, bool plain) noexcept;
Str _strReplaceStable(Str s, Str oldText, Str newText, bool plain) noexcept;
Str _strReplaceList(Str s, Str olds, Str news, char sep) noexcept;
// flags 1 leading, 2 trailing, 3 both; an empty set means blank and tab.
Str _strTrim(Str s, int flags, Str set = Str()) noexcept;
Str _strTrimEol(Str s) noexcept;
Str _strUnquote(Str s) noexcept;
Str _strToken(Str s) noexcept;
// 1 upper, 2 lower, 3 capitalised, 0 toggle.
Str _strCase(Str s, int mode) noexcept;
// drop false keeps only bytes of set; true removes them.
Str _strFilter(Str s, Str set, bool drop) noexcept;
Str _strSqueeze(Str s, char c, bool plain) noexcept;
Str _strWrap(Str s, char c) noexcept;
// strict: 163 when s holds both quote kinds.
Str _strQuote(Str s, char q, bool strict = false) noexcept;
Str _strEnclosed(Str s, char open, bool plain) noexcept;
Str _strJoin(Str a, Str sep, Str b) noexcept;

}  // namespace wl
