/*
 * Tests of the generated navigation: menus and their files, the type map, the language selector
 * and the sitemap, each run against a SiteTree loaded from tree text. The fixture's menu helper,
 * and the langSel and sitemap helpers, capture the HTML written through an HtmlOutputScope into a
 * string. File writers are checked by reading the written files back with slurp. Settings such as
 * RELPATH$, MNUAVOID$, cssmenu_vertical, LANGSSELECT$ and _USER02 are set through the variable and
 * system calls before the call under test reads them.
 */
#include "site/menus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/html.h"
#include "runtime/stack.h"
#include "runtime/text.h"
#include "runtime/vars.h"
#include "services/test_support.h"

namespace wl {
namespace {

using testing::slurp;

class MenuTest : public testing::ServicesTest {
 protected:
  void load(const std::string& text) {
    // ASSERT stops the test here when the tree text does not load, so no later check runs against
    // a partial tree.
    ASSERT_EQ(tree.loadText("site.txt"_s, Str::of(text)), kOk);
  }
  std::string menu(const MenuOptions& o) {
    std::string out;
    {
      HtmlOutputScope scope(&out);
      EXPECT_EQ(_menuWrite(tree, o), kOk);
    }
    return out;
  }
  SiteTree tree;
};

TEST_F(MenuTest, DefaultTreeMenuFiles) {
  load(kDefaultTree);
  // Language 254 gives file names without a language suffix, and a null translate writes each
  // label as a deferred HtmlLang$ form. The files land in the given folder, not in the folder of
  // the tree file name.
  ASSERT_EQ(_menuFilesWrite(tree, Str::of(dir_), "/x/Webloom.txt"_s, 254), kOk);
  EXPECT_EQ(slurp(path("Webloom_menu.txt")),
            "<ul id=\"navbar\">\n"
            "  <li><a href=\"/index.html\">\\{HtmlLang$('index')\\}</a></li>\n"
            "  <li><a href=\"/about_us/index.html\">\\{HtmlLang$('about_us')\\}</a>\n"
            "  <ul>\n"
            "    <li><a href=\"/about_us/contact_us.html\">\\{HtmlLang$('contact_us')\\}</a></li>\n"
            "  </Ul>\n"
            "  </li>\n"
            "</ul>\n");
  // In the touch variant, about_us repeats itself as the first item of its own child list.
  EXPECT_EQ(slurp(path("Webloom_menuTouch.txt")),
            "<ul id=\"navbar\">\n"
            "  <li><a href=\"/index.html\">\\{HtmlLang$('index')\\}</a></li>\n"
            "  <li><a href=\"/about_us/index.html\">\\{HtmlLang$('about_us')\\}</a>\n"
            "  <ul>\n"
            "    <li><a href=\"/about_us/index.html\">\\{HtmlLang$('about_us')\\}</a></li>\n"
            "    <li><a href=\"/about_us/contact_us.html\">\\{HtmlLang$('contact_us')\\}</a></li>\n"
            "  </Ul>\n"
            "  </li>\n"
            "</ul>\n");
}

// A NavTranslate that upper-cases the label, so translated link texts are told apart from the
// labels in the expected output.
Str upper(Str label) { return _strCase(label, 1); }

TEST_F(MenuTest, DepthLanguageRelpathAndVerticalStyle) {
  // shop carries a link item, so its entry links to that URL instead of a RELPATH$ path.
  load("index\nabout_us\n\tcontact_us\nshop,2;'https://shop.example/'\n");
  ASSERT_EQ(_varSetText("RELPATH$"_s, "/v2/"_s), kOk);
  ASSERT_EQ(_varSetNum("cssmenu_vertical"_s, _numScale()), kOk);
  // _USER02 = 1 lists one level only, so contact_us is left out. The nonzero cssmenu_vertical
  // gives the menuwrapper div, and language 1 gives the "_es" file and link suffixes.
  _sysIntSet(sys::kUser02, 1);
  ASSERT_EQ(_menuFilesWrite(tree, Str::of(dir_), "site.txt"_s, 1, upper), kOk);
  EXPECT_EQ(slurp(path("site_menu_es.txt")),
            "<div id=\"menuwrapper\">\n<ul>\n"
            "  <li><a href=\"/v2/index_es.html\">INDEX</a></li>\n"
            "  <li><a href=\"/v2/about_us/index_es.html\">ABOUT_US</a></li>\n"
            "  <li><a href=\"https://shop.example/\">SHOP</a></li>\n"
            "</ul>\n</div>\n");
}

}  // namespace
}  // namespace wl

