/*
 * Checks the run log through the services test fixture: which trace settings let _traceTest pass,
 * the prefix _logLine puts before each line, the bare lines that bit 16 of _TRACE gives, the file
 * name taken from the application's short name or from _logStart, the line endings _logWrite
 * writes, and how a LogBatch holds lines back. Each test reads the log file back with slurp and
 * compares its bytes, so every expected line ends in CR LF.
 */
#include "services/log.h"

#include <algorithm>
#include <regex>

#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/test_support.h"

namespace wl {
namespace {

using testing::slurp;
using testing::spit;
using testing::text;

class LogTest : public testing::ServicesTest {};

// Each row sets _TRACE before its own call, so no row depends on the rows before it; the streamed
// trace, level and mask name a failing row.
TEST_F(LogTest, TraceTest) {
  struct Case {
    int trace, level, mask;
    bool writes;
  } cases[] = {
      {0, 164, 32, false},  {1, 164, 0, true},   {1, 119, 32, false}, {1, 0, 1, false},
      {32, 164, 0, false},  {32, 0, 32, true},   {33, 0, 32, true},   {17, 127, 16, true},
      {16, 127, 32, false}, {48, 127, 32, true},
  };
  for (const Case& c : cases) {
    _sysIntSet(sys::kTrace, c.trace);
    EXPECT_EQ(_traceTest(c.level, c.mask), c.writes) << c.trace << " " << c.level << " " << c.mask;
  }
}

// With the name "WBuild:Webloom" the file is "WBlog.txt", from the two-letter short name, while
// the line shows "Webloom", the last name field. The first line has no host yet, so two blanks
// meet, and an unset script shows as "none". The CR LF already ending "second" is not doubled.
TEST_F(LogTest, LineCarriesTimeHostApplicationAndScript) {
  EXPECT_EQ(_tabSet(tab::kApp, tab::kApName, "WBuild:Webloom"_s), kOk);
  EXPECT_EQ(_logLine("first"_s), kOk);
  EXPECT_EQ(_tabSet(tab::kApp, tab::kHost, "@box"_s), kOk);
  EXPECT_EQ(_tabSet(tab::kApp, tab::kScripts, "publish.prc"_s), kOk);
  EXPECT_EQ(_logLine("second\r\n"_s), kOk);
  std::string log = slurp("WBlog.txt");
  std::regex line(
      "[A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}  Webloom none first\r\n"
      "[A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} @box Webloom publish.prc second\r\n");
  EXPECT_TRUE(std::regex_match(log, line)) << log;
}

TEST_F(LogTest, BareLinesWithTrace16) {
  _sysIntSet(sys::kTrace, 16);
  // Bit 16 drops the whole prefix, and with no application name set the file is plain "log.txt".
  EXPECT_EQ(_logLine("plain"_s), kOk);
  (void)_logLine(Str::error(164));                         // the line written is what counts
  EXPECT_EQ(slurp("log.txt"), "plain\r\nError #164\r\n");  // no application name: "log.txt"
}

TEST_F(LogTest, UnnamedApplicationIsAQuestionMark) {
  EXPECT_EQ(_logLine("x"_s), kOk);
  // A missing application name shows as "?" in the prefix.
  EXPECT_NE(slurp("log.txt").find(" ? none x\r\n"), std::string::npos);
}

TEST_F(LogTest, StartNamesTheLogAndDeletesTheOldOne) {
  spit("Webloom.log", "old run\r\n");
  _logStart("Webloom.log"_s);
  EXPECT_EQ(text(_logName()), "Webloom.log");
  // The old run's text is gone once _logStart names the file.
  EXPECT_EQ(slurp("Webloom.log"), "");
  _sysIntSet(sys::kTrace, 16);
  EXPECT_EQ(_logLine("new run"_s), kOk);
  EXPECT_EQ(slurp("Webloom.log"), "new run\r\n");
}

TEST_F(LogTest, WriteAppendsOneLine) {
  EXPECT_TRUE(_logWrite("a.txt"_s, "one\n"_s));
  EXPECT_TRUE(_logWrite("a.txt"_s, "two\r\n\r\n"_s));
  EXPECT_TRUE(_logWrite("a.txt"_s, Str::error(131)));
  // Trailing CR and LF are cut before one CR LF is added, so "two\r\n\r\n" still gives a single
  // line.
  EXPECT_EQ(slurp("a.txt"), "one\r\ntwo\r\nError #131\r\n");
  EXPECT_FALSE(_logWrite("missing/a.txt"_s, "x"_s));  // silently skipped
  EXPECT_EQ(_logLine("x"_s), 0);
}

// Lines written inside a batch wait until it ends, until a direct write, or until enough have
// gathered to fill a batch.
TEST_F(LogTest, ABatchWritesItsLinesInOrderWhenItEnds) {
  _sysIntSet(sys::kTrace, 16);
  EXPECT_EQ(_logLine("before"_s), kOk);
  {
    LogBatch batch;
    EXPECT_EQ(_logLine("one"_s), kOk);
    EXPECT_EQ(_logLines({"two", "three"}), kOk);
    EXPECT_EQ(slurp("log.txt"), "before\r\n");  // waiting
    // A line whose caller is told it was written is not kept waiting, and
    // comes after those before it.
    EXPECT_TRUE(_logWrite("log.txt"_s, "direct"_s));
    EXPECT_EQ(slurp("log.txt"), "before\r\none\r\ntwo\r\nthree\r\ndirect\r\n");
    EXPECT_EQ(_logLine("four"_s), kOk);
    {
      LogBatch inner;  // the outer one gathers for both
      EXPECT_EQ(_logLine("five"_s), kOk);
    }
    // "five" still waits after the inner batch ends, because only the outer one writes.
    EXPECT_EQ(slurp("log.txt").find("five"), std::string::npos);
    // Enough lines to fill a batch are written without waiting for its end.
    for (int k = 0; k < 8000; ++k) EXPECT_EQ(_logLine("filler line"_s), kOk);
    EXPECT_NE(slurp("log.txt").find("five\r\nfiller line\r\n"), std::string::npos);
  }
  const std::string log = slurp("log.txt");
  EXPECT_EQ(log.substr(log.size() - 13), "filler line\r\n");
  // before, one, two, three and direct make 5, then four and five, then the 8000 filler lines.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5 + 1 + 1 + 8000);
}

}  // namespace
}  // namespace wl
