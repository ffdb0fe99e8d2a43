/*
 * Checks the wildcard rename and match rules on a fixed table, then walks a small tree built under
 * the test's temp folder: depth limits, exclusion masks given as a comma list or a NUL list, a
 * file mask that still descends, date filtering, progress and cancel, empty folders, link and FIFO
 * handling, and a subfolder removed in the middle of a walk. The walk helper records each path
 * that fileFn receives and strips the temp folder prefix from it.
 */
#include "twinfold/walker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "services/paths.h"

#include "twinfold/test_support.h"

namespace wl {
namespace {

using testing::TwinTest;
using pathtext::nameOf;

TEST(WildRename, PatternsAndMatches) {
  struct Case {
    const char* name;
    const char* pattern;
    const char* renamed;
  } cases[] = {
      {"page.html", "*", "page.html"},     {"page.html", "*.bak", "page.bak"},
      {"a.b.html", "*.html", "a.b.html"},  {"README", "*.*", "README"},
      {"index.htm", "*.html", "index.html"}, {"photo.jpg", "old_*", "old_o.jpg"},
      {"abc.txt", "??c.*", "abc.txt"},     {".git", ".*", ".git"},
  };
  for (const Case& c : cases) EXPECT_EQ(_wildRename(c.name, c.pattern), c.renamed) << c.pattern;
  EXPECT_TRUE(_wildMatch("a.b.html", "*.html"));
  // "index.htm" renames to "index.html", which differs from it, so it does not match.
  EXPECT_FALSE(_wildMatch("index.htm", "*.html"));
  EXPECT_TRUE(_wildMatch(".htaccess", ".*"));
  // ".*" renames "a.txt" to ".txt", which differs, so only names that start with "." match.
  EXPECT_FALSE(_wildMatch("a.txt", ".*"));
  EXPECT_TRUE(_wildMatch("x.tmp", "*.bak,*.tmp"));
}

class WalkTest : public TwinTest {
 protected:
  void SetUp() override {
    TwinTest::SetUp();
    // Seven files: four at the root, then sub/page.html, sub/deep/x.html and stats/s.html, which
    // makes three subfolders in all.
    for (const char* f : {"site/index.html", "site/a.css", "site/.hidden", "site/sub/page.html",
                          "site/sub/deep/x.html", "site/stats/s.html", "site/tmp.bak"})
      put(f, "x");
  }
  // The files a walk accepts, relative to the temp folder, sorted.
  std::vector<std::string> walk(const std::string& root, int depth, std::string_view masks,
                                WalkResult* r) {
    std::vector<std::string> seen;
    WalkOptions o;
    o.filter.masks = _walkMasks(masks);
    o.fileFn = [&](const std::string& p, const DirEntry&) {
      // The extra 1 drops the "/" after the temp folder.
      seen.push_back(p.substr(dir_.size() + 1));
      return kOk;
    };
    _folderParserSub(_walkRoot(root), depth, o, r);
    std::sort(seen.begin(), seen.end());
    return seen;
  }
};

TEST_F(WalkTest, DepthZeroWalksOnlyTheRootFiles) {
  WalkResult r;
  auto files = walk(path("site"), 0, "", &r);
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(files, (std::vector<std::string>{"site/.hidden", "site/a.css", "site/index.html",
                                             "site/tmp.bak"}));
  EXPECT_EQ(r.folders, 0u);
  // At depth 0 only the root's four files are walked, including .hidden, since no mask excludes
  // it.
  EXPECT_EQ(r.files, 4u);
  WalkResult all;
  walk(path("site"), kDepthUnlimited, "", &all);
  EXPECT_EQ(all.files, 7u);
  // The three folders are sub, sub/deep and stats.
  EXPECT_EQ(all.folders, 3u);
}

TEST_F(WalkTest, ExclusionMasksAsCommaOrNulList) {
  WalkResult a, b;
  std::string nul = std::string(".*") + '\0' + "*.bak" + '\0' + "stats/";
  // ".*" drops .hidden, "*.bak" drops tmp.bak, and "stats/" hits the stats folder's own text
  // ".../site/stats/", so the folder is filtered out before it is entered.
  auto byComma = walk(path("site"), kDepthUnlimited, ".*,*.bak,stats/", &a);
  auto byNul = walk(path("site"), kDepthUnlimited, nul, &b);
  EXPECT_EQ(byComma, byNul);
  EXPECT_EQ(byComma, (std::vector<std::string>{"site/a.css", "site/index.html",
                                               "site/sub/deep/x.html", "site/sub/page.html"}));
  // Only sub and sub/deep are counted.
  EXPECT_EQ(a.folders, 2u);  // stats was never entered
}

TEST_F(WalkTest, AFileMaskStillDescends) {
  WalkResult r;
  // walkListing puts the subfolders ahead of the html matches, and each subfolder is walked with
  // "*.html", so a.css, .hidden and tmp.bak are never seen.
  auto files = walk(path("site/*.html"), kDepthUnlimited, "", &r);
  EXPECT_EQ(files, (std::vector<std::string>{"site/index.html", "site/stats/s.html",
                                             "site/sub/deep/x.html", "site/sub/page.html"}));
}

TEST_F(WalkTest, DatesFilterAndCountWithProgress) {
  WalkFilter f;
  DirEntry e;
  e.written.date = 20240510;
  f.fromDate = 20240510;
  f.toDate = 20240510;
  EXPECT_TRUE(_walkFilterPasses("a/b", e, f));
  f.fromDate = 20240511;
  EXPECT_FALSE(_walkFilterPasses("a/b", e, f));
  int steps = 0;
  // The "*.html" exclusion drops four of the seven files; mode 0 calls the progress once per
  // counted file.
  WalkResult r = _folderCount(path("site"), kDepthUnlimited, "*.html", 0, [&](std::string_view) {
    ++steps;
    return kOk;
  });
  EXPECT_EQ(r.files, 3u);  // .hidden, a.css, tmp.bak
  EXPECT_EQ(steps, 3);
  // A cancelled progress stops the walk.
  r = _folderCount(path("site"), kDepthUnlimited, "", 0, [](std::string_view) { return kErrCanceled; });
  EXPECT_EQ(r.status, kErrCanceled);
  // .hidden sorts first, is counted, and its progress call cancels, so the loop ends before
  // anything else is counted.
  EXPECT_EQ(r.files, 1u);
  // The root names no existing folder, so the single-entry lookup fails with not-found, and at the
  // root that failure becomes the status.
  EXPECT_EQ(_folderCount(path("site/sub/deep/none"), 0, "", 0, nullptr).status, 164);
}

TEST_F(WalkTest, EmptyFoldersAreNoError) {
  std::filesystem::create_directories(path("site/empty"));
  std::filesystem::create_directories(path("bare"));
  WalkResult r;
  auto files = walk(path("site"), kDepthUnlimited, "", &r);
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(files.size(), 7u);
  // The empty folder is counted even though it holds no file.
  EXPECT_EQ(r.folders, 4u);
  WalkResult bare = _folderCount(path("bare"), kDepthUnlimited, "", 0, nullptr);
  EXPECT_EQ(bare.status, kOk);
  EXPECT_EQ(bare.files, 0u);
  // A mask with no match in an existing folder is no error, even at depth 0.
  EXPECT_EQ(_folderCount(path("bare/*.html"), 0, "", 0, nullptr).status, kOk);
}

// Links lead only to places inside the root and never back up a folder
// being walked; FIFOs are passed over. Each is reported once.
TEST_F(WalkTest, LinksStayInsideTheRootAndLoopsEndAtOnce) {
  struct Link {
    const char* at;
    const char* to;
  } links[] = {
      {"site/sub/up", ".."},             // a loop to the root's child's parent
      {"site/self", "."},                // a loop to itself
      {"site/root", "/"},                // out, however large
      {"site/out", "../site2"},          // out, beside the root
      {"site/passwd", "/etc/hostname"},  // a file out
      {"site/alias.html", "index.html"}, // a file inside: walked
      {"site/inner", "sub/deep"},        // a folder inside: walked
      {"site/ring/a/next", "../b"},      // a ring of two links
      {"site/ring/b/next", "../a"},
  };
  std::filesystem::create_directories(path("site2"));
  std::filesystem::create_directories(path("site/ring/a"));
  std::filesystem::create_directories(path("site/ring/b"));
  // site/passwd is expected to be out of the folder, so its target must exist; an unresolvable
  // target would be reported as a loop instead.
  for (const Link& l : links) ASSERT_EQ(symlink(l.to, path(l.at).c_str()), 0) << l.at;
  ASSERT_EQ(mkfifo(path("site/pipe").c_str(), 0600), 0);
  std::vector<std::string> reports;
  WalkOptions o;
  std::vector<std::string> seen;
  o.fileFn = [&](const std::string& p, const DirEntry&) {
    seen.push_back(p.substr(dir_.size() + 1));
    return kOk;
  };
  o.reportFn = [&](const std::string& p, std::string_view why, Code failure) {
    reports.push_back(p.substr(dir_.size() + 1) + ": " + std::string(why) +
                      (failure ? " " + std::to_string(failure) : ""));
  };
  WalkResult r;
  _folderParserSub(_walkRoot(path("site")), kDepthUnlimited, o, &r);
  EXPECT_EQ(r.status, kOk);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"site/.hidden", "site/a.css", "site/alias.html",
                                            "site/index.html", "site/inner/x.html",
                                            "site/stats/s.html", "site/sub/deep/x.html",
                                            "site/sub/page.html", "site/tmp.bak"}));
  std::sort(reports.begin(), reports.end());
  // The ring is followed once from each side: a/next resolves to b, which is not a folder being
  // walked, and b's next leads back to a, which is, so the loop is reported below it. inner and
  // alias.html resolve inside the root without reaching a walked folder, so they are walked.
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "site/out: link out of the folder",
                         "site/passwd: link out of the folder",
                         "site/pipe: not a regular file",
                         "site/ring/a/next/next: link loop",
                         "site/ring/b/next/next: link loop",
                         "site/root: link out of the folder",
                         "site/self: link loop",
                         "site/sub/up: link loop",
                     }));
  // Eight skips, all with failure 0, so failed stays 0.
  EXPECT_EQ(r.skipped, 8u);
  // Every WithinScope popped its entry on return.
  EXPECT_TRUE(r.within.empty());
}

