#include "publish/publisher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>
#include <string>

#include "publish/credentials.h"
#include "publish/ftpd_fixture.h"
#include "publish/ssh.h"
#include "publish/sshd_fixture.h"
#include "publish/test_support.h"
#include "runtime/error.h"
#include "runtime/vars.h"

namespace wl {
namespace {

using testing::slurp;
using testing::spit;

TEST(PublishKind, TheDestinationTextSelectsTheConnection) {
  struct Case {
    const char* destination;
    int kind;
  } cases[] = {
      {"ftp://host/folder", pubkind::kFtp}, {"FTP://host", pubkind::kFtp},
      {"ftps://host/folder", pubkind::kFtp},
      {"ssl:/var/www/site1", pubkind::kSsl}, {"host:/srv/www/", pubkind::kSsl},
      {"\\\\server\\share", pubkind::kShare}, {"ras:x", pubkind::kRas},
      {"[rpc]\\x", pubkind::kRpc}, {"/srv/www", pubkind::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(_publishKind(c.destination), c.kind) << c.destination;
}

TEST(PublishRsyncCommand, EveryPathAndExclusionIsOneWordAfterTheOptions) {
  const std::string ex =
      " --exclude='.*' --exclude='stats/' --exclude='temp/' --exclude='lists/' --exclude='links/'"
      " --exclude='credentials'";
  EXPECT_EQ(_publishRsyncCommand("/var/www/site1", "ssl:/var/www/site1", pubmode::kCount),
            "rsync -avL --del --dry-run" + ex + " -- '/var/www/site1/' 'ssl:/var/www/site1/' | wc -l");
  EXPECT_EQ(_publishRsyncCommand("/s", "h:/d", pubmode::kList),
            "rsync -avL --del --dry-run" + ex + " -- '/s/' 'h:/d/'");
  EXPECT_EQ(_publishRsyncCommand("/s", "h:/d", pubmode::kPublish),
            "rsync -avL --del" + ex + " -- '/s/' 'h:/d/' | wc -l");
  // Data never becomes an option or a second command.
  EXPECT_EQ(_publishRsyncCommand("-e x/", "h:/it's $(x)", pubmode::kList),
            "rsync -avL --del --dry-run" + ex + " -- './-e x//' 'h:/it'\\''s $(x)/'");
  EXPECT_EQ(_publishRsyncCommand(std::string(1100, 'a') + "/", "h:/d", 0), "");
}

class PublisherTest : public testing::PublishTest {
 protected:
  void SetUp() override {
    PublishTest::SetUp();
    for (const char* f : {"index.html", "sub/a.html", ".hidden", "stats/s.txt", "temp/t.txt",
                          "lists/l.txt", "links/k.txt", "sub/.git/x", "config/credentials"}) {
      std::filesystem::create_directories(std::filesystem::path(path("site") + "/" + f).parent_path());
      spit(path("site/") + f, std::string("content of ") + f);
    }
  }
  Code publish(const std::string& machine, const std::string& destination, int mode) {
    return _publish(ui, Str::of(machine), Str::of(path("site")), Str::of(destination), mode);
  }
};

TEST_F(PublisherTest, SettingsAreCheckedBeforeAnyConnection) {
  EXPECT_EQ(publish("u@h", "\\\\server\\share", 0), kErrRemoved);
  EXPECT_EQ(publish("u@h", "/srv/www", 0), kErrBadInput);
  EXPECT_EQ(_errorDetailText().str(), "PUBLISH_AT$");
  for (const char* machine : {"host", "a@b@c"}) {
    _errorDetailClear();
    EXPECT_EQ(publish(machine, "ssl:/var/www/site", 0), kErrBadInput) << machine;
    EXPECT_EQ(_errorDetailText().str(), "SSL_MACHINE$");
  }
  _errorDetailClear();
  EXPECT_EQ(_publishRsync("u@h"_s, "nowhere"_s, "ssl:/x"_s, 0), kErrBadInput);
  EXPECT_EQ(_errorDetailText().str(), "nowhere");
  EXPECT_EQ(publish("u@h", "ssl:/var/www/site", pubmode::kAsk), kErrCanceled);  // nobody to ask
  // The publish command appends the site folder's name, and needs PUBLISH_AT$.
  _errorDetailClear();
  EXPECT_EQ(_publishCommand(ui, Str::of(path("site")), 0), kErrBadInput);
  EXPECT_NE(_errorDetailText().str().find("PUBLISH_AT$"), std::string::npos);
  ASSERT_EQ(_varSetText(Str::of(kPublishAtVar), "\\\\server\\"_s), 0);
  EXPECT_EQ(_publishCommand(ui, Str::of(path("site")), 0), kErrRemoved);
}

TEST(PublishAskMode, TheModeIsChosenFromThreeItems) {
  struct Chooser : NullUi {
    int answer = 0;
    std::vector<std::string> shown;
    Code chooseItem(Str, const std::vector<std::string>& items, int, int, int* index) override {
      shown = items;
      *index = answer;
      return answer ? kOk : kErrCanceled;
    }
  } ui;
  const int modes[] = {pubmode::kAsk, pubmode::kCount, pubmode::kList, pubmode::kPublish};
  for (int i = 0; i <= 3; ++i) {
    ui.answer = i;
    EXPECT_EQ(_publishAskMode(ui), modes[i]) << i;
  }
  EXPECT_EQ(ui.shown, (std::vector<std::string>{"Only Count", "Only show files", "Publish"}));
}

// rsync run through the test sshd on this machine: the destination is a
// local folder there whose name holds ":/", so that it reads as an SSH one.
class RsyncPublishTest : public PublisherTest {
 protected:
  static void SetUpTestSuite() { why_ = server_.start(); }
  static void TearDownTestSuite() { server_.stop(); }

  void SetUp() override {
    PublisherTest::SetUp();
    if (!why_.empty()) GTEST_SKIP() << "no sshd: " << why_;
    machine_ = std::string(testing::SshdFixture::kUser) + "@127.0.0.1";
    ASSERT_EQ(_varSetText(Str::of(kHostKeyVar), Str::of(server_.fingerprint)), 0);
    ASSERT_EQ(_varSetText(Str::of(kPortVar), Str::of(std::to_string(server_.port))), 0);
    spit(path("credentials"),
         _credUserVar(machine_) + "='" + testing::SshdFixture::kUser + "'\r\n" +
             _credPasswordVar(machine_) + "='" +
             _credScramble(testing::SshdFixture::kUser, server_.password) + "'\r\n");
    ::chmod(path("credentials").c_str(), 0600);
    ::chmod(dir_.c_str(), 0755);
    out_ = path("dst:" + dir_);
    std::filesystem::create_directories(out_);
    for (std::string p = out_; p.size() > dir_.size(); p = p.substr(0, p.rfind('/')))
      ::chmod(p.c_str(), 0777);
    destination_ = path("dst:" + path("site"));
  }
  std::string run(int mode) {
    ui.panes.clear();
    Code c = publish(machine_, destination_, mode);
    EXPECT_EQ(c, 0) << _errorDetailText().str() << console();
    // What rsync wrote, after the command echoed.
    std::string out = console();
    EXPECT_TRUE(out.starts_with("rsync -avL --del")) << out;
    return out.substr(out.find('\n') + 1);
  }

  static testing::SshdFixture server_;
  static std::string why_;
  std::string machine_, out_, destination_;
};

testing::SshdFixture RsyncPublishTest::server_;
std::string RsyncPublishTest::why_;

TEST_F(RsyncPublishTest, CountListPublishThenNothingToSend) {
  std::string counted = run(pubmode::kCount);
  EXPECT_GT(std::stoi(counted), 4) << counted;  // the files, and rsync's header and totals
  EXPECT_FALSE(std::filesystem::exists(destination_));  // a dry run
  std::string listed = run(pubmode::kList);
  EXPECT_NE(listed.find("\nsub/a.html\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("\nindex.html\n"), std::string::npos);
  for (const char* never : {".hidden", "stats/", "temp/", "lists/", "links/", ".git", "credentials"})
    EXPECT_EQ(listed.find(never), std::string::npos) << never;
  EXPECT_EQ(std::stoi(run(pubmode::kPublish)), std::stoi(counted));
  EXPECT_EQ(slurp(destination_ + "/sub/a.html"), "content of sub/a.html");
  EXPECT_FALSE(std::filesystem::exists(destination_ + "/stats"));
  EXPECT_FALSE(std::filesystem::exists(destination_ + "/.hidden"));
  listed = run(pubmode::kList);
  EXPECT_EQ(listed.find(".html"), std::string::npos) << listed;
  EXPECT_LT(std::stoi(run(pubmode::kCount)), std::stoi(counted));
  // A page removed from the site goes from the server too.
  std::filesystem::remove(path("site/sub/a.html"));
  listed = run(pubmode::kList);
  EXPECT_NE(listed.find("deleting sub/a.html"), std::string::npos) << listed;
  for (const std::string& f : {path(kPlinkLogHistory), path("run.log")})
    EXPECT_EQ(slurp(f).find(server_.password), std::string::npos) << f;
  EXPECT_EQ(console().find(server_.password), std::string::npos);
}

TEST_F(RsyncPublishTest, DestinationsCannotAddCommandsOrOptions) {
  std::string marks = path("marks");
  std::filesystem::create_directory(marks);
  ::chmod(marks.c_str(), 0777);
  const std::string cases[] = {
      out_ + "/x';touch " + marks + "/a;'",
      out_ + "/$(touch " + marks + "/b)",
      out_ + "/`touch " + marks + "/c`",
      out_ + "/x\";touch " + marks + "/d;\"",
  };
  for (const std::string& d : cases) {
    ui.panes.clear();
    // The source is the destination's second ":" field: the site folder.
    (void)publish(machine_, d + ":" + path("site"), pubmode::kList);
  }
  EXPECT_TRUE(std::filesystem::is_empty(marks));
  // A destination that would read as an rsync option stays a path.
  ui.panes.clear();
  (void)publish(machine_, "--rsh=touch " + marks + "/e:" + path("site"), pubmode::kList);
  EXPECT_TRUE(std::filesystem::is_empty(marks)) << console();
}

class FtpPublishTest : public PublisherTest {
 protected:
  static void SetUpTestSuite() { why_ = server_.start(); }
  static void TearDownTestSuite() { server_.stop(); }

  void SetUp() override {
    PublisherTest::SetUp();
    if (!why_.empty()) GTEST_SKIP() << "no FTP server: " << why_;
    // Each test its own folder on the server.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    remote_ = server_.root + "/" + name + "/www";
    destination_ = "ftp://" + std::string(testing::FtpdFixture::kUser) + "@127.0.0.1:" +
                   std::to_string(server_.port) + "/" + name + "/www";
    remember(server_.password);
  }
  void remember(const std::string& password) {
    std::string field = std::string(testing::FtpdFixture::kUser) + "@127.0.0.1";
    spit(path("credentials"), _credUserVar(field) + "='" + testing::FtpdFixture::kUser + "'\r\n" +
                                  _credPasswordVar(field) + "='" +
                                  _credScramble(testing::FtpdFixture::kUser, password) + "'\r\n");
    ::chmod(path("credentials").c_str(), 0600);
  }
  Code ftp() { return publish("", destination_, pubmode::kPublish); }
  // The files on the server, relative to the site's folder there.
  std::vector<std::string> remoteFiles() {
    std::vector<std::string> out;
    if (!std::filesystem::exists(remote_)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(remote_)) {
      if (e.is_regular_file()) out.push_back(e.path().string().substr(remote_.size() + 1));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // A page built again: newer than the publish before.
  void rebuild(const std::string& name, const std::string& text) {
    spit(path("site/" + name), text);
    std::filesystem::last_write_time(path("site/" + name), std::filesystem::file_time_type::clock::now() +
                                                               std::chrono::seconds(5));
  }

  static testing::FtpdFixture server_;
  static std::string why_;
  std::string remote_, destination_;
};

testing::FtpdFixture FtpPublishTest::server_;
std::string FtpPublishTest::why_;

TEST_F(FtpPublishTest, OnlyWhatChangedSinceTheLastPublishIsSent) {
  ASSERT_EQ(ftp(), 0) << _errorDetailText().str();
  EXPECT_EQ(remoteFiles(), (std::vector<std::string>{"index.html", "sub/a.html"}));
  EXPECT_EQ(slurp(remote_ + "/sub/a.html"), "content of sub/a.html");
  EXPECT_EQ(ui.progress.back(), "close");
  // Nothing sent the second time: what is taken away on the server stays away.
  std::filesystem::remove(remote_ + "/index.html");
  std::filesystem::remove(remote_ + "/sub/a.html");
  ASSERT_EQ(ftp(), 0) << _errorDetailText().str();
  EXPECT_EQ(remoteFiles(), std::vector<std::string>{});
  rebuild("sub/a.html", "rebuilt");
  ASSERT_EQ(ftp(), 0) << _errorDetailText().str();
  EXPECT_EQ(remoteFiles(), std::vector<std::string>{"sub/a.html"});
  EXPECT_EQ(slurp(remote_ + "/sub/a.html"), "rebuilt");
  for (const char* f : {"credentials", "scanlog.txt"})
    EXPECT_EQ(slurp(path(f)).find(server_.password), std::string::npos);
}

TEST_F(FtpPublishTest, ABrokenUploadLeavesNoFileUnderItsNameAndIsSentAgain) {
  spit(path("site/sub/cut.html"), std::string(512 * 1024, 'x'));
  EXPECT_EQ(ftp(), kErrFileNotFound);
  EXPECT_EQ(_errorDetailText().str(), path("site/sub/cut.html"));
  std::vector<std::string> files = remoteFiles();
  for (const std::string& f : files) EXPECT_EQ(f.find("cut"), std::string::npos) << f;
  // The failing folder keeps its old state, so its files go again next time.
  std::filesystem::remove(remote_ + "/sub/a.html");
  spit(path("site/sub/cut.html"), "short now");  // under 8 KiB: the server takes it whole
  ASSERT_EQ(ftp(), 0) << _errorDetailText().str();
  EXPECT_EQ(remoteFiles(), (std::vector<std::string>{"index.html", "sub/a.html", "sub/cut.html"}));
  EXPECT_EQ(slurp(remote_ + "/sub/cut.html"), "short now");
}

TEST_F(FtpPublishTest, AWrongPasswordIs139AndNothingIsSent) {
  remember("wrong");
  EXPECT_EQ(ftp(), kErrNetAccess);
  EXPECT_EQ(remoteFiles(), std::vector<std::string>{});
  EXPECT_EQ(publish("", destination_, pubmode::kAsk), kErrCanceled);
}

TEST_F(FtpPublishTest, AnFtpsDestinationIsRefusedByAServerWithoutTls) {
  destination_.replace(0, 3, "ftps");
  EXPECT_EQ(ftp(), kErrNetAccess);
  EXPECT_EQ(remoteFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace wl
