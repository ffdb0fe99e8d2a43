/*
 * Tests AVOIDPAGES$ language entries, first by parsing alone and then through whole builds of a
 * small English and Italian site. The build fixture writes a tree, the site variables and frames
 * that use HREFLANG$, LANG_SEL, CURBRANCH, ITER and SITEMAP. This lets one build show whether a
 * left-out page is written and how each generated list treats it. The later cases change only
 * WebloomVars.txt, to drop the home page, clear the entries or add items that name no branch.
 */
#include "site/left_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "site/build_warnings.h"
#include "site/seo_fixture.h"

namespace wl::testing {
namespace {

// Bit k is language k, matching the masks that LeftOutPages::langs returns: Spanish is bit 1,
// French bit 2 and Italian bit 4.
constexpr std::uint16_t kEs = 1u << 1, kFr = 1u << 2, kIt = 1u << 4;

TEST(LeftOutPagesTest, EntriesWithLanguageCodes) {
  struct Case {
    const char* list;
    const char* page;
    std::uint16_t langs;
  } cases[] = {
      {"news:IT", "news", kIt},
      {"news:it", "news", kIt},
      {"about_us\\team:ES+FR", "about_us\\team", kEs | kFr},
      {"about_us\\team:ES FR", "about_us/team", kEs | kFr},
      {"/about_us/team: es + fr ", "about_us\\team", kEs | kFr},
      {"news:IT,news:ES", "news", kIt | kEs},
      {"news:IT", "news\\today", 0},  // a child is not its parent
      {"news:IT", "new", 0},          // whole paths only
      {"news", "news", 0},            // without codes: the older, plain meaning
      {"news:XX", "news", 0},         // not a code: not a language entry
      {"a:b:IT", "a:b", kIt},         // the last ":" starts the codes
      {"old,news:IT,x", "news", kIt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LeftOutPages::parse(c.list).langs(c.page), c.langs) << c.list << " / " << c.page;
}

// English and Italian; news (with a child) and about_us\team are left out
// of Italian, team of Spanish too (which is not built).
class LeftOutSiteTest : public SeoSiteTest {
 protected:
  // Bits 0 and 4: English and Italian. Spanish is not built, so the ES code on team has no effect.
  static constexpr std::uint16_t kEnIt = 0b10001;
  void SetUp() override {
    SeoSiteTest::SetUp();
    // Tabs nest branches: today is a child of news, and team and history are children of about_us.
    // News therefore has a child, and team is a leaf.
    files(
        "-- config/Webloom/Webloom.txt --\n"
        "index\nnews\n\ttoday\nabout_us\n\tteam\n\thistory\nsitemap\npagenotfound\n"
        "-- config/Webloom/WebloomVars.txt --\n"
        "SITEURL$='https://example.org'\n"
        "AVOIDPAGES$='news:IT,about_us\\team:ES+IT'\n"
        "-- templates/frames/main.html --\n"
        "<head>\n[HREFLANG$()]\n</head>\n<nav>\n[LANG_SEL]\n</nav>\n"
        "<p>[CURBRANCH]</p>\n[INCLUDE]\n"
        "-- templates/frames/sitemap.sub.html --\n[SITEMAP]\n"
        "-- templates/frames/about_us.sub.html --\n"
        "[ITER('/about_us',\"'card.sub.html'\")]\n"
        "-- templates/frames/card.sub.html --\ncard:[_$(9;3)]\n");
  }
  bool has(const std::string& file, const std::string& text) {
    return page(file).find(text) != std::string::npos;
  }
};

TEST_F(LeftOutSiteTest, ALeftOutPageIsNotWrittenNorLinkedInItsLanguage) {
  ASSERT_EQ(build(job(kEnIt)), kOk) << _errorDetailText().str();
  const std::vector<std::string> built = pages();
  auto written = [&](const std::string& p) {
    return std::find(built.begin(), built.end(), p) != built.end();
  };
  // The left-out pages are not written in Italian, but the English pages and the Italian child and
  // sibling are.
  EXPECT_FALSE(written("news/index_it.html"));
  EXPECT_FALSE(written("about_us/team_it.html"));
  for (const char* p : {"news/index_en.html", "about_us/team_en.html", "news/today_it.html",
                        "about_us/history_it.html"})
    EXPECT_TRUE(written(p)) << p;

  // Menus: the left-out leaf is gone; the left-out parent stays as an
  // unlinked item over its children, and the touch menu does not repeat it.
  for (const char* menu :
       {"config/Webloom/Webloom_menu_it.txt", "config/Webloom/Webloom_menuTouch_it.txt"}) {
    SCOPED_TRACE(menu);
    EXPECT_FALSE(has(menu, "/news/index_it.html"));
    EXPECT_FALSE(has(menu, "team"));
    // The left-out parent keeps its place in the Italian menus as a span, so its children can
    // still be reached.
    EXPECT_TRUE(has(menu, "<li><span>news</span>\n"));
    EXPECT_TRUE(has(menu, "<a href=\"/news/today_it.html\">"));
    EXPECT_TRUE(has(menu, "<a href=\"/about_us/history_it.html\">"));
  }
  EXPECT_TRUE(has("config/Webloom/Webloom_menu_en.txt", "<a href=\"/news/index_en.html\">"));
  EXPECT_TRUE(has("config/Webloom/Webloom_menu_en.txt", "<a href=\"/about_us/team_en.html\">"));

  // Breadcrumb of a child: the left-out parent is named, not linked.
  EXPECT_TRUE(
      has("news/today_it.html", "<p><a href=\"../index_it.html\">index</a> | news | today</p>"));
  EXPECT_TRUE(has("news/today_en.html", "<a href=\"index_en.html\">news</a> | today"));

  // The sitemap and the cards of ITER leave it out too.
  EXPECT_FALSE(has("sitemap_it.html", "news/index_it.html"));
  EXPECT_FALSE(has("sitemap_it.html", "team_it.html"));
  EXPECT_TRUE(has("sitemap_it.html", "<a href=\"news/today_it.html\">"));
  EXPECT_TRUE(has("sitemap_en.html", "<a href=\"about_us/team_en.html\">"));
  EXPECT_TRUE(has("about_us/index_it.html", "card:history"));
  EXPECT_FALSE(has("about_us/index_it.html", "card:team"));
  EXPECT_TRUE(has("about_us/index_en.html", "card:team"));

  // Language selector of the other languages: to the Italian home page.
  EXPECT_TRUE(has("about_us/team_en.html", "<a href=\"/index_it.html\"><img"));
  EXPECT_TRUE(has("news/index_en.html", "<a href=\"/index_it.html\"><img"));
  EXPECT_TRUE(has("about_us/history_en.html", "<a href=\"/about_us/history_it.html\"><img"));

  // Search engines: no Italian alternate, and no Italian url in sitemap.xml.
  EXPECT_TRUE(has("news/index_en.html", "hreflang=\"en\""));
  // The Italian alternate is dropped from news but kept for today, its child, which is not left
  // out.
  EXPECT_FALSE(has("news/index_en.html", "hreflang=\"it\""));
  EXPECT_TRUE(has("news/index_en.html", "hreflang=\"x-default\""));
  EXPECT_TRUE(
      has("news/today_en.html", "hreflang=\"it\" href=\"https://example.org/news/today_it.html\""));
  const std::string xml = page("sitemap.xml");
  EXPECT_EQ(xml.find("news/index_it.html"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("team_it.html"), std::string::npos) << xml;
  // In sitemap.xml the English news page lists only its own alternate before x-default, with no
  // Italian one.
  EXPECT_NE(xml.find("<loc>https://example.org/news/index_en.html</loc>\n"
                     "    <xhtml:link rel=\"alternate\" hreflang=\"en\" "
                     "href=\"https://example.org/news/index_en.html\"/>\n"
                     "    <xhtml:link rel=\"alternate\" hreflang=\"x-default\""),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<loc>https://example.org/news/today_it.html</loc>"), std::string::npos);
}

TEST_F(LeftOutSiteTest, WithoutAHomePageInTheLanguageTheFlagIsLeftOut) {
  // Leaving the home page out of Italian too leaves no target for the Italian flag on news, so
  // that flag is dropped.
  files(
      "-- config/Webloom/WebloomVars.txt --\n"
      "SITEURL$='https://example.org'\nAVOIDPAGES$='index:IT,news:IT'\n");
  ASSERT_EQ(build(job(kEnIt)), kOk) << _errorDetailText().str();
  EXPECT_FALSE(has("news/index_en.html", "lang_it.gif"));
  // about_us is not left out, so its Italian flag still links to the page itself.
  EXPECT_TRUE(has("about_us/index_en.html", "<a href=\"/about_us/index_it.html\"><img"));
  // The breadcrumb of an Italian page names the missing home page unlinked.
  EXPECT_TRUE(has("about_us/history_it.html", "<p>index | <a href=\"index_it.html\">"));
}

TEST_F(LeftOutSiteTest, APagePutBackIntoALanguageIsWrittenAgain) {
  ASSERT_EQ(build(job(kEnIt)), kOk) << _errorDetailText().str();
  EXPECT_FALSE(std::filesystem::exists(site_ + "/news/index_it.html"));
  // Clearing AVOIDPAGES$ brings the Italian news page and its menu link back on the next build.
  files("-- config/Webloom/WebloomVars.txt --\nSITEURL$='https://example.org'\nAVOIDPAGES$=''\n");
  ASSERT_EQ(build(job(kEnIt)), kOk) << _errorDetailText().str();
  EXPECT_TRUE(std::filesystem::exists(site_ + "/news/index_it.html"));
  EXPECT_TRUE(has("config/Webloom/Webloom_menu_it.txt", "<a href=\"/news/index_it.html\">"));
}

TEST_F(LeftOutSiteTest, ItemsThatNameNoBranchAreWarnings) {
  files(
      "-- config/Webloom/WebloomVars.txt --\n"
      "SITEURL$='https://example.org'\n"
      "AVOIDPAGES$='news:IT,about_us\\teem:IT,news:XX,old,about_us/team,about_us\\history'\n");
  ASSERT_EQ(build(job(kEnIt)), kOk) << _errorDetailText().str();
  const BuildWarnings w = _buildWarningsRead(config_ + "/Webloom.log");
  EXPECT_EQ(w.counts[static_cast<std::size_t>(WarningKind::kAvoid)], 3u) << w.summary();
  const std::string told =
      "\"about_us\\teem:IT\" names no branch of the tree (unknown page in AVOIDPAGES$)";
  // The warning quotes the item as written, with its codes.
  EXPECT_NE(std::find(w.first.begin(), w.first.end(), told), w.first.end()) << w.summary();
}

}  // namespace
}  // namespace wl::testing
