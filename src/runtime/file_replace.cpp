/*
 * Replaces whole files by writing a uniquely named temporary file beside the resolved target and
 * renaming it over the target; on any failure the temporary file is removed. _fileRealPath
 * resolves a path part by part with lstat and readlink, so the target is known even for a dangling
 * link. Temporary names carry the writer's process id, which lets _fileReplaceTemp tell a stale
 * one from a live one and lets the cleanup walk delete only stale ones. _fileOpenRegular refuses
 * anything but a regular file without blocking on it.
 */
#include "runtime/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <vector>

#include "runtime/error.h"
#include "runtime/pour_record.h"
#include "runtime/stack.h"
#include "runtime/text.h"
#include "runtime/workdir.h"

namespace wl {
namespace {

// tempName, _fileReplaceTemp and the cleanup must all agree on this mark.
constexpr std::string_view kTempMark = ".wltmp";
constexpr int kMaxLinks = 40;

// Records why, followed by the file name, as the error detail for code, and returns that code.
[[nodiscard]] Code failure(Code code, const std::string& file, const char* why = "") {
  Mark m = _stackMark();
  return _stackReturnCode(m, _errorDetail(code, _strPush(why + file)));
}

// The "/"-separated parts of p, last first (a stack to take from the back).
void pushParts(std::string_view p, std::vector<std::string>* todo) {
  // Both "/" and "\\" split. Empty parts from doubled or leading separators are dropped. For
  // "a//b", the parts a and b are appended as b then a, so a is taken first.
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = p.size();
    if (end > start) parts.emplace_back(p.substr(start, end - start));
    start = end + 1;
  }
  todo->insert(todo->end(), parts.rbegin(), parts.rend());
}

// Six characters that make a temporary name unique with the process id.
std::string uniquePart() {
  static constexpr char kChars[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<std::uint64_t> counter{0};  // process-wide, so no two threads draw alike
  // Clock ticks are mixed with a per-call counter, so two calls in the same tick still differ. The
  // six characters are then taken base 62 from the low end.
  std::uint64_t v = static_cast<std::uint64_t>(
                        std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (++counter * 0x9E3779B97F4A7C15ull);
  std::string out;
  for (int i = 0; i < 6; ++i, v /= 62) out += kChars[v % 62];
  return out;
}

// "<folder>/.<name>.wltmp<pid>-XXXXXX": hidden, and known to the cleanup.
std::string tempName(const std::string& folder, std::string_view name) {
  // The name is cut to 120 bytes, so the temporary name stays bounded however long the file name
  // is.
  return folder + "/." + std::string(name.substr(0, 120)) + std::string(kTempMark) +
         std::to_string(::getpid()) + "-" + uniquePart();
}

// Carries the bytes to writeBytes through the writer's void* argument.
struct Bytes {
  std::string_view data;
};

[[nodiscard]] Code writeBytes(std::FILE* f, void* user) {
  std::string_view b = static_cast<Bytes*>(user)->data;
  // A short write is reported as kErrFileIo.
  return std::fwrite(b.data(), 1, b.size(), f) == b.size() ? kOk : kErrFileIo;
}

// Returns how many stale temporary files were removed under folder.
int cleanup(const std::string& folder, int depth) {
  DIR* dir = ::opendir(_rtPath(folder).c_str());
  if (!dir) return 0;
  int removed = 0;
  std::vector<std::string> subfolders;
  while (const dirent* d = ::readdir(dir)) {
    std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + d->d_name;
    unsigned char type = d->d_type;
    // When readdir leaves d_type unknown, lstat decides the type, so a link is never taken for a
    // folder and descended into.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat(_rtPath(path).c_str(), &st) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    bool stale = false;
    if (type == DT_DIR) {
      // Subfolders are gathered and walked only after closedir, so at most one directory stream is
      // open at a time.
      subfolders.push_back(path);
    } else if (type == DT_REG && _fileReplaceTemp(name, &stale) && stale) {
      // Only regular files that match the temporary form, and whose process has stopped, are
      // unlinked.
      removed += ::unlink(_rtPath(path).c_str()) == 0;
    }
  }
  ::closedir(dir);
  // Folders more than 64 levels below the start are not searched.
  if (depth < 64)
    for (const std::string& s : subfolders) removed += cleanup(s, depth + 1);
  return removed;
}

}  // namespace

std::string _fileRealPath(std::string_view path) {
  // A NUL would cut the name short at the system calls, so such a path resolves to "".
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::string();
  std::vector<std::string> todo;
  pushParts(path, &todo);
  // A relative path gets the parts of _rtFolder() pushed after its own, so they sit on top and are
  // taken first.
  if (path[0] != '/' && path[0] != '\\') pushParts(_rtFolder(), &todo);
  std::string out;  // resolved so far, "" for the root
  int links = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.back());
    todo.pop_back();
    if (part == ".") continue;
    // ".." drops the last resolved part; at the root it stays at the root.
    if (part == "..") {
      out.resize(out.rfind('/') == std::string::npos ? 0 : out.rfind('/'));
      continue;
    }
    std::string next = out + "/" + part;
    struct stat st {};
    // A part that does not exist fails lstat and is kept as named, which is how new files and
    // folders resolve.
    if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      // Links are counted over the whole walk, so a loop such as loop1 to loop2 and back fails on
      // the 41st.
      if (++links > kMaxLinks) return std::string();
      char target[PATH_MAX];
      // readlink does not end the target with a NUL, so only its n bytes are used. An absolute
      // target restarts from the root. A relative one continues from the link's folder, because
      // the link's own part was never appended.
      ssize_t n = ::readlink(next.c_str(), target, sizeof target - 1);
      if (n <= 0) return std::string();
      if (target[0] == '/') out.clear();
      pushParts(std::string_view(target, static_cast<std::size_t>(n)), &todo);
      continue;
    }
    out = std::move(next);
  }
  // The root leaves out empty, and it is returned as "/".
  return out.empty() ? std::string("/") : out;
}

