// Running commands for the publisher, the scripts and the synchroniser:
// command requests (machines, a command, placeholders), the local runner
// through the shell, captured runs, external programs and opening files,
// with the output shown in the console.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/str.h"

namespace wl {

// Calls f with each line of text, its line end ("\n" or "\r\n") removed.
template <class F>
void _runEachLine(std::string_view text, F&& f) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == text.npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    f(line);
    at = end + 1;
  }
}

namespace runflag {
inline constexpr int kNoEcho = 4;   // the request's command is not written to the console
inline constexpr int kResult = 8;   // the result goes back to the caller, not into the console
inline constexpr int kToFile = 16;  // the local runner appends the output to cmdout.txt
}  // namespace runflag
namespace runopt {
inline constexpr int kUserAborted = 1;  // a silent success that left "User aborted" in plink.log is 175
}

inline constexpr const char* kCmdOutFile = "cmdout.txt";
inline constexpr const char* kUserEntriesFile = "UsrEntries.txt";

struct RunOptions {
  int flags = 0;             // runflag
  std::size_t pipeSize = 0;  // 0: the system's default
  int options = 0;           // runopt
  int timeLimitMs = 0;       // a local command with no output for this long is stopped; 0: none
  std::string credentials;   // the credentials file ("" for "credentials")
  // Where the command begins in the request a runner gets (0: after its last
  // comma): a value put into the command may hold commas and quotes.
  std::size_t commandAt = 0;
  // When set, the output goes here instead of the console.
  std::function<Code(std::string_view)> sink;
  // Results.
  int exitStatus = -1;  // of the last child run
  bool wrote = false;   // output went to the console
};

// A runner takes "machine,...,command" (no machine for the local runner).
using Runner = Code (*)(Str request, RunOptions& run);

// A piece of a child's output appended to this thread's console pane (or
// given to run.sink); marks run as having written.
[[nodiscard]] Code _runToConsole(RunOptions& run, std::string_view piece) noexcept;

// Runs command locally: through /bin/sh -c unless its first word is an
// absolute path or begins with a quote, in which case its words are the
// program and its arguments. The output goes to the console (or to
// cmdout.txt). The child's exit code goes to run.exitStatus; the result is
// the first error of the run (172 with the failing step, 171 after the time limit).
[[nodiscard]] Code _runLocal(Str command, RunOptions& run) noexcept;

// Runs a command request: [NAME] of a variable is replaced by its value (in
// the command quoted for the shell, so a value cannot change what runs),
// [FOLDER.default], [FILE.default] and [FILES.default] ask the user (the
// answer remembered in UsrEntries.txt; FILES runs the command once per
// chosen file). Without runflag::kResult the result's error text goes to
// the console and 0 is returned. The runner is the local one by default.
[[nodiscard]] Code _runCommand(Str request, RunOptions& run, Runner runner = nullptr) noexcept;

// Writes text and lineEnds line ends (-1: one) into the calling thread's
// console pane; flags as Ui::consoleWrite.
void _runConsoleWrite(Str text, int lineEnds, int flags) noexcept;

// Runs command (its words, no shell) with its output appended to outFile (a
// new temporary .txt file when empty); *name gets the file. 172 with the
// command as detail when it cannot start.
[[nodiscard]] Code _runCaptured(Str command, Str outFile, std::string* name) noexcept;

// External programs by number: 1 viewer, 2 browser, 3 PDF reader, 4
// documents (all the desktop's opener), 5 the office suite, 6 a remote
// desktop client, 7 a download command. Each argument is one word for the
// program. Started without waiting; 167 when it is not installed or cannot start.
[[nodiscard]] Code _runExternal(int number, const std::vector<std::string>& args) noexcept;

// Starts argv (argv[0] looked up on PATH) without waiting; 167 with the
// program as detail when it cannot start.
[[nodiscard]] Code _runDetached(const std::vector<std::string>& argv) noexcept;

// Opens file with the program that programs (an option text such as
// shell_open$: ".html=firefox:.txt=mousepad") names for its extension, else
// with the desktop's default action; 65535 when that fails.
[[nodiscard]] Code _runOpenFile(Str file, Str programs) noexcept;

// Reads a file in chunks larger than a counted string allows as a whole.
class ChunkReader {
 public:
  ChunkReader() = default;
  ~ChunkReader();
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  // chunk is at least 1024 and at most 65535 bytes; 164 when missing.
  [[nodiscard]] Code open(Str path, std::size_t chunk) noexcept;
  // The next chunk in *text (valid until the next call): it ends after its
  // last line end when it holds one, so no line is cut unless longer than a
  // chunk. 0 while more may follow, 1 for the last chunk, 127 at the end,
  // or a read error.
  [[nodiscard]] Code next(Str* text) noexcept;

 private:
  int fd_ = -1;
  std::size_t chunk_ = 0;
  std::string buf_, out_;
  bool eof_ = false;
};

}  // namespace wl
