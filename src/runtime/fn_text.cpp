// Text functions: FN#SLEN, FN#PARM, FN$CHNG, FN$CHRS, FN$MIDS, FN$PARM,
// FN$TRIM, ENVELOP$, $$, INDEXOF, EXP$.
#include <cstring>
#include <vector>

#include "runtime/expr.h"
#include "runtime/fn_internal.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/text.h"
#include "runtime/vars.h"

namespace wl::fnlib {
namespace {

// Keeps only the low eight bits, so a code of 321 gives the byte with value 65, and negative codes
// wrap the same way.
char byteOf(int code) { return static_cast<char>(static_cast<unsigned>(code) & 0xFF); }

// Whether the field «a-b» (or the single value «a») holds the number key.
bool inRange(Str field, std::int64_t key) {
  // The dash search starts after the first byte, so a leading minus belongs to the lower bound: in
  // "-5-3" the dash is found at 1 of "5-3", giving lo "-5" and hi "3".
  std::uint16_t dash = field.size() > 1 ? _strFindChar(field.drop(1), '-', true) : kNotFound;
  // Without a dash the field must equal the key exactly, and an empty field never matches.
  if (dash == kNotFound) return !field.empty() && _numParse(field) == key;
  Str lo = field.take(dash + 1u), hi = field.drop(dash + 2u);
  // Both bounds are inclusive.
  return _numParse(lo) <= key && key <= _numParse(hi);
}

// FILTER with a fourth argument: each byte of from found in text becomes its
// group of to (or, when from is the longer, each group of from one byte of to).
Str mapBytes(Str text, Str from, Str to) {
  Mark m = _stackMark();
  StackWriter w;
  const std::size_t lf = from.size(), lt = to.size();
  for (unsigned char c : text.view()) {
    // An empty from maps nothing, so the text is copied unchanged.
    const void* hit = lf ? std::memchr(from.data(), c, lf) : nullptr;
    if (!hit) {
      w.put(static_cast<char>(c));
      continue;
    }
    // memchr finds the first occurrence, so a byte repeated in from always uses its first
    // position.
    std::size_t i = static_cast<std::size_t>(static_cast<const char*>(hit) - from.data());
    // An empty to deletes every matched byte.
    if (lt == 0) continue;
    if (lf >= lt) {
      // Each group of g = lf / lt bytes of from maps to one byte of to: with from "abcdef" and to
      // "XY", g is 3 and 'e' (index 4) gives k 1, "Y". When lf is not a multiple of lt, the
      // leftover bytes clamp to the last byte of to.
      std::size_t g = lf / lt, k = i / g;
      w.put(to[k < lt ? k : lt - 1]);
    } else {
      // Each byte of from maps to g = lt / lf bytes of to, so from "ab" and to "1234" send 'b' to
      // "34". Bytes of to past lf * g are never used.
      std::size_t g = lt / lf;
      w.put(to.view().substr(i * g, g));
    }
  }
  return _stackReturn(m, w.finish());
}

// The last occurrence of what in s, skipping quoted spans unless plain.
std::uint16_t findLast(Str s, Str what, bool plain) {
  if (plain) return _strFindLast(s, what, what.size() == 1 ? 1 : 2);
  std::uint16_t last = kNotFound;
  // Searches forward again and again and keeps the latest hit, stepping one byte past each hit's
  // start so overlapping matches count: "aa" in "aaa" ends at 1.
  for (std::size_t at = 0; at < s.size();) {
    Str rest = s.drop(at);
    std::uint16_t hit = what.size() == 1 ? _strFindChar(rest, what[0], false) : _strFind(rest, what, false);
    if (hit == kNotFound) break;
    last = static_cast<std::uint16_t>(at + hit);
    at += hit + 1u;
  }
  return last;
}

bool isOperatorByte(unsigned char c) {
  switch (c) {
    case '*': case '/': case '!': case '%': case 0xF7: case '+': case '-': case ':': case '=':
    case '>': case '<': case '&': case '@': case '|': case 0xC3:
      return true;
    default:
      return false;
  }
}

// terms -> term { (";" | "," | operator) term }, outside quotes and parentheses.
std::vector<Str> splitTerms(Str text) {
  std::vector<Str> terms;
  // Empty text yields no terms at all rather than one empty term.
  if (text.empty()) return terms;
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0;;) {
    // The final term is pushed even when it is empty, so "a;" gives "a" and "".
    if (i >= text.size()) {
      terms.push_back(text.slice(start, i - start));
      return terms;
    }
    unsigned char c = text[i];
    if (c == '\'' || c == '"') {
      // A quote skips to its matching quote, so separators inside it never split. An unclosed
      // quote runs to the end and leaves the rest in the last term.
      const void* q = std::memchr(text.data() + i + 1, c, text.size() - i - 1);
      i = q ? static_cast<std::size_t>(static_cast<const char*>(q) - text.data()) + 1 : text.size();
      continue;
    }
    // An unmatched ')' at depth 0 is ignored rather than making the depth negative.
    if (c == '(') ++depth;
    else if (c == ')' && depth > 0) --depth;
    // Separators and operators are dropped from the terms: "x+1;y" gives "x", "1", "y", and a
    // leading operator gives an empty first term.
    if (depth == 0 && (c == ';' || c == ',' || isOperatorByte(c))) {
      terms.push_back(text.slice(start, i - start));
      if (c == ';' || c == ',') {
        ++i;
      } else {
        while (i < text.size() && isOperatorByte(text[i])) ++i;  // «<=» is one operator
      }
      start = i;
      continue;
    }
    ++i;
  }
}

}  // namespace

