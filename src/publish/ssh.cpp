/*
 * Runs commands on remote machines through the plink SSH client. `_runRemote` splits the request
 * into machines and a command, gets and unscrambles each machine's credentials, and calls
 * `_sshCall`, which checks the server text, archives the previous client log and calls
 * `callPlink`. `callPlink` builds the client's arguments (port, accepted host keys), passes the
 * password through an inherited pipe, and streams the output to the console while keeping its last
 * 4096 bytes. On a nonzero exit it reads the client's log to tell connection and host-key failures
 * from the remote command's own status. The log file in the working folder is shared: each call
 * overwrites it, and the next `_sshCall` moves it into the history file.
 */
#include "publish/ssh.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "publish/credentials.h"
#include "publish/process.h"
#include "publish/runner.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/file_replace.h"
#include "runtime/format.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/errors.h"
#include "services/files.h"
#include "services/log.h"
#include "services/ui.h"

namespace wl {
namespace {

constexpr int kTraceRemote = 48;
constexpr Code kErrUserCheck = 174;  // "User Check Fail": the server is not who it should be
// The history file is capped at 1 MiB.
constexpr std::size_t kHistoryKeep = 1u << 20;
// Only this many trailing output bytes are kept for `plinkFailure` to search.
constexpr std::size_t kOutputTail = 4096;

// The password in a pipe whose read end the client inherits: it never
// touches a file, so nothing is left behind when this process is killed.
class PasswordPipe {
 public:
  // Only the read end is kept open here; `fill` closes the write end itself.
  ~PasswordPipe() {
    if (read_ >= 0) ::close(read_);
  }
  // The whole line is written before the client starts and the write end is then closed, so the
  // reader gets the line followed by end of file. Lines of 65536 bytes or more are refused rather
  // than written, since no reader exists yet to drain the pipe.
  [[nodiscard]] Code fill(std::string_view password) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return _errorDetail(kErrDevice, "password pipe"_s);
    read_ = fds[0];
    // plink reads one line; a pipe holds far more than a password.
    std::string line(password);
    line.push_back('\n');
    bool ok = line.size() < 65536 && ::write(fds[1], line.data(), line.size()) ==
                                         static_cast<ssize_t>(line.size());
    // The copy of the password is zeroed before it is freed.
    std::fill(line.begin(), line.end(), '\0');
    ::close(fds[1]);
    return ok ? kOk : _errorDetail(kErrDevice, "password pipe"_s);
  }
  [[nodiscard]] int fd() const { return read_; }
  PasswordPipe() = default;
  PasswordPipe(const PasswordPipe&) = delete;
  PasswordPipe& operator=(const PasswordPipe&) = delete;