Code _fileReplaceWith(const std::string& file, FileWriter write, void* user,
                      bool followLink) noexcept {
  std::string target = _fileRealPath(file);
  // Without followLink, only the folder is resolved and the last name is kept, so a link at that
  // name is replaced itself. A folder of "/" is dropped before joining, to avoid "//name".
  if (!followLink && !target.empty()) {
    const std::size_t cut = file.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? file : file.substr(cut + 1);
    const std::string folder = _fileRealPath(cut == std::string::npos ? "." : file.substr(0, cut + 1));
    target = name.empty() || folder.empty() ? std::string() : (folder == "/" ? "" : folder) + "/" + name;
  }
  if (target.empty()) return failure(kErrFileIo, file);
  _pourWrote(target);
  struct stat st {};
  // When following, target is already free of links. Without following, lstat sees a link at the
  // name itself.
  const bool exists = (followLink ? ::stat(target.c_str(), &st) : ::lstat(target.c_str(), &st)) == 0;
  const bool link = exists && S_ISLNK(st.st_mode);  // replaced, when not followed
  if (exists && !link && !S_ISREG(st.st_mode))
    return failure(kErrDenied, file, "not a regular file: ");
  // An existing file's mode is kept, special bits included. A new file or a replaced link starts
  // from 0666.
  const mode_t mode = exists && !link ? (st.st_mode & 07777) : 0666;
  const std::size_t slash = target.rfind('/');
  // A target directly under the root leaves folder empty, so the temporary name starts with "/.".
  const std::string folder = slash == 0 ? std::string() : target.substr(0, slash);
  const std::string_view name = std::string_view(target).substr(slash + 1);
  std::string temp;
  int fd = -1;
  // Up to 100 names are tried. O_EXCL and O_NOFOLLOW never reuse or follow anything already at the
  // temporary name. Any error other than EEXIST ends the tries at once.
  for (int tries = 0; tries < 100 && fd < 0; ++tries) {
    temp = tempName(folder, name);
    // The umask applies: the temporary file is never more open than the file.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return failure(kErrFileIo, file);
  // Sets the full old mode, which the umask and the 0666 mask may have narrowed at creation.
  if (exists && !link) ::fchmod(fd, mode);
  // Once fdopen succeeds, the fclose below also closes fd.
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    ::unlink(temp.c_str());
    return failure(kErrFileIo, file);
  }
  // A writer's code of 128 or more is kept in preference to a later I/O failure.
  Code c = write(f, user);
  const bool written = std::fflush(f) == 0 && !std::ferror(f);
  const bool closed = std::fclose(f) == 0;
  if (c < 128 && !(written && closed)) c = failure(kErrFileIo, file);
  // The temporary file is in the target's folder, so the rename replaces the file in one step.
  if (c < 128 && std::rename(temp.c_str(), target.c_str()) != 0) c = failure(kErrFileIo, file);
  // Any failure, the writer's included, removes the temporary file and leaves the target as it
  // was.
  if (c >= 128) ::unlink(temp.c_str());
  return c;
}