Code textLength(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 1)) return c;
  Str s;
  if (Code c = _fnArgText(a, 1, &s)) return c;
  // Numbers are pushed scaled by _numScale(), so a length of 5 is pushed as 5 times the scale.
  return pushNum(std::int64_t{s.size()} * _numScale());
}

Code parmNumber(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 3)) return c;
  Str list;
  if (Code c = _fnArgText(a, 1, &list)) return c;
  const std::int64_t S = _numScale();
  // With only the list, the count of its comma fields is returned.
  if (a.count == 1) return pushNum(std::int64_t{_listCount(list, ',')} * S);
  if (_fnArgKind(a, 3) == ArgKind::Number) {
    std::int64_t third, key;
    if (Code c = _fnArgNum(a, 3, &third, 0)) return c;
    if (Code c = _fnArgNum(a, 2, &key, 0)) return c;
    // A third argument equal to one (scaled) checks each field as a value or an «a-b» range. It
    // returns the 1-based index of the first match, or 0 when none matches.
    if (third == S) {
      for (int k = 1, n = _listCount(list, ','); k <= n; ++k) {
        if (inRange(_listField(list, ',', k), key)) return pushNum(std::int64_t{k} * S);
      }
      return pushNum(0);
    }
    // Any other numeric third argument makes the second argument a separator byte code, and the
    // fields split on that byte are counted.
    char sep = byteOf(_numToInt16(key));
    return pushNum(std::int64_t{_listCount(list, sep)} * S);
  }
  Str key, lookup;
  if (Code c = _fnArgText(a, 2, &key)) return c;
  if (Code c = _fnArgText(a, 3, &lookup)) return c;
  // The key's position among the comma fields of list picks the field of lookup at the same
  // position: list "A,B,C", key "B" and lookup "10,20,30" give 20.
  int k = _listFind(list, key, ',');
  // An empty third argument returns that position, scaled, instead of a looked-up value.
  if (_fnArgKind(a, 3) == ArgKind::Empty) return pushNum(std::int64_t{k} * S);
  return pushNum(_numParse(_listField(lookup, ',', k)));
}

