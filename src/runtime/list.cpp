#include "runtime/list.h"

#include <cstring>

#include "runtime/stack.h"
#include "runtime/text.h"

namespace wl {
namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

bool isQuote(unsigned char c) {
  return c == '\'' || c == '"';
}

// Position of the next separator at or after from, which must be the start
// of a field (never inside a quoted span).
std::size_t nextSep(Str list, char sep, std::size_t from) {
  std::uint16_t p = _strFindChar(list.drop(from), sep, sep == '\0');
  return p == kNotFound ? npos : from + p;
}

struct Span {
  std::size_t start = 0, end = 0;  // field bytes [start, end)
};

// Finds field k (1-based); false when the list has fewer fields. Sets
// *count to the number of fields walked (all of them when not found).
bool findField(Str list, char sep, long long k, Span* span, std::size_t* count) {
  *count = 0;
  if (list.empty() || k < 1) return false;
  std::size_t from = 0;
  for (long long i = 1;; ++i) {
    std::size_t at = nextSep(list, sep, from);
    std::size_t end = at == npos ? list.size() : at;
    *count = static_cast<std::size_t>(i);
    if (i == k) {
      *span = {from, end};
      return true;
    }
    if (at == npos) return false;
    from = at + 1;
  }
}

}  // namespace

std::uint16_t _listCount(Str list, char sep) noexcept {
  if (list.empty()) return 0;
  std::size_t n = 1;
  for (std::size_t at = nextSep(list, sep, 0); at != npos; at = nextSep(list, sep, at + 1)) ++n;
  return static_cast<std::uint16_t>(n > kMaxText ? kMaxText : n);
}

Str _listField(Str list, char sep, int k) noexcept {
  if (list.isError()) return list;
  Span f;
  std::size_t n;
  if (!findField(list, sep, k, &f, &n)) return list.take(0);
  return list.slice(f.start, f.end - f.start);
}

std::uint16_t _listFind(Str list, Str item, char sep) noexcept {
  if (list.isError() || item.isError() || list.size() < item.size() || list.empty()) return 0;
  std::size_t from = 0;
  for (std::size_t k = 1;; ++k) {
    std::size_t at = nextSep(list, sep, from);
    std::size_t end = at == npos ? list.size() : at;
    if (list.slice(from, end - from) == item) return static_cast<std::uint16_t>(k);
    if (at == npos) return 0;
    from = at + 1;
  }
}

Str _listSetField(Str list, Str value, char sep, int k) noexcept {
  if (list.isError()) return list;
  if (value.isError()) return value;
  Mark m = _stackMark();
  StackWriter w;
  Span f;
  std::size_t n;
  if (k > 0) {
    if (findField(list, sep, k, &f, &n)) {
      w.put(list.take(f.start));
      w.put(value);
      w.put(list.drop(f.end));
    } else {
      // Pad with empty fields up to k - 1, then add value as field k.
      w.put(list);
      for (std::size_t i = n == 0 ? 1 : n; i < static_cast<std::size_t>(k) && w.put(sep); ++i) {
      }
      w.put(value);
    }
  } else if (k == 0) {
    w.put(list);
    if (!list.empty()) w.put(sep);
    w.put(value);
  } else {
    long long idx = -static_cast<long long>(k);
    if (!findField(list, sep, idx, &f, &n)) {
      w.put(list);
    } else if (f.end < list.size()) {
      w.put(list.take(f.start));  // drop the field and the separator after it
      w.put(list.drop(f.end + 1));
    } else if (f.start > 0) {
      w.put(list.take(f.start - 1));  // the last field: drop the separator before it
    }
  }
  return _stackReturn(m, w.finish());
}

