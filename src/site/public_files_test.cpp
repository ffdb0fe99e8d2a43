/*
 * Builds a throwaway site folder and checks which of its files count as public. The folder holds
 * generated pages, sources, dot-names, private folders, links, special files and a file outside
 * the site. Each test adds its own files, then opens the site, derives its PublicFiles rules with
 * rules(), and either walks them with _publicFilesWalk through walked() or asks isPublic and judge
 * about single paths. The walk's reports, and the folder it could not read, are checked by
 * substring. The last tests cover the rsync exclusion patterns and a site folder that does not
 * exist.
 */
#include "site/public_files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "site/site.h"
#include "site/site_fixture.h"

namespace wl {
namespace {

namespace fs = std::filesystem;
using testing::spit;

class PublicFilesTest : public testing::SiteFolderTest {
 protected:
  void SetUp() override {
    SiteFolderTest::SetUp();
    // Each "-- path --" line starts an empty file. stats, temp, lists and links are private only
    // at the site root, so sub/stats/kept.html stays public. A file named credentials is private
    // at any depth.
    files(R"(-- config/Webloom/config.txt --
main.html
Webloom.txt
macros.txt
31,128,0,65535,0
-- config/Webloom/WebloomVars.txt --
SSL_MACHINE$='me@host'
-- config/Webloom/credentials --
me_host_PASSW$='secret'
-- config/Webloom/build.cache --
-- templates/frames/main.html --
-- sdk/_sdk_vars.txt --
-- index_en.html --
-- res/css/site.css --
-- res/img/a b#?%é.png --
-- res/back\slash.html --
-- .htaccess --
-- res/.git/config --
-- stats/hits.txt --
-- temp/t.html --
-- lists/users --
-- links/l.html --
-- sub/stats/kept.html --
-- sub/credentials --
)");
    // Lies outside the site folder, so every path into it must be judged private.
    outside_ = path("outside");
    fs::create_directories(outside_);
    spit(outside_ + "/secret.txt", "outside");
  }
  PublicFiles rules() {
    Site site = Site::open(site_);
    EXPECT_EQ(site.status(), 0);
    return PublicFiles::of(site);
  }
  // The whole walk is copied to *w only when asked, so tests can read its reports. Paths come back
  // relative to the root, in walk order.
  std::vector<std::string> walked(PublicWalk* w = nullptr) {
    PublicWalk walk = _publicFilesWalk(rules());
    EXPECT_EQ(walk.code, 0);
    std::vector<std::string> out;
    for (const PublicFile& f : walk.files) out.push_back(f.path);
    if (w) *w = walk;
    return out;
  }
  std::string outside_;
};

TEST_F(PublicFilesTest, OnlyTheGeneratedSiteIsPublic) {
  // Names with a space, #, ?, %, é or a backslash come back exactly as stored, unescaped.
  EXPECT_EQ(walked(), (std::vector<std::string>{"index_en.html", "res/back\\slash.html",
                                                "res/css/site.css", "res/img/a b#?%é.png",
                                                "sub/stats/kept.html"}));
  PublicFiles r = rules();
  for (const char* rel : {"config/Webloom/WebloomVars.txt", "config/Webloom/credentials",
                          "config/Webloom/build.cache", "templates/frames/main.html",
                          "sdk/_sdk_vars.txt", ".htaccess", "stats/hits.txt", "sub/credentials"})
    EXPECT_FALSE(r.isPublic(r.root() + "/" + rel)) << rel;
  EXPECT_TRUE(r.isPublic(r.root() + "/index_en.html"));
  EXPECT_FALSE(r.isPublic(r.root() + "/missing.html"));
  // The root is a folder, so it is not a public file itself.
  EXPECT_FALSE(r.isPublic(r.root()));
  EXPECT_FALSE(r.isPublic(outside_ + "/secret.txt"));
}

TEST_F(PublicFilesTest, FramesAndSdkFoldersElsewhereInTheSiteStayPrivate) {
  // The SDK folder lies two levels above the frame pages: here the site's sdk/.
  files("-- src/frames/main.html --\n-- src/notes.txt --\n");
  // Without templates/, the only frames folder is src/frames.
  fs::remove_all(site_ + "/templates");
  Site site = Site::open(site_, {site_ + "/src/frames"});
  ASSERT_EQ(site.status(), 0);
  PublicFiles r = PublicFiles::of(site);
  // notes.txt sits in src/, the folder above the frames, which is private as a whole.
  for (const char* rel : {"src/frames/main.html", "src/notes.txt", "sdk/_sdk_vars.txt"})
    EXPECT_FALSE(r.isPublic(r.root() + "/" + rel)) << rel;
  EXPECT_TRUE(r.isPublic(r.root() + "/res/css/site.css"));
}

TEST_F(PublicFilesTest, LinksAreJudgedByWhereTheyReallyLead) {
  fs::create_directory_symlink(outside_, site_ + "/out");                     // a folder out
  fs::create_symlink(outside_ + "/secret.txt", site_ + "/secret.html");       // a file out
  fs::create_symlink("config/Webloom/WebloomVars.txt", site_ + "/vars.html"); // into a source
  fs::create_symlink("index_en.html", site_ + "/index.html");                 // inside: kept
  fs::create_directory_symlink("../res", site_ + "/sub/res");                 // folder inside
  fs::create_directory_symlink("..", site_ + "/sub/up");                      // a loop
  fs::create_symlink("nowhere", site_ + "/dangling.html");
  fs::create_symlink("index_en.html", site_ + "/.hidden.html");  // hidden by its own name
  // A hard link into the configuration folder cannot be told by its path.
  ASSERT_EQ(::link((config_ + "/credentials").c_str(), (site_ + "/pw.html").c_str()), 0);
  PublicWalk w;
  // A link that stays inside is listed under its own path: index.html, and sub/res, which repeats
  // res's three files. Links that lead out, into config or back up are left out, as are dot-names
  // and pw.html.
  EXPECT_EQ(walked(&w),
            (std::vector<std::string>{"index.html", "index_en.html", "res/back\\slash.html",
                                      "res/css/site.css", "res/img/a b#?%é.png",
                                      "sub/res/back\\slash.html", "sub/res/css/site.css",
                                      "sub/res/img/a b#?%é.png", "sub/stats/kept.html"}));
  std::string reports;
  for (const std::string& r : w.reports) reports += r + "\n";
  // Reports name the link by its path relative to the root.
  for (const char* reported : {"out: a link", "secret.html: a link", "dangling.html: a link",
                               "sub/up: a folder link back"})
    EXPECT_NE(reports.find(reported), std::string::npos) << reported << "\n" << reports;
  PublicFiles r = rules();
  EXPECT_FALSE(r.isPublic(outside_ + "/secret.txt"));
  EXPECT_EQ(r.judge(site_ + "/vars.html"), PublicKind::kPrivate);
  // The hard link's own path looks public, yet it shares its file with the configuration's
  // credentials.
  EXPECT_EQ(r.judge(site_ + "/pw.html"), PublicKind::kPrivate);
}

TEST_F(PublicFilesTest, SpecialFilesAreReportedNeverOpened) {
  ASSERT_EQ(::mkfifo((site_ + "/pipe.html").c_str(), 0600), 0);
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string sock = site_ + "/sock";
  // a{} is zeroed and the path is shorter than sun_path, so the byte after the copy ends the
  // string.
  ASSERT_LT(sock.size(), sizeof a.sun_path);
  sock.copy(a.sun_path, sock.size());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  fs::create_symlink("/dev/zero", site_ + "/zero.html");  // a device, and outside
  PublicWalk w;
  std::vector<std::string> files = walked(&w);  // would hang on opening the FIFO
  ::close(s);
  // The five plain pages of the first test: the FIFO, the socket and the device link are not among
  // them.
  EXPECT_EQ(files.size(), 5u);
  std::string reports;
  for (const std::string& r : w.reports) reports += r + "\n";
  EXPECT_NE(reports.find("pipe.html: not a regular file"), std::string::npos) << reports;
  EXPECT_NE(reports.find("sock: not a regular file"), std::string::npos) << reports;
  EXPECT_NE(reports.find("zero.html: a link"), std::string::npos) << reports;
}

TEST_F(PublicFilesTest, AFolderThatCannotBeListedIsReported) {
  // Switching to uid 65534 needs root, and root itself could read the 0700 folder.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to walk as another user";
  files("-- res/locked/x.html --\n");
  ::chmod(site_.c_str(), 0755);
  ::chmod(dir_.c_str(), 0755);
  ::chmod((site_ + "/res/locked").c_str(), 0700);
  // The rules are formed as root before the fork; only the walk runs as the other user.
  PublicFiles r = rules();
  // Walked by an account that may not enter it.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Exit code 2 means the child could not give up root; nothing is written, so the read gets 0
    // and the ASSERT fails.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    PublicWalk w = _publicFilesWalk(r);
    // Sends the unread folder and the last report joined by "|": absolute before it, relative
    // after.
    std::string said = w.unread + "|" + (w.reports.empty() ? "" : w.reports.back());
    ssize_t n = ::write(out[1], said.data(), said.size());
    ::_exit(n == static_cast<ssize_t>(said.size()) ? 0 : 3);
  }
  ::close(out[1]);
  char buf[4096];
  ssize_t n = ::read(out[0], buf, sizeof buf);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)),
            r.root() + "/res/locked|res/locked: cannot be listed");
}

