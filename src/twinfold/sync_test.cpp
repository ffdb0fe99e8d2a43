#include "twinfold/sync.h"

#include <algorithm>

#include "runtime/error.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/log.h"
#include "twinfold/test_support.h"

namespace wl {
namespace {

using testing::TwinTest;

class SyncTest : public TwinTest {
 protected:
  void SetUp() override {
    TwinTest::SetUp();
    putSmallSite();
  }
  // The files of a folder tree relative to it, sorted.
  std::vector<std::string> tree(const std::string& rel) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(path(rel)))
      if (e.is_regular_file()) out.push_back(e.path().string().substr(path(rel).size() + 1));
    std::sort(out.begin(), out.end());
    return out;
  }
  // The copies a walk made: copy function counting and then copying.
  int copies(int flags, std::string_view target = "R") {
    int n = 0;
    TransferOptions t;
    t.copyFn = [&](const std::string& s, const std::string& d, int f, const DirEntry& se,
                   const DirEntry& te) {
      Code h = _fileCopyDecision(s, d, "", f, &se, &te);
      if (h == kOk) ++n, h = _fileCopy(s, d, syncflag::kNoCompare);
      return h;
    };
    WalkResult r = _folderSyncCopy(path("L"), path(std::string(target)), flags, kDepthUnlimited, "", &t);
    EXPECT_LT(r.status, 128);
    return n;
  }
};

TEST_F(SyncTest, CopiesNewerAndMissingFilesOnly) {
  put("R/index.html", "old", -5000);     // older: copied
  put("R/a.css", "css", 20);             // same within 50 ms: kept
  put("R/sub/page.html", "mine", 9000);  // newer: kept and counted
  _sysIntSet(kSysTargetNewer, 0);
  WalkResult r = _folderSyncCopy(path("L"), path("R"), 0, kDepthUnlimited, "");
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(read("R/index.html"), "home");
  EXPECT_EQ(read("R/sub/page.html"), "mine");
  EXPECT_EQ(_sysInt(kSysTargetNewer), 1);
  EXPECT_EQ(r.files, 2u);  // the copy and the unchanged file; the newer target is skipped
  // Into an empty target: everything, folders made.
  EXPECT_EQ(copies(0, "fresh"), 3);
  EXPECT_EQ(tree("fresh"), (std::vector<std::string>{"a.css", "index.html", "sub/page.html"}));
  EXPECT_EQ(copies(0, "fresh"), 0);
}

TEST_F(SyncTest, TargetNamesThroughAPatternAndPairedIgnoringCase) {
  ASSERT_EQ(_folderSyncCopy(path("L"), path("B/*.bak"), 0, kDepthUnlimited, "").status, kOk);
  EXPECT_EQ(tree("B"), (std::vector<std::string>{"a.bak", "index.bak", "sub/page.bak"}));
  // INDEX.HTML on the target is index.html's counterpart; it is newer, so kept.
  put("C/INDEX.HTML", "upper", 5000);
  EXPECT_EQ(copies(0, "C"), 2);
  EXPECT_FALSE(exists("C/index.html"));
  EXPECT_EQ(read("C/INDEX.HTML"), "upper");
}

TEST_F(SyncTest, StateFilesCopyEverythingThenNothing) {
  EXPECT_EQ(copies(syncflag::kStateFile), 3);
  EXPECT_TRUE(exists(_syncStateName("", path("L"))));
  _sysIntSet(kSysUnchanged, 0);
  EXPECT_EQ(copies(syncflag::kStateFile), 0);
  EXPECT_EQ(_sysInt(kSysUnchanged), 3);
  // A file changed later than its folder's finish is copied again.
  touch("L/sub/page.html", (std::time(nullptr) - noon() + 3600) * 1000);
  EXPECT_EQ(copies(syncflag::kStateFile), 1);
  std::filesystem::remove_all(path("folderSync"));
  EXPECT_EQ(copies(syncflag::kStateFile), 3);
}

TEST_F(SyncTest, AFolderStoppedByAnErrorKeepsItsOldState) {
  TransferOptions t;
  t.copyFn = [](const std::string& s, const std::string&, int, const DirEntry&, const DirEntry&) {
    return s.ends_with("page.html") ? Code{175} : kOk;
  };
  WalkResult r = _folderSyncCopy(path("L"), path("R"), syncflag::kStateFile, kDepthUnlimited, "", &t);
  EXPECT_EQ(r.status, 175);
  EXPECT_FALSE(exists(_syncStateName("", path("L/sub"))));
  EXPECT_FALSE(exists(_syncStateName("", path("L"))));
}

TEST_F(SyncTest, ATargetNewerIsLoggedWithAProgressFunction) {
  put("R/index.html", "newer", 60000);
  _logStart(Str::of(path("sync.log")));
  TransferOptions t;
  t.progressFn = [](std::string_view) { return kOk; };
  WalkResult r = _folderSyncCopy(path("L"), path("R"), 0, 0, "", &t);
  EXPECT_LT(r.status, 128);
  std::string log = read("sync.log");
  EXPECT_NE(log.find(path("L/index.html") + " -Target is newer than source-"), std::string::npos)
      << log;
}