Str _listColumn(Str list, char rowSep, char colSep, int k, std::uint16_t max) noexcept {
  if (list.isError()) return list;
  Mark m = _stackMark();
  StackWriter w;
  if (!list.empty()) {
    std::size_t from = 0;
    for (std::size_t row = 1; row <= max || max == kNotFound; ++row) {
      std::size_t at = nextSep(list, rowSep, from);
      std::size_t end = at == npos ? list.size() : at;
      if (row > 1) w.put(',');
      w.put(_listField(list.slice(from, end - from), colSep, k));
      if (at == npos) break;
      from = at + 1;
    }
  }
  return _stackReturn(m, w.finish());
}

// Options

namespace {

struct OptSets {
  int flags;
  bool nul() const { return flags & opt::kNulSeparated; }
  bool boundary(unsigned char c) const {
    if (nul()) return c == 0;
    if (flags & opt::kBlankOnly) return c == ' ';
    if (flags & 0x30) return c == ':';
    return c == ':' || c == ' ' || c == '&' || c == '/' || ((flags & opt::kDash) && c == '-');
  }
  bool endsValue(unsigned char c) const {
    if (c == '/' && (flags & opt::kSlashInValue) && !nul()) return false;
    return boundary(c);
  }
};

}  // namespace

OptSpan _optFind(Str text, Str key, int flags) noexcept {
  const OptSpan none{kNotFound, 0};
  if (text.isError() || key.isError() || key.empty()) return none;
  const OptSets sets{flags};
  const std::size_t n = text.size(), kn = key.size();
  std::size_t start = npos;
  // Like the other searches that are not plain, the key is not looked for
  // inside quoted values; NUL-separated entries are searched plainly.
  for (char assign : {':', '='}) {
    for (std::size_t i = 0; i + kn < n; ++i) {
      if (text.data()[i + kn] == assign && std::memcmp(text.data() + i, key.data(), kn) == 0 &&
          (i == 0 || sets.boundary(text[i - 1]))) {
        start = i + kn + 1;
        break;
      }
      if (!sets.nul() && isQuote(text[i])) {
        const void* q = std::memchr(text.data() + i + 1, text[i], n - i - 1);
        if (!q) break;
        i = static_cast<std::size_t>(static_cast<const char*>(q) - text.data());
      }
    }
    if (start != npos) break;
  }
  if (start == npos) return none;

  std::size_t end = start;
  if ((flags & opt::kQuotedValue) && start < n && isQuote(text[start])) {
    // Runs to a closing quote that a boundary (or the end) follows directly.
    const unsigned char q = text[start];
    end = n;
    for (std::size_t j = start + 1; j < n; ++j) {
      if (text[j] == q && (j + 1 == n || sets.endsValue(text[j + 1]))) {
        end = j + 1;
        break;
      }
    }
  } else {
    while (end < n && !sets.endsValue(text[end])) {
      if (!sets.nul() && isQuote(text[end])) {
        const void* q = std::memchr(text.data() + end + 1, text[end], n - end - 1);
        if (!q) {
          end = n;
          break;
        }
        end = static_cast<std::size_t>(static_cast<const char*>(q) - text.data());
      }
      ++end;
    }
  }
  return {static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end - start)};
}

Str _optValue(Str text, Str key, int flags) noexcept {
  if (text.isError()) return text;
  if (key.isError()) return key;
  Mark m = _stackMark();
  OptSpan span = _optFind(text, key, flags);
  if ((span.offset == kNotFound || span.length == 0) && (flags & opt::kToggleCase)) {
    OptSpan again = _optFind(text, _strCase(key, 0), flags);
    if (again.offset != kNotFound) span = again;
  }
  if (span.offset == kNotFound) {
    return _stackReturn(m, (flags & opt::kMissingIsError) ? Str::error(kErrOutOfData) : Str());
  }
  Str v = text.slice(span.offset, span.length);
  if ((flags & opt::kToken) == opt::kToken)
    v = _strToken(v);
  else if (flags & opt::kUnquote)
    v = _strUnquote(v);
  return _stackReturn(m, v);
}

}  // namespace wl
