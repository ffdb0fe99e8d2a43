/*
 * Counts the warning lines a build writes to its log, by kind, and keeps a few distinct examples
 * to show. _buildWarningsRead loads the whole log file and hands its text to _buildWarningsOf,
 * which matches the text from each "--- " to its line's end against the prefixes in kKinds. total
 * and summary read only the counts, while first holds the examples, interleaved across kinds.
 */
#include "site/build_warnings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "runtime/workdir.h"

namespace wl {
namespace {

struct Kind {
  std::string_view prefix, one, many;
};
// Indexed by WarningKind's value, so its order must follow the enum; one and many are the singular
// and plural names that summary and the examples use.
constexpr Kind kKinds[kWarningKinds] = {
    {"--- LangCode: ", "missing dictionary entry", "missing dictionary entries"},
    {"--- File: ", "missing file", "missing files"},
    {"--- Macro: ", "undefined macro", "undefined macros"},
    {"--- Unclosed: ", "unclosed directive", "unclosed directives"},
    {"--- UTF-8: ", "text not in UTF-8", "texts not in UTF-8"},
    {"--- Dictionary: ", "missing dictionary", "missing dictionaries"},
    {"--- Duplicate: ", "duplicate label", "duplicate labels"},
    {"--- AVOIDPAGES$: ", "unknown page in AVOIDPAGES$", "unknown pages in AVOIDPAGES$"},
};
constexpr std::string_view kCreating = "Creating File: ";

}  // namespace

std::uint32_t BuildWarnings::total() const {
  std::uint32_t n = 0;
  for (std::uint32_t c : counts) n += c;
  return n;
}

std::string BuildWarnings::summary() const {
  const std::uint32_t n = total();
  if (n == 0) return std::string();
  std::string s = std::to_string(n) + (n == 1 ? " warning: " : " warnings: ");
  bool firstKind = true;
  // Kinds with a zero count are skipped, and kinds appear in enum order, not in the order of the
  // examples.
  for (std::size_t k = 0; k < kWarningKinds; ++k) {
    if (!counts[k]) continue;
    if (!firstKind) s += ", ";
    firstKind = false;
    s += std::to_string(counts[k]) + " " + std::string(counts[k] == 1 ? kKinds[k].one : kKinds[k].many);
  }
  return s;
}

BuildWarnings _buildWarningsOf(std::string_view text) {
  BuildWarnings w;
  // A few examples of each kind, so the one missing dictionary is not hidden
  // behind the entries it made missing; a template's slip is told once.
  std::array<std::vector<std::string>, kWarningKinds> examples;
  // A large site's log is mostly "Creating File:" lines: only the lines
  // holding "--- " are looked at, and the page one belongs to only when it
  // becomes an example.
  std::size_t next = 0;
  // Each search resumes at the end of the line just read, so a line holding "--- " twice is looked
  // at only once.
  for (std::size_t at = text.find("--- "); at != std::string_view::npos;
       at = text.find("--- ", next)) {
    // A last line without '\n' ends at the end of the text.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view rest = text.substr(at, end - at);
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    for (std::size_t k = 0; k < kWarningKinds; ++k) {
      // The first matching prefix wins; a "--- " line of no known kind (such as "--- Frames: ") is
      // counted nowhere.
      if (rest.substr(0, kKinds[k].prefix.size()) != kKinds[k].prefix) continue;
      ++w.counts[k];
      // Counting goes on for every line; only the collecting of examples stops at kWarningsShown
      // per kind.
      if (examples[k].size() < kWarningsShown) {
        std::string_view what = rest.substr(kKinds[k].prefix.size());
        // For these kinds the example is the line's text followed by the kind name, "what
        // (unclosed directive)"; for the others the page comes first, "page: missing file what".
        const bool placed = k == static_cast<std::size_t>(WarningKind::kUnclosed) ||
                            k == static_cast<std::size_t>(WarningKind::kUtf8) ||
                            k == static_cast<std::size_t>(WarningKind::kDictionary) ||
                            k == static_cast<std::size_t>(WarningKind::kDuplicate);
        // The page whose lines these are: the "Creating File:" line before.
        std::string_view page;
        // rfind from at finds the nearest "Creating File: " before this line; with none before it
        // the page stays empty and the placed form is used.
        if (std::size_t c = text.rfind(kCreating, at); c != std::string_view::npos) {
          page = text.substr(c + kCreating.size());
          page = page.substr(0, page.find_first_of("\r\n"));
        }
        std::string example = placed || page.empty()
                                  ? std::string(what) + " (" + std::string(kKinds[k].one) + ")"
                                  : std::string(page) + ": " + std::string(kKinds[k].one) + " " +
                                        std::string(what);
        auto& seen = examples[k];
        if (std::find(seen.begin(), seen.end(), example) == seen.end()) seen.push_back(std::move(example));
      }
      break;
    }
    next = end;
  }
  // The most telling kinds first: a missing dictionary explains its entries.
  constexpr WarningKind kOrder[] = {WarningKind::kDictionary, WarningKind::kDuplicate,
                                    WarningKind::kAvoid,      WarningKind::kUtf8,
                                    WarningKind::kUnclosed,   WarningKind::kMacro,
                                    WarningKind::kFile,       WarningKind::kEntry};
  // Round r takes each kind's r-th example in kOrder. For example, 3 dictionaries and 4 entries
  // give dictionary 0, entry 0, dictionary 1, entry 1, dictionary 2.
  for (std::size_t round = 0; round < kWarningsShown && w.first.size() < kWarningsShown; ++round)
    for (WarningKind kind : kOrder) {
      const auto& list = examples[static_cast<std::size_t>(kind)];
      if (round < list.size() && w.first.size() < kWarningsShown) w.first.push_back(list[round]);
    }
  return w;
}

BuildWarnings _buildWarningsRead(const std::string& logFile) {
  const int fd = ::open(_rtPath(logFile).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // A log that cannot be opened gives all counts zero and no examples.
  if (fd < 0) return {};
  std::string text;
  char buf[65536];
  for (off_t at = 0;;) {
    // Reads at a growing offset until end of file or an error; on an error the text read so far is
    // still scanned.
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  ::close(fd);
  return _buildWarningsOf(text);
}

}  // namespace wl
