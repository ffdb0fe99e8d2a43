#include "cli/cli.h"
#include "cli/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace wl::cli {
namespace {

using testing::Result;
using testing::runCli;

TEST(CliTest, EvalPrintsValues) {
  struct {
    const char* expr;
    const char* out;
  } cases[] = {{"2+3*4", "14\n"}, {"10-4-3", "3\n"}, {"7/2", "3.5\n"}, {"1/3*3", ".99\n"},
               {"2*-3", "-6\n"},  {"'Index.html'=='index*'", "1\n"}, {"5|3", "0\n"},
               {"4|3", "7\n"},    {"'a'+'b'", "ab\n"}};
  for (auto& c : cases) {
    Result r = runCli({"eval", c.expr});
    EXPECT_EQ(r.rc, 0) << c.expr;
    EXPECT_EQ(r.out, c.out) << c.expr;
  }
}

TEST(CliTest, EvalErrorsExitWithTheirCode) {
  Result r = runCli({"eval", "(1+2"});
  EXPECT_EQ(r.rc, 129);
  EXPECT_EQ(r.err, "Error  Loop Failure(ExpExec): (1+2\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(runCli({"eval", "'5'+5"}).rc, 128);
  EXPECT_EQ(runCli({"eval"}).rc, 163);
  EXPECT_EQ(runCli({"frobnicate"}).rc, 2);
}

TEST(CliTest, HelpVersionAndOptions) {
  Result h = runCli({"--help"});
  EXPECT_EQ(h.rc, 0);
  EXPECT_NE(h.out.find("eval EXPR"), std::string::npos);
  EXPECT_EQ(runCli({"--version"}).out.rfind("webloom ", 0), 0u);
  // A runtime option is read from the command line, not taken as an argument.
  Result t = runCli({"eval", "TRACE=48", "_TRACE"});
  EXPECT_EQ(t.out, "48\n");
}

TEST(CliTest, RunFilePrintsWhatTheFileSet) {
  char tmpl[] = "/tmp/wl-cli-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string file = dir + "/s.txt";
  std::ofstream(file) << "N=2\r\nT$='it''s'\nP#=N*1.5\nZ=0\n";
  Result r = runCli({"run-file", file.c_str()});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "N=2\nZ=0\nP#=3\nT$='it''s'\n");
  std::ofstream(file) << "A=1\nB='x'\n";
  Result bad = runCli({"run-file", file.c_str()});
  EXPECT_EQ(bad.rc, 128);
  EXPECT_NE(bad.err.find(file + ":2"), std::string::npos);
  EXPECT_EQ(runCli({"run-file", (dir + "/missing").c_str()}).rc, 164);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace wl::cli
