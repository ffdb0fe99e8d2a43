/*
 * Keeps a fixed number of tables of owned string entries. Running totals of entries and text bytes
 * are checked against capacities that can double at most once per change. Each change to a table's
 * contents goes through changed(table), and digest hashes each table with XXH3, storing the hash
 * in hashes_ and marking it in hashed_. push, top and pop act as a queue or a stack depending on
 * isQueue. The _tab functions forward to the current context's tables.
 */
#include "runtime/tables.h"

#define XXH_STATIC_LINKING_ONLY  // a hashing state on the stack
#include <xxhash.h>

#include "runtime/context.h"
#include "runtime/stack.h"

namespace wl {
namespace {
bool validTable(int t) { return t >= 0 && t < kTableCount; }
}  // namespace

SysTables::SysTables() = default;

Str SysTables::get(int table, std::size_t entry) const {
  // A bad table or an entry past the end reads as the empty string, not an error.
  if (!validTable(table) || entry >= tables_[table].size()) return Str();
  const std::string& s = tables_[table][entry];
  return Str(s.data(), static_cast<std::uint16_t>(s.size()));
}

Code SysTables::reserve(std::size_t addEntries, std::size_t oldLen, std::size_t newLen) {
  // The byte total as it would be after the change, for example 1000 - 10 + 50 = 1040 when
  // replacing a 10-byte entry with a 50-byte text.
  std::size_t text = text_ - oldLen + newLen;
  if (entries_ + addEntries > entry_cap_) {
    // Growth past twice the current capacity is refused; otherwise the capacity doubles, so 150
    // entries fit a capacity of 100 but 250 do not.
    if (entries_ + addEntries > entry_cap_ * 2) return kErrOutBound;
    entry_cap_ *= 2;
  }
  if (text > text_cap_) {
    if (text > text_cap_ * 2) return kErrMemory;
    text_cap_ *= 2;
  }
  return kOk;
}

Code SysTables::set(int table, std::size_t entry, Str text) {
  if (text.isError()) return text.code();
  if (!validTable(table) || entry >= 65535) return kErrOutBound;
  auto& t = tables_[table];
  // Writing past the end also creates the entries in between: with 2 entries, writing entry 4 adds
  // 3.
  std::size_t add = entry >= t.size() ? entry - t.size() + 1 : 0;
  std::size_t oldLen = entry < t.size() ? t[entry].size() : 0;
  // The capacities are checked before the table is touched, so a refused write leaves its contents
  // as they were.
  if (Code c = reserve(add, oldLen, text.size())) return c;
  // The entries in between start as empty strings.
  if (add) t.resize(entry + 1);
  changed(table);
  // The text may be a view of this very entry; assign copes with aliasing.
  t[entry].assign(text.data(), text.size());
  entries_ += add;
  text_ = text_ - oldLen + text.size();
  return kOk;
}

Code SysTables::append(int table, std::size_t entry, Str text) {
  if (text.isError()) return text.code();
  // An entry that does not exist yet is created by set with the text as its whole value.
  if (!validTable(table) || entry >= tables_[table].size()) return set(table, entry, text);
  std::string& e = tables_[table][entry];
  if (e.size() + text.size() > kMaxText) return kErrTooLong;
  if (Code c = reserve(0, 0, text.size())) return c;
  changed(table);
  e.append(text.data(), text.size());
  text_ += text.size();
  return kOk;
}

Code SysTables::cut(int table, std::size_t entry, std::size_t n) {
  if (!validTable(table) || entry >= tables_[table].size()) return kErrOutBound;
  std::string& e = tables_[table][entry];
  // A length at or above the current one keeps the entry and still returns success.
  if (n < e.size()) {
    changed(table);
    text_ -= e.size() - n;
    e.resize(n);
  }
  return kOk;
}

Code SysTables::remove(int table, std::size_t entry) {
  if (!validTable(table)) return kErrOutBound;
  auto& t = tables_[table];
  if (entry >= t.size()) return kErrOutBound;
  changed(table);
  text_ -= t[entry].size();
  --entries_;
  // Later entries shift down by one, so their indexes change.
  t.erase(t.begin() + static_cast<std::ptrdiff_t>(entry));
  return kOk;
}

void SysTables::digest(void (*feed)(void* arg, const void* data, std::size_t size),
                       void* arg) const {
  for (std::size_t k = 0; k < tables_.size(); ++k) {
    if (!hashed_[k]) {
      XXH3_state_t state;
      XXH3_INITSTATE(&state);
      XXH3_64bits_reset(&state);
      const std::size_t n = tables_[k].size();
      // The entry count and each length are hashed before the bytes, so ["ab","c"] and ["a","bc"]
      // feed different data.
      XXH3_64bits_update(&state, &n, sizeof n);
      for (const std::string& t : tables_[k]) {
        const std::size_t len = t.size();
        XXH3_64bits_update(&state, &len, sizeof len);
        XXH3_64bits_update(&state, t.data(), len);
      }
      hashes_[k] = XXH3_64bits_digest(&state);
      hashed_[k] = true;
    }
    // Each table's hash is fed, whether cached or just computed, so the caller always receives one
    // 64-bit value per table.
    feed(arg, &hashes_[k], sizeof hashes_[k]);
  }
}

std::size_t SysTables::count(int table) const {
  return validTable(table) ? tables_[table].size() : 0;
}

Code SysTables::push(int table, Str text) {
  if (!validTable(table)) return kErrOutBound;
  return set(table, tables_[table].size(), text);
}

Str SysTables::top(int table) const {
  if (!validTable(table) || tables_[table].empty()) return Str();
  // A queue reads and pops from entry 0, a stack from the last entry.
  return get(table, isQueue(table) ? 0 : tables_[table].size() - 1);
}

Code SysTables::pop(int table) {
  if (!validTable(table) || tables_[table].empty()) return kErrOutBound;
  return remove(table, isQueue(table) ? 0 : tables_[table].size() - 1);
}

Code SysTables::truncate(int table, std::size_t n) {
  if (!validTable(table)) return kErrOutBound;
  // Pops one entry at a time, so a queue loses its oldest entries and keeps the newest n, while a
  // stack keeps the first n.
  while (tables_[table].size() > n) {
    if (Code c = pop(table)) return c;
  }
  return kOk;
}

Str _tabGet(int table, std::size_t entry) noexcept { return _ctx().tables->get(table, entry); }
Code _tabSet(int table, std::size_t entry, Str text) noexcept {
  return _ctx().tables->set(table, entry, text);
}
Code _tabDelete(int table, std::size_t entry) noexcept {
  return _ctx().tables->remove(table, entry);
}
std::size_t _tabCount(int table) noexcept { return _ctx().tables->count(table); }
Code _tabPush(int table, Str text) noexcept { return _ctx().tables->push(table, text); }
Str _tabTop(int table) noexcept { return _ctx().tables->top(table); }
Code _tabPop(int table) noexcept { return _ctx().tables->pop(table); }
Str _tabPopValue(int table) noexcept {
  // The text is copied onto the string stack first, because the Str from _tabTop dies when the
  // entry is popped.
  Str v = _strCopy(_tabTop(table));
  (void)_tabPop(table);  // an empty table has an empty top: nothing to pop
  return v;
}
Code _tabTruncate(int table, std::size_t count) noexcept {
  return _ctx().tables->truncate(table, count);
}

}  // namespace wl
