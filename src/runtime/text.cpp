/*
 * Implements the searches, comparisons and edits declared in text.h over counted strings. All
 * searches share one scanner, scan, which walks the bytes and, unless plain, jumps over quoted
 * spans. Internal positions are size_t with npos for a miss, and pos16 narrows them to 16 bits at
 * the public edge. Edits either take a view of the input (slice, trimView, unquoteView) and hand
 * it to _stackReturn with the mark taken on entry, or write bytes into a fresh stack allocation or
 * a StackWriter under a StackScope. Edits pass on the first error value among their string inputs,
 * while searches answer kNotFound, counts 0 and compares kErrOutBound.
 */
#include "runtime/text.h"

#include <cstring>

#include "runtime/list.h"
#include "runtime/stack.h"

namespace wl {
namespace {

// Internal miss marker, kept apart from kNotFound so that scan and findSub can work in size_t
// until pos16 narrows the result.
constexpr std::size_t npos = static_cast<std::size_t>(-1);

bool isQuote(unsigned char c) {
  return c == '\'' || c == '"';
}

// Narrows an internal position to the 16-bit result and maps npos to kNotFound.
std::uint16_t pos16(std::size_t i) {
  return i == npos ? kNotFound : static_cast<std::uint16_t>(i);
}

// First position at or after from where match(i) holds. Unless plain, a
// quoted span is skipped as a whole (match is tried on its opening quote
// first, so a search for a quote still finds it); an unclosed quote hides
// the rest of the text.
template <class Match>
std::size_t scan(Str s, std::size_t from, bool plain, Match match) {
  const std::size_t n = s.size();
  for (std::size_t i = from; i < n; ++i) {
    if (match(i)) return i;
    if (plain || !isQuote(s[i])) continue;
    // The span ends at the next byte equal to its opener, so a single quote inside "..." is plain
    // text. After the jump, the loop's ++i resumes past the closing quote, which is never tried
    // with match. Example: in 'b,c',d looking for a comma, i=0 fails, the close is found at 4, and
    // i=5 matches.
    const void* close = std::memchr(s.data() + i + 1, s[i], n - i - 1);
    // With no closing quote, nothing after the opener can match.
    if (!close) return npos;
    i = static_cast<std::size_t>(static_cast<const char*>(close) - s.data());
  }
  return npos;
}

// Checks the length before memcmp, so no byte past the end of s is read: sub "ab" at position 1 of
// "xa" fails without comparing.
bool matchesAt(Str s, std::size_t i, Str sub) {
  return i + sub.size() <= s.size() && std::memcmp(s.data() + i, sub.data(), sub.size()) == 0;
}

std::size_t findSub(Str s, Str sub, std::size_t from, bool plain) {
  // An empty sub would match everywhere, so it counts as not found, and so does a sub longer than
  // s.
  if (sub.empty() || sub.size() > s.size()) return npos;
  return scan(s, from, plain, [&](std::size_t i) { return matchesAt(s, i, sub); });
}

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// An empty set matches nothing, and memchr is never called with it.
bool inSet(Str set, unsigned char c) {
  return set.size() != 0 && std::memchr(set.data(), c, set.size()) != nullptr;
}

char partnerOf(char c) {
  switch (c) {
    case '[':
      return ']';
    case '(':
      return ')';
    case '{':
      return '}';
    case '<':
      return '>';
    default:
      return c;
  }
}

// Works on a view. Flags bit 1 moves the start past set bytes and bit 2 moves the end back. The b
// > a test lets an all-blank text meet in the middle and give an empty view.
Str trimView(Str s, int flags, Str set) {
  if (set.empty()) set = " \t"_s;
  std::size_t a = 0, b = s.size();
  if (flags & 1)
    while (a < b && inSet(set, s[a])) ++a;
  if (flags & 2)
    while (b > a && inSet(set, s[b - 1])) --b;
  return s.slice(a, b - a);
}

// Only the same quote at both ends is removed, and a lone quote byte (n = 1) is kept as it is.
Str unquoteView(Str s) {
  std::size_t n = s.size();
  if (n >= 2 && isQuote(s[0]) && s[n - 1] == s[0]) return s.slice(1, n - 2);
  return s;
}

// Pushes a copy of s with every byte passed through f.
template <class F>
Str mapBytes(Str s, F f) {
  // Allocates the full length at once and writes through the returned data; an allocation error
  // becomes the result.
  Str r = _stackAllocStr(s.size());
  if (r.isError()) return r;
  char* p = const_cast<char*>(r.data());
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = f(static_cast<char>(s[i]));
  return r;
}

}  // namespace

std::uint16_t _strFindChar(Str s, char c, bool plain) noexcept {
  if (s.isError()) return kNotFound;
  // A plain search needs no quote handling, so a single memchr does it.
  if (plain) {
    const void* hit = std::memchr(s.data(), static_cast<unsigned char>(c), s.size());
    return hit ? static_cast<std::uint16_t>(static_cast<const char*>(hit) - s.data()) : kNotFound;
  }
  // A quote that is c itself is matched before scan could treat it as an opener.
  return pos16(scan(s, 0, false, [&](std::size_t i) { return s.data()[i] == c; }));
}

std::uint16_t _strFindAny(Str s, Str set, bool plain) noexcept {
  if (s.isError() || set.isError()) return kNotFound;
  return pos16(scan(s, 0, plain, [&](std::size_t i) { return inSet(set, s[i]); }));
}

std::uint16_t _strFind(Str s, Str sub, bool plain) noexcept {
  if (s.isError() || sub.isError()) return kNotFound;
  return pos16(findSub(s, sub, 0, plain));
}

std::uint16_t _strFindLast(Str s, Str x, int kind) noexcept {
  // An empty x is rejected up front, which also keeps kind 1 from reading x[0] of an empty text.
  if (s.isError() || x.isError() || x.empty()) return kNotFound;
  const std::size_t n = s.size();
  // Walks from the last byte down, so the first hit is the rightmost one. An unknown kind ends on
  // the first byte tried. Kind 2 relies on matchesAt to reject starts too near the end.
  for (std::size_t i = n; i-- > 0;) {
    switch (kind) {
      case 0:
        if (inSet(x, s[i])) return static_cast<std::uint16_t>(i);
        break;
      case 1:
        if (s[i] == x[0]) return static_cast<std::uint16_t>(i);
        break;
      case 2:
        if (matchesAt(s, i, x)) return static_cast<std::uint16_t>(i);
        break;
      default:
        return kNotFound;
    }
  }
  return kNotFound;
}

std::uint16_t _strCount(Str s, Str sub, bool plain) noexcept {
  if (s.isError() || sub.isError()) return 0;
  std::uint16_t count = 0;
  // Each next search starts after the whole hit, so hits never overlap: in aaaa with aa the hits
  // are 0 and 2, giving a count of 2.
  for (std::size_t i = findSub(s, sub, 0, plain); i != npos;
       i = findSub(s, sub, i + sub.size(), plain))
    ++count;
  return count;
}

std::uint16_t _strCompare(Str a, Str b) noexcept {
  if (a.isError() || b.isError()) return kErrOutBound;
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  // memcmp compares bytes as unsigned, so \xff is above a. When the common part is equal, the
  // longer text is greater: ab against abc gives kNotFound.
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c == 0) c = (a.size() > b.size()) - (a.size() < b.size());
  return c == 0 ? 0 : c > 0 ? 1 : kNotFound;
}

