/*
 * Runs a sync of two folder trees and a both-ways tree compare, and counts the results for a
 * summary. _twinTreeSync gives _folderSyncCopy a copyFn that decides each file with
 * _fileCopyDecision, passes over files whose target is newer or adapted, then copies the file or
 * only counts it. The per-folder lists of adapted names are cached for the length of one run.
 * _twinTreeCompare runs _folderTreeCompare from left to right and then from right to left on the
 * shared findings table. It reads only the rows it appended, and afterwards truncates the table
 * back to where it was.
 */
#include "twinfold/tree_sync.h"

#include <set>
#include <unordered_map>

#include "runtime/codes.h"
#include "runtime/tables.h"
#include "services/paths.h"
#include "twinfold/fileops.h"
#include "twinfold/sync.h"
#include "twinfold/twinfold.h"

namespace wl {

namespace {

constexpr std::string_view kAdapted = "adapted copy in adap", kTargetNewer = "target newer";

}  // namespace

TreeSyncReport _twinTreeSync(std::string_view left, std::string_view right,
                             const TreeSyncOptions& options) noexcept {
  TreeSyncReport report;
  // Each target folder's "adap" listing is read once, when the first file that has an existing
  // target in that folder comes up.
  std::unordered_map<std::string, std::set<std::string>> adapted;  // by target folder
  // Passes kOk as the failure, so the caller hears of it as a file passed over rather than a
  // failure.
  auto skip = [&](const std::string& path, std::string_view why) {
    ++report.skipped[std::string(why)];
    if (options.reportFn) options.reportFn(path, why, kOk);
  };
  TransferOptions t;
  t.progressFn = options.progressFn;
  // Only non-failures are counted as skipped here; the failure count comes from the walk's own
  // result after it ends.
  t.reportFn = [&](const std::string& path, std::string_view why, Code failure) {
    if (!failure) ++report.skipped[std::string(why)];
    if (options.reportFn) options.reportFn(path, why, failure);
  };
  t.copyFn = [&](const std::string& s, const std::string& d, int flags, const DirEntry& se,
                 const DirEntry& de) -> Code {
    // kOk means take the file, kErrUndef means unchanged, and kErrOutOfData with an existing
    // target is counted as target newer; any other code goes back to the walker unchanged.
    Code h = _fileCopyDecision(s, d, "", flags, &se, &de);
    if (h == kErrUndef) ++report.unchanged;
    if (h == kErrOutOfData && de.status == kOk) skip(s, kTargetNewer);
    if (h != kOk) return h;
    // Only an existing target can have a differing counterpart, so a missing target never goes
    // through the adapted check.
    if (de.status == kOk) {
      std::string folder = pathtext::folderOf(d);
      auto it = adapted.find(folder);
      if (it == adapted.end()) it = adapted.emplace(folder, _twinAdaptedNames(folder)).first;
      // An adapted target is passed over with the same code as a newer target, so it is never
      // overwritten.
      if (_twinAdapted(_twinRelation(se, de), pathtext::nameOf(d), it->second)) {
        skip(d, kAdapted);
        return kErrOutOfData;
      }
    }
    if (options.takenFn) options.takenFn(s, d);
    // In counting mode takenFn has already been told, so the summary matches what a copy run would
    // take.
    if (!options.copy) {
      ++report.taken;
      return kOk;
    }
    // kNoCompare, because the decision above has already compared the two files.
    Code c = _fileCopy(s, d, syncflag::kNoCompare, &se, &de);
    if (c == kOk) ++report.taken;
    return c;
  };
  WalkResult r = _folderSyncCopy(left, right, 0, options.depth, options.exclusions, &t);
  report.failed = r.failed;
  // Skips end a walk with 127 and unchanged files with 124: neither is an error.
  report.status = r.status < 128 && r.status != kErrCanceled ? kOk : r.status;
  return report;
}

TreeCompareReport _twinTreeCompare(const std::string& left, const std::string& right,
                                   const ReportFn& reportFn) noexcept {
  TreeCompareReport report;
  ReportFn counted = [&](const std::string& path, std::string_view why, Code failure) {
    failure ? ++report.failed : ++report.skipped[std::string(why)];
    if (reportFn) reportFn(path, why, failure);
  };
  std::size_t before = _tabCount(kFindingsTable);
  using pathtext::join;
  Code c = _folderTreeCompare(join(left, "*.*"), right, nullptr, 0, counted);
  // Rows from before this index come from the left-to-right pass; rows from here on come from the
  // reverse pass.
  std::size_t middle = _tabCount(kFindingsTable);
  // A RIGHT yet to be made has nothing the left lacks.
  if ((c == kOk || c == kErrUndef) && _syncEntry(right).status == kOk)
    c = _folderTreeCompare(join(right, "*.*"), left, nullptr, 0, counted);
  // From the reverse pass only NF rows are kept; substr(4) removes the "NF) " prefix, so "NF)
  // extra.txt" becomes "NF) <left> lacks extra.txt".
  for (std::size_t i = before; i < _tabCount(kFindingsTable); ++i) {
    std::string line = _tabGet(kFindingsTable, i).str();
    if (i >= middle && !line.starts_with("NF")) continue;
    report.lines.push_back(i >= middle ? "NF) " + left + " lacks " + line.substr(4) : line);
    ++(line.starts_with("NF") ? report.missing : report.differ);
  }
  (void)_tabTruncate(kFindingsTable, before);
  // kErrUndef from the compare is reported as success.
  report.status = c == kErrUndef ? kOk : c;
  return report;
}

}  // namespace wl
