#include "services/langtexts.h"

#include <cctype>
#include <deque>
#include <unordered_map>

#include "runtime/context.h"
#include "runtime/tables.h"

namespace wl {
namespace {

struct LangIndex {
  std::string text;       // the set, which the table may not be able to hold
  const char* entry;      // the table entry pushed with it (identity)
  std::size_t depth = 0;  // table 31's count with the set on top
  std::unordered_map<std::string_view, std::string_view> exact;
  std::unordered_map<std::string, std::string_view> folded;
};
// A deque: the views of an index point into its own text, which must not move.
struct LangIndexes {
  LangIndexes() = default;
  // A cloned context starts without loaded texts: an index's views point
  // into its own text and would not follow a copy.
  LangIndexes(const LangIndexes&) {}
  LangIndexes& operator=(const LangIndexes&) = delete;
  std::deque<LangIndex> list;
  static constexpr bool kUnseen = true;  // indexes of table 31, which is digested
};
std::deque<LangIndex>& indexes() { return _ctxState<LangIndexes>().list; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Calls f(name, value) for each entry in order until it returns true.
template <typename F>
void forEachEntry(std::string_view set, F f) {
  while (!set.empty()) {
    std::size_t end = set.find_first_of(std::string_view("\0\r\n", 3));
    std::string_view entry = set.substr(0, end);
    set = end == std::string_view::npos ? std::string_view() : set.substr(end + 1);
    std::size_t eq = entry.find('=');
    if (eq == 0 || eq == std::string_view::npos) continue;
    if (f(entry.substr(0, eq), entry.substr(eq + 1))) return;
  }
}

// The index of the set on top of table 31, when that entry is the one it was pushed with.
const LangIndex* topIndex() {
  if (indexes().empty()) return nullptr;
  const LangIndex& ix = indexes().back();
  if (_tabCount(kLangTextsTable) != ix.depth || _tabTop(kLangTextsTable).data() != ix.entry)
    return nullptr;
  return &ix;
}

}  // namespace

Code _langTextsPush(std::string set) noexcept {
  Str whole = Str::of(set);
  if (Code c = _tabPush(kLangTextsTable, whole.ok() ? whole : ""_s)) return c;
  // Indexes left from sets no longer on the table (a runtime closed without
  // popping them) must never answer for this one.
  const std::size_t depth = _tabCount(kLangTextsTable);
  while (!indexes().empty() && indexes().back().depth >= depth) indexes().pop_back();
  indexes().emplace_back();
  LangIndex& ix = indexes().back();
  ix.text = std::move(set);
  ix.entry = _tabTop(kLangTextsTable).data();
  ix.depth = depth;
  forEachEntry(ix.text, [&ix](std::string_view name, std::string_view value) {
    ix.folded.try_emplace(lowered(name), value);
    ix.exact.try_emplace(name, value);
    return false;
  });
  return kOk;
}

void _langTextsPop() noexcept {
  if (!indexes().empty()) indexes().pop_back();
  (void)_tabPop(kLangTextsTable);  // popping an empty stack of texts does nothing
}

bool _langTextsFind(std::string_view name, std::string_view* value) noexcept {
  std::string_view found;
  if (const LangIndex* ix = topIndex()) {
    if (auto e = ix->exact.find(name); e != ix->exact.end())
      found = e->second;
    else if (auto f = ix->folded.find(lowered(name)); f != ix->folded.end())
      found = f->second;
  } else if (_tabCount(kLangTextsTable) > 0) {
    // A set put on the table by other means: scanned, exact names first.
    std::string_view set = _tabTop(kLangTextsTable).view();
    bool hit = false;
    forEachEntry(set, [&](std::string_view n, std::string_view v) {
      if (n == name) found = v, hit = true;
      return hit;
    });
    if (!hit) {
      const std::string folded = lowered(name);
      forEachEntry(set, [&](std::string_view n, std::string_view v) {
        if (n.size() == folded.size() && lowered(n) == folded) found = v, hit = true;
        return hit;
      });
    }
  }
  *value = found;
  return !found.empty();
}

}  // namespace wl
