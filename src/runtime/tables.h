// System string tables: 39 numbered tables of counted strings per context.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "runtime/str.h"

namespace wl {

inline constexpr int kTableCount = 39;

// Well-known tables and entries.
namespace tab {
inline constexpr int kApp = 0;         // application strings
inline constexpr int kErr = 9;         // error machinery, page strings
inline constexpr int kVarNames = 12;   // four name lists
inline constexpr int kVarTexts = 13;   // text variable values
inline constexpr int kFnArgs = 35;     // arguments of a call in progress
// Table 0 entries.
inline constexpr int kLangTexts = 0, kCmdLine = 1, kApName = 2, kApDesc = 3, kAccess = 4,
                     kDefaultDir = 5, kDocDir = 6, kHelpDir = 7, kFuncList = 8, kDbConn = 11,
                     kHost = 13, kDataDir = 14, kScripts = 15;
// Table 9 entries.
inline constexpr int kErrDetail = 9, kLogName = 10;
}  // namespace tab

// Each table is its own sequence of entries; the observable capacities of the
// one packed area (entries and text bytes, doubled once on shortage) are kept
// as counters.
class SysTables {
 public:
  SysTables();

  Str get(int table, std::size_t entry) const;
  [[nodiscard]] Code set(int table, std::size_t entry, Str text);
  // Appends text to the entry in place (amortised; for the variable name lists).
  [[nodiscard]] Code append(int table, std::size_t entry, Str text);
  // Cuts the entry to its first n bytes.
  [[nodiscard]] Code cut(int table, std::size_t entry, std::size_t n);
  [[nodiscard]] Code remove(int table, std::size_t entry);
  std::size_t count(int table) const;
  [[nodiscard]] Code push(int table, Str text);
  Str top(int table) const;
  [[nodiscard]] Code pop(int table);
  [[nodiscard]] Code truncate(int table, std::size_t count);

  // Feeds a hash of each table to feed, in a fixed order. A table's hash is
  // kept until the table changes: a build digests the tables for every page.
  void digest(void (*feed)(void* arg, const void* data, std::size_t size), void* arg) const;

  std::size_t entryCapacity() const { return entry_cap_; }
  std::size_t textCapacity() const { return text_cap_; }
  std::size_t entriesUsed() const { return entries_; }
  std::size_t textUsed() const { return text_; }

 private:
  static bool isQueue(int table) { return table == 37 || table == 38; }
  // 0, or 145/159 when the change does not fit even after one doubling.
  [[nodiscard]] Code reserve(std::size_t addEntries, std::size_t oldLen, std::size_t newLen);

  void changed(int table) { hashed_[static_cast<std::size_t>(table)] = false; }

  std::array<std::deque<std::string>, kTableCount> tables_;
  mutable std::array<std::uint64_t, kTableCount> hashes_{};
  mutable std::array<bool, kTableCount> hashed_{};
  std::size_t entries_ = 0, text_ = 0;
  std::size_t entry_cap_ = 2048, text_cap_ = 65535;
};

// The calling thread's tables.
[[nodiscard]] Str _tabGet(int table, std::size_t entry) noexcept;
[[nodiscard]] Code _tabSet(int table, std::size_t entry, Str text) noexcept;
[[nodiscard]] Code _tabDelete(int table, std::size_t entry) noexcept;
[[nodiscard]] std::size_t _tabCount(int table) noexcept;
[[nodiscard]] Code _tabPush(int table, Str text) noexcept;
// Tables 30..36 are stacks (top = last entry); 37 and 38 queues (top = entry 0).
[[nodiscard]] Str _tabTop(int table) noexcept;
[[nodiscard]] Code _tabPop(int table) noexcept;
// A copy of the top on the string stack, then pop.
Str _tabPopValue(int table) noexcept;
[[nodiscard]] Code _tabTruncate(int table, std::size_t count) noexcept;

}  // namespace wl
