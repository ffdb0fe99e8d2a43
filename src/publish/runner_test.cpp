/*
 * Exercises the runner against real child processes: local runs with and without the shell, the
 * time limit, output to cmdout.txt, command requests with variables and file questions, captured
 * runs, external programs, file opening, ChunkReader and word splitting. The RunnerTest fixture
 * builds on PublishTest, whose console(), path() and ui the tests use to check what reached the
 * panes and the files. Each test clears or reads that shared state itself, so one test's output
 * does not leak into another's expectations.
 */
#include "publish/runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "publish/process.h"
#include "publish/test_support.h"
#include "runtime/error.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/files.h"

namespace wl {
namespace {

using testing::slurp;
using testing::spit;

class RunnerTest : public testing::PublishTest {
 protected:
  // Each caller passes its own RunOptions, so exitStatus and wrote belong to that test alone.
  [[nodiscard]] Code local(const std::string& command, RunOptions& run) {
    return _runLocal(Str::of(command), run);
  }
  // The default flags return the result and leave the command unechoed, so console() holds only
  // the child's output.
  [[nodiscard]] Code request(const std::string& text,
                             int flags = runflag::kResult | runflag::kNoEcho) {
    run_.flags = flags;
    return _runCommand(Str::of(text), run_);
  }
  RunOptions run_;
};

// 300000 bytes is more than a default pipe holds, so the runner must keep reading while the child
// writes; the expected size is 300000 x's, the echo's "\n" and "err\n" (4 bytes), with stderr
// following stdout. A nonzero exit (3) is no error of the run: the result stays 0.
TEST_F(RunnerTest, OutputLargerThanAPipeArrivesWholeAndTheExitCodeIsKept) {
  RunOptions run;
  EXPECT_EQ(local("head -c 300000 /dev/zero | tr '\\0' x; echo; echo err >&2; exit 3", run), 0);
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_TRUE(run.wrote);
  std::string out = console();
  EXPECT_EQ(out.size(), 300000u + 1 + 4);
  EXPECT_EQ(out.substr(299990), "xxxxxxxxxx\nerr\n");
}

// Only "read-done" shows that cat met end of input at once instead of waiting for input that never
// comes.
TEST_F(RunnerTest, AChildThatReadsGetsTheEndOfInputAtOnce) {
  RunOptions run;
  EXPECT_EQ(local("cat; echo read-done", run), 0);
  EXPECT_EQ(console(), "read-done\n");
}

// An absolute path skips the shell, so a missing program fails at the start step; through the
// shell the same kind of failure is only exit code 127.
TEST_F(RunnerTest, AProgramThatCannotStartIsADeviceErrorOfTheStartStep) {
  RunOptions run;
  EXPECT_EQ(local("/nonexistent/program --flag", run), kErrDevice);
  EXPECT_EQ(_errorFirstSource(), runstep::kStart);
  EXPECT_NE(_errorDetailText().str().find("/nonexistent/program"), std::string::npos);
  // Through the shell a missing command is the shell's exit code.
  EXPECT_EQ(local("no-such-command-here", run), 0);
  EXPECT_EQ(run.exitStatus, 127);
}

// Without the shell, $HOME and the backquotes stay literal and the quoted ';' is part of one word.
TEST_F(RunnerTest, AnAbsoluteProgramRunsWithoutTheShell) {
  RunOptions run;
  EXPECT_EQ(local("/bin/echo 'a;b' \"$HOME\" `x`", run), 0);
  EXPECT_EQ(console(), "a;b $HOME `x`\n");
}

// The background sleep would keep a pipe open; finishing well under 3 s shows it was stopped too.
// 128 + 9 is the shell's way of reporting a child ended by signal 9.
TEST_F(RunnerTest, TheTimeLimitStopsASilentChildAndWhatItStarted) {
  RunOptions run;
  run.timeLimitMs = 300;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(local("echo first; sleep 30 & sleep 30", run), kErrTimeout);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_EQ(console(), "first\n");
  EXPECT_EQ(run.exitStatus, 128 + 9);
}

// The second run appends rather than truncating, and nothing reaches the console.
TEST_F(RunnerTest, WithFlag16TheOutputGoesToCmdout) {
  RunOptions run;
  run.flags = runflag::kToFile;
  EXPECT_EQ(local("echo one", run), 0);
  EXPECT_EQ(local("echo two", run), 0);
  EXPECT_EQ(slurp(path(kCmdOutFile)), "one\ntwo\n");
  EXPECT_EQ(console(), "");
}

// A value substituted into a command stays one literal word, whatever it holds.
TEST_F(RunnerTest, VariablesCannotChangeWhatACommandDoes) {
  // Every value tries to create this file through the shell; its existence afterwards would mean
  // the value ran as code.
  const std::string sentinel = path("sentinel");
  const std::vector<std::string> values = {
      "x; touch " + sentinel,        "$(touch " + sentinel + ")",
      "`touch " + sentinel + "`",    "' ; touch " + sentinel + " ; '",
      "\"; touch " + sentinel + "\"", "a\ntouch " + sentinel,
      "| touch " + sentinel,         "&& touch " + sentinel,
      "a',b; touch " + sentinel,
  };
  for (const std::string& v : values) {
    // Cleared for each value so console() holds only that value's output.
    ui.panes.clear();
    ASSERT_EQ(_varSetText("V$"_s, Str::of(v)), 0);
    // printf '%s' adds no line end, so the console must equal the value exactly.
    EXPECT_EQ(request("printf '%s' [V$]"), 0) << v;
    EXPECT_EQ(console(), v);
    EXPECT_FALSE(std::filesystem::exists(sentinel)) << v;
  }
}

// "[ -n x ]" is shell syntax, not a variable, and an unset NOBODY$ is left as written.
TEST_F(RunnerTest, BracketsThatNameNoVariableStay) {
  ASSERT_EQ(_varSetText("WHO$"_s, "world"_s), 0);
  EXPECT_EQ(request("[ -n x ] && echo hello [WHO$] [NOBODY$]"), 0);
  EXPECT_EQ(console(), "hello world [NOBODY$]\n");
}

// With flags 0 the command is echoed, the error text goes to the console, and the call itself
// returns 0.
TEST_F(RunnerTest, WithoutFlag8TheResultGoesToTheConsole) {
  EXPECT_EQ(request("/nonexistent/x", 0), 0);
  EXPECT_NE(console().find("/nonexistent/x\n"), std::string::npos);  // the command echoed
  EXPECT_NE(console().find("DEVICEIOERROR"), std::string::npos);
}

// The answer holds a space, so cat getting the content shows it was quoted as one word; the second
// question proposes the first answer instead of the bracket's default.
TEST_F(RunnerTest, AFileIsAskedForOnceAndRememberedAsTheNextDefault) {
  spit(path("a b.txt"), "content\n");
  ui.fileAnswers = {{path("a b.txt")}, {path("a b.txt")}};
  EXPECT_EQ(request("cat [FILE./tmp/default.txt]"), 0);
  EXPECT_EQ(console(), "content\n");
  EXPECT_EQ(request("cat [FILE./tmp/default.txt]"), 0);
  EXPECT_EQ(ui.fileInitials, (std::vector<std::string>{"/tmp/default.txt", path("a b.txt")}));
  // A cancelled question runs nothing.
  ui.panes.clear();
  // The third question gets no queued answer, comes back cancelled, and the command never runs.
  EXPECT_EQ(request("cat [FILE.x]"), kErrCanceled);
  EXPECT_EQ(console(), "");
}

// The folder is skipped and cat runs once per file in answer order; table 30 is left empty
// afterwards.
TEST_F(RunnerTest, SeveralFilesRunOnceEachAndFoldersAreSkipped) {
  spit(path("one"), "1\n");
  spit(path("two"), "2\n");
  std::filesystem::create_directory(path("folder"));
  ui.fileAnswers = {{path("one"), path("folder"), path("two")}};
  EXPECT_EQ(request("cat [FILES.]"), 0);
  EXPECT_EQ(console(), "1\n2\n");
  EXPECT_EQ(_tabCount(30), 0u);
}

// An empty outFile makes a new .txt file; 'a  b' keeps its two spaces because the words go to the
// program without a shell. A failed start gives the whole command as detail.
TEST_F(RunnerTest, ACapturedRunCollectsTheOutputInAFile) {
  std::string name;
  EXPECT_EQ(_runCaptured("echo 'a  b' c"_s, Str(), &name), 0);
  EXPECT_EQ(name.substr(name.size() - 4), ".txt");
  EXPECT_EQ(slurp(name), "a  b c\n");
  std::filesystem::remove(name);
  EXPECT_EQ(_runCaptured("/nonexistent/fc x y"_s, Str::of(path("out.txt")), &name), kErrDevice);
  EXPECT_EQ(_errorDetailText().str(), "/nonexistent/fc x y");
}

TEST_F(RunnerTest, ExternalProgramsAndFileOpening) {
  EXPECT_EQ(_runExternal(99, {}), kErrChildExec);
  // A listed program gets the file as one argument; none found is 167.
  spit(path("page.html"), "x");
  // "true" exits 0; the .txt entry names a program that does not exist, which gives kErrChildExec.
  EXPECT_EQ(_runOpenFile(Str::of(path("page.html")), ".html=true:.txt=/nonexistent/ed"_s), 0);
  EXPECT_EQ(_runOpenFile(Str::of(path("a.txt")), ".html=true:.txt=/nonexistent/ed"_s),
            kErrChildExec);
}

TEST_F(RunnerTest, ChunksEndAtLineEndsAndTogetherAreTheFile) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line number " + std::to_string(i) + "\n";
  text += "no line end";
  spit(path("big.html"), text);
  ChunkReader r;
  // The text is about 4.6 KB, so 1024-byte chunks give more than four of them.
  ASSERT_EQ(r.open(Str::of(path("big.html")), 10), 0);  // taken as 1024
  std::string all;
  Code c = 0;
  Str chunk;
  int chunks = 0;
  // Codes above 1 are errors or the end, and they end the loop.
  while ((c = r.next(&chunk)) <= 1) {
    ++chunks;
    EXPECT_LE(chunk.size(), 1024u);
    if (c == 0) {
      EXPECT_EQ(chunk.view().back(), '\n');
    }
    all += chunk.str();
    if (c == 1) break;
  }
  EXPECT_EQ(c, 1);
  EXPECT_EQ(all, text);
  EXPECT_GT(chunks, 4);
  EXPECT_EQ(r.next(&chunk), kErrOutOfData);
  EXPECT_EQ(r.open(Str::of(path("missing")), 2048), kErrFileNotFound);
}

// Adjacent quoted and bare pieces join into one word (f'g'h is fgh), and a backslash escapes a
// double quote inside double quotes. A single quote is quoted by closing the quotes, adding \' and
// reopening them.
TEST(CmdWordsTest, QuotesKeepWordsTogether) {
  EXPECT_EQ(_cmdWords("  a 'b c' \"d \\\" e\" f'g'h  "),
            (std::vector<std::string>{"a", "b c", "d \" e", "fgh"}));
  EXPECT_EQ(_shellQuote("it's"), "'it'\\''s'");
}

}  // namespace
}  // namespace wl
