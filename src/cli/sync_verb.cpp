// webloom sync: two folders compared, and brought into step, headless.
#include <unistd.h>

#include <charconv>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cli/verbs.h"
#include "runtime/stack.h"
#include "services/paths.h"
#include "services/ui.h"
#include "twinfold/sync.h"
#include "twinfold/tree_sync.h"
#include "twinfold/twinfold.h"

namespace wl::cli {
namespace {

constexpr int kDifferences = 1;

enum class Mode { kLines, kCount, kList, kCopy, kCompare };

// The closing line of every run: what was done, what was passed over and
// why, what failed.
struct Summary {
  std::vector<std::pair<std::uint32_t, std::string>> counts;  // 3 copied, 5 unchanged...
  std::map<std::string, std::uint32_t> skipped;               // by reason
  std::uint32_t failed = 0;

  void print(std::ostream& out) const {
    std::uint32_t total = 0;
    std::string reasons;
    for (const auto& [why, n] : skipped) {
      total += n;
      reasons += (reasons.empty() ? " (" : ", ") + std::to_string(n) + " " + why;
    }
    for (const auto& [n, what] : counts) out << n << ' ' << what << ", ";
    out << total << " skipped" << (reasons.empty() ? "" : reasons + ")") << ", " << failed
        << " failed\n";
  }
};

// Each file passed over, as it happens.
ReportFn tell(std::ostream& err) {
  return [&err](const std::string& path, std::string_view why, Code failure) {
    err << "webloom sync: " << (failure ? "failed " : "skipped ") << path << ": " << why << '\n';
  };
}

// The end of a run: its summary, then the failure that spoilt it, if any.
int finish(Summary summary, Code status, bool differences, std::ostream& out,
           std::ostream& err) {
  // An error that stopped the run failed it, if nothing else did.
  if (status && status != kErrCanceled && summary.failed == 0) summary.failed = 1;
  summary.print(out);
  if (status) {
    printError(status, err);
    return exitCode(status);
  }
  return differences ? kDifferences : 0;
}

// The Twinfold lines of the two folders' files, side by side.
int printLines(const std::string& left, const std::string& right, std::ostream& out,
               std::ostream& err) {
  Twinfold tw;
  Summary summary;
  summary.counts = {{0, "pairs"}, {0, "differ"}};
  if (Code c = tw.compareFolders(left, right); c) return finish(summary, c, false, out, err);
  const auto& l = tw.lines(Side::kLeft);
  const auto& r = tw.lines(Side::kRight);
  std::size_t width = 0;
  for (const std::string& line : l) width = std::max(width, line.size());
  std::uint32_t differ = 0;
  for (std::size_t i = 0; i < l.size(); ++i) {
    std::string shown = l[i];
    shown.resize(width, ' ');
    out << shown << " |" << r[i] << '\n';
    const std::string& any = l[i].empty() ? r[i] : l[i];
    differ += !any.ends_with("==");
  }
  summary.counts = {{static_cast<std::uint32_t>(l.size()), "pairs"}, {differ, "differ"}};
  ReportFn report = tell(err);
  for (const TwinSkipped& s : tw.skipped()) {
    report(s.path, s.reason, kOk);
    ++summary.skipped[s.reason];
  }
  return finish(summary, kOk, differ > 0, out, err);
}

// Both passes of the tree compare: every finding of the first, the files
// missing on the left from the second.
int printFindings(const std::string& left, const std::string& right, std::ostream& out,
                  std::ostream& err) {
  TreeCompareReport r = _twinTreeCompare(left, right, tell(err));
  for (const std::string& line : r.lines) out << line << '\n';
  Summary summary;
  summary.counts = {{r.differ, "differ"}, {r.missing, "not found"}};
  summary.skipped = r.skipped;
  summary.failed = r.failed;
  return finish(summary, r.status, r.differ + r.missing > 0, out, err);
}

// The compare-and-copy walk: counts, lists or copies what is newer on the left.
int walkTrees(Mode mode, const std::string& root, const std::string& right, int depth,
              const std::string& exclusions, std::ostream& out, std::ostream& err) {
  Ui& ui = _ui();
  bool bar = isatty(STDERR_FILENO);
  int total = 0, done = 0;
  TreeSyncOptions o;
  o.copy = mode == Mode::kCopy;
  o.depth = depth;
  o.exclusions = exclusions;
  o.reportFn = tell(err);
  if (bar) {
    total = static_cast<int>(_folderCount(root, depth, exclusions, 0, nullptr).files);
    StackScope sc;
    (void)ui.progressShow(o.copy ? "Copying"_s : "Comparing"_s);
    o.progressFn = [&](std::string_view) {
      ui.progressSet(++done, total);
      return kOk;
    };
  }
  if (mode == Mode::kList)
    o.takenFn = [&](const std::string& s, const std::string& d) { out << s << " -> " << d << '\n'; };
  TreeSyncReport r = _twinTreeSync(root, right, o);
  if (bar) ui.progressClose();
  Summary summary;
  summary.counts = {{r.taken, o.copy ? "copied" : "to copy"}, {r.unchanged, "unchanged"}};
  summary.skipped = r.skipped;
  summary.failed = r.failed;
  return finish(summary, r.status, !o.copy && r.taken > 0, out, err);
}

}  // namespace

int syncVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  Args args;
  std::string why;
  if (!parseArgs(words, {"count", "list", "copy", "compare"}, {"mask", "exclude", "depth"}, &args,
                 &why))
    return usageError("sync", why, err);
  if (args.positional.size() != 2) return usageError("sync", "expected LEFT and RIGHT folders", err);
  Mode mode = Mode::kLines;
  std::string mask, exclusions;
  int depth = kDepthUnlimited;
  int modes = 0;
  for (const auto& [name, value] : args.options) {
    if (name == "count") mode = Mode::kCount, ++modes;
    else if (name == "list") mode = Mode::kList, ++modes;
    else if (name == "copy") mode = Mode::kCopy, ++modes;
    else if (name == "compare") mode = Mode::kCompare, ++modes;
    else if (name == "mask") mask = value;
    else if (name == "exclude") exclusions = value;
    else if (name == "depth") {
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), depth);
      if (ec != std::errc() || end != value.data() + value.size() || depth < 0 || depth > 65535)
        return usageError("sync", "--depth: '" + value + "' is not a number from 0 to 65535", err);
    }
  }
  if (modes > 1) return usageError("sync", "give one of --count, --list, --copy, --compare", err);
  const std::string& left = args.positional[0];
  const std::string& right = args.positional[1];
  // A missing RIGHT is a folder yet to be made: every file counts as new.
  if (DirEntry e = _syncEntry(left); e.status || !(e.attributes & attr::kFolder))
  {
    err << "webloom sync: '" << left << "' is not a folder\n";
    return exitCode(kErrBadInput);
  }
  switch (mode) {
    case Mode::kLines: return printLines(left, right, out, err);
    case Mode::kCompare: return printFindings(left, right, out, err);
    default: {
      std::string root = pathtext::join(left, mask.empty() ? "*.*" : mask);
      return walkTrees(mode, root, right, depth, exclusions, out, err);
    }
  }
}

}  // namespace wl::cli
