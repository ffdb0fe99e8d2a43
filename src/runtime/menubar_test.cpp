/*
 * Tests the menu bar writer. Each test fills entries of the menu table, sets the command line and
 * captures the HTML _menuBar writes. The links helper pulls each link's href and shown body out of
 * that HTML. The fixture sets SCRIPT_NAME, which gives every link its "/cgi/site" prefix, and a
 * temporary folder for image files. TearDown unsets SCRIPT_NAME, resets the HTML state, closes the
 * runtime and removes the folder. bar also checks that each call returns 0, leaves the stack at
 * its mark and leaves the HTML depth at 0.
 */
#include "runtime/menubar.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/expr.h"
#include "runtime/fn.h"
#include "runtime/html.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"

namespace wl {
namespace {

// The links of a menu in order, each with the text or image it shows.
struct Link {
  std::string href;
  std::string body;  // the font element's style and text, or the img tag
};

// Returns the text between the first open at or after from and the next close; *end gets the
// close's position, or npos when open is not found.
std::string between(const std::string& s, std::size_t from, const std::string& open,
                    const std::string& close, std::size_t* end) {
  const std::size_t a = s.find(open, from);
  if (a == std::string::npos) return *end = std::string::npos, "";
  const std::size_t b = s.find(close, a + open.size());
  *end = b;
  // When close is missing, b is npos, and the wrapped length makes substr return the rest of s.
  return s.substr(a + open.size(), b - a - open.size());
}

std::vector<Link> links(const std::string& html) {
  std::vector<Link> out;
  for (std::size_t at = 0;;) {
    std::size_t end;
    std::string href = between(html, at, "<a href=\"", "\"", &end);
    if (end == std::string::npos) return out;
    // The body search starts at the href's closing quote, and *at becomes the "</a>" position,
    // where the next href search begins.
    std::string body = between(html, end, ">", "</a>", &at);
    out.push_back({href, body});
  }
}

class MenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_EQ(_rtStart(), kOk);
    _fnStart();
    setenv("SCRIPT_NAME", "/cgi/site", 1);
    // mkdtemp fills in the XXXXXX in place; a failure stops the test.
    char t[] = "/tmp/wl-menu-XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir_ = t;
  }
  void TearDown() override {
    unsetenv("SCRIPT_NAME");
    _htmlReset();
    _rtClose();
    std::filesystem::remove_all(dir_);
  }
  // Entries are set from 0, so the first string is always the image-folder entry and the rest are
  // levels 1 onward.
  static void menu(std::initializer_list<const char*> entries) {
    int k = 0;
    for (const char* e : entries) EXPECT_EQ(_tabSet(kMenuTable, k++, Str::of(e)), kOk);
  }
  static std::string bar(const char* commandLine, const char* args = "") {
    // The command line supplies the request options read by the menu: opt, menuopt and cfgfile.
    EXPECT_EQ(_tabSet(tab::kApp, tab::kCmdLine, Str::of(commandLine)), kOk);
    std::string out;
    Mark m = _stackMark();
    {
      // The inner block ends the capture before out is read.
      HtmlOutputScope scope(&out);
      EXPECT_EQ(_menuBar(Str::of(args)), 0);
    }
    EXPECT_EQ(_stackMark(), m);
    EXPECT_EQ(_htmlDepth(), 0);
    return out;
  }
  std::string dir_;
};

// The selected style sets only padding top, while the item style also sets padding left, so this
// whole attribute with its closing quote matches selected items only.
constexpr const char* kSelected = "style=\"padding-top: 2px;\"";

TEST_F(MenuBarTest, SelectedPathChoosesLinksAndSelectedItems) {
  menu({"", "Home;Start,About", "a,b,c", "x,y"});
  // Path "12": level 1 links opt=1 and opt=2 with item 1 selected; level 2 links 11–13 with item 2
  // selected; level 3 links 121 and 122 with none selected, since the path has no third digit.
  const std::string html = bar("prog opt=12");
  const std::vector<Link> l = links(html);
  ASSERT_EQ(l.size(), 7u) << html;
  const char* hrefs[] = {"opt=1", "opt=2", "opt=11", "opt=12", "opt=13", "opt=121", "opt=122"};
  const bool selected[] = {true, false, false, true, false, false, false};
  for (std::size_t k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(l[k].href, std::string("/cgi/site?") + hrefs[k]);
    EXPECT_EQ(l[k].body.find(kSelected) != std::string::npos, selected[k]) << l[k].body;
  }
  EXPECT_NE(l[0].body.find("Home"), std::string::npos);
  EXPECT_EQ(html.find("<table>"), 0u);
  // One separator on level 1, two on level 2 and one on level 3 make 4; the last item of each
  // level gets none.
  EXPECT_EQ(std::count(html.begin(), html.end(), '|'), 4);  // between the texts of each level
  EXPECT_NE(html.find("text-decoration: none"), std::string::npos);
}

