/*
 * Tests the publish verb through the command line against test FTP and SSH servers that start once
 * per suite; tests skip when a server could not start. A starter site, or a built copy of the demo
 * site, gets its destination and other settings appended to its vars file, and its credentials
 * written scrambled into its config folder. What arrives on the server is compared with the site's
 * public files, and repeated runs check that unchanged files are not sent again. Failing settings
 * and passwords are checked for their exit codes and the text on err.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/test_support.h"
#include "publish/credentials.h"
#include "publish/ftpd_fixture.h"
#include "publish/sshd_fixture.h"
#include "publish/test_support.h"
#include "services/test_support.h"
#include "site/site.h"

namespace wl::cli {
namespace {

using testing::Result;
using testing::runCli;
using wl::testing::slurp;
using wl::testing::spit;

class PublishVerbTest : public testing::InTempFolder {
 protected:
  // why_ stays empty when the FTP server started; tests that need the server skip otherwise.
  static void SetUpTestSuite() { why_ = server_.start(); }
  static void TearDownTestSuite() { server_.stop(); }

  void SetUp() override {
    InTempFolder::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(runCli({"new", "site"}).rc, 0);
    Site site = Site::open(dir_ + "/site");
    ASSERT_EQ(site.status(), 0);
    vars_ = site.varsFile();
    config_ = site.configFolder();
  }
  // Appends the destination as a PUBLISH_AT$ line with CRLF endings.
  void publishAt(const std::string& destination) {
    std::string vars = slurp(vars_);
    spit(vars_, vars + "\r\nPUBLISH_AT$='" + destination + "'\r\n");
  }

  static wl::testing::FtpdFixture server_;
  static std::string why_;
  std::string vars_, config_;
};

wl::testing::FtpdFixture PublishVerbTest::server_;
std::string PublishVerbTest::why_;

TEST_F(PublishVerbTest, WithoutADestinationNothingIsSent) {
  Result r = runCli({"publish", "site", "--mode", "count"});
  // Without PUBLISH_AT$ even a count fails, with 163 and the variable named on err.
  EXPECT_EQ(r.rc, 163);
  EXPECT_NE(r.err.find("PUBLISH_AT$"), std::string::npos) << r.err;
  EXPECT_NE(runCli({"publish", "site", "--mode", "all"}).rc, 0);
  EXPECT_NE(runCli({"publish"}).rc, 0);
  publishAt("\\\\\\\\server\\\\share\\\\");
  EXPECT_EQ(runCli({"publish", "site", "--mode", "publish"}).rc, 148);
}

TEST_F(PublishVerbTest, TheSiteGoesToAnFtpServerOnceThenNothing) {
  if (!why_.empty()) GTEST_SKIP() << "no FTP server: " << why_;
  std::string user = wl::testing::FtpdFixture::kUser;
  publishAt("ftp://" + user + "@127.0.0.1:" + std::to_string(server_.port) + "/verb");
  std::string machine = user + "@127.0.0.1";
  spit(config_ + "/credentials", _credUserVar(machine) + "='" + user + "'\r\n" +
                                     _credPasswordVar(machine) + "='" +
                                     _credScramble(user, server_.password) + "'\r\n");
  ::chmod((config_ + "/credentials").c_str(), 0600);
  Result r = runCli({"publish", "site", "--mode", "publish"});
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::string remote = server_.root + "/verb";
  EXPECT_TRUE(std::filesystem::exists(remote + "/res/css/style.css"));
  // The site's sources stay at home.
  for (const char* never : {"config", "templates", "sdk"})
    EXPECT_FALSE(std::filesystem::exists(remote + "/" + never)) << never;
  // With the remote copy removed and the site unchanged, a second run sends nothing, and the
  // folder is not made again.
  std::filesystem::remove_all(remote);
  r = runCli({"publish", "site", "--mode", "publish"});
  ASSERT_EQ(r.rc, 0) << r.err;
  // Only on failure, the lambda lists what was made again.
  EXPECT_FALSE(std::filesystem::exists(remote)) << [&] { std::string s; for (auto& e : std::filesystem::recursive_directory_iterator(remote)) s += e.path().string() + "\n"; return s; }();
}

// The demo site, built into a copy of its own with a few hazards added, and
// published through the command line to the test sshd (rsync) and FTP
// server; what lands there is listed on the server's side.
class DemoPublishTest : public PublishVerbTest {
 protected:
  // Keeps the base suite's FTP server and adds the sshd.
  static void SetUpTestSuite() {
    PublishVerbTest::SetUpTestSuite();
    sshWhy_ = sshd_.start();
  }
  static void TearDownTestSuite() {
    // The servers are stopped in the reverse order of starting.
    sshd_.stop();
    PublishVerbTest::TearDownTestSuite();
  }
  void SetUp() override {
    // Calling InTempFolder::SetUp directly skips the starter site that the base SetUp makes.
    testing::InTempFolder::SetUp();
    // WEBLOOM_SOURCE_DIR must name the source tree that holds examples/demo-site.
    const char* src = std::getenv("WEBLOOM_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    std::filesystem::copy(std::string(src) + "/examples/demo-site", dir_ + "/demo",
                          std::filesystem::copy_options::recursive);
    Result r = runCli({"build", "demo"});
    ASSERT_EQ(r.rc, 0) << r.err;
    Site site = Site::open(dir_ + "/demo");
    ASSERT_EQ(site.status(), 0);
    vars_ = site.varsFile();
    config_ = site.configFolder();
    // Every public file: what the copy holds but its sources.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_ + "/demo")) {
      // The offset drops dir_ and "/demo/": with dir_ "/t", "/t/demo/a.html" becomes "a.html".
      std::string rel = e.path().string().substr(dir_.size() + 6);
      if (e.is_regular_file() && !e.is_symlink() && !rel.starts_with("config/") &&
          !rel.starts_with("templates/") && !rel.starts_with("sdk/"))
        public_.push_back(rel);
    }
    // Sorted, so the list can be compared whole with what filesBelow returns.
    std::sort(public_.begin(), public_.end());
    ASSERT_GT(public_.size(), 20u);
    // Hazards: a link out, a FIFO, an empty folder.
    std::filesystem::create_directory_symlink("/etc", dir_ + "/demo/out");
    ASSERT_EQ(::mkfifo((dir_ + "/demo/pipe.html").c_str(), 0644), 0);
    std::filesystem::create_directories(dir_ + "/demo/empty");
  }
  void remember(const std::string& machine, const std::string& user, const std::string& pw) {
    spit(config_ + "/credentials", _credUserVar(machine) + "='" + user + "'\r\n" +
                                       _credPasswordVar(machine) + "='" +
                                       _credScramble(user, pw) + "'\r\n");
    ::chmod((config_ + "/credentials").c_str(), 0600);
  }
  // Appends one setting line to the vars file, after any earlier ones.
  void setting(const std::string& line) { spit(vars_, slurp(vars_) + "\r\n" + line + "\r\n"); }
  // The command line's result and what it wrote to the terminal.
  Result publish(const char* mode, std::string* terminal) {
    testing::CapturedStdout capture(dir_ + "/stdout.txt");
    Result r = runCli({"publish", "demo", "--mode", mode});
    *terminal = capture.take();
    return r;
  }
  // Trailing newlines are dropped first. With no newline left, rfind gives npos, and npos + 1 is
  // 0, so the whole text is returned; "a\n12\n\n" gives "12".
  static std::string lastLine(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t.substr(t.rfind('\n') + 1);
  }

  static wl::testing::SshdFixture sshd_;
  static std::string sshWhy_;
  std::vector<std::string> public_;
};

wl::testing::SshdFixture DemoPublishTest::sshd_;
std::string DemoPublishTest::sshWhy_;

TEST_F(DemoPublishTest, ByFtpOnlyThePublicFilesGoOnce) {
  if (!why_.empty()) GTEST_SKIP() << "no FTP server: " << why_;
  const std::string user = wl::testing::FtpdFixture::kUser;
  setting("PUBLISH_AT$='ftp://" + user + "@127.0.0.1:" + std::to_string(server_.port) + "/demo'");
  const std::string remote = server_.root + "/demo";
  // A wrong password first: 139, with NETACCESERROR and the host on err.
  remember(user + "@127.0.0.1", user, "wrong");
  std::string terminal;
  Result r = publish("publish", &terminal);
  EXPECT_EQ(r.rc, 139);
  EXPECT_NE(r.err.find("NETACCESERROR"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("127.0.0.1"), std::string::npos) << r.err;
  remember(user + "@127.0.0.1", user, server_.password);
  r = publish("count", &terminal);
  ASSERT_EQ(r.rc, 0) << r.err << terminal;
  // Count mode ends its output with the number of files to send, and sends none.
  EXPECT_EQ(lastLine(terminal), std::to_string(public_.size())) << terminal;
  EXPECT_EQ(wl::testing::filesBelow(remote), std::vector<std::string>{});  // a dry run
  r = publish("publish", &terminal);
  ASSERT_EQ(r.rc, 0) << r.err << terminal;
  EXPECT_EQ(wl::testing::filesBelow(remote), public_);
  // The FIFO and the link out of the site are reported and skipped.
  EXPECT_NE(terminal.find("pipe.html: not a regular file"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("out: a link that leads out of the site"), std::string::npos);
  r = publish("count", &terminal);
  ASSERT_EQ(r.rc, 0) << r.err;
  // Right after publishing, nothing is left to send.
  EXPECT_EQ(lastLine(terminal), "0") << terminal;
  // Taken away on the server, nothing goes again: nothing was to be sent.
  std::filesystem::remove_all(remote);
  r = publish("publish", &terminal);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(wl::testing::filesBelow(remote), std::vector<std::string>{});
}

TEST_F(DemoPublishTest, ByRsyncOnlyThePublicFilesGoOnceAndFailuresSayWhy) {
  if (!sshWhy_.empty()) GTEST_SKIP() << "no sshd: " << sshWhy_;
  const std::string user = wl::testing::SshdFixture::kUser;
  const std::string machine = user + "@127.0.0.1";
  // The machine runs rsync from the site's folder (here this one) to a
  // destination whose name reads as an SSH one: PUBLISH_AT$ and the site's name.
  ::chmod(dir_.c_str(), 0755);
  // remote is a real local folder, dir_/srv/x:dir_/demo, so the test can list what lands there.
  const std::string at = dir_ + "/srv/x:" + dir_ + "/";
  const std::string remote = at + "demo";
  std::filesystem::create_directories(at);
  // Opens every folder from at up to just below dir_: with dir_ "/t", at "/t/srv/x:/t/" gives
  // /t/srv/x:/t/, /t/srv/x:/t, /t/srv/x: and /t/srv, and then /t stops the loop.
  for (std::string p = at; p.size() > dir_.size(); p = p.substr(0, p.rfind('/')))
    ::chmod(p.c_str(), 0777);
  setting("PUBLISH_AT$='" + at + "'");
  setting("SSL_MACHINE$='" + machine + "'");
  setting("SSH_HOSTKEY$='" + sshd_.fingerprint + "'");
  setting("SSH_PORT$='" + std::to_string(sshd_.port) + "'");
  remember(machine, user, sshd_.password);
  std::string terminal;
  Result r = publish("count", &terminal);
  ASSERT_EQ(r.rc, 0) << r.err << terminal;
  // A count sends nothing, over rsync as over FTP.
  EXPECT_EQ(wl::testing::filesBelow(remote), std::vector<std::string>{});
  r = publish("publish", &terminal);
  ASSERT_EQ(r.rc, 0) << r.err << terminal;
  std::vector<std::string> landed = wl::testing::filesBelow(remote);
  // rsync makes the folders too: only files are compared.
  std::vector<std::string> files;
  for (const std::string& f : landed) {
    if (std::filesystem::is_regular_file(remote + "/" + f)) files.push_back(f);
  }
  EXPECT_EQ(files, public_);
  for (const std::string& f : landed) {
    for (const char* never : {"config", "templates", "sdk", "out", "pipe.html"})
      EXPECT_FALSE(f.starts_with(never)) << f;
  }
  r = publish("list", &terminal);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(terminal.find(".html\n"), std::string::npos) << terminal;  // nothing more to send

  // The cases are a refused port, a host key other than the server's, and a destination folder
  // that does not exist.
  struct Failure {
    std::string line;
    int rc;
    std::string message;
  } failures[] = {
      {"SSH_PORT$='1'", 139, "Connection refused"},
      {"SSH_HOSTKEY$='" + sshd_.otherFingerprint + "'", 163, "changed"},
      {"PUBLISH_AT$='" + dir_ + "/nowhere/x:" + dir_ + "/'", 173, "rsync ended with status"},
  };
  const std::string vars = slurp(vars_);
  for (const Failure& f : failures) {
    // Each case starts from the saved vars with one bad setting appended, and expects its exit
    // code and a piece of text on err.
    spit(vars_, vars);
    setting(f.line);
    r = publish("publish", &terminal);
    EXPECT_EQ(r.rc, f.rc) << f.line << r.err << terminal;
    EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
  }
  spit(vars_, vars);
  // A wrong remembered password ends with 175 and the message below.
  remember(machine, user, sshd_.password + "x");
  r = publish("publish", &terminal);
  EXPECT_EQ(r.rc, 175);
  EXPECT_NE(r.err.find("User aborted: Configured password was not accepted"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace wl::cli
