// Child processes: started from an argument vector (no shell reads the
// arguments), their output read through a pipe in pieces while the user
// interface is kept alive, and the words of a command line.
#pragma once

#include <spawn.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/str.h"

namespace wl {

// Error sources of the steps of a child run (a failure is 172 with one of these).
namespace runstep {
inline constexpr std::uint32_t kStart = 2105, kClose = 2106, kPipe = 2107, kDup = 2108,
                               kThread = 2109, kWait = 2110, kRead = 2111;
}

// The descriptor number under which a child gets ChildRun::passFd.
inline constexpr int kPassedFd = 3;

// One child run. The child's standard output and error go into one pipe,
// its standard input is an empty pipe (a command that reads gets the end at
// once instead of waiting for a person).
struct ChildRun {
  std::vector<std::string> argv;  // argv[0] looked up on PATH when it holds no "/"
  std::size_t pipeSize = 0;       // 0: the system's default
  int timeLimitMs = 0;            // since the last output; 0: none
  // A descriptor the child inherits as kPassedFd (-1: none), so that a
  // secret can reach it as /dev/fd/3 without a file or a command line.
  int passFd = -1;
  // Receives each piece of output (at most 1024 bytes); a code of 128 or
  // more stops the run.
  std::function<Code(std::string_view)> sink;
  // Results.
  int exitStatus = -1;  // the child's exit code; 128 + signal when killed
  bool timedOut = false;
};

// Starts run.argv and reads its output to the end. 172 with the failing step
// recorded (the start of a missing program included, with the program as
// detail), 171 when the time limit passed (the child and what it started are
// killed), else the sink's first error or 0. The calling thread's working
// flag is set while the child runs, and the user interface is pumped
// between reads.
[[nodiscard]] Code _childRun(ChildRun& run) noexcept;

// Has the child that fa starts work in the calling context's working
// folder (nothing to do while the context has none of its own).
void _childInContextFolder(posix_spawn_file_actions_t* fa) noexcept;

// The words of a command line: blank-separated, '...' taken literally and
// "..." with \" and \\ inside, the quotes removed.
[[nodiscard]] std::vector<std::string> _cmdWords(std::string_view line);
// value quoted for a POSIX shell so that it stays one literal word.
[[nodiscard]] std::string _shellQuote(std::string_view value);
// The program's full path when name is found on PATH ("" when not); a name
// holding "/" is returned as it is when it is executable.
[[nodiscard]] std::string _programFind(std::string_view name);

}  // namespace wl
