/*
 * Tests the sitemap a site build writes: with a site address it lists each page in each build
 * language with its alternates and an x-default link, leaves out pages AVOIDPAGES$ and the menus
 * drop, and passes xmllint against a sitemap schema with xhtml:link. The fixture's vars, build,
 * job, page and write set up and run the build; valid and count inspect the result. A rebuild with
 * no change must leave the file untouched, and with no site address no sitemap is written at all.
 */
#include "site/sitemap_xml.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "site/seo_fixture.h"

namespace wl::testing {
namespace {

class SitemapXmlTest : public SeoSiteTest {
 protected:
  // xmllint's verdict on file against the sitemap schema with xhtml:link.
  static bool valid(const std::string& file) {
    // The schema is looked for below WEBLOOM_SOURCE_DIR, or below the current folder when that
    // variable is unset.
    const char* src = std::getenv("WEBLOOM_SOURCE_DIR");
    const std::string schema =
        std::string(src ? src : ".") + "/src/site/testdata/sitemap_hreflang.xsd";
    const std::string cmd =
        "xmllint --noout --schema '" + schema + "' '" + file + "' >/dev/null 2>&1";
    // Any non-zero exit gives false, whether the file is invalid or xmllint could not run.
    return std::system(cmd.c_str()) == 0;
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    // Searching again from at + 1 counts overlapping matches as well.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  }
};

TEST_F(SitemapXmlTest, ListsEveryPageInEveryLanguageWithItsAlternatesAndIsValid) {
  // The ampersand in the address must come out escaped as &amp; in every loc and href.
  vars("https://example.org/a&b/");
  ASSERT_EQ(build(job()), kOk) << _errorDetailText().str();
  const std::string file = site_ + "/sitemap.xml";
  const std::string xml = page("sitemap.xml");
  ASSERT_TRUE(valid(file)) << xml;

  std::set<std::string> locs;
  const std::regex loc("<loc>([^<]*)</loc>");
  for (std::sregex_iterator it(xml.begin(), xml.end(), loc), end; it != end; ++it)
    locs.insert((*it)[1]);
  std::set<std::string> want;
  for (const char* p : {"index", "about_us/index", "about_us/contact_us"})
    for (const char* s : {"_en", "_es", "_fr"})
      want.insert(std::string("https://example.org/a&amp;b/") + p + s + ".html");
  EXPECT_EQ(locs, want);
  // Nine: three pages times three languages.
  EXPECT_EQ(count(xml, "<url>"), 9);
  // Each page names its three languages and the negotiated root.
  EXPECT_EQ(count(xml, "<xhtml:link "), 9 * 4);
  EXPECT_EQ(count(xml, "hreflang=\"x-default\" href=\"https://example.org/a&amp;b/\"/>"), 9);
  EXPECT_NE(xml.find("<url>\n    <loc>https://example.org/a&amp;b/about_us/contact_us_es.html</loc>\n"
                     "    <xhtml:link rel=\"alternate\" hreflang=\"en\" "
                     "href=\"https://example.org/a&amp;b/about_us/contact_us_en.html\"/>\n"),
            std::string::npos);

  // The schema does refuse a broken sitemap: a link without its language.
  std::string broken = xml;
  // Fourteen is the length of ` hreflang="en"`, so the first link loses exactly its language
  // attribute.
  broken.replace(broken.find(" hreflang=\"en\""), 14, "");
  spit(path("broken.xml"), broken);
  EXPECT_FALSE(valid(path("broken.xml")));
}

TEST_F(SitemapXmlTest, RebuildLeavesAnUnchangedSitemapAlone) {
  ASSERT_EQ(build(job()), kOk) << _errorDetailText().str();
  struct stat before {}, after {};
  ASSERT_EQ(::stat((site_ + "/sitemap.xml").c_str(), &before), 0);
  ASSERT_EQ(build(job()), kOk);
  ASSERT_EQ(::stat((site_ + "/sitemap.xml").c_str(), &after), 0);
  // The same inode and modification time show the second build did not rewrite the file.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  // A page AVOIDPAGES$ lists is never written, nor listed.
  write("config/Webloom/WebloomVars.txt",
        "SITEURL$='https://example.org'\r\nAVOIDPAGES$='about_us\\contact_us'\r\n");
  // One language only, so the two pages that remain, index and about_us/index, give two urls.
  ASSERT_EQ(build(job(0b1)), kOk);
  const std::string xml = page("sitemap.xml");
  EXPECT_EQ(xml.find("contact_us"), std::string::npos);
  EXPECT_EQ(count(xml, "<url>"), 2);
  EXPECT_TRUE(valid(site_ + "/sitemap.xml")) << xml;
}

TEST_F(SitemapXmlTest, LeavesOutTheNotFoundPageAndWhatTheMenusLeaveOut) {
  // pagenotfound is not in MNUAVOID$ here, and stands before other pages.
  write("config/Webloom/Webloom.txt",
        "index\npagenotfound\nabout_us\n\tcontact_us\nhidden\n\tchild\nsitemap\nafter\n");
  write("config/Webloom/WebloomVars.txt",
        "SITEURL$='https://example.org'\nMNUAVOID$='sitemap:hidden'\n");
  // job(0) builds without languages, so locs carry no language suffix.
  ASSERT_EQ(build(job(0)), kOk) << _errorDetailText().str();
  const std::string xml = page("sitemap.xml");
  std::vector<std::string> locs;
  const std::regex loc("<loc>https://example.org/([^<]*)</loc>");
  for (std::sregex_iterator it(xml.begin(), xml.end(), loc), end; it != end; ++it)
    locs.push_back((*it)[1]);
  // hidden is left out of the menus but its child is not; sitemap ends the
  // top level of the menus, so after goes with it.
  EXPECT_EQ(locs, (std::vector<std::string>{"index.html", "about_us/index.html",
                                            "about_us/contact_us.html", "hidden/child.html"}));
  // They are still built: only search engines are not sent to them.
  for (const char* p : {"pagenotfound.html", "sitemap.html", "after.html", "hidden/index.html"})
    EXPECT_TRUE(std::filesystem::exists(site_ + "/" + p)) << p;
  // Only the four listed locs remain, and the file is still valid.
  EXPECT_TRUE(valid(site_ + "/sitemap.xml")) << xml;
}

TEST_F(SitemapXmlTest, WithoutLanguagesPlainLocsWithoutSiteUrlNoSitemap) {
  ASSERT_EQ(build(job(0)), kOk) << _errorDetailText().str();
  const std::string xml = page("sitemap.xml");
  // Three pages with no language give three urls and no alternates.
  EXPECT_EQ(count(xml, "<url>"), 3);
  EXPECT_EQ(count(xml, "<xhtml:link"), 0);
  EXPECT_NE(xml.find("<loc>https://example.org/about_us/contact_us.html</loc>"),
            std::string::npos);
  EXPECT_TRUE(valid(site_ + "/sitemap.xml")) << xml;

  // The first build's outputs are removed so that pages() lists only what the second build writes.
  std::filesystem::remove_all(site_ + "/about_us");
  for (const char* f : {"sitemap.xml", "index.html"}) std::filesystem::remove(site_ + "/" + f);
  // With an empty SITEURL$ there is no public address, and the expected listing holds no
  // sitemap.xml.
  vars("");
  write("templates/frames/main.html", "<p>[LANG_ID]</p>\n");
  ASSERT_EQ(build(job()), kOk) << _errorDetailText().str();
  EXPECT_EQ(pages(), (std::vector<std::string>{
                           "about_us/contact_us_en.html", "about_us/contact_us_es.html",
                           "about_us/contact_us_fr.html", "about_us/index_en.html",
                           "about_us/index_es.html", "about_us/index_fr.html", "index.html.var",
                           "index_en.html", "index_es.html", "index_fr.html"}));
}

}  // namespace
}  // namespace wl::testing