std::uint16_t _strCompareNoCase(Str a, Str b) noexcept {
  if (a.isError() || b.isError()) return kErrOutBound;
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Both sides are upper-cased before the unsigned compare, so only ASCII letters fold.
    auto x = static_cast<unsigned char>(upper(static_cast<char>(a[i])));
    auto y = static_cast<unsigned char>(upper(static_cast<char>(b[i])));
    if (x != y) return x > y ? 1 : kNotFound;
  }
  if (a.size() == b.size()) return 0;
  return a.size() > b.size() ? 1 : kNotFound;
}

Str _strSub(Str s, int start, std::uint16_t count) noexcept {
  if (s.isError()) return s;
  Mark m = _stackMark();
  long long from = start;
  std::size_t take = count;
  // A negative start is counted from the end and clamped at 0, and the count is then ignored. For
  // abcdef with -2, from is 4 and the result is ef.
  if (from < 0) {
    from += s.size();
    if (from < 0) from = 0;
    take = kMaxText;  // a start from the end always takes the rest
  }
  // Per the tests, a start past the end gives an empty text and a count past the end stops at the
  // end, so slice is relied on to clamp both.
  return _stackReturn(m, s.slice(static_cast<std::size_t>(from), take));
}

Str _strReplace(Str s, Str oldText, Str newText, bool plain) noexcept {
  if (s.isError()) return s;
  if (oldText.isError()) return oldText;
  if (newText.isError()) return newText;
  StackScope sc;
  // With nothing to search for, the input is returned unchanged.
  if (oldText.empty()) return sc.ret(s);
  // A lone quote as old must not be read as the opener of a quoted span, so the search is forced
  // plain.
  if (oldText.size() == 1 && isQuote(oldText[0])) plain = true;
  StackWriter w;
  std::size_t at = 0;
  // Each search resumes after the previous hit, copying the text between hits and then newText.
  // For aaa with aa → b this gives b, then the remaining a.
  for (std::size_t hit = findSub(s, oldText, 0, plain); hit != npos;
       hit = findSub(s, oldText, at, plain)) {
    w.put(s.slice(at, hit - at));
    w.put(newText);
    at = hit + oldText.size();
  }
  // Writes the tail after the last hit, or all of s when nothing matched.
  w.put(s.drop(at));
  return sc.ret(w.finish());
}

