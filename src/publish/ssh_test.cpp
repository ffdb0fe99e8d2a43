/*
 * Tests _runRemote end to end against a real sshd that SshdFixture starts once for the suite. Each
 * test writes credentials and settings, runs a request through _runCommand, and checks the
 * console, the error code and detail, the files left behind and the processes seen while plink
 * runs. SetUp skips every test with the fixture's reason when the server could not start. Before
 * each test it points the host key and port settings at the server again, so a test that changes
 * them leaves nothing to the next one.
 */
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
  // The server starts once for the whole suite; an empty why_ means it runs, and each test's SetUp
  // reads it to skip with the reason.
  static void SetUpTestSuite() { why_ = server_.start(); }
  static void TearDownTestSuite() { server_.stop(); }

  void SetUp() override {
    PublishTest::SetUp();
    if (!why_.empty()) GTEST_SKIP() << "no sshd: " << why_;
    machine_ = std::string(testing::SshdFixture::kUser) + "@127.0.0.1";
    // The pinned key is the fixture's own, so plink accepts the server without any cached key; the
    // port is the fixture's free one.
    ASSERT_EQ(_varSetText(Str::of(kHostKeyVar), Str::of(server_.fingerprint)), 0);
    ASSERT_EQ(_varSetText(Str::of(kPortVar), Str::of(std::to_string(server_.port))), 0);
    // Writable by the test account, so an injected command could leave its mark.
    marks_ = path("marks");
    // The remote command runs as the fixture's test account, so the test folder must be reachable
    // (0755) and marks writable (0777) for it; a file left here by a touch proves that a command
    // ran.
    std::filesystem::create_directory(marks_);
    ::chmod(dir_.c_str(), 0755);
    ::chmod(marks_.c_str(), 0777);
  }
  // The credentials of machine in the credentials file, as Remember writes them.
  void rememberFor(const std::string& machine, const std::string& user, const std::string& pw) {
    // Names come from _credUserVar and _credPasswordVar, and the password is stored as
    // _credScramble(user, pw), quoted and CRLF-separated; mode 0600 leaves the file readable only
    // by its owner.
    spit(path("credentials"), _credUserVar(machine) + "='" + user + "'\r\n" +
                                  _credPasswordVar(machine) + "='" + _credScramble(user, pw) +
                                  "'\r\n");
    ::chmod(path("credentials").c_str(), 0600);
  }
  [[nodiscard]] Code remote(const std::string& request) {
    // The credentials path points the runner at the file rememberFor wrote; _runCommand hands the
    // request to _runRemote.
    run_.flags = runflag::kResult | runflag::kNoEcho;
    run_.credentials = path("credentials");
    return _runCommand(Str::of(request), run_, _runRemote);
  }
  // The names of the files (plink's log, its history, the credentials) that hold the password in
  // plain text, run together; empty means none does.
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
  // Trace level 48 sends the runner's calls to run.log, which must then show that a password was
  // supplied but never the password itself.
  _sysIntSet(sys::kTrace, 48);  // the calls are logged
  _logStart(Str::of(path("run.log")));
  // While plink runs, no command line of the machine and no file of the
  // temporary folder holds the password: a kill then leaves nothing behind.
  testing::ScopedEnv tmp("TMPDIR", dir_);
  bool plinkSeen = false, passwordSeen = false;
  std::string inFiles;
  // Runs on every console write, that is while plink still produces output: it scans all process
  // command lines for plink's -pwfile /dev/fd/3 (the password read from inherited descriptor 3)
  // and for the password, and every regular file under the test folder, where TMPDIR now sends
  // temporary files.
  ui.onWrite = [&](const std::string&) {
    for (const std::string& line : testing::processCommandLines()) {
      plinkSeen = plinkSeen || line.find("-pwfile /dev/fd/3") != std::string::npos;
      passwordSeen = passwordSeen || line.find(server_.password) != std::string::npos;
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
      if (e.is_regular_file() && slurp(e.path()).find(server_.password) != std::string::npos)
        inFiles += e.path().string() + " ";
    }
  };
  // The sleep keeps plink alive between two writes so onWrite looks while it runs; stderr reaches
  // the console too, and the runner ends the output with an empty line.
  EXPECT_EQ(remote(machine_ + ",echo start; sleep 0.2; echo out; echo err >&2"), 0)
      << _errorDetailText().str() << console();
  EXPECT_EQ(console(), "start\nout\nerr\n\n");
  EXPECT_TRUE(plinkSeen);
  EXPECT_FALSE(passwordSeen);
  EXPECT_EQ(inFiles, "");
  EXPECT_EQ(passwordInFiles(), "");
  std::string log = slurp(path("run.log"));
  EXPECT_NE(log.find("_remoteBash begin with code: 0"), std::string::npos) << log;
  EXPECT_NE(log.find("passw supplied: 1"), std::string::npos) << log;
  EXPECT_EQ(log.find(server_.password), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(path(kPlinkLogFile)));
  // The next call keeps this call's log in the history.
  EXPECT_EQ(remote(machine_ + ",exit 4"), 4);
  // After the second call the first call's plink.log has moved into plinklog.txt, recognised by
  // the "Event Log" text of plink's log.
  EXPECT_NE(slurp(path(kPlinkLogHistory)).find("Event Log"), std::string::npos);
  EXPECT_EQ(passwordInFiles(), "");
  // No temporary password file named webloom-pw-* is left in the system temp folder.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    EXPECT_EQ(e.path().filename().string().find("webloom-pw-"), std::string::npos);
}