namespace wl {
namespace {

TEST_F(MenuTest, AvoidListsCheckboxItemsAndEncoding) {
  load("index\nnews\n\told\nhidden\nshop,http://x/?a=1&b=\"2\"\nlegal\nafter\n");
  // The text before ":" is the "all" list and the rest is the items list. Both are compared in
  // lower case, so "Legal" and "NEWS" match the lower-case labels.
  ASSERT_EQ(_varSetText("MNUAVOID$"_s, "Legal:NEWS,hidden"_s), kOk);
  MenuOptions o;
  // Checkbox mode writes an input and label pair with the id "[treeId$]-<label>" in place of a
  // link. The shop URL shows "&" and quotes encoded as entities in the href.
  o.checkbox = true;
  o.translate = upper;
  // news is skipped but its child list stays; legal ends the level.
  EXPECT_EQ(menu(o),
            "<ul id=\"navbar\">\n"
            "  <li><input type=\"checkbox\" id=\"[treeId$]-index\" /><label "
            "for=\"[treeId$]-index\">INDEX</label>\r\n"
            "  </li>\n"
            "  <ul>\n"
            "    <li><input type=\"checkbox\" id=\"[treeId$]-old\" /><label "
            "for=\"[treeId$]-old\">OLD</label>\r\n"
            "    </li>\n"
            "  </Ul>\n"
            "  <li><a href=\"http://x/?a=1&amp;b=&quot;2&quot;\">SHOP</a></li>\n"
            "</ul>\n");
}

TEST_F(MenuTest, UnsafeLabelFailsTheMenu) {
  // ".." cannot be a file name, so the whole menu fails with kErrBadInput rather than writing a
  // partial list.
  load("index\n..\n");
  std::string out;
  HtmlOutputScope scope(&out);
  EXPECT_EQ(_menuWrite(tree, MenuOptions()), kErrBadInput);
}

}  // namespace
}  // namespace wl

