/*
 * Checks the hreflang links on their own and through whole builds of the SeoSiteTest site. The
 * table cases set RELPATH$ and call _hreflangLinks directly. The build cases pour the fixture's
 * frame, which holds HREFLANG$(), and read back the written pages, the error detail and the build
 * log. The last case shows that a cached rebuild pours the pages again when SITEURL$ changes.
 */
#include "site/hreflang.h"

#include <gtest/gtest.h>

#include "runtime/error.h"
#include "runtime/vars.h"
#include "site/seo_fixture.h"

namespace wl::testing {
namespace {

class HreflangTest : public SeoSiteTest {};

std::string line(const std::string& code, const std::string& href) {
  return "<link rel=\"alternate\" hreflang=\"" + code + "\" href=\"" + href + "\">";
}

TEST_F(HreflangTest, LinksAreAbsoluteEncodedAndEndWithTheNegotiatedRoot) {
  struct Case {
    const char* relpath;
    const char* base;
    const char* page;
    bool children;
    std::string want;
  };
  // The second case shows each rule at once: RELPATH$ before the page, index_xx.html for a branch
  // with children, UTF-8 bytes, blanks and "&" percent-encoded, and the base only HTML-encoded,
  // its "?", "&" and quotes kept.
  const Case cases[] = {
      {"", "https://example.org", "about_us\\contact_us", false,
       line("en", "https://example.org/about_us/contact_us_en.html") + "\n" +
           line("es", "https://example.org/about_us/contact_us_es.html") + "\n" +
           line("fr", "https://example.org/about_us/contact_us_fr.html") + "\n" +
           line("x-default", "https://example.org/")},
      // RELPATH$ comes first; a branch with children is its folder's index;
      // bytes outside a URL's plain set are percent-encoded, the address
      // given is only made safe for the attribute.
      {"shop/", "https://ex.org/?a=1&b=\"2\"", "caf\xc3\xa9 & co", true,
       line("en", "https://ex.org/?a=1&amp;b=&quot;2&quot;/shop/caf%C3%A9%20%26%20co/index_en.html") +
           "\n" +
           line("es", "https://ex.org/?a=1&amp;b=&quot;2&quot;/shop/caf%C3%A9%20%26%20co/index_es.html") +
           "\n" +
           line("fr", "https://ex.org/?a=1&amp;b=&quot;2&quot;/shop/caf%C3%A9%20%26%20co/index_fr.html") +
           "\n" + line("x-default", "https://ex.org/?a=1&amp;b=&quot;2&quot;/shop/")},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(_varSetText("RELPATH$"_s, Str::of(c.relpath)), kOk);
    EXPECT_EQ(_hreflangLinks(c.base, c.page, c.children, kEnEsFr), c.want) << c.page;
  }
  // An empty language mask gives no lines at all, not even x-default.
  EXPECT_EQ(_hreflangLinks("https://example.org", "index", false, 0), "");
}

TEST_F(HreflangTest, BaseIsSiteUrlTrimmedWithoutTrailingSlashes) {
  // Leading and trailing blanks are trimmed before the slashes are removed; an empty SITEURL$
  // gives "", which is the case that HREFLANG$() reports as an error.
  ASSERT_EQ(_varSetText("SITEURL$"_s, " https://example.org// "_s), kOk);
  EXPECT_EQ(_hreflangBase(), "https://example.org");
  ASSERT_EQ(_varSetText("SITEURL$"_s, ""_s), kOk);
  EXPECT_EQ(_hreflangBase(), "");
}

TEST_F(HreflangTest, FramePageWritesTheLinksOfEachPage) {
  ASSERT_EQ(build(job()), kOk) << _errorDetailText().str();
  // The Spanish page of a branch lists all three languages in bit order, with its own language
  // among them, and x-default points to the site root.
  EXPECT_EQ(page("about_us/index_es.html"),
            "<head>\n" + line("en", "https://example.org/about_us/index_en.html") + "\n" +
                line("es", "https://example.org/about_us/index_es.html") + "\n" +
                line("fr", "https://example.org/about_us/index_fr.html") + "\n" +
                line("x-default", "https://example.org/") + "\n</head>");
  EXPECT_NE(page("index_fr.html").find(line("fr", "https://example.org/index_fr.html")),
            std::string::npos);
}

TEST_F(HreflangTest, WithoutLanguagesNothingAndWithoutSiteUrlAnError) {
  vars("");
  // Built without languages, HREFLANG$() writes nothing, so the head stays empty even though
  // SITEURL$ is empty.
  ASSERT_EQ(build(job(0)), kOk) << _errorDetailText().str();
  EXPECT_EQ(page("index.html"), "<head>\n</head>");
  // The same empty SITEURL$ fails a build with languages: the error names the call and the log
  // names the missing variable.
  EXPECT_EQ(build(job()), kErrBadInput);
  EXPECT_NE(_errorDetailText().str().find("HREFLANG$()"), std::string::npos);
  EXPECT_NE(slurp(config_ + "/Webloom.log").find("SITEURL$ (the site's public address) is not set"),
            std::string::npos);
}

TEST_F(HreflangTest, CachedRebuildFollowsSiteUrl) {
  SiteBuild in = job();
  in.cache = true;
  ASSERT_EQ(build(in), kOk) << _errorDetailText().str();
  ASSERT_EQ(build(in), kOk);
  // The second identical build reuses all nine pages; after SITEURL$ changes none are reused, and
  // the new address appears in the links.
  EXPECT_EQ(counts_.reused, 9u);  // nothing changed: no page poured
  vars("https://www.example.org");
  ASSERT_EQ(build(in), kOk);
  EXPECT_EQ(counts_.reused, 0u);
  EXPECT_NE(page("about_us/contact_us_en.html")
                .find(line("en",
                           "https://www.example.org/about_us/contact_us_en.html")),
            std::string::npos);
}

}  // namespace
}  // namespace wl::testing
