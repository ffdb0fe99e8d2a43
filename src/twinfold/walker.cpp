/*
 * Walks a folder tree from a root path that ends in a name mask, calling the caller's functions
 * for each subfolder and file that passes a date and exclusion-mask filter. _folderParserSub lists
 * one folder through walkListing, which adds the subfolders first when the mask is narrower than
 * "*.*", then recurses or hands each subfolder to folderFn. WalkResult is shared across the whole
 * recursion: its counters accumulate, and its within stack holds the real paths of the folders
 * being walked so that links can be judged. The wildcard matcher is built on _wildRename, so a
 * text matches a mask exactly when renaming it through that mask leaves it unchanged.
 */
#include "twinfold/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "runtime/error.h"
#include "runtime/file_replace.h"
#include "runtime/format.h"
#include "runtime/stack.h"
#include "runtime/workdir.h"
#include "services/errors.h"
#include "services/log.h"
#include "services/messages.h"
#include "services/paths.h"
#include "twinfold/fileops.h"

namespace wl {

using namespace pathtext;

namespace {

bool hasWildcard(std::string_view s) {
  return s.find_first_of("*?") != s.npos;
}

bool matchesAll(std::string_view mask) {
  return mask == "*" || mask == "*.*";
}

bool isFolderEntry(const DirEntry& e) {
  return (e.attributes & attr::kFolder) != 0;
}

bool passesMask(std::uint8_t attributes, int mask) {
  int bits = mask & 0xFF;
  // Only the low byte of mask counts, so kTargetSide (256) never affects it; e.g. mask 0x100
  // passes everything, and an entry with no attribute bits is tested as a plain file.
  return !bits || ((attributes ? attributes : attr::kFile) & bits) != 0;
}

// The folder part of a walk path ("" for none) and its name part.
std::string folderPart(const std::string& p) {
  std::size_t cut = p.find_last_of('/');
  // "a/b/c" gives "a/b", "/x" gives "/" so the filesystem root is kept, and "x" gives "".
  return cut == std::string::npos ? std::string() : p.substr(0, cut == 0 ? 1 : cut);
}

[[nodiscard]] Code listWith(const WalkOptions& o, const std::string& pattern, int mask,
                            WalkListing* out) {
  // A caller's listFn replaces the disk listing everywhere in the walk, including the subfolder
  // listing below.
  return o.listFn ? o.listFn(pattern, mask, out) : _walkDirList(pattern, mask, out);
}

// The walk listing of P: the matching entries, and for a mask other than
// "*.*" the subfolders of P's folder first, so the walk still descends.
[[nodiscard]] Code walkListing(const std::string& p, const WalkOptions& o, WalkListing* out) {
  // Mask 255 keeps any entry that has an attribute bit in the low byte; entries with no bits count
  // as files and pass too.
  Code rc = listWith(o, p, 255, out);
  std::string_view name = nameOf(p);
  if (matchesAll(name)) return rc;
  // A pattern without wildcards that names one folder needs no extra folder listing; the walk
  // enters that folder itself.
  if (rc == kOk && out->names.size() == 1 && isFolderEntry(out->entries[0])) return rc;
  std::string folder = folderPart(p);
  WalkListing sub;
  // If the folder itself cannot be listed, the result of the first listing stands, error included.
  if (listWith(o, join(folder.empty() ? "." : folder, "*.*"), attr::kFolder, &sub) != kOk)
    return rc;
  if (rc == kOk && !out->names.empty() && !sub.names.empty()) {
    sub.names.insert(sub.names.end(), out->names.begin(), out->names.end());
    sub.entries.insert(sub.entries.end(), out->entries.begin(), out->entries.end());
  }
  if (!sub.names.empty()) *out = std::move(sub);
  return out->names.empty() ? kErrFileNotFound : kOk;
}

// Passes an entry over: the caller's report, else a log line "path -reason-"
// as the sync walk logs its skips.
void passOver(const WalkOptions& o, WalkResult* r, const std::string& path,
              std::string_view reason, Code failure) {
  // Counts a failure when the code is nonzero and a rule-based skip otherwise; with neither a
  // report function nor a progress function, the entry is still counted but not logged.
  ++(failure ? r->failed : r->skipped);
  if (o.reportFn) o.reportFn(path, reason, failure);
  else if (o.progressFn) _walkReportLog(path, reason);
}

// Why a link at path may not be followed, or "" when it may: its target must
// lie inside the walk's root, and a folder's must not hold one being walked.
std::string_view linkBar(const std::string& path, bool folder, const WalkResult& r) {
  std::string target = _fileRealPath(path);
  // Any target whose real path cannot be resolved, a loop among them, is reported as a link loop.
  if (target.empty()) return "link loop";
  if (r.within.empty() || !_walkInside(target, r.within.front())) return "link out of the folder";
  // A folder link is refused when its target is a folder being walked or an ancestor of one, since
  // following it would lead back into the walk.
  if (folder)
    for (const std::string& walked : r.within)
      if (_walkInside(walked, target)) return "link loop";
  return {};
}

// Keeps result->within in step with the folders being walked.
class WithinScope {
 public:
  // Pushes the real path of the folder about to be listed; the destructor pops it on every return
  // path, so within is empty again once the outermost walk ends.
  WithinScope(WalkResult* r, const std::string& folder) : r_(r) {
    r_->within.push_back(_fileRealPath(folder.empty() ? "." : folder));
  }
  ~WithinScope() { r_->within.pop_back(); }
  WithinScope(const WithinScope&) = delete;
  WithinScope& operator=(const WithinScope&) = delete;