namespace wl {
namespace {

// One language's record of the type map, as a build moves it.
[[nodiscard]] Code typeMapUpdate(const SiteTree& tree, Str siteFolder, int language) {
  // The scope releases the texts pushed by the read and by the applied map after each update.
  StackScope sc;
  return _typeMapWrite(siteFolder, _typeMapApplied(tree, _typeMapRead(siteFolder), language));
}

TEST_F(MenuTest, TypeMapKeepsOneRecordPerLanguage) {
  load(kDefaultTree);
  const std::string en =
      "URI: index_en.html\nContent-type: text/html\nContent-language: en\n\n";
  const std::string es =
      "URI: index_es.html\nContent-type: text/html\nContent-language: es\n\n";
  // Updating 0 and then 1 appends the en record and then the es record after the "URI: index"
  // header record.
  ASSERT_EQ(typeMapUpdate(tree, Str::of(dir_), 0), kOk);
  ASSERT_EQ(typeMapUpdate(tree, Str::of(dir_), 1), kOk);
  EXPECT_EQ(slurp(path("index.html.var")), "URI: index\n\n" + en + es);
  // Updating 0 again moves en's record to the end. Repeating the same update gives the same text,
  // which is then not written again.
  ASSERT_EQ(typeMapUpdate(tree, Str::of(dir_), 0), kOk);
  ASSERT_EQ(typeMapUpdate(tree, Str::of(dir_), 0), kOk);
  EXPECT_EQ(slurp(path("index.html.var")), "URI: index\n\n" + es + en);
  // No language: no variant to record.
  ASSERT_EQ(typeMapUpdate(tree, Str::of(dir_), 254), kOk);
  EXPECT_EQ(slurp(path("index.html.var")), "URI: index\n\n" + es + en);
}

std::string langSel(Str list, std::uint16_t mask, const LangSelPage& page, bool pageMode) {
  std::string out;
  HtmlOutputScope scope(&out);
  EXPECT_EQ(_langSelWrite(list, mask, page, pageMode), kOk);
  return out;
}

TEST_F(MenuTest, LanguageSelector) {
  // Language codes match in any case. The current language (en) gets a flag without a link, and
  // the unknown code "xx" and index 9 show nothing. es links to the same page with the "_es"
  // suffix.
  LangSelPage page{"\\about_us\\contact_us"_s, false, 0};
  EXPECT_EQ(langSel("EN,es,xx,9"_s, 0, page, false),
            "<img width=\"20\" src=\"/res/img/lang_en.gif\" alt=\"English\">\n"
            "<a href=\"/about_us/contact_us_es.html\"><img width=\"20\" "
            "src=\"/res/img/lang_es.gif\" alt=\"Español\"></a>\n");
  // The site's build languages by default; a parent page links its index.
  ASSERT_EQ(_varSetText("RELPATH$"_s, "v2"_s), kOk);
  // With an empty list, mask 0b100 (bit 2) selects fr alone. The page has children, so it links
  // about_us/index_fr.html, and "v2" is written as "/v2/".
  page = LangSelPage{"\\about_us"_s, true, 1};
  EXPECT_EQ(langSel(""_s, 0b100, page, false),
            "<a href=\"/v2/about_us/index_fr.html\"><img width=\"20\" "
            "src=\"/res/img/lang_fr.gif\" alt=\"Français\"></a>\n");
  // LANGSSELECT$ replaces the argument; indexes count as well.
  ASSERT_EQ(_varSetText("LANGSSELECT$"_s, "4"_s), kOk);
  // pageMode writes bracketed expressions that resolve the link through HtmlLangSel$(4) when the
  // page is served. Index 4 shows the Italian flag.
  EXPECT_EQ(langSel("EN"_s, 0, page, true),
            "[chk$((_$=HtmlLangSel$(4))>'';'<a href=\"'+_$+'\">')]"
            "<img width=\"20\" src=\"/res/img/lang_it.gif\" alt=\"Italiano\">[chk$(_$>'';'</a>')]\n");
}

std::string sitemap(const SiteTree& tree, Str options, int current) {
  std::string out;
  HtmlOutputScope scope(&out);
  // Every sitemap here uses language 0 (the "_en" suffix) and the upper-case translation.
  EXPECT_EQ(_sitemapWrite(tree, options, current, 0, upper), kOk);
  return out;
}

TEST_F(MenuTest, SitemapExclusionsAndSublevel) {
  load("index\nabout_us\n\tcontact_us\n\tteam,staff\n\t\tanna\nshop,https://s/\n"
       "sitemap\nafter\n");
  // Top-level entries have no indent, each deeper level adds two tabs, and every line ends with CR
  // LF. Neither the sitemap branch nor the following branch appears.
  EXPECT_EQ(sitemap(tree, ""_s, -1),
            "<a href=\"index_en.html\">INDEX</a>\r\n"
            "<a href=\"about_us/index_en.html\">ABOUT_US</a>\r\n"
            "\t\t<a href=\"about_us/contact_us_en.html\">CONTACT_US</a>\r\n"
            "\t\t<a href=\"about_us/team/index_en.html\">TEAM</a>\r\n"
            "\t\t\t\t<a href=\"about_us/team/anna_en.html\">ANNA</a>\r\n"
            "<a href=\"https://s/\">SHOP</a>\r\n");
  // EXCLUDETEMPLATES=staff drops team's own entry, yet its child anna keeps her place and depth.
  EXPECT_EQ(sitemap(tree, "EXCLUDELIST=index,contact_us EXCLUDETEMPLATES=staff"_s, -1),
            "<a href=\"about_us/index_en.html\">ABOUT_US</a>\r\n"
            "\t\t\t\t<a href=\"about_us/team/anna_en.html\">ANNA</a>\r\n"
            "<a href=\"https://s/\">SHOP</a>\r\n");
  // SUBLEVEL=1 with about_us as the current branch lists only the branches below it, with their
  // full indentation.
  int about = tree.find("/about_us"_s).node;
  EXPECT_EQ(sitemap(tree, "SUBLEVEL=1"_s, about),
            "\t\t<a href=\"about_us/contact_us_en.html\">CONTACT_US</a>\r\n"
            "\t\t<a href=\"about_us/team/index_en.html\">TEAM</a>\r\n"
            "\t\t\t\t<a href=\"about_us/team/anna_en.html\">ANNA</a>\r\n");
}

TEST_F(MenuTest, SitemapLinksAreRelativeToTheSiteFolderWhateverRelpath) {
  ASSERT_EQ(_varSetText("RELPATH$"_s, "/v2/"_s), kOk);
  // An empty label names no page; a first level with ":" is no URL scheme.
  load("index\n,blank.html\nmailto:x\n\tR&D \"1\"\n");
  // Sitemap links ignore RELPATH$. The first level "mailto:x" gets "./" so it is not read as a URL
  // scheme, and "&" and quotes are encoded in the href.
  EXPECT_EQ(sitemap(tree, ""_s, -1),
            "<a href=\"index_en.html\">INDEX</a>\r\n"
            "<a href=\"./mailto:x/index_en.html\">MAILTO:X</a>\r\n"
            "\t\t<a href=\"./mailto:x/R&amp;D &quot;1&quot;_en.html\">R&amp;D \"1\"</a>\r\n");
  // The menus keep RELPATH$ and pass over the branch without a label too.
  EXPECT_EQ(menu(MenuOptions()).find("blank"), std::string::npos);
  // The menu has the same branch under "/v2/" with no "./" prefix, since menu links are
  // site-absolute.
  EXPECT_NE(menu(MenuOptions()).find("href=\"/v2/mailto:x/index.html\""), std::string::npos);
}

}  // namespace
}  // namespace wl

