/*
 * Compares two folders side by side and acts on the pairs it finds. compareFolders lists both
 * folders and pairs each name exactly or ignoring case. It sorts the pairs into rows_ and renders
 * one display line per side into lines_, each ending in a relation marker. The empty line for a
 * missing side and the line's last character are what copyPair, deleteFile, bulk and exportFiles
 * check before they act. Each of these then updates only its own row. fullSyncro, the bulk
 * commands and the tree compare build on these steps, and reap() collects diff viewer processes
 * that have finished. The free functions _twinRelation and _twinAdapted* are shared with the tree
 * sync.
 */
#include "twinfold/twinfold.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "runtime/error.h"
#include "runtime/file_replace.h"
#include "runtime/format.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/cmdline.h"
#include "services/errors.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/paths.h"
#include "services/ui.h"
#include "twinfold/fileops.h"
#include "twinfold/sync.h"
#include "twinfold/walker.h"

// The environment passed to the viewer and diff processes started by posix_spawnp.
extern char** environ;

namespace wl {

using namespace pathtext;

namespace {

// The name column is never narrower than this, even when every name is shorter.
constexpr std::size_t kMinNameWidth = 39;
// The line width at which layout adds nothing; each column beyond it adds one unit.
constexpr int kMinLineWidth = 67;
// compareFiles refuses files with these extensions, returning kErrRemoved.
constexpr const char* kRemovedTypes = "xml,vcxproj,androidproj";
constexpr int kDateOrderMdy = 256, kDateOrderYmd = 512;  // bits of _LANG

int sideIndex(Side s) {
  return static_cast<int>(s);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Relation rel selects two characters at offset (rel-1)*3, so rel 2 gives characters 3 and 4; the
// last character of each display line comes from here.
std::string marker(int rel) {
  return std::string(kTwinMarkers).substr(static_cast<std::size_t>(rel - 1) * 3, 2);
}

// The size in the mask "#,###,###"; a size that does not fit keeps the width.
std::string sizeText(std::uint64_t size) {
  // Groups digits from the right: 1234567 becomes "1,234,567". 12345678 would need 10 characters
  // with commas, so it is shown without them as " 12345678". Ten or more digits become nine '*'.
  std::string digits = std::to_string(size), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  if (out.size() > 9) out = digits.size() <= 9 ? digits : std::string(9, '*');
  return std::string(9 - out.size(), ' ') + out;
}

// The short date form: two digits each, in the language's order.
std::string dateText(std::uint32_t ymd) {
  // ymd is read as a packed year-month-day number: ymd%100 is the day, the next two digits the
  // month, and the last two digits of the year.
  char dd[3], mm[3], yy[3];
  std::snprintf(dd, sizeof dd, "%02u", ymd % 100);
  std::snprintf(mm, sizeof mm, "%02u", ymd / 100 % 100);
  std::snprintf(yy, sizeof yy, "%02u", ymd / 10000 % 100);
  int order = _sysInt(sys::kLang);
  if (order & kDateOrderMdy) return std::string(mm) + "-" + dd + "-" + yy;
  if (order & kDateOrderYmd) return std::string(yy) + "-" + mm + "-" + dd;
  return std::string(dd) + "-" + mm + "-" + yy;
}

// A folder's files, by name. FIFOs, sockets, devices and links out of the
// folder are left out and told to skipped; so are the temporary files of
// copies, a stopped copy's removed.
[[nodiscard]] Code listFiles(const std::string& folder, WalkListing* out,
                             std::vector<TwinSkipped>* skipped) {
  WalkListing all;
  // A folder that does not exist lists as empty with kOk, so the other side then shows every file
  // as only there.
  Code rc = _walkDirList(join(folder, "*"), 0, &all);
  *out = WalkListing{};
  if (rc) return rc == kErrFileNotFound ? kOk : rc;
  _syncDropTemps(folder, &all);
  std::string real;
  for (std::size_t i = 0; i < all.names.size(); ++i) {
    const DirEntry& e = all.entries[i];
    std::string path = join(folder, all.names[i]);
    // Subfolders are dropped without being told to skipped.
    if (e.attributes & attr::kFolder) continue;
    // The folder's real path is resolved at most once, on the first link.
    if (e.link && real.empty()) real = _fileRealPath(folder);
    if (e.attributes & attr::kDevice) {
      skipped->push_back({path, "not a regular file"});
    } else if (e.link && !_walkInside(_fileRealPath(path), real)) {
      skipped->push_back({path, "link out of the folder"});
    } else {
      out->names.push_back(all.names[i]);
      out->entries.push_back(e);
    }
  }
  return kOk;
}

// Shows a code the user must see (not a cancellation) and returns it.
[[nodiscard]] Code report(Code c) {
  // Codes below 122 are returned without being shown.
  if (c >= 122 && c != kErrCanceled) _errorShow(c);
  return c;
}

bool isSpawnable(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // start <= size makes the loop reach the entry after the last ':'; empty entries are skipped.
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && access(_rtPath(join(dir, program)).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// A nonzero status means the file is missing; left is checked first, so when both are missing the
// result is kOnlyRight. Times within kTwinTolerance count as equal.
int _twinRelation(const DirEntry& left, const DirEntry& right) noexcept {
  if (left.status) return relation::kOnlyRight;
  if (right.status) return relation::kOnlyLeft;
  switch (_momentCompare(left.written.date, left.written.ms, right.written.date, right.written.ms,
                         kTwinTolerance)) {
    case 1: return relation::kLeftNewer;
    case -1: return relation::kRightNewer;
    default: return relation::kEqual;
  }
}

std::set<std::string> _twinAdaptedNames(const std::string& folder) {
  WalkListing adap;
  (void)_walkDirList(join(join(folder, "adap"), "*"), attr::kFile, &adap);
  std::set<std::string> names;
  // Names are lowercased here and in _twinAdapted, so the match ignores case.
  for (const std::string& n : adap.names) names.insert(lower(n));
  return names;
}

bool _twinAdapted(int rel, std::string_view name, const std::set<std::string>& adapted) {
  // Only a pair whose times differ can be adapted; an equal pair or a file on one side never is.
  return (rel == relation::kLeftNewer || rel == relation::kRightNewer) &&
         adapted.count(lower(name));
}

std::string _twinLine(std::string_view name, const DirEntry& e, std::size_t width, int rel) {
  std::string line = " ";
  line += name;
  if (name.size() < width) line.append(width - name.size(), ' ');
  char hhmm[8];
  // The time of day comes from the milliseconds: 45,000,000 ms is 750 minutes, which gives
  // "12:30".
  std::uint32_t minutes = e.written.ms / 60000;
  std::snprintf(hhmm, sizeof hhmm, "%02u:%02u", minutes / 60 % 100, minutes % 60);
  return line + sizeText(e.size) + " " + dateText(e.written.date) + " " + hhmm + " " + marker(rel);
}

std::string _twinLineName(std::string_view line) {
  // The line tail after the padded name is always 27 characters: size 9, date 8 and time 5, a
  // marker of 2, and three spaces. What is left, trimmed, is the name.
  if (line.size() <= 27) return std::string();
  std::string_view n = line.substr(0, line.size() - 27);
  std::size_t a = n.find_first_not_of(' '), b = n.find_last_not_of(' ');
  return a == std::string_view::npos ? std::string() : std::string(n.substr(a, b - a + 1));
}

Twinfold::Twinfold() = default;

void Twinfold::message(std::string_view text, std::string_view caption) {
  StackScope sc;
  (void)_msgBox(Str::of(text), Str::of(caption), box::kInfo);
}

Twinfold::~Twinfold() {
  reap();
}

void Twinfold::reap() {
  // With WNOHANG, 0 means the child is still running and it is kept; an exited pid or an error
  // (-1) drops the entry.
  std::erase_if(viewers_, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

Code Twinfold::start() {
  std::string here = cwd();
  // The current directory becomes the application's default folder before any pair is opened.
  if (Code c = _tabSet(tab::kApp, tab::kDefaultDir, Str::of(here)); c) return c;
  StackScope sc;
  std::string dpath = _cmdOption(cmd::kDPath).str();
  // Given a path option, the menus are turned off and only that pair is compared; the pair list is
  // not loaded.
  if (!dpath.empty()) {
    menusEnabled_ = false;
    auto [left, right] = _twinPairFolders(dpath);
    return report(compareFolders(left, right));
  }
  if (Code c = loadPairs(); c) return report(c);
  return pairs_.empty() ? kOk : gotoEntry(1);
}

Code Twinfold::compareFolders(const std::string& left, const std::string& right) {
  // The view is cleared first, so a listing failure leaves it empty; folders_ changes only after
  // both listings succeed.
  for (auto& l : lines_) l.clear();
  rows_.clear();
  selected_ = -1;
  WalkListing ls[2];
  skipped_.clear();
  if (Code c = listFiles(slashes(left), &ls[0], &skipped_); c) return c;
  if (Code c = listFiles(slashes(right), &ls[1], &skipped_); c) return c;
  std::set<std::string> adapNames = _twinAdaptedNames(slashes(right));

  // The merged names: each left name, the right one paired with it exactly
  // or else ignoring case, then the right names left over.
  std::map<std::string, std::size_t> exact, folded;
  // With duplicate case-folded names, emplace keeps the first index, so later spellings are
  // reached only by an exact match.
  for (std::size_t i = 0; i < ls[1].names.size(); ++i) {
    exact.emplace(ls[1].names[i], i);
    folded.emplace(lower(ls[1].names[i]), i);
  }
  std::vector<bool> used(ls[1].names.size());
  auto add = [&](const std::string* l, const DirEntry* le, const std::string* r, const DirEntry* re) {
    Pair p;
    p.entry[0].status = p.entry[1].status = kErrFileNotFound;
    if (l) p.name[0] = *l, p.entry[0] = *le;
    if (r) p.name[1] = *r, p.entry[1] = *re;
    rows_.push_back(std::move(p));
  };
  for (std::size_t i = 0; i < ls[0].names.size(); ++i) {
    const std::string& n = ls[0].names[i];
    std::size_t j = ls[1].names.size();
    // An exact match is tried first and a case-folded one second; used stops one right file from
    // pairing with two left names.
    if (auto it = exact.find(n); it != exact.end() && !used[it->second]) j = it->second;
    else if (auto f = folded.find(lower(n)); f != folded.end() && !used[f->second]) j = f->second;
    if (j < used.size()) {
      used[j] = true;
      add(&n, &ls[0].entries[i], &ls[1].names[j], &ls[1].entries[j]);
    } else {
      add(&n, &ls[0].entries[i], nullptr, nullptr);
    }
  }
  for (std::size_t i = 0; i < ls[1].names.size(); ++i)
    if (!used[i]) add(nullptr, nullptr, &ls[1].names[i], &ls[1].entries[i]);
  // Rows sort by the left name, or by the right name when there is no left file; std::sort does
  // not keep the order of equal keys.
  auto key = [](const Pair& p) { return p.name[0].empty() ? p.name[1] : p.name[0]; };
  std::sort(rows_.begin(), rows_.end(), [&](const Pair& a, const Pair& b) { return key(a) < key(b); });

  width_ = kMinNameWidth;
  for (const Pair& p : rows_) width_ = std::max({width_, p.name[0].size(), p.name[1].size()});
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    Pair& p = rows_[i];
    int rel = _twinRelation(p.entry[0], p.entry[1]);
    // A differing pair with a file of the same name in the right folder's "adap" is marked adapted
    // instead of newer.
    if (_twinAdapted(rel, p.name[0], adapNames)) rel = relation::kAdapted;
    lines_[0].emplace_back();
    lines_[1].emplace_back();
    rebuild(static_cast<int>(i), rel);
  }
  folders_ = {left, right};
  return kOk;
}

void Twinfold::rebuild(int index, int rel) {
  const Pair& p = rows_[static_cast<std::size_t>(index)];
  for (int s = 0; s < 2; ++s)
    lines_[s][static_cast<std::size_t>(index)] =
        p.entry[s].status ? std::string() : _twinLine(p.name[s], p.entry[s], width_, rel);
}

TwinLayout Twinfold::layout(int unit) const {
  int w = kMinLineWidth;
  for (const auto& side : lines_)
    for (const std::string& l : side) w = std::max(w, static_cast<int>(l.size()));
  int extra = unit * (w - kMinLineWidth);
  // Example: unit 10 and a longest line of 70 give extra 30, so the layout is {1110, 530, 551}.
  return {2 * extra + 1050, extra + 500, extra + 521};
}

Code Twinfold::setFolder(Side side, const std::string& text) {
  StackScope sc;
  std::string expanded = _pathExpand(Str::of(text)).str();
  // An empty expansion or a path that does not exist is rejected before the view changes.
  if (expanded.empty() || _syncEntry(expanded).status) {
    _errorDetail(kErrFileNotFound, Str::of(expanded.empty() ? text : expanded));
    return report(kErrFileNotFound);
  }
  std::array<std::string, 2> f = folders_;
  // Only the chosen side is replaced; the other folder is kept and the pair is compared again.
  f[static_cast<std::size_t>(sideIndex(side))] = expanded;
  return report(compareFolders(f[0], f[1]));
}

std::string Twinfold::path(Side side, int index) const {
  const Pair& p = rows_[static_cast<std::size_t>(index)];
  int s = sideIndex(side);
  // The other side's spelling names a file that is not here yet.
  const std::string& name = p.name[s].empty() ? p.name[1 - s] : p.name[s];
  return join(folders_[static_cast<std::size_t>(s)], name);
}

Code Twinfold::openLine(Side side, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= rows_.size()) return kErrBadInput;
  std::string p = path(side, index);
  // A missing file is first created empty, so the opener always gets an existing file.
  if (_syncEntry(p).status) {
    int fd = open(_rtPath(p).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return _errorDetail(kErrDenied, Str::of(p));
    close(fd);
  }
  StackScope sc;
  return _ui().openFile(Str::of(p));
}

Code Twinfold::copyPair(Side from, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= rows_.size()) return kErrBadInput;
  int s = sideIndex(from);
  // An empty line on the source side means there is nothing to copy.
  if (lines_[s][static_cast<std::size_t>(index)].empty()) return kErrBadInput;
  Side to = from == Side::kLeft ? Side::kRight : Side::kLeft;
  std::string dest = path(to, index);
  if (Code c = _fileBackupApply(path(from, index), dest, backupop::kCopy); c) return c;
  Pair& p = rows_[static_cast<std::size_t>(index)];
  p.name[1 - s] = std::string(nameOf(dest));
  // The target is read again from disk and the row is marked equal; other rows are not refreshed.
  p.entry[1 - s] = _syncEntry(dest);
  rebuild(index, relation::kEqual);
  return kOk;
}

Code Twinfold::deleteFile(Side side, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= rows_.size()) return kErrBadInput;
  int s = sideIndex(side);
  if (lines_[s][static_cast<std::size_t>(index)].empty()) return kErrBadInput;
  if (Code c = _fileBackupApply("", path(side, index), backupop::kDeleteTarget); c) return c;
  Pair& p = rows_[static_cast<std::size_t>(index)];
  // The entry is reset to missing, so path() then uses the other side's name for this row.
  p.entry[s] = DirEntry{};
  p.entry[s].status = kErrFileNotFound;
  rebuild(index, side == Side::kLeft ? relation::kOnlyRight : relation::kOnlyLeft);
  return kOk;
}

Code Twinfold::comparePair(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= rows_.size()) return kErrBadInput;
  return compareFiles(path(Side::kLeft, index), path(Side::kRight, index));
}

Code Twinfold::compareFiles(const std::string& left, const std::string& right) {
  // Finished viewers are collected before a new one is started.
  reap();
  std::string ext = lower(nameOf(left));
  // The extension is what follows the last dot, lowercased; a name without a dot has none.
  ext = ext.find('.') == std::string::npos ? std::string() : ext.substr(ext.rfind('.') + 1);
  StackScope sc;
  if (!ext.empty() && _listFind(_strMake(kRemovedTypes), Str::of(ext), ',') > 0)
    return kErrRemoved;
  for (const std::string* f : {&left, &right}) {
    if (nameOf(*f).empty()) return kErrBadInput;
    if (Code c = _syncEntry(*f).status; c) return _errorDetail(c, Str::of(*f));
  }
  // Viewers are tried in list order; the first that is on PATH and spawns is kept in viewers_ for
  // reap(), and the call does not wait for it.
  for (const std::string& viewer : diffViewers) {
    if (!isSpawnable(viewer)) continue;
    const char* argv[] = {viewer.c_str(), left.c_str(), right.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, viewer.c_str(), nullptr, nullptr, const_cast<char* const*>(argv),
                     environ) == 0) {
      viewers_.push_back(pid);
      return kOk;
    }
  }
  // No viewer: the differences as a text file for the user's program.
  std::string out = _pathTemp(Str(), "diff"_s).str();
  if (out.empty()) return kErrFileIo;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_TRUNC, 0600);
  const char* argv[] = {"diff", "-u", left.c_str(), right.c_str(), nullptr};
  pid_t pid;
  int rc = posix_spawnp(&pid, "diff", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return _sysErrorCode(rc);
  int status = 0;
  // The wait is retried when a signal interrupts it, so the file is complete before it is opened.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return _ui().openFile(Str::of(out));
}

Code Twinfold::bulk(int flags, int* count) {
  *count = 0;
  // The same loop serves the count pass and the copy pass; in count mode count is the number of
  // files the copy pass would take.
  bool rightToLeft = flags & bulkflag::kRightToLeft;
  bool copying = !(flags & bulkflag::kCountOnly);
  const auto& source = lines_[rightToLeft ? 1 : 0];
  for (std::size_t i = 0; i < source.size(); ++i) {
    const std::string& line = source[i];
    if (line.empty()) continue;
    int idx = static_cast<int>(i);
    if (copying) {
      StackScope sc;
      // The progress window's Cancel ends the pass between two files.
      if (_ui().progressShow(Str::of(path(rightToLeft ? Side::kRight : Side::kLeft, idx))) ==
          kErrCanceled)
        return kErrCanceled;
      _ui().progressSet(idx, static_cast<int>(source.size()));
    }
    if (flags & bulkflag::kRestore) {
      // Restore takes only lines ending in '>' whose contents compare equal; any other comparison
      // result below 122 passes the file over.
      if (line.back() != '>') continue;
      Code c = _fileContentCompare(path(Side::kLeft, idx), path(Side::kRight, idx));
      // A code of 122 or more stops the pass; earlier copies stay done.
      if (c >= 122) return c;
      if (c != 0) continue;
    } else if (line.back() != (rightToLeft ? '<' : '>')) {
      continue;
    }
    // The count is raised before the count-only check, so both modes count the same files.
    ++*count;
    if (flags & bulkflag::kCountOnly) continue;
    Code c = copyPair(rightToLeft ? Side::kRight : Side::kLeft, idx);
    if (c >= 122) return c;
  }
  return kOk;
}

bool Twinfold::askContinue(int count) {
  StackScope sc;
  Str text = _fmtBrackets("[$] Files. Continue?"_s, {_fmtPrintf(16, "%d"_s, {count})});
  // Yes only when the box returns the message's yes letter; any other answer counts as no.
  return _msgBox(text, Str(), box::kYesNo) == _msgYesLetter();
}

// Counts with one flag set, asks with that number, then copies with the other set under one
// progress window.
Code Twinfold::bulkCommand(int countFlags, int copyFlags) {
  int n = 0;
  if (Code c = bulk(countFlags, &n); c) return c;
  if (!askContinue(n)) return kOk;
  StackScope sc;
  (void)_ui().progressShow(_msgText(msg::kProgress));
  Code rc = bulk(copyFlags, &n);
  _ui().progressClose();
  return rc;
}

Code Twinfold::fullSyncro() {
  StackScope sc;
  (void)_ui().progressShow(_msgText(msg::kProgress));
  std::array<std::string, 2> current = folders_;
  int total = 0, copied = 0;
  bool copying = false;
  Code rc = kOk;
  // Pass 0 counts over every pair and asks once for the total; pass 1 copies. Each pair is
  // recompared before its bulk step.
  for (int pass = 0; pass < 2 && rc == kOk; ++pass) {
    for (std::size_t k = 0; k < pairs_.size() && rc == kOk; ++k) {
      _ui().progressSet(static_cast<int>(k), static_cast<int>(pairs_.size()));
      auto [left, right] = _twinPairFolders(pairs_[k]);
      int n = 0;
      rc = compareFolders(left, right);
      if (rc == kOk) rc = bulk(pass == 0 ? bulkflag::kCountOnly : 0, &n);
      (pass == 0 ? total : copied) += n;
    }
    if (pass == 0 && rc == kOk) {
      _ui().progressClose();
      // Answering no ends both passes; the final recompare still runs.
      if (!askContinue(total)) break;
      copying = true;
      (void)_ui().progressShow(_msgText(msg::kProgress));
    }
  }
  _ui().progressClose();
  if (rc == kOk && copying && copied > 0) message(_msgText(msg::kCompleted).view());
  // The pairs loop changed the view, so the folders shown before are compared again; an earlier
  // error wins over this result.
  Code again = compareFolders(current[0], current[1]);
  return rc ? rc : again;
}

Code Twinfold::exportFiles(bool equal) {
  std::vector<int> taken;
  for (std::size_t i = 0; i < lines_[0].size(); ++i) {
    const std::string& line = lines_[0][i];
    if (line.empty()) continue;
    int idx = static_cast<int>(i);
    bool same;
    // '=' lines count as same without reading contents; '<' and '>' lines are compared byte by
    // byte; one-sided lines are never exported.
    if (line.back() == '=') {
      same = true;
    } else if (line.back() == '<' || line.back() == '>') {
      Code c = _fileContentCompare(path(Side::kRight, idx), path(Side::kLeft, idx));
      // A result above 1 is reported as the right file not being found.
      if (c > 1) return _errorDetail(kErrFileNotFound, Str::of(path(Side::kRight, idx)));
      same = c == 0;
    } else {
      continue;
    }
    if (same == equal) taken.push_back(idx);
  }
  if (!askContinue(static_cast<int>(taken.size()))) return kOk;
  std::string target;
  {
    StackScope sc;
    if (Code c = _ui().chooseFolder(Str::of(folders_[0]), Str(), &target); c) return c;
  }
  for (int idx : taken) {
    std::string from = path(Side::kLeft, idx);
    // Files are copied flat by name into the chosen folder, so a later file overwrites an earlier
    // one with the same name.
    if (Code c = _fileCopy(from, join(target, nameOf(from)), syncflag::kNoCompare); c) return c;
  }
  return kOk;
}

Code Twinfold::fullTreeCompare() {
  StackScope sc;
  std::size_t before = _tabCount(kFindingsTable);
  (void)_ui().progressShow(_msgText(msg::kProgress));
  ProgressFn progress = [](std::string_view text) {
    StackScope inner;
    _ui().pump();
    return text.empty() ? kOk : _ui().progressShow(Str::of(text));
  };
  // Like _twinTreeCompare, but with a progress window that pumps the UI for each text.
  Code rc = _folderTreeCompare(folders_[0], folders_[1], progress);
  std::size_t middle = _tabCount(kFindingsTable);
  if (rc == kOk || rc == kErrUndef) rc = _folderTreeCompare(folders_[1], folders_[0], progress);
  _ui().progressClose();
  struct Finding {
    std::string line;
    bool second;
  };
  std::vector<Finding> findings;
  for (std::size_t i = before; i < _tabCount(kFindingsTable); ++i) {
    std::string line = _tabGet(kFindingsTable, i).str();
    bool second = i >= middle;
    if (!second || line.starts_with("NF")) findings.push_back({line, second});
  }
  (void)_tabTruncate(kFindingsTable, before);
  // Findings are read and the table restored before an error return, so a failed compare leaves no
  // rows behind.
  if (rc != kOk && rc != kErrUndef) return rc;
  if (findings.empty()) {
    message("All files are equals");
    return kOk;
  }
  std::vector<std::string> items;
  for (const Finding& f : findings) {
    std::string shown = f.line;
    // Commas are shown as spaces in the list items; the original line is kept for the path.
    std::replace(shown.begin(), shown.end(), ',', ' ');
    items.push_back(shown);
  }
  for (int choice = 1;;) {
    Code c = _ui().chooseItem(_msgText(msg::kChoose), items, 0, choice, &choice);
    // The list stays open until it is closed or the choice is out of range; each pick opens a
    // comparison or a message.
    if (c || choice < 1 || static_cast<std::size_t>(choice) > findings.size()) return kOk;
    const Finding& f = findings[static_cast<std::size_t>(choice - 1)];
    std::string rel = f.line.size() > 4 ? f.line.substr(4) : std::string();
    if (f.line.starts_with("NF")) {
      // An NF found in the second pass is a file the left folder lacks.
      message("File not found in " + folders_[f.second ? 0 : 1]);
    } else if (Code e = compareFiles(join(folders_[0], rel), join(folders_[1], rel)); e) {
      (void)report(e);  // shown; the list stays open for the next pair
    }
  }
}

Code Twinfold::command(int id) {
  Code rc = kOk;
  // Ids from kGotoFirst up select a pair entry by its 1-based position.
  if (id >= twcmd::kGotoFirst && id < twcmd::kGotoFirst + static_cast<int>(pairs_.size()))
    return report(gotoEntry(id - twcmd::kGotoFirst + 1));
  switch (id) {
    case twcmd::kCompare: rc = comparePair(selected_); break;
    case twcmd::kCopyRight: rc = copyPair(Side::kLeft, selected_); break;
    case twcmd::kCopyLeft: rc = copyPair(Side::kRight, selected_); break;
    case twcmd::kDeleteLeft: rc = deleteFile(Side::kLeft, selected_); break;
    case twcmd::kDeleteRight: rc = deleteFile(Side::kRight, selected_); break;
    case twcmd::kBrowseLeft:
    case twcmd::kBrowseRight: {
      Side side = id == twcmd::kBrowseLeft ? Side::kLeft : Side::kRight;
      std::string chosen;
      StackScope sc;
      (void)_varNum("USE_RPC"_s);  // read, but the local chooser always browses
      rc = _ui().chooseFolder(Str::of(folder(side)), Str(), &chosen);
      if (rc == kOk) rc = setFolder(side, chosen);
      break;
    }
    case twcmd::kAllRight: rc = bulkCommand(2, 0); break;
    case twcmd::kAllLeft: rc = bulkCommand(3, 1); break;
    case twcmd::kRestoreEquals: rc = bulkCommand(15, 13); break;
    case twcmd::kFullSyncro: rc = fullSyncro(); break;
    case twcmd::kExportEquals: rc = exportFiles(true); break;
    case twcmd::kExportNotEquals: rc = exportFiles(false); break;
    case twcmd::kFullTreeCompare: rc = fullTreeCompare(); break;
    case twcmd::kRpcConfig: rc = rpcConfig(); break;
    case twcmd::kInsertCurrent:
    case twcmd::kMoveDown:
    case twcmd::kMoveUp:
    case twcmd::kDeleteEntry: rc = editPairs(id); break;
    case twcmd::kAbout: message("Twinfold: two folders compared and kept in step", "About"); break;
    case twcmd::kHelp: rc = help(); break;
    default: break;
  }
  // Every result goes through report, so errors are shown here and not by the caller.
  return report(rc);
}

// The bulk, export and tree-compare commands count as long.
bool Twinfold::isLong(int id) {
  switch (id) {
    case twcmd::kAllRight:
    case twcmd::kAllLeft:
    case twcmd::kRestoreEquals:
    case twcmd::kFullSyncro:
    case twcmd::kExportEquals:
    case twcmd::kExportNotEquals:
    case twcmd::kFullTreeCompare: return true;
    default: return false;
  }
}

Code Twinfold::help() {
  StackScope sc;
  // A missing or empty guide path is an error; otherwise the guide opens at its twinfold section.
  if (guide.empty() || _syncEntry(guide).status) return _errorDetail(kErrFileNotFound, Str::of(guide));
  return _ui().openFile(Str::of(guide + "#twinfold"));
}

const std::vector<TwinMenuEntry>& _twinMenu() {
  using namespace twcmd;
  // Built once on first call; each entry pairs a command id with a menu path of the form
  // "Menu/Item".
  static const std::vector<TwinMenuEntry> menu = {
      {kExit, "Go to/Exit"},
      {kInsertCurrent, "Menu/Insert Current"},
      {kMoveDown, "Menu/Move Down"},
      {kMoveUp, "Menu/Move Up"},
      {kDeleteEntry, "Menu/Delete"},
      {kAllRight, "Fast Sincro/All Files >>"},
      {kAllLeft, "Fast Sincro/All Files <<"},
      {kRestoreEquals, "Fast Sincro/Restore Equals <<"},
      {kFullSyncro, "Fast Sincro/Full Syncro >>"},
      {kExportEquals, "Tools/Export Equals"},
      {kExportNotEquals, "Tools/Export Not Equals"},
      {kFullTreeCompare, "Tools/Full Tree Compare"},
      {kRpcConfig, "Tools/RPC Config"},
      {kAbout, "Help/About"},
      {kHelp, "Help/On Line Help"},
  };
  return menu;
}


}  // namespace wl