// A subfolder that goes while the walk runs is reported, and the walk goes on.
TEST_F(WalkTest, AVanishedFolderIsReportedAndTheWalkGoesOn) {
  std::vector<std::string> seen, reports;
  WalkOptions o;
  o.fileFn = [&](const std::string& p, const DirEntry&) {
    // Because of the byte sort, stats comes after a.css in the root listing, so it is removed
    // before the walk reaches it, while it is still in the listing.
    if (p.ends_with("/a.css")) std::filesystem::remove_all(path("site/stats"));
    seen.push_back(std::string(nameOf(p)));
    return kOk;
  };
  o.reportFn = [&](const std::string& p, std::string_view why, Code failure) {
    reports.push_back(p.substr(dir_.size() + 1) + ": " + std::string(why) + " " +
                      std::to_string(failure));
  };
  WalkResult r;
  _folderParserSub(_walkRoot(path("site")), kDepthUnlimited, o, &r);
  EXPECT_EQ(r.status, kOk);
  // The subfolder's listing fails with not-found and the folder no longer exists, so it is
  // reported with that failure code.
  EXPECT_EQ(reports, (std::vector<std::string>{"site/stats: vanished 164"}));
  EXPECT_EQ(r.failed, 1u);
  // .hidden, a.css, index.html, page.html, x.html and tmp.bak are counted.
  EXPECT_EQ(r.files, 6u);  // the rest, sub and tmp.bak after stats included
}

}  // namespace
}  // namespace wl