Str _strReplaceStable(Str s, Str oldText, Str newText, bool plain) noexcept {
  if (s.isError()) return s;
  StackScope sc;
  Str cur = s;
  // A replacement that keeps the length could cycle; give up rather than spin.
  for (int round = 0; round < 65536; ++round) {
    Str next = _strReplace(cur, oldText, newText, plain);
    // Ends when a round gives an error or a text equal to its input. For aaaa with aa → a the
    // rounds give aa, then a, then a again, which stops the loop.
    if (next.isError() || next == cur) return sc.ret(next);
    cur = sc.ret(next);
  }
  return sc.ret(Str::error(kErrLoop));
}

Str _strReplaceList(Str s, Str olds, Str news, char sep) noexcept {
  if (s.isError()) return s;
  if (olds.isError()) return olds;
  if (news.isError()) return news;
  Mark m = _stackMark();
  Str cur = s;
  // Fields go from the last to the first, and the loop stops at the first error. Replacing in ab
  // with a,b → b,c does b → c first (ac), then a → b (bc), so the b brought in by field 1 is not
  // replaced again.
  for (int k = _listCount(olds, sep); k >= 1 && cur.ok(); --k)
    cur =
        _stackReturn(m, _strReplace(cur, _listField(olds, sep, k), _listField(news, sep, k), true));
  return _stackReturn(m, cur);
}

Str _strTrim(Str s, int flags, Str set) noexcept {
  if (s.isError()) return s;
  if (set.isError()) return set;
  Mark m = _stackMark();
  return _stackReturn(m, trimView(s, flags, set));
}

Str _strTrimEol(Str s) noexcept {
  // Trims only trailing CR and LF bytes, in any order and number.
  return _strTrim(s, 2, "\r\n"_s);
}

Str _strUnquote(Str s) noexcept {
  if (s.isError()) return s;
  Mark m = _stackMark();
  return _stackReturn(m, unquoteView(s));
}

Str _strToken(Str s) noexcept {
  if (s.isError()) return s;
  Mark m = _stackMark();
  // Views until the end, so a long token costs one copy on the stack.
  Str t = unquoteView(trimView(s, 3, Str()));
  // Upper-cases only when neither the trim nor the unquote changed the length: 'abc' stays abc,
  // while a b becomes A B.
  if (t.size() == s.size()) t = mapBytes(t, upper);
  return _stackReturn(m, t);
}

Str _strCase(Str s, int mode) noexcept {
  if (s.isError()) return s;
  Mark m = _stackMark();
  // Mode 0 picks upper when the first byte is above Z and lower otherwise, including for an empty
  // text.
  if (mode == 0) mode = (!s.empty() && s[0] > 'Z') ? 1 : 2;
  // Mode 3 also starts from the lower-cased copy.
  Str r = mode == 1 ? mapBytes(s, upper) : mapBytes(s, lower);
  if (mode == 3 && r.ok()) {
    char* p = const_cast<char*>(r.data());
    for (std::size_t i = 0; i < r.size(); ++i) {
      // Only the first byte from A upward is raised, and then the loop stops, so 12abc gives
      // 12Abc.
      if (static_cast<unsigned char>(p[i]) >= 'A') {
        p[i] = upper(p[i]);
        break;
      }
    }
  }
  return _stackReturn(m, r);
}

Str _strFilter(Str s, Str set, bool drop) noexcept {
  if (s.isError()) return s;
  if (set.isError()) return set;
  StackScope sc;
  // Room for all of s is allocated, since at most every byte is kept.
  Str r = _stackAllocStr(s.size());
  if (r.isError()) return sc.ret(r);
  char* p = const_cast<char*>(r.data());
  std::uint16_t n = 0;
  for (unsigned char c : s.view())
    if (inSet(set, c) != drop) p[n++] = static_cast<char>(c);
  // Gives back the unused tail of the allocation, so the stack holds exactly the n bytes kept.
  _stackShrinkTop(n);
  return sc.ret(Str(p, n));
}

