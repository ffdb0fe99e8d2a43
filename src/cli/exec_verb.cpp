/*
 * Runs the exec verb: a request runs locally, or remotely when it is a comma list, through the
 * runner, and its result becomes the exit code. Options after the request set RunOptions fields,
 * or the host key and port variables, before the run.
 */
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "cli/verbs.h"
#include "publish/runner.h"
#include "publish/ssh.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/vars.h"

namespace wl::cli {
namespace {

// 16 << 20 is 16777216 bytes, the pipe size for remote runs.
constexpr std::size_t kRemotePipe = 16u << 20;

// The options of exec after its request: 0, or the exit code after a message.
int execOptions(const std::vector<std::string>& words, RunOptions* run, std::ostream& err) {
  Args args;
  std::string why;
  std::vector<std::string> rest(words.begin() + 1, words.end());
  if (!parseArgs(rest, {}, {"credentials", "hostkey", "port", "time-limit"}, &args, &why))
    return usageError("exec", why, err);
  // An unquoted request splits into extra words, which land here.
  if (!args.positional.empty())
    return usageError("exec", "unexpected " + args.positional[0] + " (quote the request)", err);
  for (const auto& [name, value] : args.options) {
    Code c = kOk;
    if (name == "credentials") run->credentials = value;
    else if (name == "hostkey") c = _varSetText(Str::of(kHostKeyVar), Str::of(value));
    else if (name == "port") c = _varSetText(Str::of(kPortVar), Str::of(value));
    else run->timeLimitMs = std::atoi(value.c_str()) * 1000;
    if (c) {
      printError(c, err);
      return exitCode(c);
    }
  }
  return 0;
}

}  // namespace

int execVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  if (words.empty()) return usageError("exec", "expected [MACHINE,...,]COMMAND", err);
  RunOptions run;
  run.flags = runflag::kResult | runflag::kNoEcho;
  run.options = runopt::kUserAborted;
  if (int rc = execOptions(words, &run, err)) return rc;
  Mark m = _stackMark();
  // "host,cmd" counts 2 parts and is remote; a bare command counts 1.
  const bool remote = _listCount(Str::of(words[0]), ',') > 1;
  _stackRelease(m);
  if (remote) run.pipeSize = kRemotePipe;
  out.flush();
  Code c = _runCommand(Str::of(words[0]), run, remote ? _runRemote : nullptr);
  std::fflush(stdout);
  // A remote command's own exit status comes back as the result.
  if (c >= 122 || (c && !remote)) {
    printError(c, err);
    return exitCode(c);
  }
  // A remote status below 122 is returned unchanged, 0 included.
  if (remote) return c;
  return run.exitStatus < 0 ? 0 : exitCode(static_cast<Code>(run.exitStatus));
}

}  // namespace wl::cli
