// The built-in message table: the English texts of the runtime by number.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/str.h"

namespace wl {

struct MsgEntry {
  std::uint16_t number;
  const char* text;  // may hold tabs; see _msgBuiltin
};

// Every built-in entry in ascending number order (0000 is the error name list).
[[nodiscard]] std::span<const MsgEntry> _msgBuiltinTable() noexcept;

// The built-in text of a message: the part before its first tab (the table
// was once tab-separated, so a tab ends a text); an error value (124) when the
// table has no such number.
[[nodiscard]] Str _msgBuiltin(std::uint16_t number) noexcept;

// The English error names of codes 122 onwards (field k names code 121 + k),
// with the one extra entry 189 the built-in message 0000 lacks.
[[nodiscard]] Str _errorNamesEnglish() noexcept;

}  // namespace wl
