/*
 * Tests the command-line options: lookup by position in either case, a bare HELP word, how TRACE
 * is applied, MODE=TRACK, quoting when argv is joined into one line, and which words count as
 * options. Each test starts the runtime and closes it at the end.
 */
#include "services/cmdline.h"

#include <gtest/gtest.h>

#include "runtime/context.h"
#include "runtime/stack.h"
#include "runtime/vars.h"

namespace wl {
namespace {

class CmdLineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(_rtStart(), kOk); }
  void TearDown() override { _rtClose(); }
  // Copies the option's value off the string stack and releases the mark, so repeated lookups do
  // not grow the stack.
  static std::string option(int n) {
    Mark m = _stackMark();
    std::string v = _cmdOption(n).str();
    _stackRelease(m);
    return v;
  }
};

TEST_F(CmdLineTest, OptionsByPositionInEitherCase) {
  _cmdSetLine("/usr/bin/webloom site.tree apname=WB dpath:\"/srv/my site\" LOG=/tmp/a/b.txt"_s);
  // Option 0 is the line without the program path. The quoted dpath value keeps its blank.
  EXPECT_EQ(option(0), "site.tree apname=WB dpath:\"/srv/my site\" LOG=/tmp/a/b.txt");
  EXPECT_EQ(option(cmd::kApName), "WB");
  EXPECT_EQ(option(cmd::kDPath), "/srv/my site");
  EXPECT_EQ(option(cmd::kLog), "/tmp/a/b.txt");  // "/" belongs to a path
  EXPECT_EQ(option(cmd::kMode), "");
  EXPECT_EQ(option(cmd::kHelp), "");
  // A position past the end of the option list gives an empty value, not an error.
  EXPECT_EQ(option(99), "");
}

TEST_F(CmdLineTest, HelpWithoutValueIsYes) {
  _cmdSetLine("webloom HELP"_s);
  EXPECT_EQ(option(cmd::kHelp), "YES");
  _cmdSetLine("webloom ?"_s);
  EXPECT_EQ(option(cmd::kHelp), "YES");
  _cmdSetLine("webloom helpful"_s);
  // "helpful" is not a standalone word, so HELP stays unset.
  EXPECT_EQ(option(cmd::kHelp), "");
}

TEST_F(CmdLineTest, TraceIsStoredWhenNonZero) {
  struct {
    const char* line;
    int trace;
  } cases[] = {{"w TRACE=48", 48}, {"w TRACE=0", 1}, {"w trace=yes", 1}, {"w TRACE=On", 1},
               {"w TRACE=no", 1},  {"w", 1},         {"w TRACE=16", 16}};
  for (auto& c : cases) {
    _sysIntSet(sys::kTrace, 1);
    _cmdSetLine(Str::of(c.line));
    EXPECT_EQ(_sysInt(sys::kTrace), c.trace) << c.line;
  }
}

TEST_F(CmdLineTest, TrackModeAnyCase) {
  _sysIntSet(sys::kInHnd, 3);
  _cmdSetLine("w"_s);
  EXPECT_EQ(_cmdMode(), 0);
  EXPECT_EQ(_cmdTrack(sys::kInHnd), 0);
  _cmdSetLine("w MODE=track"_s);
  EXPECT_EQ(_cmdMode(), 4);
  // In track mode, the system variable's own value comes back.
  EXPECT_EQ(_cmdTrack(sys::kInHnd), 3);
  _sysIntSet(sys::kInHnd, 124);
  // A value of 124 is read as 0.
  EXPECT_EQ(_cmdTrack(sys::kInHnd), 0);
  _cmdSetLine("w MODE=BATCH"_s);
  // BATCH is the second run mode, and outside track mode the tracked value is always 0.
  EXPECT_EQ(_cmdMode(), 2);
  EXPECT_EQ(_cmdTrack(sys::kInHnd), 0);
}

TEST_F(CmdLineTest, ArgsKeepEachOptionValueWhole) {
  struct {
    const char* word;
    const char* value;
  } cases[] = {{"DPATH=/a b/c", "/a b/c"},   {"DPATH=/srv/a:b", "/srv/a:b"},
               {"dpath:/srv/a:b", "/srv/a:b"}, {"DPATH=/x&y", "/x&y"},
               {"DPATH=it's", "it's"},       {"DPATH=say \"hi\": now", "say \"hi\": now"},
               {"DPATH=", ""}};
  for (auto& c : cases) {
    _sysIntSet(sys::kTrace, 1);
    // The program path holds a blank, and the TRACE and INPUT words after DPATH check that its
    // quoted value does not swallow the options that follow it.
    const char* argv[] = {"/opt/my apps/webloom", c.word, "TRACE=16", "INPUT=in.txt"};
    _cmdSetArgs(4, argv);
    EXPECT_EQ(option(cmd::kDPath), c.value) << c.word;
    EXPECT_EQ(option(cmd::kInput), "in.txt") << c.word;
    EXPECT_EQ(_sysInt(sys::kTrace), 16) << c.word;
  }
}

TEST_F(CmdLineTest, OnlyKnownNamesAreOptions) {
  // The name before the first "=" or ":" must equal a list entry in full; "?" counts as the other
  // spelling of HELP.
  for (const char* w : {"TRACE=5", "trace:5", "Mode=TRACK", "DPATH=", "?:x", "DELAY=1", "help=no"})
    EXPECT_TRUE(_cmdIsOption(w)) << w;
  // Words with no sign or an empty name fail. So do names not in the list, such as "B", "TRACES"
  // and "/TMP/TRACE".
  for (const char* w : {"trace", "=5", "C$='x'", "B=1", "TRACES=1",
                        "/tmp/TRACE=5", "site"})
    EXPECT_FALSE(_cmdIsOption(w)) << w;
}

}  // namespace
}  // namespace wl
