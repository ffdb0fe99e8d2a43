// The value list a settings form returns, read field by field.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runtime/str.h"

namespace wl {

// A value list of a form: its fields as tokens (blanks trimmed, one pair of
// quotes removed, a bare word upper-cased); field k counts from 1 and is ""
// out of range.
class CssValues {
 public:
  CssValues() = default;
  explicit CssValues(Str list);
  explicit CssValues(std::vector<std::string> fields) : fields_(std::move(fields)) {}
  [[nodiscard]] bool empty() const { return fields_.empty(); }
  [[nodiscard]] std::string field(int k) const;
  // The field as a whole number (rounded), 0 when it is none.
  [[nodiscard]] long number(int k) const;

 private:
  std::vector<std::string> fields_;
};

}  // namespace wl