TEST_F(SyncTest, TreeCompareFindings) {
  put("R/index.html", "HOME", 0);           // same moment, other contents, same size: nothing
  put("R/a.css", "other css", -9000);      // left newer, other size: DF
  put("R/sub/page.html", "page", -9000);   // left newer, same contents: nothing
  put("R/extra.txt", "x", 0);              // only right: NF in the second pass
  std::size_t before = _tabCount(kFindingsTable);
  EXPECT_EQ(_folderTreeCompare(path("L"), path("R"), nullptr), 124);
  std::vector<std::string> found;
  for (std::size_t i = before; i < _tabCount(kFindingsTable); ++i)
    found.push_back(_tabGet(kFindingsTable, i).str());
  EXPECT_EQ(found, (std::vector<std::string>{"DF) a.css"}));
  put("R/a.css", "css", 0);
  put("L/sub/more.html", "more", 0);
  EXPECT_EQ(_folderTreeCompare(path("L"), path("R"), nullptr), 124);
  EXPECT_EQ(_tabGet(kFindingsTable, _tabCount(kFindingsTable) - 1).str(), "NF) sub/more.html");
  // Findings to the log instead of the table.
  _logStart(Str::of(path("tc.log")));
  std::size_t count = _tabCount(kFindingsTable);
  EXPECT_EQ(_folderTreeCompare(path("L"), path("R"), nullptr, syncflag::kFindingsToLog), 0);
  EXPECT_EQ(_tabCount(kFindingsTable), count);
  EXPECT_EQ(read("tc.log"), "NF) sub/more.html\r\n");
}

// Folder and file names holding wildcards, blanks, "#", "%" and a line feed
// are names like any other: a newer target in "a*" is kept.
TEST_F(SyncTest, NamesAreNotPatterns) {
  put("L/a*/x.html", "new", 0);
  put("L/q?/y #%.html", "y", 0);
  put("L/sub/line\nfeed.txt", "z", 0);
  put("R/a*/x.html", "mine", 60000);
  put("R/ab/other.html", "o", 0);
  _sysIntSet(kSysTargetNewer, 0);
  EXPECT_LT(_folderSyncCopy(path("L"), path("R"), 0, kDepthUnlimited, "").status, 128);
  EXPECT_EQ(read("R/a*/x.html"), "mine");
  EXPECT_EQ(_sysInt(kSysTargetNewer), 1);
  EXPECT_EQ(read("R/q?/y #%.html"), "y");
  EXPECT_EQ(read("R/sub/line\nfeed.txt"), "z");
}

// Files and folders that go while the copy runs are reported, the copy goes
// on, and the walk ends with the first failure named. Their folders keep
// their old sync state, so the next walk looks at them again.
TEST_F(SyncTest, VanishedFilesAreReportedAndTheCopyGoesOn) {
  put("L/z.txt", "last", 0);
  for (int flags : {0, syncflag::kStateFile}) {
    SCOPED_TRACE(flags);
    put("L/index.html", "home", 0);
    put("L/sub/page.html", "page", 0);
    std::filesystem::remove_all(path("R"));
    std::filesystem::remove_all(path("folderSync"));
    std::vector<std::string> reports;
    TransferOptions t;
    // After the first file: one file and one folder of those still to come go.
    t.progressFn = [&](std::string_view) {
      std::filesystem::remove(path("L/index.html"));
      std::filesystem::remove_all(path("L/sub"));
      return kOk;
    };
    t.reportFn = [&](const std::string& p, std::string_view why, Code failure) {
      reports.push_back(p.substr(dir_.size() + 1) + ": " + std::string(why) + " " +
                        std::to_string(failure));
    };
    WalkResult r = _folderSyncCopy(path("L"), path("R"), flags, kDepthUnlimited, "", &t);
    EXPECT_EQ(r.status, 164);
    EXPECT_EQ(_errorDetailText().str(), path("L/index.html") + " (vanished)");
    EXPECT_EQ(reports, (std::vector<std::string>{"L/index.html: vanished 164",
                                                 "L/sub: vanished 164"}));
    EXPECT_EQ(r.failed, 2u);
    EXPECT_EQ(tree("R"), (std::vector<std::string>{"a.css", "z.txt"}));
    EXPECT_FALSE(exists(_syncStateName("", path("L"))));
  }
}

// The temporary file of a copy killed half way is removed by the next walk.
TEST_F(SyncTest, AKilledCopysTemporaryFileIsRemovedNextTime) {
  put("L/sub/big.bin", std::string(64 * 1024, 'b'), 0);
  put("R/sub/keep.txt", "mine", 0);
  std::string left = killedCopy("L/sub/big.bin", "R/sub/big.bin");
  ASSERT_FALSE(left.empty());
  ASSERT_TRUE(exists("R/sub/" + left));
  WalkResult r = _folderSyncCopy(path("L"), path("R"), 0, kDepthUnlimited, "");
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(tree("R"), (std::vector<std::string>{"a.css", "index.html", "sub/big.bin",
                                                 "sub/keep.txt", "sub/page.html"}));
}

}  // namespace
}  // namespace wl
