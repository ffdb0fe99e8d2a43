#include "runtime/list.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/context.h"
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

void _listFields(Str list, char sep, std::vector<Str>* out) noexcept {
  out->clear();
  if (list.empty()) return;
  for (std::size_t from = 0; out->size() < kMaxText;) {
    std::size_t at = nextSep(list, sep, from);
    std::size_t end = at == npos ? list.size() : at;
    out->push_back(list.slice(from, end - from));
    if (at == npos) break;
    from = at + 1;
  }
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

std::vector<Str> _listArgs(Str text, std::string_view seps) noexcept {
  std::vector<Str> out;
  if (text.empty()) return out;
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      const std::size_t close = text.view().find(c, i + 1);
      i = close == std::string_view::npos ? text.size() - 1 : close;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (depth == 0 && seps.find(c) != std::string_view::npos) {
      out.push_back(text.slice(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(text.drop(start));
  return out;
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

// The linear search for the start of key's value: "key:" before "key=".
std::size_t keyStart(Str text, Str key, const OptSets& sets) {
  const std::size_t n = text.size(), kn = key.size();
  // Like the other searches that are not plain, the key is not looked for
  // inside quoted values; NUL-separated entries are searched plainly.
  for (char assign : {':', '='}) {
    for (std::size_t i = 0; i + kn < n; ++i) {
      if (text.data()[i + kn] == assign && std::memcmp(text.data() + i, key.data(), kn) == 0 &&
          (i == 0 || sets.boundary(text[i - 1]))) {
        return i + kn + 1;
      }
      if (!sets.nul() && isQuote(text[i])) {
        const void* q = std::memchr(text.data() + i + 1, text[i], n - i - 1);
        if (!q) break;
        i = static_cast<std::size_t>(static_cast<const char*>(q) - text.data());
      }
    }
  }
  return npos;
}

// The keys of one large option text, for texts searched again and again (the
// macro list of a build is searched for every macro of every page). Each
// position the linear search stops at that may start a key gives the word up
// to the next ":" or "="; the first such position per word and sign is kept,
// so a key holding neither sign finds what the linear search finds. The index
// belongs to the text's bytes, not to its address: it is used only while the
// text searched equals the copy it was built from.
class OptIndex {
 public:
  static constexpr std::size_t kMinText = 256;
  static constexpr bool kUnseen = true;  // an index of texts, answering as they do

  // The start of key's value, or npos; false when the index cannot answer.
  bool find(Str text, Str key, const OptSets& sets, std::size_t* start) {
    if (!enabled || text.size() < kMinText || std::memchr(key.data(), ':', key.size()) ||
        std::memchr(key.data(), '=', key.size())) {
      return false;
    }
    const int kind = sets.flags & kKindFlags;
    if (!same(built_, text) || kind != kind_) {
      // Indexing pays only for a text searched more than once in a row.
      if (!same(pending_, text)) {
        pending_.assign(text.data(), text.size());
        return false;
      }
      build(text, sets);
    }
    auto it = first_.find(std::string_view(key.data(), key.size()));
    *start = npos;
    if (it != first_.end()) *start = it->second.colon != npos ? it->second.colon : it->second.equals;
    return true;
  }

  bool enabled = true;

 private:
  static constexpr int kKindFlags =
      opt::kNulSeparated | opt::kBlankOnly | opt::kColonOnly | 0x20 | opt::kDash;
  struct Starts {
    std::size_t colon = npos, equals = npos;
  };

  static bool same(const std::string& copy, Str text) {
    return copy.size() == text.size() && std::memcmp(copy.data(), text.data(), text.size()) == 0;
  }

  void build(Str text, const OptSets& sets) {
    built_.assign(text.data(), text.size());
    kind_ = sets.flags & kKindFlags;
    first_.clear();
    const char* p = built_.data();
    const std::size_t n = built_.size();
    std::size_t sign = 0;  // the next ":" or "=" at or after i (n when none)
    auto nextSign = [&](std::size_t from) {
      while (from < n && p[from] != ':' && p[from] != '=') ++from;
      return from;
    };
    sign = nextSign(0);
    for (std::size_t i = 0; i < n; ++i) {
      if (sign < i) sign = nextSign(i);
      if (sign < n && (i == 0 || sets.boundary(static_cast<unsigned char>(p[i - 1])))) {
        Starts& s = first_[std::string_view(p + i, sign - i)];
        std::size_t& slot = p[sign] == ':' ? s.colon : s.equals;
        if (slot == npos) slot = sign + 1;
      }
      if (!sets.nul() && isQuote(static_cast<unsigned char>(p[i]))) {
        const void* q = std::memchr(p + i + 1, p[i], n - i - 1);
        if (!q) break;
        i = static_cast<std::size_t>(static_cast<const char*>(q) - p);
      }
    }
  }

  std::string built_, pending_;
  int kind_ = -1;
  std::unordered_map<std::string_view, Starts> first_;
};

OptIndex& optIndex() { return _ctxState<OptIndex>(); }

}  // namespace

void _optIndexEnable(bool on) noexcept {
  optIndex().enabled = on;
}

OptSpan _optFind(Str text, Str key, int flags) noexcept {
  const OptSpan none{kNotFound, 0};
  if (text.isError() || key.isError() || key.empty()) return none;
  const OptSets sets{flags};
  const std::size_t n = text.size();
  std::size_t start = npos;
  if (!optIndex().find(text, key, sets, &start)) start = keyStart(text, key, sets);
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
  StackScope sc;
  OptSpan span = _optFind(text, key, flags);
  if ((span.offset == kNotFound || span.length == 0) && (flags & opt::kToggleCase)) {
    OptSpan again = _optFind(text, _strCase(key, 0), flags);
    if (again.offset != kNotFound) span = again;
  }
  if (span.offset == kNotFound) {
    return sc.ret((flags & opt::kMissingIsError) ? Str::error(kErrOutOfData) : Str());
  }
  Str v = text.slice(span.offset, span.length);
  if ((flags & opt::kToken) == opt::kToken)
    v = _strToken(v);
  else if (flags & opt::kUnquote)
    v = _strUnquote(v);
  return sc.ret(v);
}

}  // namespace wl
