#include "publish/ssh.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "publish/credentials.h"
#include "publish/process.h"
#include "publish/runner.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/format.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/vars.h"
#include "services/errors.h"
#include "services/files.h"
#include "services/log.h"
#include "services/ui.h"

namespace wl {
namespace {

constexpr int kTraceRemote = 48;

// A file holding the password, readable by its owner only, removed with the object.
class PasswordFile {
 public:
  ~PasswordFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  Code write(std::string_view password) {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/webloom-pw-XXXXXX";
    int fd = ::mkostemp(path_.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) {
      path_.clear();
      return _errorDetail(kErrDenied, "password file"_s);
    }
    bool ok = ::write(fd, password.data(), password.size()) == static_cast<ssize_t>(password.size());
    ::close(fd);
    return ok ? kOk : _errorDetail(kErrFileIo, "password file"_s);
  }
  const std::string& path() const { return path_; }
  PasswordFile() = default;
  PasswordFile(const PasswordFile&) = delete;
  PasswordFile& operator=(const PasswordFile&) = delete;

 private:
  std::string path_;
};

// The previous call's log goes to the end of the history, then away.
void keepLog() {
  Mark m = _stackMark();
  Str log = _fileLoad(Str::of(kPlinkLogFile));
  if (log.ok() && !log.empty()) (void)_fileSave(Str::of(kPlinkLogHistory), log, kAppendEnd);
  _stackRelease(m);
  ::unlink(kPlinkLogFile);
}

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
  Mark m = _stackMark();
  Str log = _fileLoad(Str::of(kPlinkLogFile));
  std::string events;
  if (log.ok()) {
    _runEachLine(log.view(), [&](std::string_view line) {
      if (line.starts_with("Event Log: ")) events.append(line).push_back('\n');
    });
  }
  if (!events.empty()) _runConsoleWrite(Str::of(events), 0, kConsoleAppend);
  _stackRelease(m);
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

Code callPlink(const std::string& user, const std::string& host, Str password, Str command,
               RunOptions& run) {
  if (Code c = _sshNameCheck("user", user)) return c;
  if (Code c = _sshNameCheck("host", host)) return c;
  if (command.empty()) return _errorDetail(kErrBadInput, "No command supplied"_s);
  PasswordFile pw;
  if (Code c = pw.write(password.view())) return c;
  ChildRun child;
  child.argv = {"plink", "-ssh", "-batch", "-noagent", "-sshlog", kPlinkLogFile, "-logoverwrite",
                "-l", user, "-pwfile", pw.path()};
  Mark m = _stackMark();
  long port = std::strtol(_varText(Str::of(kPortVar)).str().c_str(), nullptr, 10);
  _stackRelease(m);
  if (port > 0 && port < 65536) child.argv.insert(child.argv.end(), {"-P", std::to_string(port)});
  for (const std::string& k : hostKeys()) {
    if (Code c = _sshNameCheck("host key", k)) return c;
    child.argv.insert(child.argv.end(), {"-hostkey", k});
  }
  child.argv.push_back(host);
  child.argv.push_back(command.str());
  child.pipeSize = run.pipeSize;
  child.sink = [&run](std::string_view piece) { return _runToConsole(run, piece); };
  Code c = _childRun(child);
  run.exitStatus = child.exitStatus;
  if (c) return c;
  return static_cast<Code>(child.exitStatus < 0 ? kErrDevice : child.exitStatus);
}

}  // namespace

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

Code _sshCall(Str server, Str password, Str command, RunOptions& run) noexcept {
  StackScope sc;
  if (server.empty() || password.empty() || command.empty())
    return _errorDetail(kErrBadInput, "More info available in Log"_s);
  keepLog();
  traceCall("begin", 0, server, true, command);
  std::string_view s = server.view();
  std::size_t at = s.find('@');
  Code c;
  if (at == s.npos || at == 0 || at + 1 == s.size())
    c = _errorDetail(kErrBadInput, server);
  else
    c = callPlink(std::string(s.substr(0, at)), std::string(s.substr(at + 1)), password, command,
                  run);
  traceCall("ends", c, server, true, command);
  return c;
}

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
  sc.release();
  if (machines.empty()) return _errorDetail(kErrBadInput, "No machine supplied"_s);
  Code c = kOk;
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
    if (machines.size() > 1) _runConsoleWrite(Str::of("\n" + machine), 1, kConsoleAppend);
    std::string password;
    if (!_credUnscramble(cred.user, cred.password, &password)) {
      c = _errorDetail(kErrBadInput, Str::of(_credPasswordVar(machine)));
      break;
    }
    c = _sshCall(Str::of(cred.user + "@" + host), Str::of(password), Str::of(command), run);
    std::fill(password.begin(), password.end(), '\0');
    if (c == 1) showEventLog();
    if (!c) _runConsoleWrite(Str(), 1, kConsoleAppend);
  }
  return c;
}

}  // namespace wl
