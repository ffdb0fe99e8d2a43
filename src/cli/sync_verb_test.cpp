/*
 * Tests of the sync verb, each run in-process through runCli inside a fresh temporary folder that
 * is the working folder while the test runs. SetUp builds a left tree L with one file at each
 * depth (a.html, sub/b.html, sub/deep/c.css) beside an empty R. Each test checks the exit code,
 * the summary line on out and the per-file reports on err. Within a test the runs follow one
 * another, and each depends on the files the run before it left in R.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <filesystem>
#include <string>

#include "cli/test_support.h"
#include "services/test_support.h"

namespace wl::cli {
namespace {

using testing::Result;
using testing::runCli;
using wl::testing::slurp;
using wl::testing::spit;

class SyncVerbTest : public testing::InTempFolder {
 protected:
  void SetUp() override {
    InTempFolder::SetUp();
    // If the base SetUp failed, the working folder is still the caller's, so the tree must not be
    // created there.
    if (HasFatalFailure()) return;
    std::filesystem::create_directories("L/sub/deep");
    std::filesystem::create_directories("R");
    spit("L/a.html", "a");
    spit("L/sub/b.html", "b");
    spit("L/sub/deep/c.css", "c");
  }
  // Sets the file's modification time hours before now.
  static void age(const char* file, int hours) {
    // Both access and modification times are set, and flag 0 follows a link. The ASSERT only
    // returns from this helper, not from the test.
    timespec t[2];
    t[0].tv_sec = t[1].tv_sec = std::time(nullptr) - hours * 3600;
    t[0].tv_nsec = t[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, file, t, 0), 0) << file;
  }
  // runCli adds "webloom" in front, so a call runs "webloom sync L R" followed by the extra words.
  Result sync(std::vector<const char*> extra) {
    std::vector<const char*> args = {"sync", "L", "R"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runCli(args);
  }
};

TEST_F(SyncVerbTest, CountCopyThenInStep) {
  Result r = sync({"--count"});
  // --count copies nothing, so files that are newer on the left count as differences and the run
  // exits 1.
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_EQ(r.out, "3 to copy, 0 unchanged, 0 skipped, 0 failed\n");
  // The mask drops c.css, and depth 1 still reaches sub/b.html, which is listed before a.html.
  r = sync({"--list", "--mask", "*.html", "--depth", "1"});
  // Subfolders come first in a masked walk, so it still descends.
  EXPECT_EQ(r.out,
            "L/sub/b.html -> R/sub/b.html\nL/a.html -> R/a.html\n"
            "2 to copy, 0 unchanged, 0 skipped, 0 failed\n");
  r = sync({"--copy", "--exclude", "deep/"});
  // After --copy the exit code is 0 even though files were taken, because differences count only
  // when not copying.
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "2 copied, 0 unchanged, 0 skipped, 0 failed\n");
  EXPECT_EQ(slurp("R/sub/b.html"), "b");
  EXPECT_FALSE(std::filesystem::exists("R/sub/deep"));
  // The two files copied by the run before now count as unchanged, and only c.css is copied.
  r = sync({"--copy"});
  EXPECT_EQ(r.out, "1 copied, 2 unchanged, 0 skipped, 0 failed\n");
  r = sync({"--count"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "0 to copy, 3 unchanged, 0 skipped, 0 failed\n");
  r = sync({"--compare"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "0 differ, 0 not found, 0 skipped, 0 failed\n");
}

TEST_F(SyncVerbTest, LinesAndFindings) {
  // "AA" has another size than "a", so the pair must differ.
  spit("R/a.html", "AA");  // other size: the contents differ
  spit("R/only.txt", "x");
  // Without a mode the Twinfold lines of the two folders are printed side by side, with only.txt
  // after the bar on the right.
  Result r = sync({});
  EXPECT_EQ(r.rc, 1);
  ASSERT_NE(r.out.find(" a.html "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" | only.txt "), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n2 pairs, 1 differ, 0 skipped, 0 failed\n")) << r.out;
  r = sync({"--compare"});
  EXPECT_EQ(r.rc, 1);
  // The first pass marks a.html DF and the left files absent from R NF. The second pass adds what
  // L lacks.
  EXPECT_EQ(r.out,
            "DF) a.html\nNF) sub/b.html\nNF) sub/deep/c.css\nNF) L lacks only.txt\n"
            "1 differ, 3 not found, 0 skipped, 0 failed\n");
  // Two modes at once are a usage error, kUsageExit.
  EXPECT_EQ(sync({"--count", "--copy"}).rc, 2);
  EXPECT_EQ(runCli({"sync", "missing", "R"}).rc, 163);
  // A RIGHT that does not exist is counted as empty, so all three files are to copy and --compare
  // still finds differences.
  r = runCli({"sync", "L", "new", "--count"});
  EXPECT_EQ(r.out, "3 to copy, 0 unchanged, 0 skipped, 0 failed\n");
  EXPECT_EQ(runCli({"sync", "L", "new", "--compare"}).rc, 1);
}

// A file the right folder keeps adapted in its adap subfolder is never
// copied over, however much newer the left one is.
TEST_F(SyncVerbTest, AdaptedFilesAreNeverOverwritten) {
  // The adapted copy is named A.HTML in upper case. R/a.html is aged 48 hours so that the left
  // file is newer.
  std::filesystem::create_directories("R/adap");
  spit("R/a.html", "mine");
  spit("R/adap/A.HTML", "adapted");
  age("R/a.html", 48);
  EXPECT_NE(sync({}).out.find("##"), std::string::npos);
  Result r = sync({"--copy"});
  EXPECT_EQ(r.rc, 0) << r.err;
  // The summary groups skips by reason, while the err line names the right-side path.
  EXPECT_EQ(r.out, "2 copied, 0 unchanged, 1 skipped (1 adapted copy in adap), 0 failed\n");
  EXPECT_EQ(r.err, "webloom sync: skipped R/a.html: adapted copy in adap\n");
  EXPECT_EQ(slurp("R/a.html"), "mine");
}

// Empty folders, on either side or both, and inside the tree.
TEST_F(SyncVerbTest, EmptyFoldersAreNoError) {
  // E holds only an empty subfolder, F is empty, and L gains an empty subfolder of its own.
  std::filesystem::create_directories("E/none");
  std::filesystem::create_directories("F");
  std::filesystem::create_directories("L/empty");
  // The pairs cover empty against empty, full against empty and empty against full. An exit code
  // of at most 1 means in step or differing, never an error.
  for (auto [left, right] : {std::pair{"E", "F"}, std::pair{"L", "F"}, std::pair{"F", "L"}}) {
    for (const char* mode : {"--count", "--list", "--compare", "--copy"}) {
      Result r = runCli({"sync", left, right, mode});
      EXPECT_LE(r.rc, 1) << left << " " << right << " " << mode << ": " << r.err;
      EXPECT_NE(r.out.find("0 failed\n"), std::string::npos) << r.out;
    }
  }
  // The L-to-F --copy run inside the loop left F with L's tree.
  EXPECT_EQ(slurp("F/sub/deep/c.css"), "c");
  EXPECT_EQ(runCli({"sync", "E", "F", "--copy"}).rc, 0);
}

// Links are followed only inside LEFT; a FIFO is skipped, never opened.
TEST_F(SyncVerbTest, LinksOutOfLeftLoopsAndFifosAreSkipped) {
  // The links cover the root, a parent of sub (which leads back into L), a file outside L, and
  // a.html inside L. Only the last is followed.
  ASSERT_EQ(mkfifo("L/pipe", 0600), 0);
  ASSERT_EQ(symlink("/", "L/root"), 0);
  ASSERT_EQ(symlink("..", "L/sub/up"), 0);
  ASSERT_EQ(symlink("/etc/hostname", "L/host"), 0);
  ASSERT_EQ(symlink("a.html", "L/alias.html"), 0);
  Result r = sync({"--copy"});
  EXPECT_EQ(r.rc, 0) << r.err;
  // The reasons come out sorted because Summary keeps them in a std::map.
  EXPECT_EQ(r.out,
            "4 copied, 0 unchanged, 4 skipped (1 link loop, 2 link out of the folder, "
            "1 not a regular file), 0 failed\n");
  EXPECT_EQ(r.err,
            "webloom sync: skipped L/host: link out of the folder\n"
            "webloom sync: skipped L/pipe: not a regular file\n"
            "webloom sync: skipped L/root: link out of the folder\n"
            "webloom sync: skipped L/sub/up: link loop\n");
  EXPECT_EQ(slurp("R/alias.html"), "a");
  // The alias arrives as a regular file holding a.html's content, not as a link.
  EXPECT_FALSE(std::filesystem::is_symlink("R/alias.html"));
  for (const char* never : {"R/pipe", "R/root", "R/host", "R/sub/up"})
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(never))) << never;
}

// Nothing is written through a link in RIGHT; what could not be copied
// makes the run fail with the cause named.
TEST_F(SyncVerbTest, WritesLandOnlyInsideRight) {
  std::filesystem::create_directories("Outside");
  spit("Outside/victim", "safe");
  // R/sub leads out of R to Outside, and R/a.html is a link to Outside/victim. Ageing the target
  // makes left a.html newer, so a copy is attempted.
  ASSERT_EQ(symlink("../Outside", "R/sub"), 0);
  ASSERT_EQ(symlink("../Outside/victim", "R/a.html"), 0);
  age("Outside/victim", 48);
  Result r = sync({"--copy"});
  // The run's status is the first failure's code. Summary.failed is already 2, so finish leaves it
  // as it is.
  EXPECT_EQ(r.rc, 175);
  EXPECT_EQ(r.out, "1 copied, 0 unchanged, 0 skipped, 2 failed\n");
  EXPECT_EQ(r.err,
            "webloom sync: failed R/sub/b.html: link out of the target folder\n"
            "webloom sync: failed R/sub/deep/c.css: link out of the target folder\n"
            "Error  Permission Denied: R/sub/b.html (link out of the target folder)\n");
  EXPECT_EQ(slurp("Outside/victim"), "safe");
  // The link at R/a.html was replaced by a regular file, and its target kept its content.
  EXPECT_EQ(slurp("R/a.html"), "a");  // the link itself was replaced
  // Outside still holds its one file, so nothing was created through R/sub.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("Outside"),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace wl::cli
