// One run of bringing a right folder tree up to date with a left one, as
// `webloom sync` runs it: the compare-and-copy walk with Twinfold's rule for
// adapted files, counted for a summary; and the tree compare both ways.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "twinfold/walker.h"

namespace wl {

struct TreeSyncOptions {
  bool copy = false;  // else only count what a copy would do
  int depth = kDepthUnlimited;
  std::string exclusions;
  ProgressFn progressFn;
  // Each file taken for copying (source, target), before it is copied.
  std::function<void(const std::string& source, const std::string& target)> takenFn;
  ReportFn reportFn;  // each file passed over
};

struct TreeSyncReport {
  std::uint32_t taken = 0;   // to copy (counting) or copied
  std::uint32_t unchanged = 0;
  std::map<std::string, std::uint32_t> skipped;  // by reason
  std::uint32_t failed = 0;
  // 0, or the first failure (its detail recorded) or the error that stopped the run.
  Code status = kOk;
};

// Walks left and takes each file the copy decision takes, except a file
// whose counterpart on the right differs from it and has an adapted copy in
// the right folder's "adap" subfolder: that is skipped, never overwritten.
[[nodiscard]] TreeSyncReport _twinTreeSync(std::string_view left, std::string_view right,
                                           const TreeSyncOptions& options) noexcept;

struct TreeCompareReport {
  // The findings: each of left against right ("DF) path", "NF) path"), then
  // each file right has that left lacks ("NF) <left> lacks path").
  std::vector<std::string> lines;
  std::uint32_t differ = 0, missing = 0;
  std::map<std::string, std::uint32_t> skipped;  // by reason
  std::uint32_t failed = 0;
  Code status = kOk;  // 0, or the error that stopped the compare
};

// Compares left with right, then right with left for what left lacks; a
// right folder yet to be made lacks everything and adds nothing. The
// findings table is left as it was. reportFn hears of each file passed over.
[[nodiscard]] TreeCompareReport _twinTreeCompare(const std::string& left, const std::string& right,
                                                 const ReportFn& reportFn = {}) noexcept;

}  // namespace wl
