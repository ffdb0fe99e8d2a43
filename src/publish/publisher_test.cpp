/*
 * Tests the publisher in two layers. The first layer checks functions that need no server:
 * destination kinds, the rsync command text, the FTP URL path and the checks made before any
 * connection. PublisherTest builds a site with two public pages, private files and folders, and
 * two links that lead out of the site; rules() names the source folders a build would find.
 * RsyncPublishTest and FtpPublishTest start a local sshd or FTP server once per suite, skip each
 * test when it could not start, and write scrambled credentials before each test. Results are read
 * from the console text, the error detail and the files that reach the server folder.
 */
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
#include "publish/runner.h"
#include "twinfold/fileops.h"
#include "publish/ssh.h"
#include "publish/sshd_fixture.h"
#include "publish/test_support.h"
#include "runtime/error.h"
#include "runtime/vars.h"

namespace wl {
namespace {

using testing::slurp;
using testing::spit;

// "host:/srv/www/" is SSH only because it holds ":/"; "/srv/www" has no kind field, no "\\" prefix
// and no ":/", so its kind is unknown.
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

// Each exclusion is single-quoted; the quote in "it's" closes the word, is escaped and reopens it,
// giving '/it'\''s [x]'. Source and destination get a trailing "/" so rsync copies the folder's
// contents.
TEST(PublishRsyncCommand, EveryPathAndExclusionIsOneWordAfterTheOptions) {
  const std::vector<std::string> exclusions = {".*", "/stats/", "/config", "/it's [x]"};
  const std::string ex = " --exclude='.*' --exclude='/stats/' --exclude='/config'"
                         " --exclude='/it'\\''s [x]'";
  // No -L (links out of the site are not followed) and no pipe (it would
  // hide rsync's status).
  EXPECT_EQ(_publishRsyncCommand("/var/www/site1", "ssl:/var/www/site1", pubmode::kCount, exclusions),
            "rsync -rlptv --safe-links --del --dry-run" + ex + " -- '/var/www/site1/' 'ssl:/var/www/site1/'");
  // kCount and kList both carry --dry-run; they differ only in what the publisher does with
  // rsync's output.
  EXPECT_EQ(_publishRsyncCommand("/s", "h:/d", pubmode::kList, exclusions),
            "rsync -rlptv --safe-links --del --dry-run" + ex + " -- '/s/' 'h:/d/'");
  // Only kPublish leaves out --dry-run.
  EXPECT_EQ(_publishRsyncCommand("/s", "h:/d", pubmode::kPublish, exclusions),
            "rsync -rlptv --safe-links --del" + ex + " -- '/s/' 'h:/d/'");
  // Data never becomes an option or a second command.
  EXPECT_EQ(_publishRsyncCommand("-e x/", "h:/it's $(x)", pubmode::kList, {}),
            "rsync -rlptv --safe-links --del --dry-run -- './-e x//' 'h:/it'\\''s $(x)/'");
  // The 1100-byte source pushes the command past 1024 bytes, so the result is the empty string.
  EXPECT_EQ(_publishRsyncCommand(std::string(1100, 'a') + "/", "h:/d", 0, {}), "");
}

TEST(FtpUrlPath, EverySegmentIsEncoded) {
  // Space, "#", "?" and "%" become %20, %23, %3F and %25; the "/" separators and the "." before
  // the extension stay as they are.
  EXPECT_EQ(_ftpUrlPath("www/a b/c#d?e%f.html"), "www/a%20b/c%23d%3Fe%25f.html");
  // A name that is already encoded has its "%" encoded again, so the server reads the literal text
  // "%2e%2e%2f" and never a step up.
  EXPECT_EQ(_ftpUrlPath("%2e%2e%2fx"), "%252e%252e%252fx");
  // Each byte of a UTF-8 character is encoded separately, in upper-case hex.
  EXPECT_EQ(_ftpUrlPath("\xc3\xa9t\xc3\xa9.html"), "%C3%A9t%C3%A9.html");
  EXPECT_EQ(_ftpUrlPath("x\r\ny"), "x%0D%0Ay");
}

class PublisherTest : public testing::PublishTest {
 protected:
  void SetUp() override {
    PublishTest::SetUp();
    // Apart from the public pages index.html and sub/a.html, every name here is one a publish must
    // leave out: a dot file, the stats, temp, lists and links folders, a .git folder, and the
    // configuration, template and sdk folders.
    for (const char* f : {"index.html", "sub/a.html", ".hidden", "stats/s.txt", "temp/t.txt",
                          "lists/l.txt", "links/k.txt", "sub/.git/x", "config/Webloom/credentials",
                          "config/Webloom/WebloomVars.txt", "config/Webloom/build.cache",
                          "config/Webloom/plinklog.txt", "templates/frames/main.html",
                          "sdk/_sdk_vars.txt"}) {
      // The folder chain of each file is made first, for example site/config/Webloom for its
      // credentials.
      std::filesystem::create_directories(std::filesystem::path(path("site") + "/" + f).parent_path());
      spit(path("site/") + f, std::string("content of ") + f);
    }
    // Links out of the site, by absolute and by relative path.
    std::filesystem::create_directories(path("outside"));
    spit(path("outside/secret.txt"), "outside");
    // out is a folder link by absolute path and up.html a file link through "..". Both lead out of
    // the site, so rsync and the FTP walk must skip them.
    std::filesystem::create_directory_symlink(path("outside"), path("site/out"));
    std::filesystem::create_symlink("../outside/secret.txt", path("site/up.html"));
  }
  // The site's sources, as a build finds them in this layout.
  PublicFiles rules() {
    // The folders after the root are the site's own sources. The listing checks below expect none
    // of them to reach the server.
    return PublicFiles(path("site"), {path("site/config/Webloom"), path("site/config"),
                                      path("site/templates/frames"), path("site/templates"),
                                      path("site/sdk")});
  }
  // Every publish goes through _publish with this fixture's UI and site rules, so the tests differ
  // only in machine, destination and mode.
  [[nodiscard]] Code publish(const std::string& machine, const std::string& destination, int mode) {
    return _publish(ui, Str::of(machine), rules(), Str::of(destination), mode);
  }
};

TEST_F(PublisherTest, SettingsAreCheckedBeforeAnyConnection) {
  // A share destination gives kErrRemoved, and the unknown "/srv/www" gives kErrBadInput.
  EXPECT_EQ(publish("u@h", "\\\\server\\share", 0), kErrRemoved);
  EXPECT_EQ(publish("u@h", "/srv/www", 0), kErrBadInput);
  EXPECT_EQ(_errorDetailText().str(), "PUBLISH_AT$");
  // A machine with no "@" or with two of them is refused, and the detail names the variable to
  // fix.
  for (const char* machine : {"host", "a@b@c"}) {
    _errorDetailClear();
    EXPECT_EQ(publish(machine, "ssl:/var/www/site", 0), kErrBadInput) << machine;
    EXPECT_EQ(_errorDetailText().str(), "SSL_MACHINE$");
  }
  _errorDetailClear();
  // The source "nowhere" is refused before rsync is run, with the source as the detail.
  EXPECT_EQ(_publishRsync("u@h"_s, "nowhere"_s, "ssl:/x"_s, 0, rules()), kErrBadInput);
  EXPECT_EQ(_errorDetailText().str(), "nowhere");
  // The fixture's UI chooses nothing, so asking for the mode cancels.
  EXPECT_EQ(publish("u@h", "ssl:/var/www/site", pubmode::kAsk), kErrCanceled);  // nobody to ask
  // The publish command appends the site folder's name, and needs PUBLISH_AT$.
  _errorDetailClear();
  // With PUBLISH_AT$ unset, the detail contains the variable's name.
  EXPECT_EQ(_publishCommand(ui, rules(), 0), kErrBadInput);
  EXPECT_NE(_errorDetailText().str().find("PUBLISH_AT$"), std::string::npos);
  // "\\server\" followed by the site folder's name reads as a share, so the command reaches
  // _publish and gets kErrRemoved.
  ASSERT_EQ(_varSetText(Str::of(kPublishAtVar), "\\\\server\\"_s), 0);
  EXPECT_EQ(_publishCommand(ui, rules(), 0), kErrRemoved);
}

TEST(PublishAskMode, TheModeIsChosenFromThreeItems) {
  // Chooser records the items shown and answers with a fixed index. Index 0 returns kErrCanceled,
  // which gives the first case of the loop its cancel path.
  struct Chooser : NullUi {
    int answer = 0;
    std::vector<std::string> shown;
    [[nodiscard]] Code chooseItem(Str, const std::vector<std::string>& items, int, int,
                                  int* index) override {
      shown = items;
      *index = answer;
      return answer ? kOk : kErrCanceled;
    }
  } ui;
  // Indexes 1 to 3 pick "Only Count", "Only show files" and "Publish", in the order shown at the
  // end.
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
  // why_ holds the reason the server did not start; empty means it is running.
  static void SetUpTestSuite() { why_ = server_.start(); }
  static void TearDownTestSuite() { server_.stop(); }

  void SetUp() override {
    PublisherTest::SetUp();
    if (!why_.empty()) GTEST_SKIP() << "no sshd: " << why_;
    machine_ = std::string(testing::SshdFixture::kUser) + "@127.0.0.1";
    // Host key and port point the SSH client at the test sshd.
    ASSERT_EQ(_varSetText(Str::of(kHostKeyVar), Str::of(server_.fingerprint)), 0);
    ASSERT_EQ(_varSetText(Str::of(kPortVar), Str::of(std::to_string(server_.port))), 0);
    spit(path("credentials"),
         _credUserVar(machine_) + "='" + testing::SshdFixture::kUser + "'\r\n" +
             _credPasswordVar(machine_) + "='" +
             _credScramble(testing::SshdFixture::kUser, server_.password) + "'\r\n");
    ::chmod(path("credentials").c_str(), 0600);
    ::chmod(dir_.c_str(), 0755);
    // out_ is a local folder whose name holds "dst:" followed by an absolute path, so it contains
    // ":/" and reads as an SSH destination.
    out_ = path("dst:" + dir_);
    std::filesystem::create_directories(out_);
    // Each folder from out_ up to, but not including, dir_ is opened to everyone, so the sshd's
    // account can write into the chain.
    for (std::string p = out_; p.size() > dir_.size(); p = p.substr(0, p.rfind('/')))
      ::chmod(p.c_str(), 0777);
    // The second ":" field of destination_ is the site folder, so rsync copies the site into the
    // folder named by destination_ itself.
    destination_ = path("dst:" + path("site"));
  }
  std::string run(int mode) {
    // The console is cleared so the returned text belongs to this run alone.
    ui.panes.clear();
    Code c = publish(machine_, destination_, mode);
    EXPECT_EQ(c, 0) << _errorDetailText().str() << console();
    // What rsync wrote, after the command echoed.
    std::string out = console();
    // The first console line is the echoed rsync command; everything after it is rsync's output.
    EXPECT_TRUE(out.starts_with("rsync -rlptv --safe-links --del")) << out;
    return out.substr(out.find('\n') + 1);
  }

  static testing::SshdFixture server_;
  static std::string why_;
  std::string machine_, out_, destination_;
};

testing::SshdFixture RsyncPublishTest::server_;
std::string RsyncPublishTest::why_;

// The lines of an rsync listing but those about the links it left alone.
std::string sent(const std::string& listing) {
  // The "ignoring unsafe symlink" notices are dropped, so the later searches for "out" and
  // "up.html" only meet files that were actually sent.
  std::string out;
  _runEachLine(listing, [&](std::string_view line) {
    if (!line.starts_with("ignoring unsafe symlink")) out.append(line).push_back('\n');
  });
  return out;
}

TEST_F(RsyncPublishTest, OnlyThePublicFilesGoThenNothing) {
  std::string counted = run(pubmode::kCount);
  // The count is more than the files alone, because rsync's -v output adds header and totals
  // lines.
  EXPECT_GT(std::stoi(counted), 4) << counted;  // the files, and rsync's header and totals
  EXPECT_FALSE(std::filesystem::exists(destination_));  // a dry run
  std::string listed = run(pubmode::kList);
  EXPECT_NE(listed.find("\nsub/a.html\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("\nindex.html\n"), std::string::npos);
  // rsync names the links out it leaves alone.
  EXPECT_NE(listed.find("ignoring unsafe symlink \"up.html\""), std::string::npos) << listed;
  EXPECT_NE(listed.find("ignoring unsafe symlink \"out\""), std::string::npos);
  listed = sent(listed);
  for (const char* never : {".hidden", "stats/", "temp/", "lists/", "links/", ".git", "credentials",
                            "config", "templates", "sdk", "Vars", "out", "up.html"})
    EXPECT_EQ(listed.find(never), std::string::npos) << never;
  // The real publish writes the same lines as its dry run, so the two counts match.
  EXPECT_EQ(std::stoi(run(pubmode::kPublish)), std::stoi(counted));
  EXPECT_EQ(testing::filesBelow(destination_), (std::vector<std::string>{"index.html", "sub/a.html"}));
  EXPECT_EQ(slurp(destination_ + "/sub/a.html"), "content of sub/a.html");
  // After the publish, a new listing names no page, and its count is lower than the first.
  listed = sent(run(pubmode::kList));
  EXPECT_EQ(listed.find(".html"), std::string::npos) << listed;
  EXPECT_LT(std::stoi(run(pubmode::kCount)), std::stoi(counted));
  // A page removed from the site goes from the server too.
  std::filesystem::remove(path("site/sub/a.html"));
  listed = run(pubmode::kList);
  EXPECT_NE(listed.find("deleting sub/a.html"), std::string::npos) << listed;
  // The SSH password must appear in neither log nor on the console.
  for (const std::string& f : {path(kPlinkLogHistory), path("run.log")})
    EXPECT_EQ(slurp(f).find(server_.password), std::string::npos) << f;
  EXPECT_EQ(console().find(server_.password), std::string::npos);
}

TEST_F(RsyncPublishTest, AFailedRsyncIsAFailedPublish) {
  // A folder the server's account cannot write in.
  std::filesystem::create_directories(path("locked"));
  ::chmod(path("locked").c_str(), 0755);
  // locked belongs to the test's user and is mode 0755, so the sshd's account cannot make the
  // destination folder inside it.
  destination_ = path("locked/dst:" + path("site"));
  EXPECT_EQ(publish(machine_, destination_, pubmode::kPublish), 173) << console();
  // rsync's status 11 becomes error 173, with the status and its meaning as the detail.
  EXPECT_EQ(_errorDetailText().str(), "rsync ended with status 11: error in file I/O");
  // What rsync said is shown, not a count.
  EXPECT_NE(console().find("rsync error: error in file IO (code 11)"), std::string::npos) << console();
}

TEST_F(RsyncPublishTest, DestinationsCannotAddCommandsOrOptions) {
  std::string marks = path("marks");
  std::filesystem::create_directory(marks);
  ::chmod(marks.c_str(), 0777);
  // Each destination tries to break out of the quoting with single quotes, $(), backticks or
  // double quotes. Any command that ran would leave a file in marks.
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
    // Each test publishes into its own folder named after the test, so leftovers from one test
    // cannot satisfy another.
    remote_ = server_.root + "/" + name + "/www";
    destination_ = "ftp://" + std::string(testing::FtpdFixture::kUser) + "@127.0.0.1:" +
                   std::to_string(server_.port) + "/" + name + "/www";
    // Each test starts with the server's real password stored.
    remember(server_.password);
  }
  void remember(const std::string& password) {
    // The credentials are keyed by the URL's "user@host" part.
    std::string field = std::string(testing::FtpdFixture::kUser) + "@127.0.0.1";
    spit(path("credentials"), _credUserVar(field) + "='" + testing::FtpdFixture::kUser + "'\r\n" +
                                  _credPasswordVar(field) + "='" +
                                  _credScramble(testing::FtpdFixture::kUser, password) + "'\r\n");
    ::chmod(path("credentials").c_str(), 0600);
  }
  // FTP needs no machine, so the machine is empty.
  [[nodiscard]] Code ftp() { return publish("", destination_, pubmode::kPublish); }
  // The files on the server, relative to the site's folder there.
  std::vector<std::string> remoteFiles() {
    std::vector<std::string> out;
    if (!std::filesystem::exists(remote_)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(remote_)) {
      // Paths are returned relative to remote_ and sorted, so they can be compared with fixed
      // lists.
      if (e.is_regular_file()) out.push_back(e.path().string().substr(remote_.size() + 1));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // A page built again: newer than the publish before.
  void rebuild(const std::string& name, const std::string& text) {
    spit(path("site/" + name), text);
    // The time is set 5 seconds ahead, so the page is newer than anything the previous publish
    // recorded.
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
  // The last progress call is "close".
  EXPECT_EQ(ui.progress.back(), "close");
  EXPECT_NE(console().find("out: a link that leads out of the site"), std::string::npos) << console();
  EXPECT_NE(console().find("up.html: a link that leads out of the site"), std::string::npos);
  // Nothing sent the second time: what is taken away on the server stays away.
  std::filesystem::remove(remote_ + "/index.html");
  std::filesystem::remove(remote_ + "/sub/a.html");
  ASSERT_EQ(ftp(), 0) << _errorDetailText().str();
  EXPECT_EQ(remoteFiles(), std::vector<std::string>{});
  // Only the rebuilt page is sent, with its new text.
  rebuild("sub/a.html", "rebuilt");
  ASSERT_EQ(ftp(), 0) << _errorDetailText().str();
  EXPECT_EQ(remoteFiles(), std::vector<std::string>{"sub/a.html"});
  EXPECT_EQ(slurp(remote_ + "/sub/a.html"), "rebuilt");
  // Neither the credentials nor the scan log hold the password in plain text.
  for (const char* f : {"credentials", "scanlog.txt"})
    EXPECT_EQ(slurp(path(f)).find(server_.password), std::string::npos);
}

TEST_F(FtpPublishTest, NamesStayNamesAndSpecialFilesAreSkipped) {
  // These names hold URL syntax, a non-ASCII name and a pre-encoded "../". Each must arrive under
  // its own name.
  const std::vector<std::string> names = {"a b.html", "c#d.html", "e?f.html", "g%h.html",
                                          "\xc3\xa9t\xc3\xa9.html", "%2e%2e%2fescaped.html"};
  for (const std::string& n : names) spit(path("site/sub/" + n), n);
  // This name carries a line break followed by an FTP command; the publish must refuse the name,
  // not send the command.
  spit(path("site/x\r\nDELE index.html"), "injected");
  spit(path("site/back\\slash.html"), "the walk reads it as a folder");
  std::filesystem::create_directories(path("site/empty/deeper"));
  ASSERT_EQ(::mkfifo(path("site/pipe.html").c_str(), 0600), 0);
  // A link that stays inside the site is followed, so in.html is uploaded with index.html's
  // content.
  std::filesystem::create_symlink("index.html", path("site/in.html"));
  // Reading the FIFO would block, so returning at all shows that it was skipped.
  ASSERT_EQ(ftp(), 0) << _errorDetailText().str() << console();  // the FIFO would hang it
  std::vector<std::string> expected = {"in.html", "index.html", "sub/a.html"};
  for (const std::string& n : names) expected.push_back("sub/" + n);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(remoteFiles(), expected);
  EXPECT_EQ(slurp(remote_ + "/in.html"), "content of index.html");
  for (const std::string& n : names) EXPECT_EQ(slurp(remote_ + "/sub/" + n), n);
  // Nothing landed beside the site's folder on the server.
  std::vector<std::string> all;
  // No file may appear in the test's folder outside remote_, which shows that the encoded "../"
  // did not climb.
  const std::string mine = std::filesystem::path(remote_).parent_path().string();
  for (const auto& e : std::filesystem::recursive_directory_iterator(mine)) {
    if (e.is_regular_file() && !e.path().string().starts_with(remote_ + "/"))
      all.push_back(e.path().string());
  }
  EXPECT_EQ(all, std::vector<std::string>{});
  EXPECT_NE(console().find("pipe.html: not a regular file"), std::string::npos) << console();
  EXPECT_NE(console().find("DELE index.html: the name holds a line break"), std::string::npos);
  EXPECT_NE(console().find("back\\slash.html: the name holds a \"\\\""), std::string::npos);
}

TEST_F(FtpPublishTest, CountAndListAreDryRuns) {
  spit(path("site/back\\slash.html"), "left out, as by the publish");
  for (int mode : {pubmode::kCount, pubmode::kList}) {
    ui.panes.clear();
    ASSERT_EQ(publish("", destination_, mode), 0) << _errorDetailText().str();
    // After the links left out.
    EXPECT_TRUE(console().ends_with(mode == pubmode::kCount ? "\n2\n" : "\nindex.html\nsub/a.html\n"))
        << console();
  }
  // Neither dry run makes the remote folder or the local sync state.
  EXPECT_FALSE(std::filesystem::exists(remote_));
  EXPECT_FALSE(std::filesystem::exists(path(kSyncStateFolder)));
  // After a real publish the count drops to 0, and a rebuilt page is the only name listed.
  ASSERT_EQ(ftp(), 0) << _errorDetailText().str();
  ui.panes.clear();
  ASSERT_EQ(publish("", destination_, pubmode::kCount), 0);
  EXPECT_TRUE(console().ends_with("0\n")) << console();
  rebuild("index.html", "new");
  ui.panes.clear();
  ASSERT_EQ(publish("", destination_, pubmode::kList), 0);
  EXPECT_TRUE(console().ends_with("\nindex.html\n")) << console();
}

TEST_F(FtpPublishTest, AFileThatVanishesIsReportedAndTheRestGoes) {
  spit(path("site/zz.html"), "soon gone");
  // The file is deleted on the first progress call, after the walk has found it.
  ui.onProgress = [&] { std::filesystem::remove(path("site/zz.html")); };
  ASSERT_EQ(ftp(), 0) << _errorDetailText().str();
  EXPECT_EQ(remoteFiles(), (std::vector<std::string>{"index.html", "sub/a.html"}));
  // The vanished file is reported, and the publish still ends with 0 and sends the rest.
  EXPECT_NE(console().find("zz.html: vanished"), std::string::npos) << console();
}

TEST_F(FtpPublishTest, ABrokenUploadLeavesNoFileUnderItsNameAndIsSentAgain) {
  spit(path("site/sub/cut.html"), std::string(512 * 1024, 'x'));
  // The fixture server breaks this upload, so the publish returns kErrFileNotFound with the local
  // path as the detail.
  EXPECT_EQ(ftp(), kErrFileNotFound);
  EXPECT_EQ(_errorDetailText().str(), path("site/sub/cut.html"));
  std::vector<std::string> files = remoteFiles();
  // No file with "cut" in its name is left on the server, under its own name or any other.
  for (const std::string& f : files) EXPECT_EQ(f.find("cut"), std::string::npos) << f;
  // The failing folder keeps its old state, so its files go again next time.
  std::filesystem::remove(remote_ + "/sub/a.html");
  spit(path("site/sub/cut.html"), "short now");  // under 8 KiB: the server takes it whole
  ASSERT_EQ(ftp(), 0) << _errorDetailText().str();
  EXPECT_EQ(remoteFiles(), (std::vector<std::string>{"index.html", "sub/a.html", "sub/cut.html"}));
  EXPECT_EQ(slurp(remote_ + "/sub/cut.html"), "short now");
}

TEST_F(FtpPublishTest, AWrongPasswordIs139AndNothingIsSent) {
  // The stored password is replaced by a wrong one.
  remember("wrong");
  EXPECT_EQ(ftp(), kErrNetAccess);
  EXPECT_EQ(remoteFiles(), std::vector<std::string>{});
  // With mode kAsk and no answer, the publish cancels.
  EXPECT_EQ(publish("", destination_, pubmode::kAsk), kErrCanceled);
}

TEST_F(FtpPublishTest, AnFtpsDestinationIsRefusedByAServerWithoutTls) {
  // "ftp" becomes "ftps". The server has no TLS, so the publish fails with kErrNetAccess instead
  // of sending in plain text.
  destination_.replace(0, 3, "ftps");
  EXPECT_EQ(ftp(), kErrNetAccess);
  EXPECT_EQ(remoteFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace wl
