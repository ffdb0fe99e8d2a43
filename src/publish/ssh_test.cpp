#include "publish/ssh.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "publish/credentials.h"
#include "publish/sshd_fixture.h"
#include "publish/test_support.h"
#include "runtime/error.h"
#include "runtime/vars.h"
#include "services/log.h"

namespace wl {
namespace {

using testing::slurp;
using testing::spit;

class SshTest : public testing::PublishTest {
 protected:
  static void SetUpTestSuite() { why_ = server_.start(); }
  static void TearDownTestSuite() { server_.stop(); }

  void SetUp() override {
    PublishTest::SetUp();
    if (!why_.empty()) GTEST_SKIP() << "no sshd: " << why_;
    machine_ = std::string(testing::SshdFixture::kUser) + "@127.0.0.1";
    ASSERT_EQ(_varSetText(Str::of(kHostKeyVar), Str::of(server_.fingerprint)), 0);
    ASSERT_EQ(_varSetText(Str::of(kPortVar), Str::of(std::to_string(server_.port))), 0);
    // Writable by the test account, so an injected command could leave its mark.
    marks_ = path("marks");
    std::filesystem::create_directory(marks_);
    ::chmod(dir_.c_str(), 0755);
    ::chmod(marks_.c_str(), 0777);
  }
  // The credentials of machine in the credentials file, as Remember writes them.
  void rememberFor(const std::string& machine, const std::string& user, const std::string& pw) {
    spit(path("credentials"), _credUserVar(machine) + "='" + user + "'\r\n" +
                                  _credPasswordVar(machine) + "='" + _credScramble(user, pw) +
                                  "'\r\n");
    ::chmod(path("credentials").c_str(), 0600);
  }
  Code remote(const std::string& request) {
    run_.flags = runflag::kResult | runflag::kNoEcho;
    run_.credentials = path("credentials");
    return _runCommand(Str::of(request), run_, _runRemote);
  }
  std::string passwordInFiles() {
    std::string found;
    for (const char* f : {kPlinkLogFile, kPlinkLogHistory, "credentials"}) {
      if (slurp(path(f)).find(server_.password) != std::string::npos) found += f;
    }
    return found;
  }

