// The languages of a site build poured by several threads at once, with
// the serial build's output, log, counts and final state.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "site/build.h"

namespace wl {

class BuildCache;

// One language's pass of a site build: the language made current, its
// texts, its menu files and its page loop, the texts unloaded after. It runs
// in the context of the thread that pours the language, with that thread's
// job (whose cache is the language's share of the build's).
using LanguagePass = std::function<Code(std::size_t index, const BuildJob& job,
                                        BuildCounts* counts, std::string* failedPage,
                                        std::string* cause)>;

struct LanguageRuns {
  const SiteTree* tree = nullptr;
  std::vector<int> langs;
  std::string treePath;
  int jobs = 1;                 // threads, the calling one included
  BuildCache* cache = nullptr;  // the build's, shared out by language
};

// What became of the languages poured ahead of their turn.
struct LanguageRunStats {
  int ahead = 0;  // passes poured by a worker thread
  int kept = 0;   // of those, kept as they were
  std::size_t last = 0;  // the last pass of the build: the one that failed, else the last
};

// Runs pass for each language of runs in order, stopping after the first
// that fails (its error returned, *failedPage and *cause set). With more
// than one job, worker threads pour the later languages ahead of their turn,
// each in a copy of the calling context holding what the language before
// it would leave there, while the calling thread pours from the first on.
// A page poured ahead may do nothing another page could see: such an
// effect is refused (PourAhead) and its pass poured again in turn. A pass
// poured ahead is kept only when the state it started from is the one the
// pass before really left, no pass read a file another wrote, and no pass
// of the calling thread had an effect; its log lines, page events and
// counts are then told in order. Otherwise the files it replaced (pages,
// menu files) and the folders it made are put back and it is poured again
// in turn; so they are when an earlier pass fails. Cancel (the context's
// flag) stops all passes.
[[nodiscard]] Code _buildLanguageRuns(const LanguageRuns& runs, const BuildJob& job,
                                      const LanguagePass& pass, BuildCounts* counts,
                                      std::string* failedPage, std::string* cause,
                                      LanguageRunStats* stats = nullptr) noexcept;

// The cores this process may run on (at least 1).
[[nodiscard]] int _buildCoreCount() noexcept;

}  // namespace wl
