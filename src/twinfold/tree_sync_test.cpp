#include "twinfold/tree_sync.h"

#include <sys/stat.h>

#include "runtime/tables.h"
#include "twinfold/sync.h"
#include "twinfold/test_support.h"

namespace wl {
namespace {

using testing::TwinTest;

class TreeCompareTest : public TwinTest {
 protected:
  void SetUp() override {
    TwinTest::SetUp();
    putSmallSite();
  }
};

// Both ways: what differs or is missing on the right, then what the left
// lacks, named from the left; the findings table is as it was.
TEST_F(TreeCompareTest, BothWaysWithTheLeftsLacksNamed) {
  put("R/a.css", "other css", -9000);  // left newer, other size
  put("R/index.html", "home", 0);
  put("R/extra.txt", "x", 0);
  put("R/sub/only.html", "o", 0);
  ASSERT_EQ(mkfifo(path("L/pipe").c_str(), 0600), 0);
  ASSERT_EQ(_tabPush(kFindingsTable, "earlier"_s), kOk);
  const std::size_t before = _tabCount(kFindingsTable);
  std::vector<std::string> told;
  TreeCompareReport r = _twinTreeCompare(
      path("L"), path("R"),
      [&](const std::string& p, std::string_view why, Code) { told.push_back(p + ": " + std::string(why)); });
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"DF) a.css", "NF) sub/page.html",
                                               "NF) " + path("L") + " lacks extra.txt",
                                               "NF) " + path("L") + " lacks sub/only.html"}));
  EXPECT_EQ(r.differ, 1u);
  EXPECT_EQ(r.missing, 3u);
  EXPECT_EQ(r.failed, 0u);
  EXPECT_EQ(r.skipped, (std::map<std::string, std::uint32_t>{{"not a regular file", 1}}));
  EXPECT_EQ(told, (std::vector<std::string>{path("L/pipe") + ": not a regular file"}));
  EXPECT_EQ(_tabCount(kFindingsTable), before);
}

// A right folder yet to be made lacks every file and has nothing of its own;
// the same trees compare clean.
TEST_F(TreeCompareTest, AMissingRightAndEqualTrees) {
  TreeCompareReport r = _twinTreeCompare(path("L"), path("new"));
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"NF) a.css", "NF) index.html", "NF) sub/page.html"}));
  EXPECT_EQ(r.missing, 3u);
  put("R/index.html", "home", 0);
  put("R/a.css", "css", 0);
  put("R/sub/page.html", "page", 0);
  r = _twinTreeCompare(path("L"), path("R"));
  EXPECT_EQ(r.status, kOk);
  EXPECT_TRUE(r.lines.empty());
  EXPECT_EQ(r.differ + r.missing, 0u);
}

}  // namespace
}  // namespace wl
