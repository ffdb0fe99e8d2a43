/*
 * Decides whether a sync should copy a source file over its target, and performs copies, backups
 * and byte comparisons. _fileCopyDecision takes one of two routes. It either compares the two
 * files' entries, write moment within kCopyTolerance and then size. Or, with kStateFile, it looks
 * up the source's name in the state file _syncStateWrite left for its folder and compares the
 * source's time with that file's own write time. It answers kOk to copy, kErrUndef for unchanged
 * and kErrOutOfData for no copy, and counts the unchanged and target-newer cases in system
 * integers. _fileCopy acts on kOk. _fileBackupApply saves the target before replacing or deleting.
 */
#include "twinfold/fileops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/file_replace.h"
#include "runtime/format.h"
#include "runtime/stack.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/log.h"
#include "services/paths.h"

namespace wl {

using namespace pathtext;

namespace {

void bump(int slot) {
  _sysIntSet(slot, _sysInt(slot) + 1);
}

// The debugging trace of two fixed file names, written bare to the log.
void traceDecision(const std::string& s, const std::string& t, const DirEntry* se,
                   const DirEntry* te) {
  // Tracing needs trace flag 16 and a path outside "dirtree", and only the two names checked below
  // are written.
  if (!_sysFlag(sys::kTrace, 16) || s.find("dirtree") != std::string::npos) return;
  std::string_view name = nameOf(s);
  if (name != "File0002.bin" && name != "File0004.bin") return;
  StackScope sc;
  bool haveTarget = te && te->status == 0;
  Str line = _fmtBrackets("----[$] [$]\t[%n]\t[%n]"_s,
                          {Str::of(s), haveTarget ? Str::of(t) : "Not Found"_s,
                           FmtArg(static_cast<std::int64_t>(se ? se->written.ms : 0)),
                           FmtArg(static_cast<std::int64_t>(haveTarget ? te->written.ms : 0))});
  (void)_logWrite(_logName(), line);
}

// Loads the state file of source's folder into cache unless it holds it already.
void loadState(std::string_view prefix, const std::string& source, SyncStateCache* cache) {
  std::string file = _syncStateName(prefix, folderOf(source));
  // The cache is keyed by state file name, so a run of sources from one folder reads the file
  // once.
  if (cache->file == file) return;
  cache->file = file;
  cache->names.clear();
  // The state file's own entry: its write time marks the last sync and is what stateDecision
  // compares against.
  cache->record = _syncEntry(file);
  int fd = open(_rtPath(file).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;  // a missing file reads as empty
  std::string text;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(fd);
  // Names are NUL-separated, as _syncStateWrite joins them; empty pieces are skipped, so "a\0\0b"
  // gives a and b.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) cache->names.emplace(text.substr(start, end - start));
    start = end + 1;
  }
}

// A missing source is never copied. A missing target is copied to unless kNoCreate is set.
// Otherwise the newer side wins, and moments within tolerance count as unchanged only when the
// sizes also match, else the copy goes ahead.
[[nodiscard]] Code directDecision(const DirEntry& s, const DirEntry& r, int flags,
                                  bool* targetMissing) {
  if (s.status) return kErrOutOfData;
  if (r.status) {
    *targetMissing = true;
    return (flags & syncflag::kNoCreate) ? kErrOutOfData : kOk;
  }
  switch (_momentCompare(s.written.date, s.written.ms, r.written.date, r.written.ms,
                         kCopyTolerance)) {
    case 1: return kOk;
    case -1: return kErrOutOfData;
    default: return s.size == r.size ? kErrUndef : kOk;
  }
}

[[nodiscard]] Code stateDecision(const std::string& source, std::string_view prefix, int flags,
                                 const DirEntry* se, SyncStateCache* cache, bool* targetMissing) {
  SyncStateCache local;
  if (!cache) cache = &local;
  loadState(prefix, source, cache);
  // A name absent from the last listing is new since that sync and is handled as a missing target.
  if (!cache->names.count(std::string(nameOf(source)))) {
    *targetMissing = true;
    return (flags & syncflag::kNoCreate) ? kErrOutOfData : kOk;
  }
  DirEntry s = se ? *se : _syncEntry(source);
  if (s.status) return s.status;
  const DirEntry& st = cache->record;
  // A source written after the state file copies. Any listed source not newer is unchanged,
  // whatever the target holds.
  return _momentCompare(s.written.date, s.written.ms, st.written.date, st.written.ms,
                        kCopyTolerance) > 0
             ? kOk
             : kErrUndef;
}

// How a failed system call reads: 164 missing, 175 denied, else 65535.
[[nodiscard]] Code errnoCode(int err) {
  if (err == ENOENT || err == ENOTDIR) return kErrFileNotFound;
  if (err == EACCES || err == EPERM || err == EROFS) return kErrDenied;
  return kErrChildStart;
}

// Copies the bytes of in to out; false with errno set on failure.
bool copyBytes(int in, int out) {
  bool plain = false;
  for (;;) {
    if (!plain) {
      // copy_file_range moves up to 1 GiB per call and advances both file offsets. A fallback
      // after partial progress therefore reads on from where it stopped.
      ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return true;
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
      plain = true;  // not between these files: read and write instead
    }
    char buf[65536];
    ssize_t n = read(in, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Short writes are resumed at the first unwritten byte.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

// One copy attempt: a temporary file beside the target, renamed over it.
// Returns 0 or the errno of the failure; *special names a FIFO, device or
// folder found at either end, which is never opened or replaced.
int copyOnce(const std::string& s, const std::string& t, const std::string** special) {
  // Without O_NONBLOCK a FIFO put in the source's place would hang the open.
  int in = open(_rtPath(s).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return errno;
  struct stat st;
  if (fstat(in, &st) != 0) {
    int e = errno;
    close(in);
    return e;
  }
  if (!S_ISREG(st.st_mode)) {
    close(in);
    *special = &s;
    return EINVAL;
  }
  // Only a file (or a link, which the rename replaces) gives way to the copy.
  struct stat old;
  if (lstat(_rtPath(t).c_str(), &old) == 0 && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
    close(in);
    *special = &t;
    return EINVAL;
  }
  // Named as the build names its temporaries, so a killed copy's is cleaned up.
  std::string tmp = _fileReplaceTempName(t);
  // O_EXCL and O_NOFOLLOW make an existing file or link at the temporary name fail the copy
  // instead of being written through. Mode 0600 holds until fchmod gives the source's bits.
  int out = open(_rtPath(tmp).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    int e = errno;
    close(in);
    return e;
  }
  int e = 0;
  if (!copyBytes(in, out)) e = errno;
  close(in);
  if (!e && fchmod(out, st.st_mode & 07777) != 0) e = errno;
  // Carrying the source's times over means a later direct decision sees equal moments and, with
  // equal sizes, reports unchanged.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (!e && futimens(out, times) != 0) e = errno;
  // close can report a deferred write error, which must stop the rename.
  if (close(out) != 0 && !e) e = errno;
  if (!e && rename(_rtPath(tmp).c_str(), _rtPath(t).c_str()) != 0) e = errno;
  // The rename is the last step, so on any failure the target is untouched and only the temporary
  // is removed.
  if (e) unlink(_rtPath(tmp).c_str());
  return e;
}

bool isFolder(const std::string& p) {
  struct stat st;
  return stat(_rtPath(p).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

DirEntry _syncEntry(const std::string& path) noexcept {
  std::string p = _rtPath(slashes(path));
  if (p.empty()) {
    DirEntry e;
    e.status = kErrFileNotFound;
    return e;
  }
  return _syncEntryAt(AT_FDCWD, p.c_str());
}

DirEntry _syncEntryAt(int dirfd, const char* p) noexcept {
  return _dirEntryAt(dirfd, p, DirEntryView{.devices = true, .milliseconds = true});
}

// Dates must match exactly; times match when within tolerance of each other. With tolerance 2000,
// times 1000 and 2500 give 0, while 1000 and 3500 give -1.
int _momentCompare(std::uint32_t date1, std::uint32_t time1, std::uint32_t date2,
                   std::uint32_t time2, std::uint32_t tolerance) noexcept {
  if (date1 != date2) return date1 < date2 ? -1 : 1;
  if (time1 + tolerance < time2) return -1;
  if (time1 > time2 + tolerance) return 1;
  return 0;
}

// Trailing slashes go except a lone "/", slashes become "_" and colons are dropped. Prefix "p" and
// folder "a/b/" give kSyncStateFolder + "/p.a_b".
std::string _syncStateName(std::string_view prefix, std::string_view folder) {
  std::string f = slashes(folder);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  std::string name = prefix.empty() ? std::string() : std::string(prefix) + ".";
  for (char c : f) name += c == '/' ? '_' : c;
  std::erase(name, ':');
  return std::string(kSyncStateFolder) + "/" + name;
}

Code _syncStateWrite(std::string_view prefix, const std::string& folder) noexcept {
  std::string f = slashes(folder);
  std::string text;
  // An unreadable folder writes an empty list, after which every source reads as new.
  if (DIR* d = opendir(_rtPath(f.empty() ? "." : f).c_str())) {
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) {
      std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      if (!text.empty()) text += '\0';
      text += n;
    }
  }
  std::string file = _syncStateName(prefix, f);
  // kErrUndef from _pathCreate is accepted alongside kOk; any other code stops before the state
  // file is replaced.
  if (Code c = _pathCreate(Str::of(kSyncStateFolder)); c != kOk && c != kErrUndef) return c;
  return _fileReplace(file, text);
}

Code _fileCopyDecision(const std::string& source, const std::string& target,
                       std::string_view prefix, int flags, const DirEntry* sourceRecord,
                       const DirEntry* targetRecord, SyncStateCache* cache) noexcept {
  // kNoCompare copies unconditionally, without counting or tracing.
  if (flags & syncflag::kNoCompare) return kOk;
  if (source.empty() || target.empty()) return kErrBadInput;
  bool targetMissing = false;
  Code h;
  DirEntry s, r;
  if (flags & syncflag::kStateFile) {
    h = stateDecision(source, prefix, flags, sourceRecord, cache, &targetMissing);
  } else {
    s = sourceRecord ? *sourceRecord : _syncEntry(source);
    r = targetRecord ? *targetRecord : _syncEntry(target);
    // The records read here are kept so the trace below sees them; in state mode they stay as the
    // caller passed them.
    sourceRecord = &s;
    targetRecord = &r;
    h = directDecision(s, r, flags, &targetMissing);
  }
  if (h == kErrUndef) bump(kSysUnchanged);
  // A target-newer count is not made for a creation refused by kNoCreate.
  if (h == kErrOutOfData && !(targetMissing && (flags & syncflag::kNoCreate)))
    bump(kSysTargetNewer);
  // A dry run reports what would be copied but returns a no-copy code, so _fileCopy writes
  // nothing.
  if (h == kOk && (flags & syncflag::kDryRun)) h = kErrOutOfData;
  traceDecision(source, target, sourceRecord, targetRecord);
  return h;
}

Code _fileCopy(const std::string& source, const std::string& target, int flags,
               const DirEntry* sourceRecord, const DirEntry* targetRecord) noexcept {
  if (Code h = _fileCopyDecision(source, target, "", flags, sourceRecord, targetRecord); h != kOk)
    return h;
  std::string s = slashes(source), t = slashes(target);
  Code rc = kOk;
  // A failure other than denied gets one retry after creating the target's folder when it is
  // missing. A FIFO, device or folder at either end fails at once as denied.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string* special = nullptr;
    int e = copyOnce(s, t, &special);
    if (!e) return kOk;
    if (special) {
      StackScope sc;
      return _errorDetail(kErrDenied, _strConcat("not a regular file: "_s, Str::of(*special)));
    }
    rc = errnoCode(e);
    if (rc == kErrDenied || attempt == 1) break;
    std::string folder = folderOf(t);
    if (!folder.empty() && !isFolder(folder)) {
      Code made = _pathCreate(Str::of(folder));
      if (made == kErrDenied) return kErrDenied;
    }
  }
  return _errorDetail(rc, Str::of(source));
}

// When the target exists and its backup name is not yet taken, the target is copied there first,
// so an existing backup is never overwritten. A missing target skips the backup and the operation
// still runs.
Code _fileBackupApply(const std::string& source, const std::string& target,
                      int operation) noexcept {
  Code rc = kErrFileNotFound;
  if (_syncEntry(target).status == 0) {
    StackScope sc;
    std::string backup = _pathBackup(Str::of(target)).str();
    rc = kOk;
    if (!backup.empty() && _syncEntry(backup).status != 0) {
      std::string folder = folderOf(backup);
      (void)_pathCreate(Str::of(folder));
      rc = _fileCopy(target, backup, syncflag::kNoCompare);
      // A failed backup whose folder could not be made is reported as that folder missing.
      if (rc && !isFolder(folder)) return _errorDetail(kErrFileNotFound, Str::of(folder));
    }
  }
  if (rc != kOk && rc != kErrFileNotFound) return rc;
  std::string t = slashes(target);
  if (operation == backupop::kDeleteTarget) {
    rc = unlink(_rtPath(t).c_str()) == 0 ? kOk : errnoCode(errno);
  } else if (operation == backupop::kDeleteSource) {
    rc = unlink(_rtPath(slashes(source)).c_str()) == 0 ? kOk : errnoCode(errno);
  } else {
    rc = _fileCopy(source, target, syncflag::kNoCompare);
  }
  return rc ? _errorDetail(rc, Str::of(target)) : kOk;
}

// Returns kOk for equal bytes, 1 for a difference, kErrFileNotFound when either file cannot be
// opened, and kErrFileIo on a read or stat failure; differing sizes answer 1 without reading.
Code _fileContentCompare(const std::string& a, const std::string& b) noexcept {
  int fa = open(_rtPath(slashes(a)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fa < 0) return kErrFileNotFound;
  int fb = open(_rtPath(slashes(b)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fb < 0) {
    close(fa);
    return kErrFileNotFound;
  }
  struct stat sa, sb;
  Code rc = kOk;
  if (fstat(fa, &sa) != 0 || fstat(fb, &sb) != 0) rc = kErrFileIo;
  else if (sa.st_size != sb.st_size) rc = 1;
  static constexpr std::size_t kChunk = 65536;
  std::string ba(kChunk, '\0'), bb(kChunk, '\0');
  while (rc == kOk) {
    ssize_t na = read(fa, ba.data(), kChunk);
    // b is asked for exactly as many bytes as a gave, so a shorter read from b counts as a
    // difference.
    ssize_t nb = na > 0 ? read(fb, bb.data(), static_cast<std::size_t>(na)) : 0;
    if (na < 0 || nb < 0) rc = kErrFileIo;
    else if (na == 0) break;
    else if (nb != na || std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0) rc = 1;
  }
  close(fa);
  close(fb);
  return rc;
}

}  // namespace wl