Str _strSqueeze(Str s, char c, bool plain) noexcept {
  if (s.isError()) return s;
  StackScope sc;
  Str r = _stackAllocStr(s.size());
  if (r.isError()) return sc.ret(r);
  char* p = const_cast<char*>(r.data());
  std::size_t n = 0, i = 0;
  const std::size_t len = s.size();
  while (i < len) {
    char b = s.data()[i];
    // One c is written for the whole run, and the rest of the run is skipped.
    if (b == c) {
      p[n++] = b;
      while (i < len && s.data()[i] == c) ++i;
    } else if (!plain && isQuote(static_cast<unsigned char>(b))) {
      // Quoted spans are copied untouched; an unclosed one runs to the end.
      const void* close = std::memchr(s.data() + i + 1, b, len - i - 1);
      // The copy includes the closing quote. An unclosed quote copies to the end, so a  'b  gives
      // a 'b  with its trailing blanks kept.
      std::size_t end =
          close ? static_cast<std::size_t>(static_cast<const char*>(close) - s.data()) + 1 : len;
      std::memcpy(p + n, s.data() + i, end - i);
      n += end - i;
      i = end;
    } else {
      p[n++] = b;
      ++i;
    }
  }
  // Shrinks the allocation to the n bytes written, which never exceed the input length.
  _stackShrinkTop(static_cast<std::uint16_t>(n));
  return sc.ret(Str(p, static_cast<std::uint16_t>(n)));
}

Str _strWrap(Str s, char c) noexcept {
  if (s.isError()) return s;
  Mark m = _stackMark();
  StackWriter w;
  w.put(c);
  w.put(s);
  w.put(partnerOf(c));
  // A result over the limit comes back from finish as an error: in the tests, 65534 bytes plus two
  // brackets gives 146.
  return _stackReturn(m, w.finish());
}

Str _strQuote(Str s, char q, bool strict) noexcept {
  if (s.isError()) return s;
  StackScope sc;
  // Any q other than a single quote is treated as a double quote.
  if (q != '\'') q = '"';
  const char other = q == '"' ? '\'' : '"';
  bool both = false;
  // The other quote is considered only when s holds q. It wraps s unless s holds both quotes; then
  // double quotes wrap s and its inner double quotes turn single, so a'b"c with ' gives "a'b'c".
  if (_strFindChar(s, q, true) != kNotFound) {
    both = _strFindChar(s, other, true) != kNotFound;
    if (both && strict) return sc.ret(Str::error(kErrBadInput));
    q = both ? '"' : other;
  }
  StackWriter w;
  w.put(q);
  if (both) {
    for (char c : s.view()) w.put(c == '"' ? '\'' : c);
  } else {
    w.put(s);
  }
  w.put(q);
  return sc.ret(w.finish());
}

Str _strEnclosed(Str s, char open, bool plain) noexcept {
  if (s.isError()) return s;
  StackScope sc;
  const char close = partnerOf(open);
  const std::size_t n = s.size();
  // The opener is found with the quote-aware scan, so an opener inside a quoted span is skipped
  // unless plain.
  std::size_t start = scan(s, 0, plain, [&](std::size_t i) { return s.data()[i] == open; });
  if (start == npos) return sc.ret(Str());
  int depth = 1;
  for (std::size_t i = start + 1; i < n; ++i) {
    char b = s.data()[i];
    // close is tested before open, so when a character is its own partner the next one closes at
    // once: a|b|c gives b.
    if (b == close) {
      if (--depth == 0) return sc.ret(s.slice(start + 1, i - start - 1));
    } else if (b == open) {
      ++depth;
    } else if (!plain && isQuote(static_cast<unsigned char>(b))) {
      const void* q = std::memchr(s.data() + i + 1, b, n - i - 1);
      // An unclosed quote hides any closing partner, so the result is empty.
      if (!q) break;
      i = static_cast<std::size_t>(static_cast<const char*>(q) - s.data());
    }
  }
  return sc.ret(Str());
}

Str _strJoin(Str a, Str sep, Str b) noexcept {
  if (a.isError()) return a;
  if (sep.isError()) return sep;
  if (b.isError()) return b;
  StackScope sc;
  // With one side empty, the other side is returned without sep.
  if (a.empty()) return sc.ret(b);
  if (b.empty()) return sc.ret(a);
  StackWriter w;
  w.put(a);
  w.put(sep);
  w.put(b);
  return sc.ret(w.finish());
}

}  // namespace wl
