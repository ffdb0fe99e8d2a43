/*
 * Tests the broken-link scanner against a small site built in a temporary folder. A table checks
 * how `_scanResolve` turns written links into file paths. Fixture tests then run `_scanOnce` and
 * check its counters, the console report, scanlog.txt, htmllog.html and scancfg.txt. The fixture
 * site has a type map naming two language pages and a png, pages with broken, external, excluded,
 * fragment and unquoted links, and a sub folder. Further tests vary the start (relative, from
 * scancfg.txt, missing), the exclusions, the local names, links out of the site, a long chain of
 * pages and the interactive run.
 */
#include "publish/scanner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "publish/test_support.h"
#include "runtime/error.h"
#include "runtime/tables.h"
#include "runtime/vars.h"

namespace wl {
namespace {

using testing::slurp;
using testing::spit;

// Every case is resolved with base "/s" and current "/s/sub": for example, "../x/a.html" climbs
// from /s/sub to /s and then enters x, giving /s/x/a.html.
TEST(ScanResolve, LinksResolveAgainstTheBaseOrTheCurrentFolder) {
  struct Case {
    const char* link;
    const char* want;
  } cases[] = {
      {"a.html", "/s/sub/a.html"},
      {"/a.html", "/s/a.html"},  // a leading slash: under the start page's folder
      {"../x/a.html", "/s/x/a.html"},
      {"./b\\c.html", "/s/sub/b/c.html"},
      {"C:\\site\\p.html", "C:/site/p.html"},  // a drive: as written
      // Links are written encoded: the file is what they name.
      {"100%25_wool/index_en.html", "/s/sub/100%_wool/index_en.html"},
      {"caf%C3%A9.html?lang=fr#top", "/s/sub/caf\xC3\xA9.html"},
      {"R&amp;D_en.html", "/s/sub/R&D_en.html"},
      {"a%2Fb.html", "/s/sub/a%2Fb.html"},  // an encoded "/" is no folder
  };
  for (const Case& c : cases) EXPECT_EQ(_scanResolve(c.link, "/s", "/s/sub"), c.want) << c.link;
}

// Each test gets a site/ tree under the test folder, with index.html.var as the start page.
class ScannerTest : public testing::PublishTest {
 protected:
  void SetUp() override {
    PublishTest::SetUp();
    std::filesystem::create_directories(path("site/sub"));
    std::filesystem::create_directories(path("site/img"));
    // The type map's URIs are followed like hrefs: both language pages become pages of the scan,
    // and logo.png exists, so it is never reported.
    spit(path("site/index.html.var"),
         "URI: index_en.html\nContent-language: en\n\nURI: index_de.html\n"
         "Content-language: de\n\nURI: logo.png\n");
    // sub/a.html appears three times, once with #top, yet counts as one page. missing.html is
    // broken, mailto and /cgi-bin are excluded by default, the unquoted bare.html is the one Fail,
    // and src="x" is a missing resource.
    spit(path("site/index_en.html"),
         "<a href=\"sub/a.html\">a</a> <img src=\"x\"><a href=\"/img/logo.png\">\n"
         "<a href=\"missing.html\"> <a href=\"http://example.com/\"> <a href=\"mailto:me@x.org\">\n"
         "<a href=\"sub/a.html#top\"> <a href=\"/cgi-bin/form.pl\"> <a href=bare.html>\n"
         "<a href=\"sub/a.html\">again</a>\n");
    // hreflang must not be read as an href. /img/de.png is a missing resource, the stylesheet
    // img/logo.png exists, and the external script src is not reported at all.
    spit(path("site/index_de.html"),
         "<link rel=\"alternate\" hreflang=\"en\" href=\"index_en.html\">\n"
         "<a href=\"http://example.com/\"> <a href=\"sub/a.html\"> <img src=\"/img/de.png\">\n"
         "<link rel=\"stylesheet\" href=\"img/logo.png\"><script src=\"https://cdn.org/x.js\">\n");
    // "/missing2.html" resolves under the start page's folder and is broken. "b.html" and
    // "/sub/b.html" name the same page. The mysite.org link is external unless localnames.txt maps
    // it.
    spit(path("site/sub/a.html"),
         "<a href=\"../index_en.html\"> <a href=\"/missing2.html\"> <a href=\"b.html\">\n"
         "<a href=\"/sub/b.html\"> <a href=\"http://www.mysite.org/sub/b.htm\">\n");
    spit(path("site/sub/b.html"), "no links\n");
    // b.htm is reachable only through the mysite.org address, so it is scanned only when local
    // names are set.
    spit(path("site/sub/b.htm"), "<a href=\"c.html\">\n");
    spit(path("site/img/logo.png"), "png");
  }
  std::string start() { return path("site/index.html.var"); }
};

// The expected totals are 5 pages, 2 broken links (missing.html and /missing2.html) and 3
// externals, with the unquoted href as the only Fail.
TEST_F(ScannerTest, ASiteScanFindsBrokenAndExternalLinksOnce) {
  ScanCounts n;
  ASSERT_EQ(_scanOnce(ui, Str::of(start()), Str(), true, &n), 0) << _errorDetailText().str();
  // index.html.var, index_en, index_de, sub/a, sub/b: each page once.
  EXPECT_EQ(n.pages, 5);
  EXPECT_EQ(n.broken, 2);
  EXPECT_EQ(n.externs, 3);  // example.com from two pages, mysite.org from one
  std::string out = console();
  EXPECT_NE(out.find("Broken Link: missing.html called from index_en.html (basedir:" +
                     path("site") + ", curdir:" + path("site") + "\n"),
            out.npos)
      << out;
  EXPECT_NE(out.find("Broken Link: /missing2.html called from sub/a.html"), out.npos);
  EXPECT_NE(out.find("Fail: l\"> <a href=bare.html>\n<a href=\"sub/a.html\">again</a>\n (index_en.html)"), out.npos) << out;
  EXPECT_NE(out.find("---------- Curdir:" + path("site/sub") + "\n"), out.npos);
  EXPECT_NE(out.find("\nb.html\n"), out.npos);  // the verbose page lines, as written
  // The files pages load are checked too, with their own label.
  EXPECT_NE(out.find("Broken Resource: x called from index_en.html"), out.npos);
  EXPECT_NE(out.find("Broken Resource: /img/de.png called from index_de.html"), out.npos);
  EXPECT_EQ(n.resources, 2);
  EXPECT_EQ(n.failed, 1);  // bare.html alone: hreflang is no link
  EXPECT_NE(out.find("Scanned Pages:5, Broken Links:2, Externs:3, Broken Resources:2, Fails:1\n"),
            out.npos);
  // None of these may appear: excluded links, a fragment duplicate of a page already scanned, an
  // existing resource, and an external src.
  for (const char* never : {"cgi-bin", "mailto", "#top", "logo.png called", "cdn.org"})
    EXPECT_EQ(out.find(never), out.npos) << never;
  std::string html = slurp(path("htmllog.html"));
  EXPECT_NE(html.find("Extern Link: <a href=\"http://example.com/\">http://example.com/</a> "
                      "called from index_de.html<br>\r\n"),
            html.npos)
      << html;
  // A successful scan stores its start file as the last one.
  EXPECT_EQ(slurp(path("scancfg.txt")), start());
  // The unreadable href is logged, the broken links are not.
  std::string log = slurp(path("scanlog.txt"));
  EXPECT_NE(log.find("Fail: "), log.npos);
  EXPECT_EQ(log.find("Broken Link"), log.npos);
}

TEST_F(ScannerTest, LocalNamesMapASiteAddressBackToItsFiles) {
  spit(path("localnames.txt"), "http://www.mysite.org/\t/\r\n");
  ScanCounts n;
  ASSERT_EQ(_scanOnce(ui, Str::of(start()), Str(), false, &n), 0);
  EXPECT_EQ(n.externs, 2);
  EXPECT_EQ(n.pages, 6);   // sub/b.htm is followed now
  EXPECT_EQ(n.broken, 3);  // and its c.html is missing
  EXPECT_EQ(console().find("\nb.html\n"), std::string::npos);  // not verbose
}

// The scan must leave the two settings as it found them and table 15 with the same number of
// entries.
TEST_F(ScannerTest, TheScanStateIsRemovedAndTheSettingsRestored) {
  _sysIntSet(sys::kUser01, 7);
  _sysIntSet(sys::kTrace, 4);
  std::size_t entries = _tabCount(15);
  ScanCounts n;
  ASSERT_EQ(_scanOnce(ui, Str::of(start()), Str(), true, &n), 0);
  EXPECT_EQ(_sysInt(sys::kUser01), 7);
  EXPECT_EQ(_sysInt(sys::kTrace), 4);
  EXPECT_EQ(_tabCount(15), entries);
}

// "missing" matches both missing.html and /missing2.html, so no link is broken. With resources
// false, the src and <link href> files are not checked at all.
TEST_F(ScannerTest, ExclusionsGivenAddToTheDefaultOnes) {
  ScanCounts n;
  ASSERT_EQ(_scanOnce(ui, Str::of(start()), "missing,de.png"_s, false, &n, false), 0);
  EXPECT_EQ(n.broken, 0);
  EXPECT_EQ(n.resources, 0);  // only hrefs are checked
  for (const char* never : {"#top", "cgi-bin", "missing", "Broken Resource:"})
    EXPECT_EQ(console().find(never), std::string::npos) << never;
}

// A relative start, with or without "./", is taken from the working folder, and the report shows
// the absolute site folder as basedir. The working folder is restored for the other tests.
TEST_F(ScannerTest, ARelativeStartIsTakenFromTheWorkingFolder) {
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(path("site"));
  for (const char* relative : {"index.html.var", "./index.html.var"}) {
    ScanCounts n;
    EXPECT_EQ(_scanOnce(ui, Str::of(relative), Str(), false, &n), 0) << relative;
    EXPECT_EQ(n.pages, 5) << relative;
    EXPECT_EQ(n.broken, 2) << relative;
  }
  std::filesystem::current_path(old);
  EXPECT_NE(console().find("(basedir:" + path("site") + ", curdir:"), std::string::npos);
}

// With no start and no scancfg.txt, the error detail names scancfg.txt. A start that does not
// exist gives its path as the detail. Once scancfg.txt holds a start, an empty start uses it.
TEST_F(ScannerTest, TheStartComesFromScancfgOrTheScanFailsWithItsCause) {
  ScanCounts n;
  EXPECT_EQ(_scanOnce(ui, Str(), Str(), false, &n), kErrBadInput);
  EXPECT_NE(_errorDetailText().str().find("scancfg.txt"), std::string::npos);
  EXPECT_EQ(_scanOnce(ui, Str::of(path("site/nope.html")), Str(), false, &n), kErrFileNotFound);
  EXPECT_EQ(_errorDetailText().str(), path("site/nope.html"));
  spit(path("scancfg.txt"), start());
  EXPECT_EQ(_scanOnce(ui, Str(), Str(), false, &n), 0);
  EXPECT_EQ(n.pages, 5);
}

// The 10 bytes after the x's are ` <a href="`, so at 65535 bytes a block ends right before
// gone.html. The link must still be read across the two blocks.
TEST_F(ScannerTest, ALinkAcrossABlockOfTheReadIsFound) {
  // One line longer than a block, the link cut by its end.
  const std::string line =
      std::string(65535 - 10, 'x') + " <a href=\"gone.html\"> <a href=\"sub/b.html\">";
  spit(path("site/long.html"), line + "\n");
  ScanCounts n;
  ASSERT_EQ(_scanOnce(ui, Str::of(path("site/long.html")), Str(), false, &n), 0);
  EXPECT_EQ(n.broken, 1);
  EXPECT_EQ(n.pages, 2);
  EXPECT_NE(console().find("Broken Link: gone.html called from long.html"), std::string::npos);
}

// Neither the symlink inside the site nor the ../../ path is read, so leak.html never shows up.
// The two links plus bare.html make 3 Fails.
TEST_F(ScannerTest, APageOutsideTheSiteIsNotRead) {
  std::filesystem::create_directories(path("elsewhere"));
  spit(path("elsewhere/secret.html"), "<a href=\"leak.html\">\n");
  std::filesystem::create_symlink(path("elsewhere/secret.html"), path("site/sub/out.html"));
  spit(path("site/sub/b.html"), "<a href=\"out.html\"> <a href=\"../../elsewhere/secret.html\">\n");
  ScanCounts n;
  ASSERT_EQ(_scanOnce(ui, Str::of(start()), Str(), false, &n), 0);
  EXPECT_EQ(console().find("leak.html"), std::string::npos) << console();
  EXPECT_NE(console().find("Fail: out.html called from b.html leaves the site folder"),
            std::string::npos)
      << console();
  EXPECT_NE(console().find("Fail: ../../elsewhere/secret.html called from b.html leaves"),
            std::string::npos);
  EXPECT_EQ(n.failed, 3);
}

// The chain p0 to p2999 must be walked through all 3000 pages. The last page's link, p3000.html,
// is the one broken link.
TEST_F(ScannerTest, ALongChainOfPagesIsWalkedToItsEnd) {
  std::filesystem::create_directories(path("deep"));
  for (int i = 0; i < 3000; ++i)
    spit(path("deep/p" + std::to_string(i) + ".html"),
         "<a href=\"p" + std::to_string(i + 1) + ".html\">\n");
  ScanCounts n;
  EXPECT_EQ(_scanOnce(ui, Str::of(path("deep/p0.html")), Str(), false, &n), 0);
  EXPECT_EQ(n.pages, 3000);
  EXPECT_EQ(n.broken, 1);  // p3000.html
}

// One answer scans the start file, and then the dialog is cancelled. The form proposes the file
// from scancfg.txt, and the console waits before the scan and again after its summary. After the
// cancel, scancfg.txt is left empty.
TEST_F(ScannerTest, TheRunAsksUntilCancelledAndProposesTheLastStartFile) {
  spit(path("scancfg.txt"), start());
  ui.formAnswers = {{start(), "0", "0"}};  // then the dialog is cancelled
  EXPECT_EQ(_scanRun(ui, Str(), Str()), 0);
  ASSERT_EQ(ui.forms.size(), 1u);
  EXPECT_EQ(ui.forms[0].fields[0].value, start());
  std::string out = console();
  EXPECT_EQ(out.find("Waiting for user....."), 0u) << out;
  EXPECT_NE(out.find("Fails:1\nWaiting for user.....\n"),
            out.npos);
  EXPECT_NE(out.find("Cancelled by user"), out.npos);
  EXPECT_EQ(slurp(path("scancfg.txt")), "");
}

}  // namespace
}  // namespace wl
