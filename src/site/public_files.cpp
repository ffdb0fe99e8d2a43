/*
 * Decides which paths of a site folder are public, and walks them. A PublicFiles resolves the site
 * root once, stores the sources as root-relative paths and remembers the device and inode of every
 * multi-linked regular file found in them. judge classifies one path by its real location, name
 * masks, working folders, private names, sources, hard links and folder loops; isPublic and the
 * walk both go through it, and rsyncExclusions turns the same name rules into filter patterns.
 * _publicFilesWalk lists the tree, collecting each public file's size and nanosecond mtime, plus a
 * report for each entry the user should hear of.
 */
#include "site/public_files.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "runtime/file_replace.h"
#include "runtime/stack.h"
#include "runtime/workdir.h"
#include "services/paths.h"
#include "site/build.h"
#include "site/project.h"
#include "site/site.h"

namespace wl {
namespace {

// Files of the system that hold secrets or the site's internals, wherever a
// user's commands may have left them.
constexpr std::string_view kPrivateNames[] = {"credentials", "plink.log",      "plinklog.txt",
                                              "build.cache", "build.manifest", "Webloom.log"};
// Folders of private files are searched for hard links this deep.
constexpr int kHardLinkDepth = 8;

// True only for a proper descendant: the prefix must end at a '/', so /siteX is not below /site
// and a folder is not below itself. For "/" the next character is not checked, because "/" already
// ends in the separator.
bool strictlyBelow(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (folder == "/" || path[folder.size()] == '/');
}

std::string relativeTo(const std::string& path, const std::string& folder) {
  // Expects strictlyBelow to hold: drops the folder and its separator, or only the leading slash
  // when the folder is "/".
  return path.substr(folder == "/" ? 1 : folder.size() + 1);
}

// The folder of a "/"-separated path: a "\\" is part of a name here.
std::string parentOf(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  // Both "/a" and "a" give "/".
  return cut == std::string::npos || cut == 0 ? std::string("/") : path.substr(0, cut);
}

std::string realOf(const std::string& path) {
  char buf[PATH_MAX];
  // An empty result stands for "does not resolve", whether the path is dangling, looping or gone.
  return ::realpath(_rtPath(path).c_str(), buf) ? std::string(buf) : std::string();
}

// Empty parts are skipped: "a//b/" gives "a" and "b".
std::vector<std::string_view> parts(std::string_view rel) {
  std::vector<std::string_view> out;
  while (!rel.empty()) {
    std::size_t cut = rel.find('/');
    if (cut != 0) out.push_back(rel.substr(0, cut));
    if (cut == rel.npos) break;
    rel.remove_prefix(cut + 1);
  }
  return out;
}

// The exclusion list split into name masks and top folders.
struct Exclusions {
  std::vector<std::string> masks, folders;
  // Items ending in '/' are top folders, stored without the slash; the others are masks, and empty
  // items are skipped. kPublicExclusions gives mask ".*" and folders stats, temp, lists and links.
  Exclusions() {
    std::string_view list = kPublicExclusions;
    while (!list.empty()) {
      std::size_t cut = list.find(',');
      std::string item(list.substr(0, cut));
      if (item.ends_with('/')) folders.push_back(item.substr(0, item.size() - 1));
      else if (!item.empty()) masks.push_back(item);
      if (cut == list.npos) break;
      list.remove_prefix(cut + 1);
    }
  }
};

const Exclusions& exclusions() {
  // Built once on first use; the language makes concurrent first calls wait for that construction.
  static const Exclusions e;
  return e;
}

// The list's masks are a name or a prefix followed by "*".
bool maskHits(std::string_view name, const std::string& mask) {
  if (mask.ends_with('*')) return name.starts_with(std::string_view(mask).substr(0, mask.size() - 1));
  return name == mask;
}

// A literal path as an rsync pattern: wildcards escaped.
std::string rsyncLiteral(std::string_view text) {
  // Text with no wildcard is returned as is; otherwise a backslash is escaped too, so that it
  // stays literal.
  if (text.find_first_of("*?[") == text.npos) return std::string(text);
  std::string out;
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string_view _publicKindText(PublicKind kind) {
  switch (kind) {
    case PublicKind::kOutside: return "a link that leads out of the site or nowhere, not followed";
    case PublicKind::kSpecial: return "not a regular file (FIFO, socket or device), not opened";
    case PublicKind::kVanished: return "vanished while the site was walked";
    case PublicKind::kLoop: return "a folder link back into itself, not entered again";
    default: return "";
  }
}

std::vector<std::string> _publicSources(const Site& site) {
  StackScope sc;
  Str frame = _framePageResolve(Str::of(site.record().framePage));
  // A frame page that does not resolve is passed on as empty.
  const std::string framePage = frame.ok() ? frame.str() : std::string();
  return _buildFolders(site.folder(), site.configFolder(), framePage, {}).sources;
}

PublicFiles PublicFiles::of(const Site& site) {
  return PublicFiles(site.folder(), _publicSources(site));
}

PublicFiles::PublicFiles(const std::string& siteFolder,
                         const std::vector<std::string>& privateFolders)
    : folder_(pathtext::absolute(siteFolder)), root_(realOf(folder_)) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  // Without a real root no rules are taken, and judge then gives kVanished for every path.
  if (root_.empty()) return;
  for (const std::string& p : privateFolders) {
    const std::string real = _fileRealPath(p);
    // Sources that do not resolve or lie outside the real root are skipped, and a duplicate is
    // stored once.
    if (real.empty() || !strictlyBelow(real, root_)) continue;
    std::string rel = relativeTo(real, root_);
    if (std::find(private_.begin(), private_.end(), rel) == private_.end()) private_.push_back(rel);
    rememberHardLinks(real, kHardLinkDepth);
  }
}

// lstat keeps links inside the private folders from being followed. A multi-linked regular file
// records its id; a folder is descended at most depth levels. Names are read first, so the folder
// is closed before the recursion.
void PublicFiles::rememberHardLinks(const std::string& path, int depth) {
  struct stat st {};
  if (::lstat(_rtPath(path).c_str(), &st) != 0) return;
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
    privateLinks_.insert({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
    return;
  }
  if (!S_ISDIR(st.st_mode) || depth == 0) return;
  DIR* dir = ::opendir(_rtPath(path).c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (const dirent* d = ::readdir(dir)) {
    std::string_view n = d->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(dir);
  for (const std::string& n : names) rememberHardLinks(path + "/" + n, depth - 1);
}

bool PublicFiles::below(const std::string& real) const {
  return !root_.empty() && strictlyBelow(real, root_);
}

bool PublicFiles::publicName(std::string_view relative, bool folder) const {
  const std::vector<std::string_view> ps = parts(relative);
  // An empty path, or one made only of slashes, is never public.
  if (ps.empty()) return false;
  for (std::string_view p : ps) {
    for (const std::string& m : exclusions().masks) {
      if (maskHits(p, m)) return false;
    }
  }
  // A single-part file named "stats" passes; only the working folder itself or what lies inside it
  // is left out.
  if (ps.size() > 1 || folder) {
    for (const std::string& f : exclusions().folders) {
      if (ps[0] == f) return false;
    }
  }
  // As rsync's unanchored patterns do: a folder of such a name too.
  if (std::find(std::begin(kPrivateNames), std::end(kPrivateNames), ps.back()) !=
      std::end(kPrivateNames))
    return false;
  // A source excludes itself and everything below it, but not a sibling that merely shares its
  // prefix, such as "cfg2" for "cfg".
  for (const std::string& p : private_) {
    if (relative == p || (relative.starts_with(p) && relative.size() > p.size() &&
                          relative[p.size()] == '/'))
      return false;
  }
  return true;
}

bool PublicFiles::loops(const std::string& path, const std::string& base,
                        const std::string& real) const {
  // No link on the way: the walked path is the real one.
  if (root_ + path.substr(base.size()) == real) return false;
  // Each ancestor of the walked path below base is resolved; when one of them is the real folder
  // itself, entering would revisit it. For example, root/a/l linking to root/a: the parent root/a
  // resolves to the target.
  for (std::string up = parentOf(path); strictlyBelow(up, base); up = parentOf(up)) {
    if (realOf(up) == real) return true;
  }
  return false;
}

PublicKind PublicFiles::judge(const std::string& given) const {
  if (root_.empty()) return PublicKind::kVanished;
  // A relative path is made absolute against the working folder.
  const std::string path = given.starts_with('/') ? given : pathtext::absolute(given);
  struct stat ls {};
  if (::lstat(_rtPath(path).c_str(), &ls) != 0) return PublicKind::kVanished;
  const std::string real = realOf(path);
  if (real.empty())
    return S_ISLNK(ls.st_mode) || errno == ELOOP ? PublicKind::kOutside : PublicKind::kVanished;
  struct stat st {};
  if (::stat(_rtPath(real).c_str(), &st) != 0) return PublicKind::kVanished;
  const bool folder = S_ISDIR(st.st_mode);
  // A folder that resolves to the root itself would restart the walk.
  if (folder && real == root_) return PublicKind::kLoop;
  if (!below(real)) return PublicKind::kOutside;
  // The path as walked: from the site folder as given or as it really is.
  const std::string& base = strictlyBelow(path, folder_) ? folder_ : root_;
  const bool walked = strictlyBelow(path, base);
  // A hidden or private name counts whether it is the link's or its target's.
  if (walked && !publicName(relativeTo(path, base), folder)) return PublicKind::kPrivate;
  if (!publicName(relativeTo(real, root_), folder)) return PublicKind::kPrivate;
  if (folder) return walked && loops(path, base, real) ? PublicKind::kLoop : PublicKind::kFolder;
  if (!S_ISREG(st.st_mode)) return PublicKind::kSpecial;
  // Only files with more than one link are looked up among the remembered private ids.
  if (st.st_nlink > 1 && privateLinks_.count({static_cast<std::uint64_t>(st.st_dev),
                                              static_cast<std::uint64_t>(st.st_ino)}))
    return PublicKind::kPrivate;
  return PublicKind::kFile;
}

bool PublicFiles::isPublic(const std::string& realPath) const {
  // below is checked first, so a path outside the site is refused before any file-system call.
  return below(realPath) && judge(realPath) == PublicKind::kFile;
}

std::vector<std::string> PublicFiles::rsyncExclusions() const {
  // Masks stay unanchored; private names are escaped and unanchored so they hit at any depth;
  // working folders are anchored with a trailing slash, which matches folders only; sources are
  // anchored and escaped.
  std::vector<std::string> out(exclusions().masks);
  for (std::string_view n : kPrivateNames) out.push_back(rsyncLiteral(n));
  for (const std::string& f : exclusions().folders) out.push_back("/" + f + "/");
  for (const std::string& p : private_) out.push_back("/" + rsyncLiteral(p));
  return out;
}

namespace {

void walkFolder(const PublicFiles& rules, const std::string& path, const std::string& rel,
                PublicWalk* out) {
  DIR* dir = ::opendir(_rtPath(path).c_str());
  if (!dir) {
    // ENOENT means the folder vanished. Any other failure is reported as unlistable, and the first
    // such path goes into unread.
    const bool gone = errno == ENOENT;
    out->reports.push_back(rel + ": " + (gone ? std::string(_publicKindText(PublicKind::kVanished))
                                              : "cannot be listed"));
    if (!gone && out->unread.empty()) out->unread = path;
    return;
  }
  std::vector<std::string> names;
  while (const dirent* d = ::readdir(dir)) {
    std::string_view n = d->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(dir);
  // Names are sorted, so reports and recursion come out in the same order on every run.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string child = path + "/" + name;
    const std::string childRel = rel.empty() ? name : rel + "/" + name;
    PublicKind kind = rules.judge(child);
    struct stat st {};
    // A second stat gives the size and time; a file gone since judge becomes vanished.
    if (kind == PublicKind::kFile && ::stat(_rtPath(child).c_str(), &st) != 0)
      kind = PublicKind::kVanished;
    switch (kind) {
      case PublicKind::kFile:
        out->files.push_back({childRel, static_cast<std::int64_t>(st.st_size),
                              static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                                  st.st_mtim.tv_nsec});
        break;
      case PublicKind::kFolder: walkFolder(rules, child, childRel, out); break;
      case PublicKind::kPrivate: break;
      default: out->reports.push_back(childRel + ": " + std::string(_publicKindText(kind)));
    }
  }
}

}  // namespace

PublicWalk _publicFilesWalk(const PublicFiles& rules) {
  PublicWalk out;
  struct stat st {};
  // A site root that is missing or not a folder gives kErrFileNotFound and an empty walk.
  if (rules.root().empty() || ::stat(_rtPath(rules.root()).c_str(), &st) != 0 ||
      !S_ISDIR(st.st_mode)) {
    out.code = kErrFileNotFound;
    return out;
  }
  walkFolder(rules, rules.root(), "", &out);
  // The walk sorts names per folder, but full paths sort differently: "a.txt" comes before "a/x",
  // since '.' is below '/', although folder "a" was walked first.
  std::sort(out.files.begin(), out.files.end(),
            [](const PublicFile& a, const PublicFile& b) { return a.path < b.path; });
  return out;
}

}  // namespace wl
