#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli/test_support.h"
#include "publish/credentials.h"
#include "publish/ftpd_fixture.h"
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
  EXPECT_TRUE(std::filesystem::exists(remote + "/config"));  // the site folder as it is
  EXPECT_FALSE(std::filesystem::exists(remote + "/config/Webloom/folderSync"));
  EXPECT_FALSE(std::filesystem::exists(remote + "/config/Webloom/credentials"));
  std::filesystem::remove_all(remote);
  r = runCli({"publish", "site", "--mode", "publish"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(remote)) << [&] { std::string s; for (auto& e : std::filesystem::recursive_directory_iterator(remote)) s += e.path().string() + "\n"; return s; }();
}

}  // namespace
}  // namespace wl::cli