namespace wl {
namespace {

TEST_F(MenuTest, MenuFileThatCannotBeWrittenStopsBeforeTheTouchMenu) {
  load(kDefaultTree);
  // The folder does not exist, so the plain menu file fails and the call returns before the touch
  // menu, without creating the folder.
  EXPECT_NE(_menuFilesWrite(tree, Str::of(path("missing")), "site.txt"_s, 0), kOk);
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
  // A replaced menu file leaves no temporary file behind.
  testing::spit(path("site_menu_en.txt"), "old");
  ASSERT_EQ(_menuFilesWrite(tree, Str::of(dir_), "site.txt"_s, 0), kOk);
  EXPECT_EQ(slurp(path("site_menu_en.txt")).substr(0, 17), "<ul id=\"navbar\">\n");
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 2);  // the plain and the touch menu, no temporary file
}

TEST_F(MenuTest, MenuOfABigTreeIsWrittenWhole) {
  // 1,200 branches make a menu far past 65535 bytes.
  std::string text;
  // 40 sections with 29 pages each make 40 + 1,160 = 1,200 branches.
  for (int t = 0; t < 40; ++t) {
    text += "section_" + std::to_string(t) + "\n";
    for (int c = 0; c < 29; ++c)
      text += "\tpage_" + std::to_string(t) + "_" + std::to_string(c) + "\n";
  }
  load(text);
  ASSERT_EQ(_menuFilesWrite(tree, Str::of(dir_), "site.txt"_s, 0), kOk);
  std::string menu = slurp(path("site_menu_en.txt"));
  // A menu longer than kMaxText is still written in full: the last page is present and the file
  // ends with the closing list.
  EXPECT_GT(menu.size(), kMaxText);
  EXPECT_NE(menu.find("/section_39/page_39_28_en.html"), std::string::npos);
  EXPECT_EQ(menu.substr(menu.size() - 6), "</ul>\n");
}

}  // namespace
}  // namespace wl
