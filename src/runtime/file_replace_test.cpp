/*
 * Checks path resolution and whole-file replacement, each test in a fresh mkdtemp folder that
 * TearDown removes after the runtime closes. The cases cover several outcomes. A replacement keeps
 * the file's mode, writes through a followed link and replaces a link that is not followed. It
 * leaves no temporary file after success or after a failing writer. FIFOs and folders are refused.
 * The temporary file of a process that died mid-write is recognised as stale and removed by the
 * cleanup, while one belonging to a live process is kept.
 */
#include "runtime/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"

namespace wl {
namespace {

namespace fs = std::filesystem;

class FileReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_EQ(_rtStart(), kOk);
    char t[] = "/tmp/wl-replace-XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir_ = t;
  }
  void TearDown() override {
    _rtClose();
    fs::remove_all(dir_);
  }
  // An absolute name inside the test folder.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  static void spit(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static mode_t modeOf(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
  // Sorted, so the expected lists do not depend on directory order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string dir_;
};

TEST_F(FileReplaceTest, RealPathFollowsLinksDanglingOnesToo) {
  fs::create_directories(path("site/pages"));
  fs::create_directories(path("out"));
  fs::create_symlink(path("out"), path("site/away"));
  // A relative target, resolved from the link's folder site/pages to out/victim.html, which does
  // not exist.
  fs::create_symlink("../../out/victim.html", path("site/pages/page.html"));  // dangling
  fs::create_symlink("loop2", path("loop1"));
  fs::create_symlink("loop1", path("loop2"));
  // A loop of two links resolves to "", as do an empty path and one holding a NUL. Backslashes
  // split like slashes.
  const struct {
    std::string in, want;
  } cases[] = {
      {path("site/away/x.txt"), path("out/x.txt")},
      {path("site/pages/page.html"), path("out/victim.html")},
      {path("site/pages/../../out/./y"), path("out/y")},
      {path("site/new/deeper/z.html"), path("site/new/deeper/z.html")},
      {path("site\\pages\\a.html"), path("site/pages/a.html")},
      {"/", "/"},
      {path("loop1"), ""},
      {"", ""},
      {std::string("a\0b", 3), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(_fileRealPath(c.in), c.want) << c.in;
  // After the current folder changes, a relative path is expected to resolve from site, through
  // the away link.
  fs::current_path(path("site"));
  EXPECT_EQ(_fileRealPath("away/r.txt"), path("out/r.txt"));
}

TEST_F(FileReplaceTest, KeepsTheModeAndWritesThroughALink) {
  spit(path("private.txt"), "old");
  ::chmod(path("private.txt").c_str(), 0600);
  // Replacing keeps 0600. Replacing through link.txt below writes private.txt and leaves link.txt
  // a link.
  ASSERT_EQ(_fileReplace(path("private.txt"), "new"), kOk);
  EXPECT_EQ(slurp(path("private.txt")), "new");
  EXPECT_EQ(modeOf(path("private.txt")), 0600u);

  fs::create_symlink("private.txt", path("link.txt"));
  ASSERT_EQ(_fileReplace(path("link.txt"), "through"), kOk);
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(slurp(path("private.txt")), "through");
  EXPECT_EQ(modeOf(path("private.txt")), 0600u);

  // Not followed, a link is replaced by the file.
  spit(path("victim.txt"), "mine");
  fs::create_symlink("victim.txt", path("planted.txt"));
  ASSERT_EQ(_fileReplace(path("planted.txt"), "copy", false), kOk);
  EXPECT_FALSE(fs::is_symlink(path("planted.txt")));
  EXPECT_EQ(slurp(path("planted.txt")), "copy");
  EXPECT_EQ(slurp(path("victim.txt")), "mine");
  fs::remove(path("victim.txt"));
  fs::remove(path("planted.txt"));

  // A new file gets what the umask leaves of 0666.
  mode_t old = ::umask(077);
  EXPECT_EQ(_fileReplace(path("fresh.txt"), "x"), kOk);
  ::umask(old);
  EXPECT_EQ(modeOf(path("fresh.txt")), 0600u);
  // Only these three names remain, so no replacement left a temporary file.
  EXPECT_EQ(names(), (std::vector<std::string>{"fresh.txt", "link.txt", "private.txt"}));
}

// Records the temporary file's mode while it is still being written, then writes "page".
[[nodiscard]] Code checkTempMode(std::FILE* f, void* user) {
  struct stat st {};
  ::fstat(fileno(f), &st);
  *static_cast<mode_t*>(user) = st.st_mode & 07777;
  return std::fputs("page", f) >= 0 ? kOk : kErrFileIo;
}

[[nodiscard]] Code failHalfway(std::FILE* f, void*) {
  std::fputs("half a page", f);
  return kErrSyntax;
}

TEST_F(FileReplaceTest, TheTemporaryFileIsNoMoreOpenThanThePage) {
  spit(path("page.html"), "old");
  ::chmod(path("page.html").c_str(), 0640);
  // Starts at 0777, so a writer that never ran fails the check below.
  mode_t during = 0777;
  ASSERT_EQ(_fileReplaceWith(path("page.html"), checkTempMode, &during), kOk);
  // No access for others while writing, whatever the final 0640 page mode.
  EXPECT_EQ(during & 0007, 0u) << std::oct << during;
  EXPECT_EQ(modeOf(path("page.html")), 0640u);

  // A writer that fails leaves the page and no temporary file.
  EXPECT_EQ(_fileReplaceWith(path("page.html"), failHalfway, nullptr), kErrSyntax);
  // The page still holds the "page" of the successful replacement above.
  EXPECT_EQ(slurp(path("page.html")), "page");
  EXPECT_EQ(names(), std::vector<std::string>{"page.html"});
}

TEST_F(FileReplaceTest, RefusesWhatIsNoRegularFile) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
  fs::create_directories(path("folder"));
  for (const char* name : {"fifo", "folder"}) {
    // Both give 175 with the detail. For the FIFO, _fileOpenRegular must return at once instead of
    // waiting for a writer.
    EXPECT_EQ(_fileReplace(path(name), "x"), 175) << name;
    EXPECT_EQ(_errorDetailText().str(), "not a regular file: " + path(name));
    Code c = kOk;
    EXPECT_EQ(_fileOpenRegular(path(name), &c), nullptr);  // returns at once
    EXPECT_EQ(c, 175);
  }
  Code c = kOk;
  EXPECT_EQ(_fileOpenRegular(path("none"), &c), nullptr);
  EXPECT_EQ(c, kErrFileNotFound);
}

// A writer that stops the process, as a killed build.
[[nodiscard]] Code dieHalfway(std::FILE* f, void*) {
  std::fputs("half", f);
  std::fflush(f);
  ::_exit(0);
}

TEST_F(FileReplaceTest, TheTempOfAKilledReplacementIsHiddenAndCleanedUp) {
  fs::create_directories(path("site/deep"));
  spit(path("site/deep/page.html"), "old");
  pid_t child = ::fork();
  // The child never returns into the test framework: the writer exits, and _exit(1) follows as a
  // fallback.
  if (child == 0) {
    (void)_fileReplaceWith(path("site/deep/page.html"), dieHalfway, nullptr);  // never returns
    ::_exit(1);
  }
  int status = 0;
  // Once waitpid has reaped the child, its pid is gone, so kill reports ESRCH and the temporary
  // file counts as stale.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(path("site/deep")))
    left.push_back(e.path().filename().string());
  // page.html and exactly one temporary file.
  ASSERT_EQ(left.size(), 2u);
  std::string temp = left[0] == "page.html" ? left[1] : left[0];
  bool stale = false;
  EXPECT_EQ(temp[0], '.') << temp;
  EXPECT_TRUE(_fileReplaceTemp(temp, &stale)) << temp;
  EXPECT_TRUE(stale);

  // One of a process still running is left alone; other names are no temps.
  const std::string mine = ".page.html.wltmp" + std::to_string(::getpid()) + "-abcdef";
  spit(path("site/" + mine), "busy");
  EXPECT_TRUE(_fileReplaceTemp(mine, &stale));
  EXPECT_FALSE(stale);
  // ".hidden" has no mark, ".a.wltmp12-abc" has only three characters after the dash, and
  // "a.wltmp12-abcdef" lacks the leading dot.
  for (const char* other : {"page.html", ".hidden", ".a.wltmp12-abc", "a.wltmp12-abcdef"})
    EXPECT_FALSE(_fileReplaceTemp(other, &stale)) << other;

  // The cleanup walks into site/deep and removes only the child's temporary file. The page keeps
  // its old text, because the rename never happened.
  EXPECT_EQ(_fileReplaceCleanup(path("site")), 1);
  EXPECT_FALSE(fs::exists(path("site/deep/" + temp)));
  EXPECT_TRUE(fs::exists(path("site/" + mine)));
  EXPECT_EQ(slurp(path("site/deep/page.html")), "old");
}

}  // namespace
}  // namespace wl
