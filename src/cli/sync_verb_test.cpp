#include <gtest/gtest.h>
#include <unistd.h>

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
    if (HasFatalFailure()) return;
    std::filesystem::create_directories("L/sub/deep");
    std::filesystem::create_directories("R");
    spit("L/a.html", "a");
    spit("L/sub/b.html", "b");
    spit("L/sub/deep/c.css", "c");
  }
  Result sync(std::vector<const char*> extra) {
    std::vector<const char*> args = {"sync", "L", "R"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runCli(args);
  }
};

TEST_F(SyncVerbTest, CountCopyThenInStep) {
  Result r = sync({"--count"});
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_EQ(r.out, "3 files to copy\n");
  r = sync({"--list", "--mask", "*.html", "--depth", "1"});
  // Subfolders come first in a masked walk, so it still descends.
  EXPECT_EQ(r.out, "L/sub/b.html -> R/sub/b.html\nL/a.html -> R/a.html\n");
  r = sync({"--copy", "--exclude", "deep/"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "2 files copied\n");
  EXPECT_EQ(slurp("R/sub/b.html"), "b");
  EXPECT_FALSE(std::filesystem::exists("R/sub/deep"));
  r = sync({"--copy"});
  EXPECT_EQ(r.out, "1 files copied\n");
  r = sync({"--count"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "0 files to copy\n");
  EXPECT_EQ(sync({"--compare"}).rc, 0);
}

TEST_F(SyncVerbTest, LinesAndFindings) {
  spit("R/a.html", "AA");  // other size: the contents differ
  spit("R/only.txt", "x");
  Result r = sync({});
  EXPECT_EQ(r.rc, 1);
  ASSERT_NE(r.out.find(" a.html "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" | only.txt "), std::string::npos) << r.out;
  r = sync({"--compare"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.out, "DF) a.html\nNF) sub/b.html\nNF) sub/deep/c.css\nNF) L lacks only.txt\n");
  EXPECT_EQ(sync({"--count", "--copy"}).rc, 163);
  EXPECT_EQ(runCli({"sync", "missing", "R"}).rc, 163);
  r = runCli({"sync", "L", "new", "--count"});
  EXPECT_EQ(r.out, "3 files to copy\n");
}

}  // namespace
}  // namespace wl::cli