TEST_F(PublicFilesTest, RsyncGetsTheSameRulesAsPatterns) {
  files("-- my[x]/frames/main.html --\n");
  Site site = Site::open(site_, {site_ + "/my[x]/frames"});
  ASSERT_EQ(site.status(), 0);
  std::vector<std::string> ex = PublicFiles::of(site).rsyncExclusions();
  std::string all;
  for (const std::string& e : ex) all += e + " ";
  // Dot-names and credentials match at any depth; a leading "/" anchors a pattern to the site
  // root. The '[' of my[x] is escaped so rsync does not read it as a character class.
  for (const char* p : {".*", "credentials", "plinklog.txt", "/stats/", "/links/", "/config",
                        "/config/Webloom", "/my\\[x]", "/my\\[x]/frames"})
    EXPECT_NE(std::find(ex.begin(), ex.end(), p), ex.end()) << p << " in " << all;
}

TEST(PublicFiles, AMissingSiteHasNoPublicFiles) {
  PublicFiles r("/nonexistent/site", {});
  EXPECT_EQ(r.root(), "");
  // A site that does not exist gives an empty root, and the walk fails with kErrFileNotFound.
  EXPECT_EQ(_publicFilesWalk(r).code, kErrFileNotFound);
  EXPECT_FALSE(r.isPublic("/nonexistent/site/index.html"));
}

}  // namespace
}  // namespace wl
