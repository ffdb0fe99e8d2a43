// The language texts of a build: one set of name=value entries per loaded
// language on system string table 31, the newest on top, where HtmlLang$ and
// the build's translation look names up.
#pragma once

#include <string>
#include <string_view>

#include "runtime/str.h"

namespace wl {

inline constexpr int kLangTextsTable = 31;

// Pushes set (entries separated by LF, CR or NUL) with an index of its
// names beside it, so a lookup costs the same whatever the set's size. A set
// longer than one text is kept by the index alone; the table then holds an
// empty entry in its place, which still counts as loaded texts.
[[nodiscard]] Code _langTextsPush(std::string set) noexcept;
// Pops the newest set and its index.
void _langTextsPop() noexcept;
// The value of name in the set on top of table 31: the first entry with
// exactly that name, else the first whose name differs only in case. False
// when there is none or its value is empty.
bool _langTextsFind(std::string_view name, std::string_view* value) noexcept;

}  // namespace wl
