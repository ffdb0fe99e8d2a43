/*
 * Tests the file operations of fileops.h inside the TwinTest scratch folder, whose helpers write
 * files with a given modification moment in ms and read them back. The cases cover moment
 * arithmetic, the copy decision and its counters, the copy through a temporary name and its
 * refusals, backup-then-apply, and content comparison. Counters and the error detail persist
 * across calls, so tests that check them reset them first.
 */
#include "twinfold/fileops.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>


#include "runtime/error.h"
#include "runtime/file_replace.h"
#include "runtime/vars.h"
#include "twinfold/test_support.h"

namespace wl {
namespace {

using testing::slurp;
using testing::TwinTest;

// 1050 − 1000 = 50 is not more than the 50 ms tolerance, so 0, while 1051 gives −1 or 1 by order.
// Midnight of 20240102 is 1000 ms after 86399000 on 20240101, so the later date wins over the
// smaller time. 900 ms apart with a 1000 ms tolerance gives 0.
TEST(MomentCompare, ToleranceOnTheSameDate) {
  struct Case {
    std::uint32_t d1, t1, d2, t2, tol;
    int want;
  } cases[] = {
      {20240101, 1000, 20240101, 1050, 50, 0},   {20240101, 1000, 20240101, 1051, 50, -1},
      {20240101, 1051, 20240101, 1000, 50, 1},   {20240102, 0, 20240101, 86399000, 50, 1},
      {20240101, 5000, 20240102, 0, 50, -1},     {20240101, 900, 20240101, 0, 1000, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(_momentCompare(c.d1, c.t1, c.d2, c.t2, c.tol), c.want) << c.t1 << " " << c.t2;
}

// Only "same" is unchanged, so 17 ends at 1, while "late" and "older" both keep a newer target, so
// 18 ends at 2. "size" shows that a size difference forces a copy even inside the tolerance.
TEST_F(TwinTest, CopyDecisionTolerancesAndCounters) {
  _sysIntSet(kSysUnchanged, 0);
  _sysIntSet(kSysTargetNewer, 0);
  put("s/same", "abc", 0);
  put("t/same", "abc", 40);  // within 50 ms, same size: unchanged
  put("s/size", "abcd", 0);
  put("t/size", "abc", 40);  // within 50 ms, other size: copied
  put("s/newer", "x", 2000);
  put("t/newer", "x", 0);
  put("s/older", "x", 0);
  put("t/older", "x", 2000);
  put("s/late", "x", 0);
  put("t/late", "x", 60);  // 60 ms later is later
  EXPECT_EQ(_fileCopyDecision(path("s/same"), path("t/same"), "", 0), 124);
  EXPECT_EQ(_fileCopyDecision(path("s/size"), path("t/size"), "", 0), 0);
  EXPECT_EQ(_fileCopyDecision(path("s/newer"), path("t/newer"), "", 0), 0);
  EXPECT_EQ(_fileCopyDecision(path("s/late"), path("t/late"), "", 0), 127);
  EXPECT_EQ(_fileCopyDecision(path("s/older"), path("t/older"), "", 0), 127);
  EXPECT_EQ(_sysInt(kSysUnchanged), 1);
  EXPECT_EQ(_sysInt(kSysTargetNewer), 2);
  // A missing target: copied, or not copied and not counted under flag 4.
  EXPECT_EQ(_fileCopyDecision(path("s/same"), path("t/none"), "", 0), 0);
  EXPECT_EQ(_fileCopyDecision(path("s/same"), path("t/none"), "", syncflag::kNoCreate), 127);
  EXPECT_EQ(_sysInt(kSysTargetNewer), 2);
  // Flag 8 counts nothing extra and copies nothing; flag 2 copies always.
  EXPECT_EQ(_fileCopyDecision(path("s/newer"), path("t/newer"), "", syncflag::kDryRun), 127);
  EXPECT_EQ(_fileCopyDecision(path("s/older"), path("t/older"), "", syncflag::kNoCompare), 0);
  // A missing source is not an error for the decision: it answers 127.
  EXPECT_EQ(_fileCopyDecision(path("s/missing"), path("t/same"), "", 0), 127);
}

TEST_F(TwinTest, CopyMakesTheFolderAndKeepsTheTime) {
  put("src/a.txt", "hello", 1234);
  chmod(path("src/a.txt").c_str(), 0640);
  ASSERT_EQ(_fileCopy(path("src/a.txt"), path("deep/er/a.txt"), 0), kOk);
  EXPECT_EQ(read("deep/er/a.txt"), "hello");
  EXPECT_EQ(mtimeMs("deep/er/a.txt"), 1234);
  struct stat st;
  ASSERT_EQ(stat(path("deep/er/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Nothing else is left in the folder: the temporary name was renamed.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(path("deep/er"))) ++entries, (void)e;
  EXPECT_EQ(entries, 1);
  // Copied again: unchanged.
  EXPECT_EQ(_fileCopy(path("src/a.txt"), path("deep/er/a.txt"), 0), 124);
  // Cleared first, so the detail checked below can only come from this failing copy.
  _errorDetailClear();
  // kNoCompare bypasses the decision, which would answer 127 for a missing source, so the copy
  // itself reports 164.
  EXPECT_EQ(_fileCopy(path("src/none"), path("x/none"), syncflag::kNoCompare), 164);
  EXPECT_EQ(_errorDetailText().str(), path("src/none"));
}

TEST_F(TwinTest, CopyIntoAReadOnlyFolderIsDenied) {
  // Root ignores the 0555 permission bits, so the expected 175 could not occur.
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  put("src/a.txt", "x");
  std::filesystem::create_directories(path("ro"));
  chmod(path("ro").c_str(), 0555);
  EXPECT_EQ(_fileCopy(path("src/a.txt"), path("ro/a.txt"), syncflag::kNoCompare), 175);
  chmod(path("ro").c_str(), 0755);
}

// A copy killed half way leaves nothing under the target's name, and what
// it leaves is known as a stopped copy's temporary file.
TEST_F(TwinTest, KilledCopyLeavesNoPartialFile) {
  put("old.txt", "previous");
  put("big.txt", std::string(64 * 1024, 'n'));
  // killedCopy returns the name the interrupted copy left behind. _fileReplaceTemp must recognise
  // it as a temporary file whose process is gone.
  std::string left = killedCopy("big.txt", "old.txt");
  EXPECT_EQ(read("old.txt"), "previous");
  bool stale = false;
  EXPECT_TRUE(_fileReplaceTemp(left, &stale)) << left;
  EXPECT_TRUE(stale);
}

// A FIFO at either end is refused at once, never waited on.
TEST_F(TwinTest, CopyRefusesAFifo) {
  put("a.txt", "a");
  // Opening a FIFO for reading blocks until a writer appears, so a copy that opened it would hang
  // instead of failing.
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  EXPECT_EQ(_fileCopy(path("pipe"), path("b.txt"), syncflag::kNoCompare), 175);
  EXPECT_EQ(_errorDetailText().str(), "not a regular file: " + path("pipe"));
  EXPECT_EQ(_fileCopy(path("a.txt"), path("pipe"), syncflag::kNoCompare), 175);
  EXPECT_FALSE(exists("b.txt"));
  DirEntry e = _syncEntry(path("pipe"));
  EXPECT_EQ(e.attributes & (attr::kFile | attr::kDevice | attr::kFolder), attr::kDevice);
}

// Sizes past 4 GiB are told apart (sparse files: no disk is used).
TEST_F(TwinTest, SizesAreSixtyFourBit) {
  // Both sizes exceed 32 bits, and truncate grows the empty files sparsely. Touching both to
  // moment 0 leaves size as the only difference, so the decision says copy and the compare says
  // different.
  constexpr std::uint64_t kGiB = 1ull << 30;
  for (auto [name, size] : {std::pair{"five", 5 * kGiB}, std::pair{"six", 6 * kGiB}}) {
    put(name, "");
    ASSERT_EQ(truncate(path(name).c_str(), static_cast<off_t>(size)), 0);
    touch(name, 0);
    EXPECT_EQ(_syncEntry(path(name)).size, size);
  }
  EXPECT_EQ(_fileCopyDecision(path("six"), path("five"), "", 0), kOk);
  EXPECT_EQ(_fileContentCompare(path("six"), path("five")), 1);
}

// The backup lands somewhere under Backups, in a folder whose name holds "Backups(". The test
// therefore searches the tree for t.txt instead of building the path.
TEST_F(TwinTest, BackupOncePerDayThenCopyOrDelete) {
  put("new.txt", "one");
  put("t.txt", "original");
  ASSERT_EQ(_fileBackupApply(path("new.txt"), path("t.txt"), backupop::kCopy), kOk);
  EXPECT_EQ(read("t.txt"), "one");
  std::string backup;
  for (const auto& e : std::filesystem::recursive_directory_iterator(path("Backups")))
    if (e.path().filename() == "t.txt") backup = e.path().string();
  ASSERT_FALSE(backup.empty());
  EXPECT_NE(backup.find("Backups("), std::string::npos);
  EXPECT_EQ(slurp(backup), "original");
  // A second change the same day keeps the first backup.
  put("new.txt", "two");
  ASSERT_EQ(_fileBackupApply(path("new.txt"), path("t.txt"), backupop::kCopy), kOk);
  EXPECT_EQ(slurp(backup), "original");
  EXPECT_EQ(read("t.txt"), "two");
  // A missing target is simply created; delete removes it after the backup.
  ASSERT_EQ(_fileBackupApply(path("new.txt"), path("fresh.txt"), backupop::kCopy), kOk);
  EXPECT_EQ(read("fresh.txt"), "two");
  // Deletion needs no source, so an empty path is passed. A second delete finds no target and
  // gives 164.
  ASSERT_EQ(_fileBackupApply("", path("t.txt"), backupop::kDeleteTarget), kOk);
  EXPECT_FALSE(exists("t.txt"));
  EXPECT_EQ(_fileBackupApply("", path("t.txt"), backupop::kDeleteTarget), 164);
}

TEST_F(TwinTest, ContentCompare) {
  // big and big2 differ only in their last byte, so a correct result requires reading to the very
  // end.
  std::string big(70000, 'a'), big2 = big;
  big2[69999] = 'b';
  struct Case {
    std::string a, b;
    Code want;
  } cases[] = {{"same", "same", 0}, {"", "", 0}, {"abc", "abd", 1},
               {"abc", "abcd", 1},  {big, big, 0}, {big, big2, 1}};
  for (const Case& c : cases) {
    put("a", c.a);
    put("b", c.b);
    EXPECT_EQ(_fileContentCompare(path("a"), path("b")), c.want) << c.a.size() << " " << c.b.size();
  }
  EXPECT_EQ(_fileContentCompare(path("a"), path("none")), 164);
}

TEST(SyncStateName, FolderSeparatorsAndDrive) {
  // Backslashes become "_" and the drive's ":" is dropped. With an empty prefix no "prefix." is
  // added, the leading "/" becomes "_" and the trailing one disappears.
  EXPECT_EQ(_syncStateName("host", "C:\\site\\img"), "folderSync/host.C_site_img");
  EXPECT_EQ(_syncStateName("", "/srv/site/img/"), "folderSync/_srv_site_img");
}

}  // namespace
}  // namespace wl