// Each way plink fails has its own code and says what happened.
TEST_F(SshTest, PlinkFailuresAreToldApart) {
  testing::ScopedEnv home("HOME", dir_);  // no host key cached for the test server
  struct Case {
    std::string password, hostKey, port;
    Code code;
    std::string detail;
  } cases[] = {
      {server_.password + "x", server_.fingerprint, "", kErrDenied,
       "User aborted: Configured password was not accepted"},
      {server_.password, server_.otherFingerprint, "", kErrBadInput,
       "host key of 127.0.0.1 changed: the server shows ssh-ed25519 255 " + server_.fingerprint},
      {server_.password, "", "", 174, "host key of 127.0.0.1 not known: ssh-ed25519 255 " +
                                          server_.fingerprint},
      {server_.password, server_.fingerprint, "1", kErrNetAccess,
       "Failed to connect to 127.0.0.1: Connection refused"},
  };
  // Each case changes one thing from a working call: a wrong password, the pinned key of another
  // key pair, no pinned key with an empty plink cache, or port 1 where nothing listens. Only the
  // last case sets the port, so the others use the fixture's port from SetUp.
  for (const Case& c : cases) {
    rememberFor(machine_, testing::SshdFixture::kUser, c.password);
    ASSERT_EQ(_varSetText(Str::of(kHostKeyVar), Str::of(c.hostKey)), 0);
    if (!c.port.empty()) {
      ASSERT_EQ(_varSetText(Str::of(kPortVar), Str::of(c.port)), 0);
    }
    _errorDetailClear();
    auto start = std::chrono::steady_clock::now();
    // The remote touch must not run in any case; the detail is compared by prefix, as plink may
    // say more after it.
    EXPECT_EQ(remote(machine_ + ",touch " + marks_ + "/ran"), c.code) << c.detail;
    EXPECT_TRUE(_errorDetailText().str().starts_with(c.detail)) << _errorDetailText().str();
    // Under ten seconds: plink must fail at once rather than wait for an answer to a host key or
    // password prompt.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(std::filesystem::exists(marks_ + "/ran"));
    // On each failure plink's Event Log is shown on the console.
    EXPECT_NE(console().find("Event Log"), std::string::npos) << console();
  }
  // The command's own status stays its own.
  ASSERT_EQ(_varSetText(Str::of(kPortVar), Str::of(std::to_string(server_.port))), 0);
  ASSERT_EQ(_varSetText(Str::of(kHostKeyVar), Str::of(server_.fingerprint)), 0);
  // Exit status 1 comes back as 1 and is not mistaken for one of plink's failures above.
  EXPECT_EQ(remote(machine_ + ",exit 1"), 1);
}