 private:
  int read_ = -1;
};

// plink writes its log where it runs: the context's working folder.
std::string readWhole(const char* file) {
  std::ifstream in(_rtFsPath(file), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The previous call's log goes to the end of the history, then away; the
// history keeps its last kHistoryKeep bytes, from a line's start.
void keepLog() {
  std::string log = readWhole(kPlinkLogFile);
  ::unlink(_rtPath(kPlinkLogFile).c_str());
  if (log.empty()) return;
  std::string history = readWhole(kPlinkLogHistory);
  if (history.size() + log.size() <= kHistoryKeep) {
    std::ofstream(_rtFsPath(kPlinkLogHistory), std::ios::binary | std::ios::app) << log;
    return;
  }
  history += log;
  std::size_t cut = history.find('\n', history.size() - kHistoryKeep);
  history.erase(0, cut == history.npos ? history.size() - kHistoryKeep : cut + 1);
  (void)_fileReplace(kPlinkLogHistory, history);
}

// The lines plink wrote about the connection, without "Event Log: ".
std::vector<std::string> eventLog() {
  std::vector<std::string> events;
  _runEachLine(readWhole(kPlinkLogFile), [&](std::string_view line) {
    if (line.starts_with("Event Log: ")) events.emplace_back(line.substr(11));
  });
  return events;
}

// Why plink itself failed, from its log and the end of its output: 139 when
// the server cannot be reached, 174 when its host key is not known, 163
// when the key is not the one pinned or cached, 175 when the password was
// refused; 0 when plink reports nothing of its own (the status is the
// remote command's).
[[nodiscard]] Code plinkFailure(const std::string& host, std::string_view output) {
  const std::vector<std::string> events = eventLog();
  std::string fingerprint;
  // The fingerprint is the event after "Host key fingerprint is"; if there are several, the last
  // one wins.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    if (events[i].starts_with("Host key fingerprint is")) fingerprint = events[i + 1];
  }
  // `has` returns whether any event contains what; line, when given, receives the first such
  // event.
  auto has = [&](std::string_view what, std::string* line = nullptr) {
    for (const std::string& e : events) {
      if (e.find(what) == e.npos) continue;
      if (line) *line = e;
      return true;
    }
    return false;
  };
  std::string line;
  auto detail = [](Code c, const std::string& text) { return _errorDetail(c, Str::of(text)); };
  // The checks run in this order, so a refused password is reported before any host-key or network
  // message. Both the refused-password and the user-abort cases carry the "User aborted:" prefix.
  if (has("Configured password was not accepted", &line) || has("User aborted", &line))
    return detail(kErrDenied, "User aborted: " + line);
  if (has("Host key not in manually configured list") ||
      output.find("POTENTIAL SECURITY BREACH") != output.npos)
    return detail(kErrBadInput, "host key of " + host + " changed: the server shows " +
                                    fingerprint + ", not the key of " + kHostKeyVar);
  if (has("Cannot confirm a host key"))
    return detail(kErrUserCheck, "host key of " + host + " not known: " + fingerprint +
                                     " (confirm it and set " + kHostKeyVar + ")");
  // The first network message found becomes the detail text of the network error.
  for (const char* net : {"Failed to connect", "Network error", "Host does not exist",
                          "Connection timed out", "Connection refused"}) {
    if (has(net, &line)) return detail(kErrNetAccess, line);
  }
  return kOk;
}

// Writes nothing unless the remote trace test passes. The stack mark keeps the formatted text from
// piling up on the runtime stack, and the target field is always empty.
void traceCall(const char* phase, Code status, Str server, bool password, Str command) {
  if (!_traceTest(0, kTraceRemote)) return;
  Mark m = _stackMark();
  (void)_logLine(_fmtBrackets(
      "_remoteBash [%p] with code: [%x] ([$]) server: [$], passw supplied: [$], target: [$] , command: [$]"_s,
      {phase, status, _errorShortText(status), server, password ? "1"_s : "0"_s, Str(), command}));
  _stackRelease(m);
}

// The lines plink wrote about the connection (its packet dumps left out).
void showEventLog() {
  std::string text;
  for (const std::string& e : eventLog()) text += "Event Log: " + e + "\n";
  if (!text.empty()) _runConsoleWrite(Str::of(text), 0, kConsoleAppend);
}

// The accepted host keys of the setting.
std::vector<std::string> hostKeys() {
  Mark m = _stackMark();
  std::string keys = _varText(Str::of(kHostKeyVar)).str();
  _stackRelease(m);
  for (char& c : keys) {
    if (c == ',') c = ' ';
  }
  return _cmdWords(keys);
}

// User and host are checked before anything is started, so a value such as "-oX" never reaches the
// command line.
[[nodiscard]] Code callPlink(const std::string& user, const std::string& host, Str password,
                             Str command, RunOptions& run) {
  if (Code c = _sshNameCheck("user", user)) return c;
  if (Code c = _sshNameCheck("host", host)) return c;
  if (command.empty()) return _errorDetail(kErrBadInput, "No command supplied"_s);
  PasswordPipe pw;
  if (Code c = pw.fill(password.view())) return c;
  ChildRun child;
  child.passFd = pw.fd();
  child.argv = {"plink", "-ssh", "-batch", "-noagent", "-sshlog", kPlinkLogFile, "-logoverwrite",
                "-l", user, "-pwfile", "/dev/fd/" + std::to_string(kPassedFd)};
  Mark m = _stackMark();
  // Only ports from 1 to 65535 add -P: for example, "2222" gives -P 2222, while "abc" parses as 0
  // and keeps the client's default.
  long port = std::strtol(_varText(Str::of(kPortVar)).str().c_str(), nullptr, 10);
  _stackRelease(m);
  if (port > 0 && port < 65536) child.argv.insert(child.argv.end(), {"-P", std::to_string(port)});
  for (const std::string& k : hostKeys()) {
    if (Code c = _sshNameCheck("host key", k)) return c;
    child.argv.insert(child.argv.end(), {"-hostkey", k});
  }
  // Host and command go last, after all options.
  child.argv.push_back(host);
  child.argv.push_back(command.str());
  child.pipeSize = run.pipeSize;
  std::string tail;  // the end of the output, where plink's own complaints are
  // Every piece is forwarded to the console, while tail keeps the last 4096 bytes for
  // `plinkFailure`.
  child.sink = [&run, &tail](std::string_view piece) {
    tail.append(piece);
    if (tail.size() > kOutputTail) tail.erase(0, tail.size() - kOutputTail);
    return _runToConsole(run, piece);
  };
  // If the child could not be run, that error is returned before any exit status is looked at.
  Code c = _childRun(child);
  run.exitStatus = child.exitStatus;
  if (c) return c;
  if (child.exitStatus != 0) {
    if (Code why = plinkFailure(host, tail)) return why;
  }
  // Otherwise the remote exit status becomes the result: an exit of 3 returns 3, and a negative
  // status becomes `kErrDevice`.
  return static_cast<Code>(child.exitStatus < 0 ? kErrDevice : child.exitStatus);
}

}  // namespace

// Refuses empty names, a leading '-' (which the client would read as an option), and any byte up
// to space or DEL.
Code _sshNameCheck(std::string_view what, std::string_view name) noexcept {
  bool bad = name.empty() || name[0] == '-';
  for (char c : name) bad = bad || static_cast<unsigned char>(c) <= ' ' || c == 127;
  if (!bad) return kOk;
  Mark m = _stackMark();
  Code c = _errorDetail(kErrBadInput, _fmtBrackets("refused [$]: [$]"_s,
                                                   {Str::of(what), Str::of(name)}));
  _stackRelease(m);
  return c;
}

// Archiving the previous log first leaves the client's log for this call alone, for `plinkFailure`
// and `showEventLog` to read.
Code _sshCall(Str server, Str password, Str command, RunOptions& run) noexcept {
  StackScope sc;
  if (server.empty() || password.empty() || command.empty())
    return _errorDetail(kErrBadInput, "More info available in Log"_s);
  keepLog();
  traceCall("begin", 0, server, true, command);
  std::string_view s = server.view();
  std::size_t at = s.find('@');
  Code c;
  // The text splits at the first '@': "@h", "u@" and a text with no '@' are all refused, with the
  // server text as the detail.
  if (at == s.npos || at == 0 || at + 1 == s.size())
    c = _errorDetail(kErrBadInput, server);
  else
    c = callPlink(std::string(s.substr(0, at)), std::string(s.substr(at + 1)), password, command,
                  run);
  traceCall("ends", c, server, true, command);
  return c;
}

// If `commandAt` lies within the request, the command starts at that offset and the text before it
// is the machine list. Otherwise the last comma field is the command: "a@h1,h2,ls" gives machines
// a@h1 and h2 and the command "ls".
Code _runRemote(Str request, RunOptions& run) noexcept {
  StackScope sc;
  // request -> machine { "," machine } "," command
  std::vector<std::string> machines;
  std::string command;
  const bool split = run.commandAt > 0 && run.commandAt <= request.size();
  std::string_view r = request.view();
  if (split) command = std::string(r.substr(run.commandAt));
  Str list = split ? Str(r.data(), static_cast<std::uint16_t>(run.commandAt)) : request;
  const int n = _listCount(list, ',');
  for (int k = 1; k <= n; ++k) {
    std::string field = _listField(list, ',', k).str();
    if (!split && k == n) command = field;
    else if (!field.empty()) machines.push_back(field);
  }
  // The parsed parts are now held in std::string, so the stack space used for parsing can be
  // released before the per-machine loop.
  sc.release();
  if (machines.empty()) return _errorDetail(kErrBadInput, "No machine supplied"_s);
  Code c = kOk;
  // The loop stops at the first machine that fails, and c is returned. A credential with an empty
  // user counts as a cancel.
  for (const std::string& machine : machines) {
    StackScope one;
    std::string host(_credHostOf(machine));
    if ((c = _sshNameCheck("host", host))) break;
    std::string_view named = _credUserOf(machine);
    if (!named.empty() && (c = _sshNameCheck("user", named))) break;
    Credentials cred;
    if ((c = _credGet(0, Str::of(run.credentials), Str::of(machine), &cred))) break;
    if (cred.user.empty()) {
      c = kErrCanceled;
      break;
    }
    // With several machines, each one's output is preceded by its name.
    if (machines.size() > 1) _runConsoleWrite(Str::of("\n" + machine), 1, kConsoleAppend);
    std::string password;
    if (!_credUnscramble(cred.user, cred.password, &password)) {
      c = _errorDetail(kErrBadInput, Str::of(_credPasswordVar(machine)));
      break;
    }
    c = _sshCall(Str::of(cred.user + "@" + host), Str::of(password), Str::of(command), run);
    // The plain password is zeroed as soon as the call returns.
    std::fill(password.begin(), password.end(), '\0');
    // The client's connection events are shown for code 1, or for codes from 128 up when the
    // remote exit status was positive.
    if (c == 1 || (c >= 128 && run.exitStatus > 0)) showEventLog();
    if (!c) _runConsoleWrite(Str(), 1, kConsoleAppend);
  }
  return c;
}

}  // namespace wl
