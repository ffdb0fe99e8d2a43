#include "publish/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/format.h"
#include "runtime/stack.h"
#include "runtime/workdir.h"
#include "services/ui.h"

extern char** environ;

namespace wl {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kPiece = 1024;
// Pauses before each look at a pipe that had nothing, once the child has ended.
constexpr int kRetryMs[] = {100, 200, 400};
constexpr int kPollMs = 100;  // while the child runs

[[nodiscard]] Code stepFailure(std::uint32_t step, Str detail) {
  _errorRecord(kErrDevice, step);
  return _errorDetail(kErrDevice, detail);
}

[[nodiscard]] Code sysFailure(std::uint32_t step, const char* what) {
  Mark m = _stackMark();
  Code c = stepFailure(step, _fmtBrackets("[%p] syserr:[%i]"_s, {what, errno}));
  _stackRelease(m);
  return c;
}

// Closes a descriptor once.
struct Fd {
  int fd = -1;
  ~Fd() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The working flag of the calling thread, set for the life of the object.
class Working {
 public:
  Working() : slot_(_rtThreadSlot()) { _uiWorkingSet(slot_, true); }
  ~Working() { _uiWorkingSet(slot_, false); }
  Working(const Working&) = delete;
  Working& operator=(const Working&) = delete;

 private:
  int slot_;
};

int statusOf(int wait) {
  if (WIFEXITED(wait)) return WEXITSTATUS(wait);
  if (WIFSIGNALED(wait)) return 128 + WTERMSIG(wait);
  return -1;
}

// Spawns argv with its output on out, its input from in, and pass (when
// given) as kPassedFd.
[[nodiscard]] Code spawn(const std::vector<std::string>& argv, int in, int out, int pass,
                         pid_t* pid) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&fa, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&fa, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, out, STDERR_FILENO);
  // dup2 onto another number clears close-on-exec; the caller made sure it is another.
  if (pass >= 0) posix_spawn_file_actions_adddup2(&fa, pass, kPassedFd);
  _childInContextFolder(&fa);
  // Its own process group, so a time limit ends whatever it started too.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  int e = posix_spawnp(pid, args[0], &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (e == 0) return kOk;
  errno = e;
  Mark m = _stackMark();
  Code c = stepFailure(runstep::kStart,
                       _fmtBrackets("[$]: [%p]"_s, {Str::of(argv[0]), std::strerror(e)}));
  _stackRelease(m);
  return c;
}

// Reads the pipe to its end (or until the child has ended and the retries
// found nothing more, or the time limit passed).
[[nodiscard]] Code readAll(ChildRun& run, int fd, pid_t pid, bool* ended, int* wait) {
  char buf[kPiece];
  Clock::time_point last = Clock::now();
  int retries = 0;
  Code c = kOk;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      last = Clock::now();
      retries = 0;
      if (run.sink) c = run.sink(std::string_view(buf, static_cast<std::size_t>(n)));
      _ui().pump();
      if (c >= 128) return c;
      continue;
    }
    if (n == 0) return kOk;  // every writer has closed the pipe
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      Mark m = _stackMark();
      c = stepFailure(runstep::kRead,
                      _fmtBrackets("ReadFile hPipeRead syserr:[%i]"_s, {errno}));
      _stackRelease(m);
      return c;
    }
    if (run.timeLimitMs > 0 &&
        Clock::now() - last >= std::chrono::milliseconds(run.timeLimitMs)) {
      run.timedOut = true;
      return kOk;
    }
    if (!*ended && ::waitpid(pid, wait, WNOHANG) == pid) *ended = true;
    // Something the child started may hold the pipe open: once the child
    // has ended, three looks at an empty pipe are enough.
    if (*ended && retries == 3) return kOk;
    int ms = *ended ? kRetryMs[retries++] : kPollMs;
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, ms);
    _ui().pump();
  }
}

}  // namespace