Code change(FnArgs& a) {
  if (Code c = _fnArgRange(a, 2, 4)) return c;
  Str text, what, with;
  if (Code c = _fnArgText(a, 1, &text)) return c;
  if (Code c = _fnArgText(a, 2, &what)) return c;
  if (Code c = _fnArgText(a, 3, &with)) return c;
  // The second argument is matched against the keywords first, so a search text equal to one of
  // them is never replaced literally.
  switch (_listFind("UCASE,LCASE,TCASE,CLEAN,FILTER"_s, what, ',')) {
    case 1: return _strCase(text, 1).code();
    case 2: return _strCase(text, 2).code();
    case 3: return _strCase(text, 3).code();
    case 4: return _strSqueeze(text, ' ', true).code();
    case 5: {
      // FILTER with three arguments uses _strFilter, and a fourth argument switches to byte
      // mapping through mapBytes.
      if (_fnArgKind(a, 4) == ArgKind::Empty) return _strFilter(text, with, false).code();
      Str to;
      if (Code c = _fnArgText(a, 4, &to)) return c;
      return mapBytes(text, with, to).code();
    }
    default: break;
  }
  std::int64_t plain;
  // The fourth argument defaults to 0, and any nonzero value selects the plain mode of
  // _strReplace.
  if (Code c = _fnArgNum(a, 4, &plain, 0)) return c;
  return _strReplace(text, what, with, plain != 0).code();
}

Code chars(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 2)) return c;
  int count;
  // The repeat count defaults to 1, and a negative count gives an empty result.
  if (Code c = _fnArgInt(a, 2, &count, 1)) return c;
  StackScope sc;
  Str x;
  // A numeric first argument is a byte code, so 65 with count 3 repeats "A" three times.
  if (_fnArgKind(a, 1) == ArgKind::Number) {
    int code;
    if (Code c = _fnArgInt(a, 1, &code, 0)) return c;
    x = _strChar(byteOf(code));
  } else if (Code c = _fnArgText(a, 1, &x)) {
    return c;
  }
  return sc.ret(_strRepeat(x, count < 0 ? 0 : static_cast<std::size_t>(count))).code();
}

Code mids(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 3)) return c;
  Str s;
  int start, count;
  if (Code c = _fnArgText(a, 1, &s)) return c;
  if (Code c = _fnArgInt(a, 2, &start, -1)) return c;
  if (Code c = _fnArgInt(a, 3, &count, -1)) return c;
  // Start 0 is treated like -1, the last byte. Positive starts are 1-based and negative ones count
  // from the end: for "HELLO", start -2 gives from 3 and "LO", while start 2 with count 3 gives
  // "ELL".
  if (start == 0) start = -1;
  long from = start > 0 ? start - 1L : static_cast<long>(s.size()) + start;
  // A negative start reaching past the beginning clamps to the first byte.
  if (from < 0) from = 0;
  // A negative or omitted count asks for kMaxText bytes, the longest any text can be.
  std::size_t take = count < 0 ? kMaxText : static_cast<std::size_t>(count);
  return pushText(s.slice(static_cast<std::size_t>(from), take));
}

Code parmText(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 3)) return c;
  Str list;
  int k, sep;
  if (Code c = _fnArgText(a, 1, &list)) return c;
  if (Code c = _fnArgInt(a, 2, &k, -1)) return c;
  if (Code c = _fnArgInt(a, 3, &sep, ',')) return c;
  // The separator defaults to a comma and is cut to its low byte.
  char s = byteOf(sep);
  // A negative index counts from the end: in "a,b,c", -1 becomes 3 and gives "c", and -2 becomes
  // 2.
  if (k < 0) k = _listCount(list, s) + k + 1;
  return pushText(_listField(list, s, k));
}

Code trim(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 2)) return c;
  StackScope sc;
  Str s, mode;
  if (Code c = _fnArgTextOf(a, 1, &s)) return c;
  if (Code c = _fnArgText(a, 2, &mode, "BOTHTRIM"_s)) return c;
  Str r;
  // The mode defaults to BOTHTRIM. Modes 1 to 3 pass their index to _strTrim, and any unmatched
  // mode is a syntax error.
  switch (int k = _listFind("LEFTTRIM,RIGHTRIM,BOTHTRIM,FIT,CHOP"_s, mode, ',')) {
    case 1: case 2: case 3: r = _strTrim(s, k); break;
    case 4: r = _strToken(s); break;
    case 5: r = _strTrimEol(s); break;
    default:
      return kErrSyntax;
  }
  return sc.ret(r).code();
}

