// webloom sync: two folders compared, and brought into step, headless.
#include <unistd.h>

#include <charconv>
#include <ostream>
#include <string>
#include <vector>

#include "cli/verbs.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "services/paths.h"
#include "services/ui.h"
#include "twinfold/sync.h"
#include "twinfold/twinfold.h"

namespace wl::cli {
namespace {

constexpr int kDifferences = 1;

enum class Mode { kLines, kCount, kList, kCopy, kCompare };

// The Twinfold lines of the two folders' files, side by side.
int printLines(const std::string& left, const std::string& right, std::ostream& out,
               std::ostream& err) {
  Twinfold tw;
  if (Code c = tw.compareFolders(left, right); c) {
    printError(c, err);
    return exitCode(c);
  }
  const auto& l = tw.lines(Side::kLeft);
  const auto& r = tw.lines(Side::kRight);
  std::size_t width = 0;
  for (const std::string& line : l) width = std::max(width, line.size());
  bool same = true;
  for (std::size_t i = 0; i < l.size(); ++i) {
    std::string shown = l[i];
    shown.resize(width, ' ');
    out << shown << " |" << r[i] << '\n';
    const std::string& any = l[i].empty() ? r[i] : l[i];
    same = same && any.ends_with("==");
  }
  return same ? 0 : kDifferences;
}

// Both passes of the tree compare: every finding of the first, the files
// missing on the left from the second.
int printFindings(const std::string& left, const std::string& right, std::ostream& out,
                  std::ostream& err) {
  std::size_t before = _tabCount(kFindingsTable);
  Code c = _folderTreeCompare(left, right, nullptr);
  std::size_t middle = _tabCount(kFindingsTable);
  if (c == kOk || c == kErrUndef) c = _folderTreeCompare(right, left, nullptr);
  int found = 0;
  for (std::size_t i = before; i < _tabCount(kFindingsTable); ++i) {
    std::string line = _tabGet(kFindingsTable, i).str();
    if (i >= middle && !line.starts_with("NF")) continue;
    out << (i >= middle ? "NF) " + left + " lacks " + line.substr(4) : line) << '\n';
    ++found;
  }
  (void)_tabTruncate(kFindingsTable, before);
  if (c != kOk && c != kErrUndef) {
    printError(c, err);
    return exitCode(c);
  }
  return found ? kDifferences : 0;
}

// The compare-and-copy walk: counts, lists or copies what is newer on the left.
int walkTrees(Mode mode, const std::string& root, const std::string& right, int depth,
              const std::string& exclusions, std::ostream& out, std::ostream& err) {
  Ui& ui = _ui();
  bool bar = isatty(STDERR_FILENO);
  int total = 0, done = 0, taken = 0;
  TransferOptions t;
  if (bar) {
    total = static_cast<int>(_folderCount(root, depth, exclusions, 0, nullptr).files);
    StackScope sc;
    (void)ui.progressShow(mode == Mode::kCopy ? "Copying"_s : "Comparing"_s);
    t.progressFn = [&](std::string_view) {
      ui.progressSet(++done, total);
      return kOk;
    };
  }
  t.copyFn = [&](const std::string& s, const std::string& d, int flags, const DirEntry& se,
                 const DirEntry& de) {
    Code h = _fileCopyDecision(s, d, "", flags, &se, &de);
    if (h != kOk) return h;
    ++taken;
    if (mode == Mode::kList) out << s << " -> " << d << '\n';
    return mode == Mode::kCopy ? _fileCopy(s, d, syncflag::kNoCompare, &se, &de) : kOk;
  };
  WalkResult r = _folderSyncCopy(root, right, 0, depth, exclusions, &t);
  if (bar) ui.progressClose();
  if (r.status >= 122) {
    printError(r.status, err);
    return exitCode(r.status);
  }
  if (mode == Mode::kCount) out << taken << " files to copy\n";
  if (mode == Mode::kCopy) out << taken << " files copied\n";
  return mode != Mode::kCopy && taken > 0 ? kDifferences : 0;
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
    return usageError("sync", "'" + left + "' is not a folder", err);
  switch (mode) {
    case Mode::kLines: return printLines(left, right, out, err);
    case Mode::kCompare: return printFindings(left, right, out, err);
    default: {
      std::string root = mask.empty() ? left : pathtext::join(left, mask);
      return walkTrees(mode, root, right, depth, exclusions, out, err);
    }
  }
}

}  // namespace wl::cli