TEST_F(SshTest, ThePlinkLogHistoryKeepsItsLastMegabyte) {
  rememberFor(machine_, testing::SshdFixture::kUser, server_.password);
  std::string old;
  while (old.size() < 1536 * 1024) old += "an old line of an earlier call\n";
  // 1.5 MB of old lines, more than the history keeps, so the next append must trim it.
  spit(path(kPlinkLogHistory), old);
  EXPECT_EQ(remote(machine_ + ",true"), 0);
  EXPECT_EQ(remote(machine_ + ",true"), 0);  // the first call's log goes into the history
  std::string history = slurp(path(kPlinkLogHistory));
  // The trimmed history holds at most a megabyte yet more than half of one, so old lines were kept
  // rather than all dropped; it must still begin at a whole old line, with the newest log after
  // them.
  EXPECT_LE(history.size(), 1024u * 1024u);
  EXPECT_GT(history.size(), 512u * 1024u);
  EXPECT_TRUE(history.starts_with("an old line")) << history.substr(0, 80);
  EXPECT_NE(history.find("Event Log"), std::string::npos);
}

TEST_F(SshTest, SeveralMachinesEachUnderItsHeader) {
  rememberFor(machine_, testing::SshdFixture::kUser, server_.password);
  ASSERT_EQ(_varSetText("SECOND$"_s, Str::of(machine_)), 0);
  // [SECOND$] expands to the same machine, giving two machines: each gets a header of an empty
  // line and the machine's name, then its output and an empty line.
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
  // Each is refused with kErrBadInput before a command runs: a leading "-" in host or user, a
  // blank, tab or newline in the machine, or a blank in the user.
  const std::vector<Case> refused = {
      {"-oProxyCommand=" + cmd + "@127.0.0.1", ""},
      {"u@-oProxyCommand=" + cmd, "u"},
      {"u@127.0.0.1 -proxycmd '" + cmd + "'", "u"},
      {"u@127.0.0.1\t-v", "u"},
      {"u@127.0.0.1\n" + cmd, "u"},
      {machine_, "-proxycmd=" + cmd},
      {machine_, "wl sshtest"},
  };
  // The machine comes in through M$, and its credentials are set as the variables named by
  // _credUserVar(c.machine), so the checks see exactly this text.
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
  // Shell separators, command substitution, backquotes and both kinds of quotes; each must arrive
  // as one argument of printf.
  const std::vector<std::string> values = {"x; " + cmd, "$(" + cmd + ")", "`" + cmd + "`",
                                           "'; " + cmd + "; '", "\"; " + cmd + "\"",
                                           "it's, a \"test\", " + cmd};
  std::string command = machine_ + ",printf '%s|'", expected;
  // Builds "printf '%s|' [V0$] [V1$] ..." and the expected output, each value followed by "|",
  // e.g. "x; touch .../injected|" for V0$.
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string name = "V" + std::to_string(i) + "$";
    ASSERT_EQ(_varSetText(Str::of(name), Str::of(values[i])), 0);
    command += " [" + name + "]";
    expected += values[i] + "|";
  }
  EXPECT_EQ(remote(command), 0);
  // printf writes no newline; the final one is the runner's empty line after a command's output,
  // as in the tests above.
  EXPECT_EQ(console(), expected + "\n");
  // No value ran as a command: the mark does not exist.
  EXPECT_FALSE(std::filesystem::exists(mark));
}

}  // namespace
}  // namespace wl
