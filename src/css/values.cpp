/*
 * Splits a form's comma-separated value list into token fields, which are read back by 1-based
 * position as text or as a rounded whole number.
 */
#include "css/values.h"

#include "runtime/expr.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/text.h"
#include "runtime/vars.h"

namespace wl {

CssValues::CssValues(Str list) {
  StackScope sc;
  std::vector<Str> fields;
  _listFields(list, ',', &fields);
  for (Str f : fields) {
    Str t = _strToken(f);
    fields_.push_back(t.ok() ? t.str() : std::string());
  }
}

std::string CssValues::field(int k) const {
  return k >= 1 && static_cast<std::size_t>(k) <= fields_.size() ? fields_[k - 1] : std::string();
}

long CssValues::number(int k) const {
  std::int64_t v = 0;
  std::string f = field(k);
  if (!_numParseChecked(Str::of(f), &v)) return 0;
  // Parsed numbers are scaled; dividing by _numScale with rounding gives the whole value, and an
  // unparsable field gives 0.
  return static_cast<long>(_numDivRound(v, _numScale()));
}

}  // namespace wl
