/*
 * Looks up, creates and lists folders and their entries with POSIX calls, and makes unique
 * temporary files. Each path is first put through slashes() and then through _rtPath before any
 * system call. _pathExists rides on _dirList. _dirList either takes one entry or scans a folder
 * with the wildcard matcher, sorts the names, gets each entry's record from _dirEntryAt, filters
 * the records by mask, and pushes the NUL-joined names on the string stack. Records turn statx
 * times into local YYYYMMDD dates and milliseconds of the day.
 */
#include "services/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>

#include "runtime/error.h"
#include "runtime/stack.h"
#include "runtime/workdir.h"
#include "services/paths.h"

namespace wl {

using namespace pathtext;

namespace {

// A cap on the joined names, NUL separators included; the listing fails with kErrMemory past it,
// which the tests see as 145.
constexpr std::size_t kMaxNames = 32764;

bool hasWildcard(std::string_view s) {
  return s.find_first_of("*?") != s.npos;
}

// "*" matches any run, "?" one character; "*.*" matches every name.
bool match(std::string_view pat, std::string_view name) {
  // After the rewrite, names without a dot, such as "img", ".", "..", still match. The match
  // compares bytes exactly, so it is case-sensitive. On a mismatch after a '*', the star takes one
  // more character and the rest is retried: for "*.html" against "a.html", '.' fails against 'a',
  // back moves to 1, and ".html" then matches.
  if (pat == "*.*") pat = "*";
  // star is the index of the last '*' seen; back is the name position up to which that star
  // currently reaches.
  std::size_t p = 0, n = 0, star = std::string_view::npos, back = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == '?' || pat[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      back = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++back;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  // Stars left over at the end match the empty rest; any other pattern text left over means no
  // match.
  return p == pat.size();
}

// The date is year*10000 + month*100 + day in local time. ms counts from local midnight, so
// 13:02:05 gives 46925000. The time zone in effect decides both values.
DirMoment momentOf(const statx_timestamp& t, bool fine) {
  std::time_t sec = static_cast<std::time_t>(t.tv_sec);
  std::tm tm{};
  localtime_r(&sec, &tm);
  DirMoment m;
  m.date =
      static_cast<std::uint32_t>((tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday);
  m.ms = static_cast<std::uint32_t>((tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) * 1000);
  // The fine view adds the nanoseconds cut to whole milliseconds; otherwise the moment keeps whole
  // seconds.
  if (fine) m.ms += t.tv_nsec / 1000000;
  return m;
}

bool passes(std::uint8_t attributes, int mask) {
  // Only the low byte of mask counts, so bit 256 is ignored. An entry with no bits at all, such as
  // a FIFO outside the devices view, is tested as kFile (32).
  int bits = mask & 0xFF;
  if (!bits) return true;
  return ((attributes ? attributes : attr::kFile) & bits) != 0;
}

// Creates p and its missing parents; p has no trailing separator.
[[nodiscard]] Code createFolder(const std::string& p) {
  // On ENOENT the parent is made first, by recursion, and mkdir is retried. An existing folder
  // yields kErrUndef, and an existing non-folder yields 175.
  if (mkdir(_rtPath(p).c_str(), 0777) == 0) return kOk;
  if (errno == EEXIST) {
    struct stat st;
    return stat(_rtPath(p).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kErrUndef : Code{175};
  }
  // Other errors, such as ENOTDIR when a part of the path is a file, end at once with 175.
  if (errno != ENOENT) return 175;
  // The parent comes from the text up to the last '/'. The recursion stops with 175 at an empty
  // parent, an unchanged one, or one ending in '/' or ':'.
  std::string parent = folderOf(p.substr(0, p.find_last_of('/') + 1));
  if (parent.empty() || parent == p || parent.back() == '/' || parent.back() == ':') return 175;
  Code rc = createFolder(parent);
  // A parent that already exists is fine; any other failure is passed up.
  if (rc != kOk && rc != kErrUndef) return rc;
  return mkdir(_rtPath(p).c_str(), 0777) == 0 ? kOk : Code{175};
}

}  // namespace

// Uses a full listing with mask 0 only for its count, and releases the pushed names at once. Any
// failure, an error string included, becomes kErrFileNotFound.
Code _pathExists(Str path) noexcept {
  if (path.isError()) return kErrFileNotFound;
  Mark m = _stackMark();
  DirListing l;
  Code rc = _dirList(path, 0, &l);
  _stackRelease(m);
  return rc == kOk && l.count > 0 ? kOk : kErrFileNotFound;
}

Code _pathCreate(Str folder) noexcept {
  if (folder.isError()) return folder.code();
  std::string p = slashes(folder.view());
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::size_t d = driveLength(p);
  // A path holding nothing beyond the part counted by driveLength, or only a separator after it,
  // gets kErrBadInput (163).
  if (p.size() == d || p.substr(d) == "/") return kErrBadInput;
  Code rc = createFolder(p);
  // Codes of 128 and more record the folder text as given, so "file/sub" gives the detail
  // "file/sub".
  if (rc >= 128) _errorDetail(rc, folder, true);
  return rc;
}

Str _pathTemp(Str templ, Str extension) noexcept {
  if (templ.isError()) return templ;
  if (extension.isError()) return extension;
  Mark m = _stackMark();
  // The expanded default lives on the string stack, so it is copied into name before the mark is
  // released.
  Str t = templ.empty() ? _pathExpand("%TEMP%/%s"_s) : templ;
  std::string name = slashes(t.view());
  _stackRelease(m);
  if (!name.ends_with("%s")) return Str::error(kErrBadInput);
  // "%s" becomes the six X's that mkostemps fills in; the suffix length tells it to keep ".ext"
  // after them. "dir/sid%s" with "txt" becomes "dir/sidXXXXXX.txt".
  name.replace(name.size() - 2, 2, "XXXXXX");
  std::string suffix = extension.empty() ? std::string() : "." + extension.str();
  name += suffix;
  // The unique name and the file with its extension are made in one step,
  // so no other process can take the name in between.
  int fd = mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  // The detail is the name attempted, X's included, and the code is 131.
  if (fd < 0) return Str::error(_errorDetail(131, Str::of(name), true));
  // Only the name is returned; the descriptor is closed, leaving an empty file behind.
  close(fd);
  return _strPush(name);
}

DirEntry _dirEntry(Str path) noexcept {
  if (path.isError()) {
    DirEntry e;
    e.status = kErrFileNotFound;
    return e;
  }
  std::string p = slashes(path.view());
  return _dirEntryAt(AT_FDCWD, _rtPath(p).c_str());
}

DirEntry _dirEntryAt(int dirfd, const char* path, DirEntryView view) noexcept {
  DirEntry e;
  struct statx sx;
  constexpr unsigned kWant = STATX_BASIC_STATS | STATX_BTIME;
  // The link itself first: one call for a plain entry, two for a link.
  if (statx(dirfd, path, AT_SYMLINK_NOFOLLOW, kWant, &sx) != 0 ||
      (S_ISLNK(sx.stx_mode) && (e.link = true, statx(dirfd, path, 0, kWant, &sx) != 0))) {
    // A dangling link fails the second statx: status 164 with link still true.
    e.status = kErrFileNotFound;
    return e;
  }
  e.size = sx.stx_size;
  // At most one kind bit is set. Kinds other than folder and regular file get kDevice only in the
  // devices view, and otherwise get no kind bit.
  if (S_ISDIR(sx.stx_mode)) e.attributes |= attr::kFolder;
  else if (S_ISREG(sx.stx_mode)) e.attributes |= attr::kFile;
  else if (view.devices) e.attributes |= attr::kDevice;
  // Read only means the owner write bit is clear; other write bits are not looked at.
  if (!(sx.stx_mode & S_IWUSR)) e.attributes |= attr::kReadOnly;
  std::string_view name = nameOf(path);
  // Names starting with '.' are hidden, except "." and "..".
  if (name.size() > 1 && name[0] == '.' && name != "..") e.attributes |= attr::kHidden;
  // Not every file system keeps a birth time; the write moment stands in.
  e.created = momentOf((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime, view.milliseconds);
  e.accessed = momentOf(sx.stx_atime, view.milliseconds);
  e.written = momentOf(sx.stx_mtime, view.milliseconds);
  return e;
}

Code _dirList(Str pattern, int mask, DirListing* out) noexcept {
  *out = DirListing{};
  // out is reset first, so every failure leaves an empty listing.
  if (pattern.isError()) return pattern.code();
  std::string p = slashes(pattern.view());
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::string folder(p.substr(0, p.size() - nameOf(p).size()));
  std::string name(nameOf(p));
  std::vector<std::string> names;
  // Without a wildcard, the path itself is the one candidate. When its name part is empty, as for
  // a lone "/", the whole path is listed as the name.
  if (!hasWildcard(name)) {
    if (access(_rtPath(p).c_str(), F_OK) != 0) return kErrFileNotFound;
    names.push_back(name.empty() ? p : name);
  } else {
    // An empty folder part means the current folder.
    DIR* dir = opendir(_rtPath(folder.empty() ? "." : folder).c_str());
    if (!dir) return kErrFileNotFound;
    while (const dirent* d = readdir(dir)) {
      // readdir also returns "." and "..", so patterns like "*" list them.
      if (match(name, d->d_name)) names.emplace_back(d->d_name);
    }
    closedir(dir);
    if (names.empty()) return kErrFileNotFound;
    // A bytewise sort makes the order independent of readdir: ".", "..", ".hidden", then "a.html".
    std::sort(names.begin(), names.end());
  }
  std::string joined;
  for (const std::string& n : names) {
    // Wildcard names are looked up as folder + name; a single entry is looked up by its whole
    // path.
    DirEntry e = _dirEntryAt(AT_FDCWD, _rtPath(hasWildcard(name) ? folder + n : p).c_str());
    if (!passes(e.attributes, mask)) continue;
    // A NUL goes between names, and it counts toward kMaxNames.
    if (out->count) joined += '\0';
    joined += n;
    if (joined.size() > kMaxNames) {
      *out = DirListing{};
      // On overflow the partial listing is discarded, count included.
      return kErrMemory;
    }
    out->entries.push_back(e);
    ++out->count;
  }
  // The names stay on the string stack, and the caller releases them, as _pathExists does.
  out->names = _strPush(joined);
  return out->names.isError() ? out->names.code() : kOk;
}

}  // namespace wl
