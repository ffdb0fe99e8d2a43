// Helpers shared by the tests of every layer (header only, test code only).
#pragma once

#include <string>

#include "runtime/expr.h"
#include "runtime/stack.h"
#include "runtime/str.h"

namespace wl::testing {

// A text as a std::string, or "#code" for an error value.
inline std::string text(Str s) {
  return s.isError() ? "#" + std::to_string(s.code()) : s.str();
}

// The value of an expression as the language writes it, or "#code".
inline std::string evalText(const std::string& e) {
  Mark m = _stackMark();
  std::string out = text(_exprText(Str::of(e)));
  _stackRelease(m);
  return out;
}

}  // namespace wl::testing