Code _fileReplace(const std::string& file, std::string_view bytes, bool followLink) noexcept {
  Bytes b{bytes};
  return _fileReplaceWith(file, writeBytes, &b, followLink);
}

bool _fileReplaceTemp(std::string_view name, bool* stale) {
  *stale = false;
  // rfind takes the last mark, so a file name that itself contains ".wltmp" still parses by its
  // suffix.
  const std::size_t mark = name.rfind(kTempMark);
  if (name.empty() || name[0] != '.' || mark == std::string_view::npos) return false;
  std::string_view rest = name.substr(mark + kTempMark.size());
  const std::size_t dash = rest.find('-');
  // After the mark there must be at least one digit, a dash and exactly six characters, as in
  // ".page.html.wltmp4242-abcdef".
  if (dash == 0 || dash == std::string_view::npos || rest.size() - dash - 1 != 6) return false;
  // The pid is capped before each digit is added, so long cannot overflow. It is stale only when
  // it is not this process and kill reports ESRCH. A process that exists but cannot be signalled
  // (EPERM) counts as live.
  long pid = 0;
  for (char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9' || pid > 100000000) return false;
    pid = pid * 10 + (c - '0');
  }
  *stale = pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
  return true;
}

Code _fileNameCheck(Str path) noexcept {
  // An error string passes through as its own code.
  if (path.isError()) return path.code();
  if (path.view().find('\0') == std::string_view::npos) return kOk;
  Mark m = _stackMark();
  // NUL bytes appear as "\0" in the detail.
  Str shown = _strReplace(path, Str("\0", 1), "\\0"_s, true);
  return _stackReturnCode(m, _errorDetail(kErrBadInput, _strConcat("NUL in a file name: "_s, shown)));
}

std::string _fileReplaceTempName(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  // A bare name gets its temporary file in "."; a file at the root gets it in "/".
  if (slash == std::string::npos) return tempName(".", file);
  return tempName(slash == 0 ? std::string("/") : file.substr(0, slash), std::string_view(file).substr(slash + 1));
}

int _fileReplaceCleanup(const std::string& folder) noexcept { return cleanup(folder, 0); }

std::FILE* _fileOpenRegular(const std::string& path, Code* code) noexcept {
  *code = kOk;
  if (path.find('\0') != std::string::npos) {
    *code = kErrBadInput;
    return nullptr;
  }
  // Without O_NONBLOCK the open of a FIFO would wait for a writer.
  const int fd = ::open(_rtPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *code = kErrFileNotFound;
    return nullptr;
  }
  struct stat st {};
  // fstat checks the file actually opened, not what the name may point to afterwards.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *code = failure(kErrDenied, path, "not a regular file: ");
    // errno is also set to EACCES, for callers that look at errno after a nullptr.
    errno = EACCES;
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    *code = kErrFileNotFound;
  }
  return f;
}

}  // namespace wl
