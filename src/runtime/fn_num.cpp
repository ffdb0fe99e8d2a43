// Numbers from and into text: FN#VALN and FN$MASK.
#include <string>

#include "runtime/expr.h"
#include "runtime/fn_internal.h"
#include "runtime/format.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/text.h"
#include "runtime/vars.h"

namespace wl::fnlib {
namespace {

bool isPlace(char c) { return c == '#' || c == '0'; }

// "1234.5" (mode 1) or the European reading (other modes) of a value text.
std::int64_t maskValue(Str text, int mode) {
  // Mode 1 drops commas and spaces and parses the rest; every other mode uses the European
  // reading.
  if (mode != 1) return numEuropean(text);
  std::string kept;
  for (char c : text.view()) {
    if (c != ',' && c != ' ') kept.push_back(c);
  }
  return _numParse(Str::of(kept));
}

// Also true for empty text. Only dots, minus signs, digits, commas, "D" and spaces pass.
bool numericText(Str s) {
  for (char c : s.view()) {
    if (std::string_view(".-0123456789,D ").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// The integer and fraction digits of |v| rounded to d decimals.
void splitDigits(std::int64_t v, std::size_t d, std::string* whole, std::string* frac) {
  // p is the count of fraction digits held in the scaled value: _PRECIS clamped to 0..4.
  const std::size_t p = static_cast<std::size_t>(_sysInt(sys::kPrecis) < 0 ? 0 : _sysInt(sys::kPrecis) > 4 ? 4 : _sysInt(sys::kPrecis));
  // Negating as unsigned gives a magnitude even for the smallest int64 value.
  std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  std::string all = std::to_string(u);
  // Left-pads so there is at least one whole digit, e.g. 5 with p of 2 becomes "005".
  if (all.size() < p + 1) all.insert(0, p + 1 - all.size(), '0');
  *whole = all.substr(0, all.size() - p);
  *frac = all.substr(all.size() - p);
  if (d < p) {
    // Example with p 2, d 1 and value 99996: frac is "96", and the '6' rounds up. The carry turns
    // "9999" into "10000", leaving whole "1000" and frac "0".
    bool up = (*frac)[d] >= '5';
    frac->resize(d);
    if (up) {
      // Halves away from zero: add one at the last kept digit, carrying left.
      std::string both = *whole + *frac;
      std::size_t i = both.size();
      while (i > 0 && both[i - 1] == '9') both[--i] = '0';
      if (i == 0) both.insert(0, 1, '1');
      else ++both[i - 1];
      *whole = both.substr(0, both.size() - d);
      *frac = both.substr(both.size() - d);
    }
  } else {
    frac->append(d - p, '0');
  }
  // Leading zeros are dropped, so a zero whole part becomes empty.
  std::size_t nz = whole->find_first_not_of('0');
  whole->erase(0, nz == std::string::npos ? whole->size() : nz);
}

// mask -> places and signs: "#" digit or blank, "0" digit or zero, "." the
// decimal sign, "," a group sign; anything else is copied.
Str numericMask(Str mask, std::int64_t v, int mode) {
  // Example: "#,##0.00" with 1234.5 gives "1,234.50" in mode 1 and "1.234,50" in other modes. With
  // 5 it gives "    5.00", and with -5 it gives "   -5.00".
  std::string_view m = mask.view();
  const std::size_t dot = m.find('.');
  const std::string_view left = m.substr(0, dot);
  const std::string_view right = dot == m.npos ? std::string_view() : m.substr(dot + 1);
  std::size_t d = 0, places = 0;
  for (char c : right) d += isPlace(c);
  for (char c : left) places += isPlace(c);
  std::string whole, frac;
  splitDigits(v, d, &whole, &frac);
  // A minus is shown only when a nonzero digit survives rounding, so -0.004 at two decimals shows
  // none.
  bool neg = v < 0 && (whole.find_first_not_of('0') != whole.npos || frac.find_first_not_of('0') != frac.npos);
  if (whole.empty() && dot != m.npos) whole = "0";  // «0,50», never «,50»
  const char group = mode == 1 ? ',' : '.', decimal = mode == 1 ? '.' : ',';
  // When there are more digits than places, group signs are skipped and the extra digits go in
  // front.
  const bool widen = whole.size() > places;

  // The integer part is written from the right, into a reversed buffer.
  std::string out;
  std::size_t idx = whole.size();
  bool signDone = !neg;
  for (std::size_t i = left.size(); i-- > 0;) {
    char c = left[i];
    if (isPlace(c)) {
      if (idx > 0) out.push_back(whole[--idx]);
      else if (!signDone) out.push_back('-'), signDone = true;
      else out.push_back(c == '0' ? '0' : ' ');
    } else if (c == ',') {
      if (widen) continue;
      // A group sign is kept when digits remain or a "0" place lies to its left; otherwise it
      // becomes the minus or a blank.
      bool zeroLeft = left.substr(0, i).find('0') != std::string_view::npos;
      if (idx > 0 || zeroLeft) out.push_back(group);
      else if (!signDone) out.push_back('-'), signDone = true;
      else out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  while (idx > 0) out.push_back(whole[--idx]);
  // A minus not yet placed goes in front of everything.
  if (!signDone) out.push_back('-');
  std::string result(out.rbegin(), out.rend());
  if (dot != m.npos) {
    result.push_back(decimal);
    std::size_t k = 0;
    for (char c : right) {
      // frac holds exactly d digits, one for each place after the dot.
      if (isPlace(c)) result.push_back(frac[k++]);
      else if (c == ',') result.push_back(group);
      else result.push_back(c);
    }
  }
  return _strPush(result);
}

// Text places: "\" takes the next value byte, "?" likewise, or, when the
// first place is a "?", the value byte at its own position.
Str textMask(Str mask, Str value) {
  StackScope sc;
  // The output always has the mask's length.
  Str r = _stackAllocStr(mask.size());
  if (r.isError()) return sc.ret(r);
  char* out = const_cast<char*>(r.data());
  std::uint16_t first = _strFindAny(mask, "\\?"_s, true);
  const bool byPosition = first != kNotFound && mask[first] == '?';
  std::size_t next = 0;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    char c = static_cast<char>(mask[i]);
    if (c == '?' && byPosition) out[i] = i < value.size() ? static_cast<char>(value[i]) : ' ';
    else if (c == '\\' || c == '?') out[i] = next < value.size() ? static_cast<char>(value[next++]) : ' ';
    else out[i] = c;
  }
  return sc.ret(r);
}

}  // namespace

// Example: "1.234,5" reads as 1234.5. In "1,2,3" only the first decimal sign is kept, giving 1.23.
// Reading stops at 20 kept characters, at a minus after digits, or at any character other than the
// accepted ones and blanks.
std::int64_t numEuropean(Str text) {
  std::string_view t = text.view();
  const bool comma = t.find(',') != t.npos;
  std::string kept;
  bool decimalSeen = false;
  for (char c : t) {
    if (kept.size() >= 20) break;
    if ((c >= '0' && c <= '9') || c == 'D') {
      kept.push_back(c);
    } else if (c == '-') {
      if (!kept.empty()) break;
      kept.push_back(c);
    } else if (c == ',' || c == '.') {
      // The decimal sign is kept once as "."; group signs are dropped.
      bool isDecimal = (c == ',') == comma && !decimalSeen;
      if (isDecimal) kept.push_back('.'), decimalSeen = true;
    } else if (c != ' ' && c != '\t') {
      break;
    }
  }
  return _numParse(Str::of(kept));
}

Code valueOf(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 3)) return c;
  Str text, kind;
  int format;
  if (Code c = _fnArgText(a, 1, &text)) return c;
  if (Code c = _fnArgText(a, 2, &kind, "N"_s)) return c;
  if (Code c = _fnArgInt(a, 3, &format, 0)) return c;
  const std::int64_t S = _numScale();
  // _listFind numbers the kinds from 1, and an unknown kind is a syntax error.
  switch (_listFind("N,T,D,M,Y,V"_s, kind, ',')) {
    case 1: return pushNum(numEuropean(text));
    case 2: {
      std::int64_t ms = 0;
      if (!timeRead(text, &ms)) ms = 0;
      // Seconds as a number: "00:01:30" gives 90000 ms, then 90 scaled. Unreadable time gives 0.
      return pushNum(mulDiv(ms, S, 1000));
    }
    case 3: case 4: case 5: case 6: {
      // The third argument sets the date order only when given; otherwise _LANG does.
      int order = _fnArgKind(a, 3) == ArgKind::Empty ? _sysInt(sys::kLang) : format;
      Ymd d = dateRead(text, order);
      if (!d.valid()) return pushNum(0);
      // V packs the date as the number YYYYMMDD.
      std::int64_t parts[] = {d.d, d.m, d.y, std::int64_t{d.y} * 10000 + d.m * 100 + d.d};
      return pushNum(parts[_listFind("D,M,Y,V"_s, kind, ',') - 1] * S);
    }
    default: return kErrSyntax;
  }
}

Code mask(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 3)) return c;
  StackScope sc;
  // A lone number argument is returned as its text.
  if (a.count == 1 && _fnArgKind(a, 1) == ArgKind::Number) {
    Str t;
    if (Code c = _fnArgTextOf(a, 1, &t)) return c;
    return sc.ret(t).code();
  }
  Str maskText, value;
  int mode;
  if (Code c = _fnArgText(a, 1, &maskText)) return c;
  if (Code c = _fnArgInt(a, 3, &mode, 255)) return c;
  if (Code c = _fnArgTextOf(a, 2, &value)) return c;
  // An empty mask with the default mode returns the value's text.
  if (maskText.empty() && mode == 255) return sc.ret(value).code();
  std::uint16_t first = _strFindAny(maskText, "\\?#0"_s, true);
  // The first place character decides the kind of mask: "#" or "0" is numeric, a backslash or "?"
  // is text.
  const bool numeric = first != kNotFound && isPlace(static_cast<char>(maskText[first]));
  const bool isNumber = _fnArgKind(a, 2) == ArgKind::Number;
  // Mode 1 always formats as a number and mode 0 never does. Other modes do so only for a number
  // or for text that looks numeric.
  if (numeric && (mode == 1 || (mode != 0 && (isNumber || numericText(value))))) {
    std::int64_t v = 0;
    // A number argument is used directly. Text, or a number that fails to read, is parsed by
    // maskValue.
    if (!isNumber || _fnArgNum(a, 2, &v, 0) != kOk) v = maskValue(value, mode);
    return sc.ret(numericMask(maskText, v, mode)).code();
  }
  // A numeric mask that is not used falls through here and is copied as it is.
  return sc.ret(textMask(maskText, value)).code();
}

}  // namespace wl::fnlib