Code _childRun(ChildRun& run) noexcept {
  run.exitStatus = -1;
  run.timedOut = false;
  if (run.argv.empty() || run.argv[0].empty()) return stepFailure(runstep::kStart, "no program"_s);
  int out[2], in[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return sysFailure(runstep::kPipe, "pipe");
  Fd outRead{out[0]}, outWrite{out[1]};
  if (::pipe2(in, O_CLOEXEC) != 0) return sysFailure(runstep::kPipe, "pipe");
  Fd inRead{in[0]}, inWrite{in[1]};
  if (run.pipeSize > 0) {
    // Best effort: the system caps what an unprivileged process may ask.
    (void)::fcntl(out[0], F_SETPIPE_SZ, static_cast<int>(std::min<std::size_t>(run.pipeSize, 1 << 30)));
  }
  if (::fcntl(out[0], F_SETFL, O_NONBLOCK) != 0) return sysFailure(runstep::kDup, "fcntl");
  Fd pass;
  if (run.passFd >= 0) {
    // Above the standard and the passed numbers, so no dup2 of the child
    // lands on it before it is passed.
    pass.fd = ::fcntl(run.passFd, F_DUPFD_CLOEXEC, kPassedFd + 1);
    if (pass.fd < 0) return sysFailure(runstep::kDup, "fcntl");
  }
  Working working;
  pid_t pid;
  if (Code c = spawn(run.argv, in[0], out[1], pass.fd, &pid)) return c;
  pass.close();
  outWrite.close();
  inRead.close();
  inWrite.close();
  bool ended = false;
  int wait = 0;
  Code c = readAll(run, out[0], pid, &ended, &wait);
  if (run.timedOut || (c && !ended)) ::kill(-pid, SIGKILL);
  if (!ended) {
    while (::waitpid(pid, &wait, 0) < 0) {
      if (errno != EINTR) return sysFailure(runstep::kWait, "waitpid");
    }
  }
  run.exitStatus = statusOf(wait);
  if (run.timedOut && !c) {
    Mark m = _stackMark();
    _errorRecord(kErrTimeout, runstep::kWait);
    c = _errorDetail(kErrTimeout, _fmtBrackets("no output for [%i] ms: [$]"_s,
                                               {run.timeLimitMs, Str::of(run.argv[0])}));
    _stackRelease(m);
  }
  return c;
}

std::vector<std::string> _cmdWords(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::string w;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      char q = line[i];
      if (q == '\'') {
        std::size_t end = line.find('\'', i + 1);
        if (end == line.npos) end = line.size();
        w.append(line.substr(i + 1, end - i - 1));
        i = end + 1;
      } else if (q == '"') {
        for (++i; i < line.size() && line[i] != '"'; ++i) {
          if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
            ++i;
          w.push_back(line[i]);
        }
        ++i;
      } else {
        w.push_back(line[i++]);
      }
    }
    words.push_back(std::move(w));
  }
  return words;
}

void _childInContextFolder(posix_spawn_file_actions_t* fa) noexcept {
  // The child's folder, set between its fork and exec; the program's own
  // working folder never moves.
  const std::string& own = _ctx().folder;
  if (!own.empty()) posix_spawn_file_actions_addchdir_np(fa, own.c_str());
}

std::string _shellQuote(std::string_view value) {
  std::string q = "'";
  for (char c : value) {
    if (c == '\'') q += "'\\''";
    else q.push_back(c);
  }
  q.push_back('\'');
  return q;
}

std::string _programFind(std::string_view name) {
  if (name.empty()) return {};
  if (name.find('/') != name.npos) {
    std::string p(name);
    return ::access(_rtPath(p).c_str(), X_OK) == 0 ? p : std::string();
  }
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs = colon == dirs.npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty()) continue;
    std::string p = std::string(dir) + "/" + std::string(name);
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0)
      return p;
  }
  return {};
}

}  // namespace wl
