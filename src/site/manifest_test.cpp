/*
 * Tests the build manifest through full site builds on the SeoSiteTest fixture. They cover pruning
 * of branches and languages the tree lost, no pruning after a failed build, keeping a cancelled
 * build's pages listed, prompt cancellation, and refusal to delete anything outside the site. Most
 * tests build once to create the manifest, then change the tree file or the language mask and
 * build again with prune set.
 */
#include "site/manifest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "runtime/context.h"
#include "runtime/error.h"
#include "site/seo_fixture.h"

namespace wl::testing {
namespace {

class ManifestTest : public SeoSiteTest {
 protected:
  bool exists(const std::string& name) const {
    return std::filesystem::exists(site_ + "/" + name);
  }
  std::vector<std::string> pruned() const {
    std::vector<std::string> out;
    // The site folder and its slash are cut off, so results compare with the relative names the
    // tests expect.
    for (const std::string& p : counts_.pruned) out.push_back(p.substr(site_.size() + 1));
    return out;
  }
};

TEST_F(ManifestTest, PruneRemovesTheBranchesTheTreeLostAndNothingElse) {
  ASSERT_EQ(build(job(0b11)), kOk) << _errorDetailText().str();
  // Hand-written files never enter the list, so pruning must leave them. Rewriting the tree to a
  // lone index drops the about_us branch.
  write("extra.html", "made by hand\n");
  write("about_us/notes.html", "made by hand\n");
  write("config/Webloom/Webloom.txt", "index\r\n");

  // Without prune the old pages stay, and stay listed for a later prune.
  ASSERT_EQ(build(job(0b11)), kOk);
  EXPECT_TRUE(exists("about_us/contact_us_es.html"));
  EXPECT_TRUE(pruned().empty());

  // These are the pages of both languages under the lost about_us branch, in sorted order because
  // orphans walks a std::set.
  const std::vector<std::string> gone = {"about_us/contact_us_en.html",
                                         "about_us/contact_us_es.html", "about_us/index_en.html",
                                         "about_us/index_es.html"};
  SiteBuild in = job(0b11);
  in.prune = true;
  // Emulation reports what would go, and the files must still exist afterwards.
  in.flags |= buildflag::kEmulation;
  ASSERT_EQ(build(in), kOk) << _errorDetailText().str();
  EXPECT_EQ(pruned(), gone);
  for (const std::string& p : gone) EXPECT_TRUE(exists(p)) << p;

  // Assigning kAlways replaces the flags and so drops emulation; this build deletes for real.
  in.flags = buildflag::kAlways;
  ASSERT_EQ(build(in), kOk) << _errorDetailText().str();
  EXPECT_EQ(pruned(), gone);
  // What remains: the hand-made files, the type map, the index pages of both languages and
  // sitemap.xml.
  EXPECT_EQ(pages(), (std::vector<std::string>{"about_us/notes.html", "extra.html",
                                                 "index.html.var", "index_en.html",
                                                 "index_es.html", "sitemap.xml"}));
  // A second pruning build finds nothing, since removed entries left the list.
  ASSERT_EQ(build(in), kOk);
  EXPECT_TRUE(pruned().empty());
}

TEST_F(ManifestTest, PruneRemovesTheFilesOfALanguageNoLongerBuilt) {
  ASSERT_EQ(build(job(0b11)), kOk) << _errorDetailText().str();
  // With the second language bit cleared, every _es page and menu file becomes an orphan. The type
  // map stays because one language remains.
  SiteBuild in = job(0b1);
  in.prune = true;
  ASSERT_EQ(build(in), kOk) << _errorDetailText().str();
  EXPECT_EQ(pruned(), (std::vector<std::string>{
                          "about_us/contact_us_es.html", "about_us/index_es.html",
                          "config/Webloom/Webloom_menuTouch_es.txt",
                          "config/Webloom/Webloom_menu_es.txt", "index_es.html"}));
  EXPECT_TRUE(exists("config/Webloom/Webloom_menu_en.txt"));
  EXPECT_TRUE(exists("index.html.var"));
}

TEST_F(ManifestTest, FailedBuildPrunesNothing) {
  ASSERT_EQ(build(job(0b11)), kOk) << _errorDetailText().str();
  write("config/Webloom/Webloom.txt", "index\r\n");
  vars("");  // HREFLANG$ now fails
  SiteBuild in = job(0b11);
  in.prune = true;
  // The failed build must leave the old branch's pages in place even with prune set.
  EXPECT_EQ(build(in), kErrBadInput);
  EXPECT_TRUE(pruned().empty());
  EXPECT_TRUE(exists("about_us/contact_us_en.html"));
}

// A cancelled build's pages stay listed, so a later prune still finds them.
TEST_F(ManifestTest, CancelledBuildKeepsWhatItWroteListedForPrune) {
  SiteBuild in = job(0b11);
  int written = 0;
  in.step = [&](const PageEvent& e) {
    // Cancelling after the second written page leaves later pages unwritten.
    if (e.decision == PageDecision::kWritten && ++written == 2) _ctx().cancel = true;
  };
  ASSERT_EQ(build(in), kErrCanceled);
  _ctx().cancel = false;
  ASSERT_TRUE(exists("about_us/index_en.html"));
  EXPECT_FALSE(exists("about_us/contact_us_en.html"));
  write("config/Webloom/Webloom.txt", "index\r\n");
  in = job(0b11);
  in.prune = true;
  ASSERT_EQ(build(in), kOk) << _errorDetailText().str();
  // The cancelled run listed only the pages it wrote, so only index_en.html is pruned;
  // contact_us_en.html was never written.
  EXPECT_EQ(pruned(), (std::vector<std::string>{"about_us/index_en.html"}));
}

// Cancel stops a large build at once: nothing after it walks every page.
TEST_F(ManifestTest, CancelReturnsPromptlyOnALargeSite) {
  std::string tree = "index\r\n";
  // A thousand children of index, built in five languages, make any full walk after the cancel
  // measurable.
  for (int k = 0; k < 1000; ++k) tree += "\tp" + std::to_string(k) + "\r\n";
  write("config/Webloom/Webloom.txt", tree);
  for (int jobs : {1, 2}) {
    SiteBuild in = job(0b11111);
    in.jobs = jobs;
    in.cache = true;
    std::chrono::steady_clock::time_point cancelled;
    in.step = [&](const PageEvent& e) {
      if (e.decision != PageDecision::kWritten || _ctx().cancel.load()) return;
      _ctx().cancel = true;
      cancelled = std::chrono::steady_clock::now();
    };
    ASSERT_EQ(build(in), kErrCanceled) << jobs;
    const auto took = std::chrono::steady_clock::now() - cancelled;
    _ctx().cancel = false;
    // The time from the cancel to the build's return must stay under 250 ms, with one job and with
    // two.
    EXPECT_LT(took, std::chrono::milliseconds(250)) << "jobs " << jobs << ": "
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
}

TEST_F(ManifestTest, EntriesOutsideTheSiteAreNeverRemoved) {
  const std::string outside = path("outside");
  std::filesystem::create_directories(outside);
  spit(outside + "/page.html", "theirs");
  // victim.html lies in dir_, the target of the "..", absolute and "a/../../" entries below; link
  // is a symbolic link from the site to a folder outside it.
  spit(dir_ + "/victim.html", "theirs");
  std::filesystem::create_symlink(outside, site_ + "/link");
  write("listed.html", "ours");
  const std::string file = config_ + "/" + BuildManifest::kFileName;
  // The "..", absolute, "a/../.." and "./" entries fail plainRelative, so only link/page.html and
  // listed.html load.
  spit(file, "webloom-manifest 1\n../victim.html\n" + dir_ +
                 "/victim.html\na/../../victim.html\n./listed.html\nlink/page.html\nlisted.html\n");

  BuildManifest m;
  m.open(file, site_);
  EXPECT_EQ(m.loaded(), 2u);  // link/page.html and listed.html
  // link/page.html counts as an orphan because lstat follows the link folder and finds a regular
  // file. remove refuses it because its real folder lies outside the real site folder.
  EXPECT_EQ(m.orphans(), (std::vector<std::string>{site_ + "/link/page.html", site_ + "/listed.html"}));
  EXPECT_EQ(m.remove(site_ + "/link/page.html"), kErrDenied);
  EXPECT_EQ(slurp(outside + "/page.html"), "theirs");
  EXPECT_EQ(m.remove(site_ + "/listed.html"), kOk);
  EXPECT_FALSE(exists("listed.html"));
  EXPECT_EQ(m.remove(site_ + "/victim.html"), kErrDenied);  // never listed
  EXPECT_EQ(slurp(dir_ + "/victim.html"), "theirs");

  // A manifest of another version loads as empty.
  spit(file, "webloom-manifest 0\nlisted.html\n");
  m.open(file, site_);
  EXPECT_EQ(m.loaded(), 0u);
}

}  // namespace
}  // namespace wl::testing