 private:
  WalkResult* r_;
};

void traceLine(Str format, std::initializer_list<FmtArg> args) {
  StackScope sc;
  (void)_logLine(_fmtBrackets(format, args));
}

std::uint32_t dateOf(const DirEntry& e, WalkMoment m) {
  switch (m) {
    case WalkMoment::kCreated: return e.created.date;
    case WalkMoment::kAccessed: return e.accessed.date;
    default: return e.written.date;
  }
}

// Mask matching on one text: see _walkFilterPasses.
bool maskHits(std::string_view text, const std::string& mask) {
  // A mask without a separator is tested only against the text after its last separator; a folder
  // text ends in "/", so such masks never hit folders this way.
  std::size_t sep = mask.find_first_of("/\\");
  if (sep == std::string::npos) {
    std::size_t cut = text.find_last_of("/\\");
    std::string_view last = cut == std::string::npos ? text : text.substr(cut + 1);
    return !last.empty() && _wildMatch(last, mask);
  }
  std::string m = slashes(mask);
  // A mask with a separator but no wildcard is a plain substring test, e.g. "stats/" hits
  // ".../site/stats/".
  if (!hasWildcard(m)) return text.find(m) != std::string_view::npos;
  std::size_t cut = text.find_last_of('/');
  // A wildcard mask with a separator is matched against the text up to its last "/", which is
  // empty for a bare name.
  return _wildMatch(cut == std::string::npos ? std::string_view() : text.substr(0, cut), m);
}

}  // namespace

Code _walkDirList(const std::string& pattern, int mask, WalkListing* out) noexcept {
  *out = WalkListing{};
  std::string p = slashes(pattern);
  std::string folder = folderPart(p);
  std::string name(nameOf(p));
  if (!hasWildcard(name)) {
    DirEntry e = _syncEntry(p);
    // A pattern without a wildcard names a single entry; a missing entry, an empty name, or one
    // the mask rejects all give not-found.
    if (e.status || name.empty() || !passesMask(e.attributes, mask)) return kErrFileNotFound;
    out->names.push_back(name);
    out->entries.push_back(e);
    return kOk;
  }
  DIR* dir = opendir(_rtPath(folder.empty() ? "." : folder).c_str());
  // Permission errors keep the folder as the error detail; any other open failure reads as
  // not-found.
  if (!dir && (errno == EACCES || errno == EPERM)) return _errorDetail(kErrDenied, Str::of(folder));
  if (!dir) return kErrFileNotFound;
  std::vector<std::string> names;
  bool all = matchesAll(name);
  while (const dirent* d = readdir(dir)) {
    std::string_view n = d->d_name;
    if (n == "." || n == "..") continue;
    if (all || _wildMatch(n, name)) names.emplace_back(n);
  }
  // The sort is byte order, so ".hidden" comes before "a.css", and "stats" before "sub".
  std::sort(names.begin(), names.end());
  out->names.reserve(names.size());
  out->entries.reserve(names.size());
  for (std::string& n : names) {
    // Each name is stat'ed relative to the open directory; an entry that disappeared after readdir
    // is dropped silently.
    DirEntry e = _syncEntryAt(dirfd(dir), n.c_str());
    if (e.status || !passesMask(e.attributes, mask)) continue;
    out->names.push_back(std::move(n));
    out->entries.push_back(e);
  }
  closedir(dir);
  return out->names.empty() ? kErrFileNotFound : kOk;
}

std::vector<std::string> _walkMasks(std::string_view list) {
  std::vector<std::string> masks;
  // Any NUL in the list makes NUL the only separator, so commas then stay inside the masks.
  char sep = list.find('\0') == std::string_view::npos ? ',' : '\0';
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(sep, start);
    if (end == std::string_view::npos) end = list.size();
    // Empty fields, from doubled or trailing separators, give no mask.
    if (end > start) masks.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return masks;
}

std::string _wildRename(std::string_view name, std::string_view pattern) {
  std::string out;
  std::size_t i = 0;
  // Trace: name "index.htm", pattern "*.html": "*" copies "index" up to the last "." (position 5),
  // then ".", "h", "t", "m" are written while stepping over the name, and "l" is written with the
  // name already used up, giving "index.html".
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    char c = pattern[p];
    if (c == '?') {
      if (i < name.size()) out += name[i++];
    } else if (c == '*') {
      std::size_t stop = name.size();
      if (p + 1 < pattern.size()) {
        std::size_t last = name.rfind(pattern[p + 1]);
        if (last != std::string_view::npos && last >= i) stop = last;
      }
      out.append(name.substr(i, stop - i));
      i = stop;
    } else {
      out += c;
      if (i < name.size()) ++i;
    }
  }
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

bool _wildMatch(std::string_view text, std::string_view mask) {
  for (std::size_t start = 0; start <= mask.size();) {
    std::size_t end = mask.find(',', start);
    if (end == std::string_view::npos) end = mask.size();
    std::string_view alt = mask.substr(start, end - start);
    // An empty alternative never matches; "*" or "*.*" matches any text without a rename, even one
    // without a dot.
    if (!alt.empty() && (matchesAll(alt) || _wildRename(text, alt) == text)) return true;
    start = end + 1;
  }
  return false;
}

std::string _walkRoot(std::string_view root) {
  std::string p = slashes(root);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // A bare name such as "site" becomes "./site", so folderPart later yields "." and not "".
  if (p.find('/') == std::string::npos && driveLength(p) == 0) p = "./" + p;
  if (hasWildcard(nameOf(p))) return p;
  std::string drive = p.substr(0, driveLength(p));
  std::transform(drive.begin(), drive.end(), drive.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  struct stat st;
  // ftp: and rpc: drives are taken as folders without a stat; any other path that is not an
  // existing folder is returned as it is.
  if (drive == "ftp:" || drive == "rpc:" ||
      (stat(_rtPath(p).c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
    return join(p, "*.*");
  return p;
}

void _walkReportLog(const std::string& path, std::string_view reason) noexcept {
  StackScope sc;
  (void)_logLine(_fmtBrackets("[$] -[$]-"_s, {Str::of(path), Str::of(reason)}));
}

bool _walkInside(std::string_view p, std::string_view folder) {
  // Every absolute path lies inside "/"; otherwise the next character must be a "/", so "/a/bc" is
  // not inside "/a/b".
  if (folder == "/") return !p.empty() && p[0] == '/';
  return p.starts_with(folder) && (p.size() == folder.size() || p[folder.size()] == '/');
}

bool _walkFilterPasses(const std::string& path, const DirEntry& entry, const WalkFilter& filter) {
  std::uint32_t date = dateOf(entry, filter.moment);
  // A zero bound is open; both bounds are inclusive, on the date chosen by filter.moment.
  if (filter.toDate && date > filter.toDate) return false;
  if (filter.fromDate && date < filter.fromDate) return false;
  if (filter.masks.empty()) return true;
  std::string_view name = nameOf(path);
  // A folder is judged as the folder its own files lie in.
  std::string folder = (isFolderEntry(entry) ? path : folderPart(path)) + "/";
  // Later masks first: the last given is the most specific.
  for (auto m = filter.masks.rbegin(); m != filter.masks.rend(); ++m) {
    if (m->empty()) continue;
    // A hit on either the name or the folder text excludes the entry.
    if (maskHits(name, *m) || maskHits(folder, *m)) return false;
  }
  return true;
}

void _folderParserSub(const std::string& root, int depth, const WalkOptions& o,
                      WalkResult* result) noexcept {
  if (!result) return;
  std::string p = slashes(root);
  if (_traceTest(0, 32)) traceLine("_folderParserSub begin:[$]"_s, {Str::of(p)});
  std::string progressText;
  if (o.progressMode == 1) progressText = p;
  else if (o.progressMode == 2) progressText = _msgText(msg::kProgress).str();
  // A walk entered from another is a subfolder of it; else p is the root.
  const bool subfolder = !result->within.empty();
  std::string folder = folderPart(p);
  // subfolder was read before this push, so only the outermost call sees within empty.
  WithinScope within(result, folder);
  WalkListing listing;
  Code status = walkListing(p, o, &listing);
  // A wildcard listing that finds nothing in an existing folder counts as an empty folder, not as
  // an error.
  if (status == kErrFileNotFound && hasWildcard(nameOf(p)) &&
      isFolderEntry(_syncEntry(folder.empty() ? "." : folder))) {
    status = kOk;  // an empty folder, or one with no match for the mask
  } else if ((status == kErrFileNotFound || status == kErrDenied) && subfolder) {
    // Below the root, an unreadable or vanished folder is counted as a failure and reported, and
    // the parent's walk continues.
    passOver(o, result, folder, status == kErrDenied ? "cannot be read" : "vanished", status);
    status = kOk;
  }
  // Only the root can fail here: the error becomes the result status and nothing is counted.
  if (status) {
    result->status = status;
    return;
  }
  // The root's name mask is passed on to every subfolder.
  std::string mask(nameOf(p));
  bool first = true;
  // A status of 128 or more, or a cancel, stops this folder's loop; smaller nonzero codes let it
  // go on.
  for (std::size_t i = 0; i < listing.names.size() && status < 128 && status != kErrCanceled;
       ++i) {
    const std::string& name = listing.names[i];
    if (name == "." || name == "..") continue;
    const DirEntry& e = listing.entries[i];
    std::string path = join(folder.empty() ? "." : folder, name);
    if (!_walkFilterPasses(path, e, o.filter)) continue;
    if (isFolderEntry(e)) {
      // At depth 0 subfolders are neither entered nor counted.
      if (depth == 0) continue;
      if (std::string_view bar = e.link ? linkBar(path, true, *result) : ""; !bar.empty()) {
        passOver(o, result, path, bar, kOk);
        continue;
      }
      // A folder is counted before it is entered, even if its own walk then fails.
      ++result->folders;
      std::string sub = join(path, mask);
      if (o.folderFn) {
        status = o.folderFn(sub, depth);
      } else {
        // kDepthUnlimited is passed on unchanged, so it never runs down to 0.
        _folderParserSub(sub, depth == kDepthUnlimited ? depth : depth - 1, o, result);
        status = result->status;
      }
      // Running out of data in a subfolder is not an error for the parent.
      if (status == kErrOutOfData) status = kOk;
      if (_traceTest(status, 32)) {
        StackScope sc;
        traceLine("_folderParserSub: [$]([$])"_s, {Str::of(sub), _errorName(status)});
      }
      continue;
    }
    if (e.attributes & attr::kDevice) {
      passOver(o, result, path, "not a regular file", kOk);
      continue;
    }
    if (std::string_view bar = e.link ? linkBar(path, false, *result) : ""; !bar.empty()) {
      passOver(o, result, path, bar, kOk);
      continue;
    }
    // Without a fileFn, every file that passes the filter is counted.
    status = o.fileFn ? o.fileFn(path, e) : kOk;
    if (status == kErrUndef) status = kOk;
    // A file that fileFn rejects is not counted, and its status may end the loop.
    if (status != kOk) continue;
    ++result->files;
    if (!o.progressFn) continue;
    // Mode 0 steps the progress once per counted file with empty text; the other modes show their
    // text once per folder, on its first counted file.
    if (o.progressMode == 0) status = o.progressFn("");
    else if (first) status = o.progressFn(progressText);
    first = false;
  }
  // The last status wins, so a subfolder's error can be replaced by a later success in the parent.
  result->status = status;
}

WalkResult _folderCount(std::string_view root, int depth, std::string_view exclusions,
                        int progressMode, ProgressFn progress) noexcept {
  // No fileFn is set, so every file that passes the exclusions is counted; dates are left open.
  WalkOptions o;
  o.progressMode = progressMode;
  o.filter.masks = _walkMasks(exclusions);
  o.progressFn = std::move(progress);
  WalkResult r;
  _folderParserSub(_walkRoot(root), depth, o, &r);
  return r;
}

}  // namespace wl
