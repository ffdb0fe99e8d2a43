/*
 * Wraps a NUL-terminated text as a Str; a null pointer becomes an error value.
 */
#include "runtime/str.h"

#include <cstring>

namespace wl {

Str _strMake(const char* c) noexcept {
  if (!c) return Str::error(kErrBadInput);
  return Str(c, static_cast<std::uint16_t>(std::strlen(c)));
}

}  // namespace wl