TEST_F(MenuBarTest, EmptyMenusAndPathsThatAreNotDigits) {
  // Fewer than two table entries give a table with no rows.
  EXPECT_EQ(bar("prog"), "<table>\n</table>\n");
  menu({"", "A,B"});
  // menuopt "0" is not empty, so it is used instead of opt; its digit 0 selects nothing and adds
  // no prefix to the links.
  const std::vector<Link> l = links(bar("prog opt=2\"><b>x menuopt=0"));
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].href, "/cgi/site?opt=1");
  EXPECT_EQ(l[0].body.find(kSelected), std::string::npos);  // menuopt 0 wins and selects nothing
}

TEST_F(MenuBarTest, ConditionsLeaveItemsOutButKeepPositions) {
  // Two's condition is tested each time bar runs; Three's empty condition counts as true.
  menu({"", "One,Two(SHOW),Three()"});
  ASSERT_EQ(_exprRun("SHOW=0"_s), 0);
  std::vector<Link> l = links(bar("prog"));
  ASSERT_EQ(l.size(), 2u);
  // Three keeps position 3 even though Two is left out.
  EXPECT_EQ(l[1].href, "/cgi/site?opt=3");
  ASSERT_EQ(_exprRun("SHOW=1"_s), 0);
  EXPECT_EQ(links(bar("prog")).size(), 3u);
}

TEST_F(MenuBarTest, ImagesWhenTheFolderHasThem) {
  std::filesystem::create_directories(dir_ + "/img");
  for (const char* f : {"homeon.png", "homeoff.png"}) std::ofstream(dir_ + "/img/" + f) << "x";
  EXPECT_EQ(_tabSet(tab::kApp, tab::kDefaultDir, Str::of(dir_)), kOk);
  // "img" is tested under the default folder, while "/pics" is the prefix written into the page;
  // "[$]" becomes "on" or "off".
  menu({"img,/pics", "home[$].png;Go home,Other"});
  std::vector<Link> l = links(bar("prog opt=1"));
  ASSERT_EQ(l.size(), 2u);
  EXPECT_NE(l[0].body.find("<img src=\"/pics/homeon.png\" style=\"margin: 0 10px; border: 3px solid\" "
                           "title=\"Go home\">"),
            std::string::npos)
      << l[0].body;
  EXPECT_NE(l[1].body.find("Other"), std::string::npos);  // no image file: its text
  // With opt=2, home is not selected, so the "off" file is shown with border 0.
  l = links(bar("prog opt=2"));
  EXPECT_NE(l[0].body.find("homeoff.png\" style=\"margin: 0 10px; border: 0px solid\""),
            std::string::npos);
}

TEST_F(MenuBarTest, StylesFromMnuStyle) {
  menu({"", "A"});
  // Field 2 "Red" matches its word in any case; fields 3 and 4 are not read; the unit of "3 em" is
  // trimmed and joined as "3em".
  ASSERT_EQ(_exprRun("MNUSTYLE$='blue,Red,x,x,5px,3 em'"_s), 0);
  std::string html = bar("prog");
  EXPECT_NE(html.find("padding-top: 5px"), std::string::npos) << html;
  EXPECT_NE(html.find("padding-left: 3em"), std::string::npos);
  EXPECT_NE(html.find("background-color: blue"), std::string::npos);
  EXPECT_NE(html.find("color: red"), std::string::npos);
  // An unknown word leaves styleValue false, so the default colour stays.
  ASSERT_EQ(_exprRun("MNUSTYLE$='nocolour'"_s), 0);
  html = bar("prog");
  EXPECT_NE(html.find("background-color: lightgrey"), std::string::npos);  // unknown word: default
}

TEST_F(MenuBarTest, ArgumentsAndConfigFileInEveryRow) {
  menu({"", "A", "B"});
  ASSERT_EQ(_exprRun("N=4"_s), 0);
  // The blank in the config file name is percent-encoded as %20, and args are expanded with N for
  // each of the two rows.
  const std::string html = bar("prog cfgfile='my site.cfg'", "<i>[N]</i>");
  EXPECT_EQ(links(html)[0].href, "/cgi/site?opt=1&cfgfile=my%20site.cfg");
  std::size_t rows = 0;
  // Counts every occurrence, one per level row.
  for (std::size_t at = 0; (at = html.find("<i>4</i>", at)) != std::string::npos; ++at) ++rows;
  EXPECT_EQ(rows, 2u);
}

}  // namespace
}  // namespace wl
