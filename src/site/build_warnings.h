// What a build's log says went wrong without stopping it: dictionary entries,
// files and macros that were missing, directives left open, texts that are
// not UTF-8. Read back from the log, so a page the build cache kept counts
// exactly as a page poured again (its log lines are told again).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wl {

enum class WarningKind : std::uint8_t {
  kEntry,       // --- LangCode: a dictionary entry the page's language lacks
  kFile,        // --- File: an include, text or sub-page not found
  kMacro,       // --- Macro: a name that is no macro or variable
  kUnclosed,    // --- Unclosed: a directive without its "]"
  kUtf8,        // --- UTF-8: a text in another encoding
  kDictionary,  // --- Dictionary: a language without its dictionary
  kDuplicate,   // --- Duplicate: two branches of one parent with one label
  kAvoid,       // --- AVOIDPAGES$: an item that names no branch
};
inline constexpr std::size_t kWarningKinds = 8;

struct BuildWarnings {
  std::array<std::uint32_t, kWarningKinds> counts{};
  // The first few, each as "page: what" or "file:line: what".
  std::vector<std::string> first;
  [[nodiscard]] std::uint32_t total() const;
  // "3 warnings: 2 missing dictionary entries, 1 missing file"; "" for none.
  [[nodiscard]] std::string summary() const;
};

inline constexpr std::size_t kWarningsShown = 5;

// The warnings of the log lines in text (a build's part of its log).
[[nodiscard]] BuildWarnings _buildWarningsOf(std::string_view text);
// The warnings of a build's log file; none when it cannot be read.
[[nodiscard]] BuildWarnings _buildWarningsRead(const std::string& logFile);

}  // namespace wl
