// Lists (fields split by one separator, quote-aware) and option texts.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/str.h"

namespace wl {

// Fields are counted from 1; the separator search skips quoted spans (an
// unclosed quote hides the rest); NUL as separator is searched plainly.
// "" has no fields, "a,b," has three, "," has two.
[[nodiscard]] std::uint16_t _listCount(Str list, char sep) noexcept;
// The field as a view into list (not pushed); empty when k is out of range.
[[nodiscard]] Str _listField(Str list, char sep, int k) noexcept;
// Every field, in order, as views into list: what _listField gives for k
// from 1 to _listCount, in one pass. *out is cleared first (its capacity
// is kept, so a caller may reuse it).
void _listFields(Str list, char sep, std::vector<Str>* out) noexcept;
// 1-based position of the first field equal to item (whole field,
// case-sensitive), 0 when absent.
[[nodiscard]] std::uint16_t _listFind(Str list, Str item, char sep) noexcept;
// k > 0 replaces field k (adding empty fields up to it), k == 0 appends,
// k < 0 deletes field |k| and one separator. Pushes.
Str _listSetField(Str list, Str value, char sep, int k) noexcept;
// Field k of each of the first max rows (65535: all), joined with ",". Pushes.
Str _listColumn(Str list, char rowSep, char colSep, int k, std::uint16_t max) noexcept;

// The arguments of a call or a directive: text split at any byte of seps
// outside quoted spans and parentheses, as views into text; "" has none.
[[nodiscard]] std::vector<Str> _listArgs(Str text, std::string_view seps) noexcept;

// Option texts: «key:value» or «key=value» entries. A key counts at the start
// or after a boundary character (":", blank, "&", "/"), outside quoted
// spans; "key:" is looked for before "key=". The value ends at the next
// boundary outside quoted spans.
namespace opt {
inline constexpr int kUnquote = 1, kToken = 3, kNulSeparated = 4, kQuotedValue = 8,
                     kColonOnly = 0x10, kBlankOnly = 0x40, kMissingIsError = 0x80,
                     kToggleCase = 0x100, kDash = 0x200, kSlashInValue = 0x400;
}
struct OptSpan {
  std::uint16_t offset;  // kNotFound when absent
  std::uint16_t length;
};
// Large texts searched more than once in a row are indexed (per thread), so
// repeated lookups in the same text need not rescan it.
[[nodiscard]] OptSpan _optFind(Str text, Str key, int flags) noexcept;
// Turns that index on or off for this thread (the results are the same;
// tests and benchmarks compare both).
void _optIndexEnable(bool on) noexcept;
// The value (pushed); kUnquote unquotes it, kToken applies _strToken;
// kToggleCase retries a missing or empty key with its case toggled; a
// missing key gives "" or, with kMissingIsError, error 127.
Str _optValue(Str text, Str key, int flags) noexcept;

}  // namespace wl