  static testing::SshdFixture server_;
  static std::string why_;
  std::string machine_, marks_;
  RunOptions run_;
};

testing::SshdFixture SshTest::server_;
std::string SshTest::why_;

TEST_F(SshTest, ARemoteCommandRunsWithThePasswordFromTheCredentialsFile) {
  rememberFor(machine_, testing::SshdFixture::kUser, server_.password);
  _sysIntSet(sys::kTrace, 48);  // the calls are logged
  _logStart(Str::of(path("run.log")));
  // While plink runs, no command line of the machine holds the password.
  bool plinkSeen = false, passwordSeen = false;
  ui.onWrite = [&](const std::string&) {
    for (const std::string& line : testing::processCommandLines()) {
      plinkSeen = plinkSeen || line.find("-pwfile") != std::string::npos;
      passwordSeen = passwordSeen || line.find(server_.password) != std::string::npos;
    }
  };
  EXPECT_EQ(remote(machine_ + ",echo start; sleep 0.2; echo out; echo err >&2"), 0)
      << _errorDetailText().str() << console();
  EXPECT_EQ(console(), "start\nout\nerr\n\n");
  EXPECT_TRUE(plinkSeen);
  EXPECT_FALSE(passwordSeen);
  EXPECT_EQ(passwordInFiles(), "");
  std::string log = slurp(path("run.log"));
  EXPECT_NE(log.find("_remoteBash begin with code: 0"), std::string::npos) << log;
  EXPECT_NE(log.find("passw supplied: 1"), std::string::npos) << log;
  EXPECT_EQ(log.find(server_.password), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(path(kPlinkLogFile)));
  // The next call keeps this call's log in the history.
  EXPECT_EQ(remote(machine_ + ",exit 4"), 4);
  EXPECT_NE(slurp(path(kPlinkLogHistory)).find("Event Log"), std::string::npos);
  EXPECT_EQ(passwordInFiles(), "");
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    EXPECT_EQ(e.path().filename().string().find("webloom-pw-"), std::string::npos);
}

TEST_F(SshTest, AWrongPasswordFails) {
  rememberFor(machine_, testing::SshdFixture::kUser, server_.password + "x");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(remote(machine_ + ",touch " + marks_ + "/ran"), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(std::filesystem::exists(marks_ + "/ran"));
  EXPECT_NE(console().find("Event Log"), std::string::npos) << console();
}

TEST_F(SshTest, AnUnknownHostKeyFailsFast) {
  rememberFor(machine_, testing::SshdFixture::kUser, server_.password);
  for (const std::string& pinned : {server_.otherFingerprint, std::string()}) {
    ASSERT_EQ(_varSetText(Str::of(kHostKeyVar), Str::of(pinned)), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_NE(remote(machine_ + ",touch " + marks_ + "/ran"), 0) << pinned;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(std::filesystem::exists(marks_ + "/ran"));
  }
}

TEST_F(SshTest, SeveralMachinesEachUnderItsHeader) {
  rememberFor(machine_, testing::SshdFixture::kUser, server_.password);
  ASSERT_EQ(_varSetText("SECOND$"_s, Str::of(machine_)), 0);
  EXPECT_EQ(remote(machine_ + ",[SECOND$],echo hi"), 0) << console();
  EXPECT_EQ(console(), "\n" + machine_ + "\nhi\n\n" + "\n" + machine_ + "\nhi\n\n");
}

// Hosts, users and the variable parts of a command are data: none of them
// may become an option of plink or a command of the remote shell.
TEST_F(SshTest, InjectionAttemptsLeaveNoMark) {
  const std::string mark = marks_ + "/injected";
  const std::string cmd = "touch " + mark;
  struct Case {
    std::string machine, user;
  };
  const std::vector<Case> refused = {
      {"-oProxyCommand=" + cmd + "@127.0.0.1", ""},
      {"u@-oProxyCommand=" + cmd, "u"},
      {"u@127.0.0.1 -proxycmd '" + cmd + "'", "u"},
      {"u@127.0.0.1\t-v", "u"},
      {"u@127.0.0.1\n" + cmd, "u"},
      {machine_, "-proxycmd=" + cmd},
      {machine_, "wl sshtest"},
  };
  for (const Case& c : refused) {
    ASSERT_EQ(_varSetText("M$"_s, Str::of(c.machine)), 0);
    ASSERT_EQ(_varSetText(Str::of(_credUserVar(c.machine)), Str::of(c.user)), 0);
    ASSERT_EQ(_varSetText(Str::of(_credPasswordVar(c.machine)),
                          Str::of(_credScramble(c.user, server_.password))),
              0);
    EXPECT_EQ(remote("[M$],true"), kErrBadInput) << c.machine << " / " << c.user;
  }
  // Values in the command reach the remote shell as literal words.
  rememberFor(machine_, testing::SshdFixture::kUser, server_.password);
  const std::vector<std::string> values = {"x; " + cmd, "$(" + cmd + ")", "`" + cmd + "`",
                                           "'; " + cmd + "; '", "\"; " + cmd + "\"",
                                           "it's, a \"test\", " + cmd};
  std::string command = machine_ + ",printf '%s|'", expected;
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string name = "V" + std::to_string(i) + "$";
    ASSERT_EQ(_varSetText(Str::of(name), Str::of(values[i])), 0);
    command += " [" + name + "]";
    expected += values[i] + "|";
  }
  EXPECT_EQ(remote(command), 0);
  EXPECT_EQ(console(), expected + "\n");
  EXPECT_FALSE(std::filesystem::exists(mark));
}

}  // namespace
}  // namespace wl
