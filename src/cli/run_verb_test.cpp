/*
 * Tests the run verb on script files written into a fresh temporary folder. The cases are the
 * printed result of the main script and of a named procedure, and failures with their exit codes
 * and the file and line they name. Each test starts the runtime, and closes it again after
 * removing the folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/verbs.h"
#include "runtime/context.h"
#include "runtime/tables.h"

namespace wl::cli {
namespace {

class RunVerbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_EQ(_rtStart(), kOk);
    // mkdtemp replaces the XXXXXX in place, so tmpl holds the real folder name after the call.
    char tmpl[] = "/tmp/wl-runverb-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    _rtClose();
  }

  struct Result {
    int rc;
    std::string out, err;
  };
  // Writes script to s.prc in the test folder and calls the verb with that path as the first word,
  // before any extra words. The file is binary, so CR LF line ends reach the runner as written.
  Result run(const std::string& script, std::vector<std::string> extra = {}) {
    std::string path = dir_ + "/s.prc";
    std::ofstream(path, std::ios::binary) << script;
    extra.insert(extra.begin(), path);
    std::ostringstream out, err;
    int rc = runScriptVerb(extra, out, err);
    return {rc, out.str(), err.str()};
  }

  std::string dir_;
};

TEST_F(RunVerbTest, PrintsTheResultOfTheScriptOrProcedure) {
  const std::string script = "X=6\r\nX*7\r\nEND\r\nDEF_FN HELLO\r\n'hello'+' there'\r\n";
  Result r = run(script);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "42\n");
  EXPECT_EQ(run(script, {"HELLO"}).out, "hello there\n");
  EXPECT_EQ(run("X=0\r\n").out, "");  // zero writes as the empty text
  // The result table is left as it was found, because each printed result is popped again.
  EXPECT_EQ(_tabCount(30), 0u);
}

TEST_F(RunVerbTest, FailuresExitWithTheirCodeAndNameThePlace) {
  Result flow = run("X=1\nIF X>1\n");
  EXPECT_EQ(flow.rc, 182);
  EXPECT_EQ(flow.err.rfind(dir_ + "/s.prc:2: Error  Script Flow Failure", 0), 0u) << flow.err;
  Result compile = run("; remark\nGOTO NOWHERE\n");
  EXPECT_EQ(compile.rc, 147);
  EXPECT_NE(compile.err.find(dir_ + "/s.prc:2: "), std::string::npos) << compile.err;
  EXPECT_NE(compile.err.find("\nLabel 'NOWHERE' in line 1 (+ remmarks) not found"),
            std::string::npos);
  EXPECT_EQ(compile.err.find('\r'), std::string::npos);
  // Console commands need a screen module, which the command line does not have.
  Result print = run("PRINT 'x'\n");
  EXPECT_EQ(print.rc, 148);
  EXPECT_NE(print.err.find("Module PRC_MOD_DEFAULT"), std::string::npos);
  EXPECT_EQ(run("X=1\n", {"NOPROC"}).rc, 147);

  std::ostringstream out, err;
  EXPECT_EQ(runScriptVerb({}, out, err), 2);
  EXPECT_EQ(runScriptVerb({dir_ + "/missing.prc"}, out, err), 164);
}

}  // namespace
}  // namespace wl::cli