Code envelop(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 2)) return c;
  Str s;
  int code;
  if (Code c = _fnArgText(a, 1, &s)) return c;
  // The wrapping byte defaults to a single quote.
  if (Code c = _fnArgInt(a, 2, &code, '\'')) return c;
  return _strWrap(s, byteOf(code)).code();
}

Code escape(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, kFnMaxArgs)) return c;
  StackScope sc;
  StackWriter w;
  for (int k = 1; k <= a.count; ++k) {
    Str s;
    if (Code c = _fnArgText(a, k, &s)) return sc.retCode(c);
    // Arguments are joined with one NUL byte between them.
    if (k > 1) w.put('\0');
    for (unsigned char c : s.view()) {
      const char* e = nullptr;
      // Only these bytes get a two-byte backslash escape; every other byte, backslash included, is
      // copied as it stands.
      switch (c) {
        case '\a': e = "\\a"; break;
        case '\b': e = "\\b"; break;
        case '\f': e = "\\f"; break;
        case '\n': e = "\\n"; break;
        case '\r': e = "\\r"; break;
        case '\t': e = "\\t"; break;
        case '\'': e = "\\'"; break;
        case '"': e = "\\\""; break;
        case '?': e = "\\?"; break;
        default: break;
      }
      if (e) w.put(std::string_view(e, 2));
      else w.put(static_cast<char>(c));
    }
  }
  return sc.ret(w.finish()).code();
}

Code indexOf(FnArgs& a) {
  if (Code c = _fnArgRange(a, 2, 4)) return c;
  Str s, what;
  int plain, last;
  if (Code c = _fnArgText(a, 1, &s)) return c;
  if (Code c = _fnArgText(a, 2, &what)) return c;
  // Both plain and last default to 0.
  if (Code c = _fnArgInt(a, 3, &plain, 0)) return c;
  if (Code c = _fnArgInt(a, 4, &last, 0)) return c;
  std::uint16_t at = kNotFound;
  // An empty search text is never found.
  if (what.empty()) at = kNotFound;
  else if (last) at = findLast(s, what, plain != 0);
  else if (what.size() == 1) at = _strFindChar(s, what[0], plain != 0);
  else at = _strFind(s, what, plain != 0);
  // A miss is pushed as -1, scaled like any other position.
  return pushNum((at == kNotFound ? -1 : std::int64_t{at}) * _numScale());
}

Code expand(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, kFnMaxArgs)) return c;
  Str templ;
  if (Code c = _fnArgText(a, 1, &templ)) return c;
  // The terms come from the remaining argument text a.rest, split by splitTerms.
  std::vector<Str> terms = splitTerms(a.rest);
  Mark m = _stackMark();
  StackWriter w;
  for (std::size_t i = 0; i < templ.size();) {
    // $k_ : term k.
    std::size_t j = i + 1;
    std::size_t k = 0;
    // Digits after '$' accumulate into k. After six digits k is at least 100000 and scanning
    // stops, so a seventh digit leaves the whole sequence copied literally.
    while (templ[i] == '$' && j < templ.size() && templ[j] >= '0' && templ[j] <= '9' && k < 100000) {
      k = k * 10 + (templ[j] - '0');
      ++j;
    }
    // Only '$', at least one digit and '_' form a placeholder, so "$_" and "$3" are copied as
    // text. Terms are 1-based, and index 0 or one past the last term removes the placeholder:
    // template "$1_=$2_" with rest "a;b" gives "a=b".
    if (templ[i] == '$' && j > i + 1 && j < templ.size() && templ[j] == '_') {
      if (k >= 1 && k <= terms.size()) w.put(terms[k - 1]);
      i = j + 1;
      continue;
    }
    w.put(static_cast<char>(templ[i]));
    ++i;
  }
  return _stackReturn(m, w.finish()).code();
}

}  // namespace wl::fnlib
