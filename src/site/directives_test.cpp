/*
 * Tests the page directives and the functions they use, by pouring small frame pages through the
 * page parser against a site built in a temporary folder. The fixture sets up a four-branch tree,
 * a frames folder named by framePath$ and a log file. page() writes the frame text to main.html,
 * sets the language, looks up the branch and builds its page strings, then runs ParsePageEx with
 * output captured into a string and the result code left in code_. The frames folder is indexed
 * once and that index is kept, so a test that adds or removes frame files after a pour calls
 * _directiveReset before the next one. Settings changed through global variables, system values or
 * the cancel flag stay set until the test itself puts them back.
 */
#include "site/directives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/fn.h"
#include "runtime/host.h"
#include "runtime/html.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/htmlfn.h"
#include "services/log.h"
#include "services/test_support.h"
#include "site/build.h"

namespace wl {
namespace {

using testing::slurp;
using testing::spit;

// A small site declared inline: the tree, the frames folder with the frame
// page and its sub-pages, the language texts; pages are poured into a string.
class DirectiveTest : public testing::ServicesTest {
 protected:
  // The scratch capacity is raised before the base setup runs and is put back to 128 only after
  // the base teardown, so it holds for the whole test.
  void SetUp() override {
    // The application's string stack: pages nest includes on it.
    _rtSetScratchCapacity(512);
    ServicesTest::SetUp();
    _fnStart();
    // ASSERT_EQ inside SetUp ends the setup on failure, and gtest then skips the test body.
    ASSERT_EQ(_htmlFunctionsRegister(), kOk);
    ASSERT_EQ(_directiveFunctionsRegister(), kOk);
    // Drops directive state an earlier test may have left behind, such as the frames index.
    _directiveReset();
    frames_ = path("frames");
    std::filesystem::create_directories(frames_);
    std::filesystem::create_directories(path("site"));
    ASSERT_EQ(_varSetText("framePath$"_s, Str::of(frames_)), kOk);
    // IncludeDepth and FramePageIncludingItselfEnds expect exactly this value to be back in place
    // after each pour.
    _sysIntSet(sys::kCount, 16);
    _logStart(Str::of(path("Webloom.log")));
    // A tab makes contact_us a child of about_us, so the branches are /index, /about_us,
    // /about_us/contact_us and /sitemap.
    tree("index\nabout_us\n\tcontact_us\nsitemap\n");
    ctx_.siteFolder = path("site");
    // Bits for languages 0 and 1: LangSelOnAnEnglishPage expects the Spanish link and no French
    // one.
    ctx_.langMask = 1 | 2;
  }
  // Every texts() call loaded one set, and each load is undone here by exactly one unload.
  void TearDown() override {
    while (texts_ > 0) {
      _buildLangTextsUnload();
      --texts_;
    }
    _directiveReset();
    ServicesTest::TearDown();
    _rtSetScratchCapacity(128);
  }
  void tree(const std::string& text) {
    // Calling tree() again replaces the tree; ctx_.tree keeps pointing at the same member.
    ASSERT_EQ(tree_.loadText("site.txt"_s, Str::of(text)), kOk);
    ctx_.tree = &tree_;
  }
  // A file of the frames folder (subfolders made as needed).
  void frame(const std::string& name, const std::string& text) {
    std::filesystem::path p = std::filesystem::path(frames_) / name;
    // Creates the subfolders a name such as "deep/er/x" needs, so every test can place files at
    // any depth.
    std::filesystem::create_directories(p.parent_path());
    spit(p.string(), text);
  }
  // Loads the language texts of language (lines "key=text").
  void texts(int language, const std::string& lines) {
    // The language file sits beside site.txt and is named with the language suffix; the loader is
    // given only site.txt and the language number.
    spit(path(std::string("site") + _buildLangSuffix(language).str() + ".txt"), lines);
    ASSERT_EQ(_buildLangTextsLoad(Str::of(path("site.txt")), language), kOk);
    ++texts_;
  }
  // Pours frame text as the page of branch in language; code_ gets the result.
  std::string page(const char* branch, int language, const std::string& frameText) {
    // main.html is written to the temporary folder, not to the frames folder, so it is never found
    // as a frame file.
    spit(path("main.html"), frameText);
    // These are EXPECTs rather than ASSERTs because the helper returns a value; a failure is
    // reported and the pour still goes on.
    EXPECT_EQ(_buildLanguageSet(language), kOk);
    ctx_.node = tree_.find(Str::of(branch)).node;
    EXPECT_GE(ctx_.node, 0) << branch;
    // Page strings are built before the parameters are taken; Iter checks that they are restored
    // after ITER has changed them.
    EXPECT_EQ(_buildPageStrings(tree_, ctx_.node), kOk);
    PageParams params = _directiveParams(&ctx_);
    const std::string main = path("main.html");
    params.page = Str::of(main);
    std::string out;
    {
      // Output goes to out only while the scope lives; the inner block closes it before out is
      // returned.
      HtmlOutputScope scope(&out);
      code_ = ParsePageEx(params);
    }
    return out;
  }
  // Reads the whole log that SetUp started, so a check can look for a "--- File:" line from any
  // earlier pour.
  std::string log() { return slurp(path("Webloom.log")); }

  std::string frames_;
  SiteTree tree_;
  DirectiveContext ctx_;
  Code code_ = 0;
  // Counts the loads made by texts(), so TearDown unloads the same number.
  int texts_ = 0;
};

TEST_F(DirectiveTest, LangIdAndLogStat) {
  // Language 0 gives "_en"; with kBuildNoLanguage the directive writes nothing.
  EXPECT_EQ(page("/index", 0, "[LANG_ID]"), "_en");
  EXPECT_EQ(code_, kOk);
  EXPECT_EQ(page("/index", kBuildNoLanguage, "a[LANG_ID]b"), "ab");
  // LOGSTAT ends the page: the text before it is written, the text after it is not, and the result
  // is kErrRemoved.
  EXPECT_EQ(page("/index", 0, "before\n[LOGSTAT]\nafter"), "before\n");
  EXPECT_EQ(code_, kErrRemoved);
}

TEST_F(DirectiveTest, MenuBarOfTable5) {
  ASSERT_EQ(_tabSet(5, 0, ""_s), kOk);
  // Row 1 of table 5 holds comma-separated "target;label" items; row 0 is left empty.
  ASSERT_EQ(_tabSet(5, 1, "home.html;Home,shop.html;Shop"_s), kOk);
  std::string out = page("/index", 0, "[MENU]");
  EXPECT_EQ(code_, kOk);
  EXPECT_EQ(out.substr(0, 6), "<table") << out;
  EXPECT_NE(out.find("?opt=2"), std::string::npos) << out;
  EXPECT_NE(out.find("  shop\n"), std::string::npos) << out;
}

TEST_F(DirectiveTest, NullFramePoursTheOwnSubPage) {
  // The own sub-page is the branch path with "/" turned into "_", plus ".sub.html":
  // /about_us/contact_us gives about_us_contact_us.sub.html.
  frame("about_us_contact_us.sub.html", "<p>contact</p>");
  EXPECT_EQ(page("/about_us/contact_us", 0, "[INCLUDE]"), "<p>contact</p>");
  EXPECT_EQ(code_, kOk);
}

TEST_F(DirectiveTest, PageNameRule) {
  // Files are found in the frames folder and every folder below it.
  frame("deep/er/about_us.sub.html", "parent");
  frame("default.sub.html", "default");
  frame("about_us_contact_us.sub.html", "own");
  frame("x/named.sub.html", "named");
  struct Case {
    const char* branch;
    const char* directive;
    const char* expected;
  } cases[] = {
      {"/about_us/contact_us", "[INCLUDE]", "own"},
      {"/about_us/contact_us", "[INCLUDE('BRANCHLEVEL=1')]", "parent"},
      {"/about_us", "[INCLUDE]", "parent"},
      {"/index", "[INCLUDE]", "default"},
      {"/index", "[INCLUDE('named.sub.html')]", "named"},
      {"/index", "[INCLUDE(IncludeFile$('named.sub.html'))]", "named"},
  };
  // Each case pours one directive on its own. The ancestor's file is found in deep/er, and /index,
  // which has no file of its own, falls back to default.sub.html.
  for (const Case& c : cases) {
    EXPECT_EQ(page(c.branch, 0, c.directive), c.expected) << c.branch << " " << c.directive;
    EXPECT_EQ(code_, kOk) << c.directive;
  }
  // The ancestor's file once the page's own is gone; nothing at all without
  // a default. The index is kept for the build: a reset sees the change.
  std::filesystem::remove(frames_ + "/about_us_contact_us.sub.html");
  std::filesystem::remove(frames_ + "/default.sub.html");
  _directiveReset();
  EXPECT_EQ(page("/about_us/contact_us", 0, "[INCLUDE]"), "parent");
  // With no file and no default, the directive's whole line is dropped, newline included.
  EXPECT_EQ(page("/index", 0, "a\n[INCLUDE]\nb"), "a\nb");
  EXPECT_EQ(code_, kOk);
}

TEST_F(DirectiveTest, FramesFolderIndexIsMadeOncePerBuild) {
  frame("a.sub.html", "a");
  EXPECT_EQ(page("/index", 0, "[INCLUDE('a.sub.html')]"), "a");
  frame("b.sub.html", "b");
  // b.sub.html was made after the first pour had indexed the folder, so it is not found until the
  // reset.
  EXPECT_EQ(page("/index", 0, "[INCLUDE('b.sub.html')]"), "");
  _directiveReset();
  EXPECT_EQ(page("/index", 0, "[INCLUDE('b.sub.html')]"), "b");
  // An included file that changes on disk is read again.
  frame("b.sub.html", "bb");
  // Only the index is kept between pours: a file's content is read again, so "bb" appears without
  // a reset.
  EXPECT_EQ(page("/index", 0, "[INCLUDE('b.sub.html')]"), "bb");
  Code c = 0;
  auto text = _directiveTemplate(Str::of(frames_ + "/b.sub.html"), &c);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "bb");
  // A missing template gives an empty result and sets the code through the out pointer.
  EXPECT_FALSE(_directiveTemplate(Str::of(frames_ + "/none.html"), &c));
  EXPECT_EQ(c, kErrFileNotFound);
}

TEST_F(DirectiveTest, FramesFoldersOrder) {
  // Each folder's own files first, then its subfolders, each followed by its own.
  frame("b/dup.txt", "b");
  frame("a/x/dup.txt", "ax");
  frame("a/y.txt", "ay");
  frame("dup.txt", "root");
  auto found = [](const char* name) {
    Str p = _directiveFramesFind(Str::of(name));
    return p.isError() ? std::string("#") + std::to_string(p.code()) : p.str();
  };
  // Both a bare name and a name with a folder part ("a/y.txt") are looked up in the index.
  EXPECT_EQ(found("dup.txt"), frames_ + "/dup.txt");
  EXPECT_EQ(found("a/y.txt"), frames_ + "/a/y.txt");
  EXPECT_EQ(found("nothere.txt"), "#164");
  std::filesystem::remove(frames_ + "/dup.txt");
  _directiveReset();
  // Once the root copy is gone, a/x/dup.txt is expected ahead of b/dup.txt.
  EXPECT_EQ(found("dup.txt"), frames_ + "/a/x/dup.txt");
  // Without framePath$ the runtime's data folder is searched.
  ASSERT_EQ(_varSetText("framePath$"_s, ""_s), kOk);
  EXPECT_EQ(found("dup.txt"), "#164");
}

// A link to a folder is not walked: it could lead out of the frames, or to
// "/" and on for ever. The walk gives way to a cancel.
TEST_F(DirectiveTest, FramesWalkSkipsFolderLinksAndCancels) {
  namespace fs = std::filesystem;
  frame("sub/deep.txt", "deep");
  fs::create_directories(path("elsewhere"));
  spit(path("elsewhere/secret.sub.html"), "secret");
  // One folder link leads outside the frames folder and one leads to "/"; the file link at 204
  // points inside the frames.
  fs::create_directory_symlink(path("elsewhere"), frames_ + "/away");
  fs::create_directory_symlink("/", frames_ + "/root");
  fs::create_symlink(frames_ + "/sub/deep.txt", frames_ + "/alias.txt");
  EXPECT_EQ(_directiveFramesIndex(), kOk);
  auto found = [](const char* name) {
    Str p = _directiveFramesFind(Str::of(name));
    return p.isError() ? std::string("#") + std::to_string(p.code()) : p.str();
  };
  EXPECT_EQ(found("deep.txt"), frames_ + "/sub/deep.txt");
  // Neither folder link is walked, so a file behind one of them is reported as missing.
  EXPECT_EQ(found("secret.sub.html"), "#164");
  EXPECT_EQ(found("passwd"), "#164");
  EXPECT_EQ(found("alias.txt"), frames_ + "/alias.txt");  // a file link is a file

  _directiveReset();
  _ctx().cancel = true;
  // Cancelling during the walk returns kErrCanceled, and the next call starts the walk afresh.
  EXPECT_EQ(_directiveFramesIndex(), kErrCanceled);
  _ctx().cancel = false;
  EXPECT_EQ(_directiveFramesIndex(), kOk);  // a cancelled walk is walked again
  EXPECT_EQ(found("deep.txt"), frames_ + "/sub/deep.txt");
}

TEST_F(DirectiveTest, MissingIncludeIsLoggedNotAnError) {
  // A missing include writes nothing, leaves kOk and logs the name it looked for.
  EXPECT_EQ(page("/index", 0, "a\n[INCLUDE('nothere.html')]\nb"), "a\nb");
  EXPECT_EQ(code_, kOk);
  EXPECT_NE(log().find("--- File: nothere.html"), std::string::npos);
  // The sub-page switch off: the name is taken from the current folder.
  spit(path("site_menu_en.txt"), "<ul>menu</ul>");
  // With the third argument 0, the literal name is found in the temporary folder, where path() put
  // the file; the concatenated name is expected to write nothing.
  EXPECT_EQ(page("/index", 0, "[INCLUDE('site_menu'+LANG_ID$+'.txt',,0)]"), "");
  EXPECT_EQ(page("/index", 0, "[INCLUDE('site_menu_en.txt',,0)]"), "<ul>menu</ul>");
  // A condition that fails skips the include.
  EXPECT_EQ(page("/index", 0, "[INCLUDE('site_menu_en.txt',,0,1=2)]"), "");
}

TEST_F(DirectiveTest, IncludeDepth) {
  // n1 to n15 each include the next file and n16 holds "deep", so the pour below nests 16
  // includes.
  for (int k = 1; k <= 17; ++k)
    frame("n" + std::to_string(k) + ".sub.html",
          k < 16 ? "[INCLUDE('n" + std::to_string(k + 1) + ".sub.html')]" : "deep");
  EXPECT_EQ(page("/index", 0, "[INCLUDE('n1.sub.html')]"), "deep");
  EXPECT_EQ(code_, kOk);
  EXPECT_EQ(_sysInt(sys::kCount), 16);

  // n16 now includes n17, which exists and holds "deep", making 17 nested includes. The whole
  // output is lost, kErrDataBound is returned, and the error detail names the include that went
  // too deep.
  frame("n16.sub.html", "[INCLUDE('n17.sub.html')]");
  _directiveReset();
  EXPECT_EQ(page("/index", 0, "[INCLUDE('n1.sub.html')]"), "");
  EXPECT_EQ(code_, kErrDataBound);
  EXPECT_NE(_errorDetailText().str().find("INCLUDE'n17.sub.html'"), std::string::npos);
  EXPECT_EQ(_sysInt(sys::kCount), 16);
}

TEST_F(DirectiveTest, FramePageIncludingItselfEnds) {
  frame("self.html", "x[INCLUDE('self.html')]");
  // Both a small and a very large kCount end with kErrDataBound, leave kCount unchanged and keep
  // the output to 64 bytes at most.
  for (int count : {16, 30000}) {
    _sysIntSet(sys::kCount, count);
    std::string out = page("/index", 0, "[INCLUDE('self.html')]");
    EXPECT_EQ(code_, kErrDataBound) << count;
    EXPECT_EQ(_sysInt(sys::kCount), count);
    EXPECT_LE(out.size(), 64u);
  }
}

TEST_F(DirectiveTest, CurBranch) {
  texts(0, "index=Home\nabout_us=About us\ncontact_us=Contact\n");
  // From a leaf in about_us, the root index is reached at ../index_en.html and about_us at its own
  // folder's index_en.html; the current branch is written unlinked.
  EXPECT_EQ(page("/about_us/contact_us", 0, "[CURBRANCH]"),
            "<a href=\"../index_en.html\">Home</a> | <a href=\"index_en.html\">About us</a> | "
            "Contact");
  // The branch with children is the index file of its own folder.
  EXPECT_EQ(page("/about_us", 0, "[CURBRANCH]"),
            "<a href=\"../index_en.html\">Home</a> | About us");
  EXPECT_EQ(page("/about_us/contact_us", 0, "[CURBRANCH(' &gt; ',1,'class=\"bc\"',1)]"),
            "<a href=\"/index_en.html\" class=\"bc\">Home</a> &gt; Contact");
  // A fourth argument of 1 makes every link site-absolute, as this case and the one above show.
  EXPECT_EQ(page("/about_us/contact_us", 0, "[CURBRANCH(,,,1)]"),
            "<a href=\"/index_en.html\">Home</a> | <a href=\"/about_us/index_en.html\">About us</a>"
            " | Contact");
}

TEST_F(DirectiveTest, CurBranchPageModeAndDeferredTexts) {
  // Without texts the labels wait for the page to be served.
  EXPECT_EQ(page("/about_us/contact_us", kBuildNoLanguage, "[CURBRANCH]"),
            "<a href=\"../index.html\">[HtmlLang$('index')]</a> | "
            "<a href=\"index.html\">[HtmlLang$('about_us')]</a> | [HtmlLang$('contact_us')]");
  // The bit is cleared again at the end of the test.
  _sysFlagSet(sys::kAuxStat, 0x4000, true);
  // No target for the level: it is left out with its separator.
  EXPECT_EQ(page("/about_us/contact_us", kBuildNoLanguage, "[CURBRANCH('/')]"),
            "[HtmlLang$('contact_us')]");
  ASSERT_EQ(_varSetText("BRANCHIDS$"_s, "x,about_us"_s), kOk);
  // BRANCHIDS$ and BRANCHTARS$ are read as parallel lists, so about_us is paired with /about.php.
  ASSERT_EQ(_varSetText("BRANCHTARS$"_s, "/x.php,/about.php"_s), kOk);
  EXPECT_EQ(page("/about_us/contact_us", kBuildNoLanguage, "[CURBRANCH('/',1)]"),
            "<a href=\"/about.php\">[HtmlLang$('index')]</a>/[HtmlLang$('contact_us')]");
  // A branch's link item serves when BRANCHIDS$ does not name it.
  ASSERT_EQ(_varSetText("BRANCHIDS$"_s, ""_s), kOk);
  // The tree item "about_us,/au/" gives the branch its own link target, which is used because
  // BRANCHIDS$ is now empty.
  tree("index\nabout_us,/au/\n\tcontact_us\n");
  EXPECT_EQ(page("/about_us/contact_us", kBuildNoLanguage, "[CURBRANCH('/',1)]"),
            "<a href=\"/au/\">[HtmlLang$('index')]</a>/[HtmlLang$('contact_us')]");
  _sysFlagSet(sys::kAuxStat, 0x4000, false);
}

TEST_F(DirectiveTest, Lang) {
  EXPECT_EQ(page("/index", kBuildNoLanguage, "[LANG('greeting')]"),
            "[HtmlLang$('greeting')]");
  texts(0, "greeting=Hello <b>you</b>\n");
  EXPECT_EQ(page("/index", 0, "[LANG('greeting')]"), "Hello <b>you</b>");
  // A second argument of 1 HTML-encodes the translated text; without it the text's markup is
  // written as it stands.
  EXPECT_EQ(page("/index", 0, "[LANG('greeting',1)]"), "Hello &lt;b&gt;you&lt;/b&gt;");
  EXPECT_EQ(page("/index", 0, "[LANG('no_key')]"), "no key");
}

TEST_F(DirectiveTest, Text) {
  frame("texts/about_us_contact_us_en.txt", "a < b & \"c\"");
  frame("other_en.txt", "other");
  frame("about_us_contact_us_en.htm", "htm");
  // The file is found in the texts subfolder; by default < and & are encoded but quotes are not.
  EXPECT_EQ(page("/about_us/contact_us", 0, "[TEXT]"), "a &lt; b &amp; \"c\"");
  EXPECT_EQ(page("/about_us/contact_us", 0, "[TEXT(,'htm')]"), "htm");
  // The alternative name is used only when the first one has no file, as "NONE" forces on the next
  // line.
  EXPECT_EQ(page("/about_us/contact_us", 0, "[TEXT(,,'other')]"), "a &lt; b &amp; \"c\"");
  EXPECT_EQ(page("/about_us/contact_us", 0, "[TEXT('NONE',,'other')]"), "other");
  // A format of 1 also encodes the quotes.
  EXPECT_EQ(page("/about_us/contact_us", 0, "[TEXT(,,,1)]"), "a &lt; b &amp; &quot;c&quot;");
  // Without a file: logged, nothing written, no error.
  EXPECT_EQ(page("/about_us/contact_us", 1, "a[TEXT]b"), "ab");
  EXPECT_EQ(code_, kOk);
  EXPECT_NE(log().find("--- File: about_us_contact_us_es.txt"), std::string::npos);
}

TEST_F(DirectiveTest, MarkdownTextWinsOverTxtAndLinksPagesInTheLanguage) {
  frame("texts/about_us_contact_us_en.txt", "plain *text*");
  frame("texts/about_us_contact_us_es.txt", "plain *text*");
  frame("texts/about_us_contact_us_es.md",
        "# Hola\n[a](about_us.md) [c](about_us_contact_us.md#form) [s](sitemap) [e](index_en.md) "
        "[h](/about_us/) [r](/) [x](nothing.md) [w](https://x.org/about_us) [f](/res/a.pdf)\n");
  frame("other_it.md", "*other*");
  _directiveReset();
  // English has only the plain text: escaped as before.
  EXPECT_EQ(page("/about_us/contact_us", 0, "[TEXT]"), "plain *text*");
  // The Spanish .md wins over the .txt. Traced from contact_us, a leaf in about_us: about_us.md
  // becomes about_us/index_es.html, and dropping the shared about_us folder leaves index_es.html.
  // index_en.md loses its "_en", giving ../index_es.html. Links that name no page, such as
  // nothing.md, the https link and /res/a.pdf, stay as written.
  const std::string es = page("/about_us/contact_us", 1, "[TEXT]");
  EXPECT_EQ(code_, kOk);
  EXPECT_EQ(es,
            "<h1 id=\"hola\">Hola</h1>\n"
            "<p><a href=\"index_es.html\">a</a> <a href=\"contact_us_es.html#form\">c</a> "
            "<a href=\"../sitemap_es.html\">s</a> <a href=\"../index_es.html\">e</a> "
            "<a href=\"/about_us/index_es.html\">h</a> <a href=\"/index_es.html\">r</a> "
            "<a href=\"nothing.md\">x</a> <a href=\"https://x.org/about_us\">w</a> "
            "<a href=\"/res/a.pdf\">f</a></p>\n");
  // A page left out of Spanish keeps its words, unlinked.
  ASSERT_EQ(_varSetText("AVOIDPAGES$"_s, "sitemap:ES"_s), kOk);
  const std::string left = page("/about_us/contact_us", 1, "[TEXT]");
  EXPECT_NE(left.find("<a href=\"index_es.html\">a</a> "), std::string::npos) << left;
  EXPECT_NE(left.find(" s <a href=\"../index_es.html\">e</a>"), std::string::npos) << left;
  ASSERT_EQ(_varSetText("AVOIDPAGES$"_s, ""_s), kOk);
  // An alternative file is looked for in Markdown too; "md" asks for it alone.
  EXPECT_EQ(page("/about_us/contact_us", 4, "[TEXT(,,'other')]"), "<p><em>other</em></p>\n");
  // "md" asks only for the .md file; the English one is missing, so nothing is written and the
  // name is logged.
  EXPECT_EQ(page("/about_us/contact_us", 0, "[TEXT(,'md')]"), "");
  EXPECT_NE(log().find("--- File: about_us_contact_us_en.md"), std::string::npos);
}

// The page writer re-indents leading blanks (an odd one is lost).
TEST_F(DirectiveTest, MarkdownCodeBlocksKeepTheirBlanks) {
  frame("index_en.md", "Run:\n\n```\nif x:\n   go()\n\tdone\n```\n");
  _directiveReset();
  // The three blanks and the tab starting lines in the code block come out as &#32; and &#9;, so
  // the writer cannot re-indent them.
  EXPECT_EQ(page("/index", 0, "<div>\n    [TEXT]\n</div>"),
            "<div>\n<p>Run:</p>\n<pre><code>if x:\n&#32;&#32;&#32;go()\n&#9;done\n"
            "</code></pre>\n</div>");
}

TEST_F(DirectiveTest, MarkdownRawHtmlOnlyWhenTheSiteAllowsIt) {
  frame("index_en.md", "<em>hi</em> there\n");
  _directiveReset();
  // Until MARKDOWN_HTML equals _numScale(), raw tags are dropped and only their text is kept.
  EXPECT_EQ(page("/index", 0, "[TEXT]"), "<p>hi there</p>\n");
  ASSERT_EQ(_varSetNum("MARKDOWN_HTML"_s, _numScale()), kOk);
  EXPECT_EQ(page("/index", 0, "[TEXT]"), "<p><em>hi</em> there</p>\n");
}

TEST_F(DirectiveTest, ScriptWithArguments) {
  // Scripts are looked up as scripts/name.prx; LOCALVARS binds 'x' and 'y' in order.
  frame("scripts/join.prx", "LOCALVARS a$,b$\nr$=a$+'-'+b$\n");
  EXPECT_EQ(page("/index", 0, "[SCRIPT('join','x','y')]"), "");
  EXPECT_EQ(code_, kOk);
  EXPECT_EQ(_varText("r$"_s).str(), "x-y");
  // The function argument table is left empty once the script returns.
  EXPECT_EQ(_tabCount(tab::kFnArgs), 0u);

  EXPECT_EQ(page("/index", 0, "[SCRIPT('nothere')]"), "");
  EXPECT_EQ(code_, kErrFileNotFound);
  // The detail names both the script file and the frames folder it was looked for in.
  EXPECT_NE(_errorDetailText().str().find("Script nothere.prx not found in " + frames_),
            std::string::npos)
      << _errorDetailText().str();
}

TEST_F(DirectiveTest, LocalVarsBindTheCallsArguments) {
  // The include's own file name is the first value bound, so p$ gets "part.sub.html" and n gets 3.
  frame("part.sub.html", "[LOCALVARS(p$,n)][p$]/[n]");
  frame("one.sub.html", "[LOCALVARS(a$)]");
  EXPECT_EQ(page("/index", 0, "[Include('part.sub.html',3)]"), "part.sub.html/3");
  EXPECT_EQ(code_, kOk);
  // No frame, or a count that differs: 163.
  EXPECT_EQ(page("/index", 0, "[LOCALVARS(a$)]"), "");
  EXPECT_EQ(code_, kErrBadInput);
  EXPECT_NE(_errorDetailText().str().find("Localvars: [a$], 1 parameters expected"),
            std::string::npos);
  // Two values, the file name and 1, against one name is a count mismatch.
  page("/index", 0, "[Include('one.sub.html',1)]");
  EXPECT_EQ(code_, kErrBadInput);
}

TEST_F(DirectiveTest, Iter) {
  tree("index\nabout_us\n\tcontact_us\n\tteam\nsitemap\n");
  frame("about_us_contact_us.sub.html", "C:[LANG_ID]");
  frame("about_us_team.sub.html", "T");
  frame("card.sub.html", "<li>\n[INCLUDE]\n</li>");
  // Each child of about_us is poured through its own sub-page, in tree order.
  EXPECT_EQ(page("/index", 0, "[ITER('about_us')]"), "C:_enT");
  EXPECT_EQ(code_, kOk);
  // With a template, each child goes through card.sub.html, whose INCLUDE pours that child's page.
  EXPECT_EQ(page("/index", 0, "[ITER('/about_us',\"'card.sub.html'\")]"),
            "<li>\nC:_en</li><li>\nT</li>");
  // The page's own strings come back afterwards.
  EXPECT_EQ(_tabGet(tab::kErr, pagestr::kPath).str(), "index");
  // An unknown branch, a branch without children and a missing argument are each rejected as bad
  // input.
  for (const char* bad : {"[ITER('nothere')]", "[ITER('index')]", "[ITER]"}) {
    page("/index", 0, bad);
    EXPECT_EQ(code_, kErrBadInput) << bad;
  }
  // A file that is missing stops the loop.
  page("/index", 0, "[ITER('about_us',\"'gone.sub.html'\")]");
  EXPECT_EQ(code_, kErrFileNotFound);
}

TEST_F(DirectiveTest, Uploadable) {
  std::filesystem::create_directories(path("site/res/img"));
  spit(path("site/res/img/logo.gif"), "GIF");
  // The image name has no extension; png, gif, jpg and bmp are tried in turn, and the gif found
  // here is used.
  EXPECT_EQ(page("/index", 0, "[UPLOADABLE('/res/img/logo','img','width:2px','alt=\"x\"')]"),
            "<img src=\"/res/img/logo.gif\" style=\"width:2px\" alt=\"x\">\n");
  // The element word matches in any case; when no file is found, the src falls back to
  // /res/img/noimg.png.
  EXPECT_EQ(page("/index", 0, "[UPLOADABLE('/res/img/none','IMG')]"),
            "<img src=\"/res/img/noimg.png\">\n");
  // RELPATH$ names the site's place below the web root.
  ASSERT_EQ(_varSetText("RELPATH$"_s, "/site"_s), kOk);
  // The length of RELPATH$ is cut from the end of the site folder, so ".../site/site" is searched
  // as ".../site", where the image is.
  ctx_.siteFolder = path("site") + "/site";
  EXPECT_EQ(page("/index", 0, "[UPLOADABLE('/res/img/logo','img')]"),
            "<img src=\"/res/img/logo.gif\">\n");
  // Any element other than img is bad input, and the detail begins with UPLOADABLE.
  page("/index", 0, "[UPLOADABLE('/res/img/logo','div')]");
  EXPECT_EQ(code_, kErrBadInput);
  EXPECT_EQ(_errorDetailText().str().substr(0, 10), "UPLOADABLE");
}

TEST_F(DirectiveTest, LangSelOnAnEnglishPage) {
  std::string out = page("/about_us/contact_us", 0, "[LANG_SEL]");
  EXPECT_EQ(code_, kOk);
  EXPECT_NE(out.find("<img width=\"20\" src=\"/res/img/lang_en.gif\" alt=\"English\">"), std::string::npos);
  // The current language's flag is shown without linking back to the same page.
  EXPECT_EQ(out.find("contact_us_en.html"), std::string::npos);
  EXPECT_NE(out.find("<a href=\"/about_us/contact_us_es.html\">"
                     "<img width=\"20\" src=\"/res/img/lang_es.gif\" alt=\"Español\"></a>"),
            std::string::npos);
  EXPECT_EQ(out.find("lang_fr"), std::string::npos);
}

TEST_F(DirectiveTest, Sitemap) {
  // Lines end in CR LF, and the child's line is indented with two tabs. No texts are loaded, so
  // the labels are deferred even for language 0.
  EXPECT_EQ(page("/index", 0, "[SITEMAP]"),
            "<a href=\"index_en.html\">[HtmlLang$('index')]</a>\r\n"
            "<a href=\"about_us/index_en.html\">[HtmlLang$('about_us')]</a>\r\n"
            "\t\t<a href=\"about_us/contact_us_en.html\">[HtmlLang$('contact_us')]</a>\r\n");
}

TEST_F(DirectiveTest, LoginLinkFillsOnlyTheLanguageCode) {
  struct Case {
    const char* branch;
    const char* call;
    const char* expected;
  } cases[] = {
      {"/about_us/contact_us", "LoginLink$('/login_%s.html';'*contact*')", "/login_en.html"},
      {"/about_us", "LoginLink$('/a.html';'about_us';'/b_%s.html';'about_us\\index')",
       "/b_en.html"},
      {"/index", "LoginLink$('/a.html';'about*')", ""},
      {"/index", "LoginLink$('(no)/a.html';'*';'/b.html';'*')", ""},
      {"/index", "LoginLink$('';'*';'/b.html';'*')", ""},
      // A hostile format gets the one argument and nothing else.
      {"/index", "LoginLink$('%s%s%n%x%p';'*')", "en0%p"},
  };
  // Each call lists format;pattern pairs; the expected strings are the whole result, and "" means
  // no pair gave a link.
  for (const Case& c : cases) {
    EXPECT_EQ(page(c.branch, 0, std::string("<[") + c.call + "]>"),
              std::string("<") + c.expected + ">")
        << c.call;
    EXPECT_EQ(code_, kOk) << c.call;
  }
}

TEST_F(DirectiveTest, CgiNameAndIncludeFile) {
  frame("sub/about_us.sub.html", "x");
  // Backslashes become slashes.
  EXPECT_EQ(page("/index", 0, "[cgiName$('a\\b\\c.html')]"), "a/b/c.html");
  // With no name, the result is the file INCLUDE would pour: contact_us has none of its own, so
  // its parent's file in sub/ is returned.
  EXPECT_EQ(page("/about_us/contact_us", 0, "[IncludeFile$()]"),
            frames_ + "/sub/about_us.sub.html");
  // A missing file yields the host's error name as text rather than a failed pour.
  EXPECT_EQ(page("/index", 0, "[IncludeFile$('nothere.html')]"),
            _hostErrorName(kErrFileNotFound).str());
}

TEST_F(DirectiveTest, AcceptWritesAFormAtTheDirectivesColumn) {
  std::string out =
      page("/index", 0, "<div>\n    [ACCEPT(CUSTOM,'Ann','Name:':'A10':N$:)]\n</div>");
  EXPECT_EQ(code_, kOk) << _errorDetailText().str();
  // The form is written at the directive's own column, four blanks in.
  EXPECT_NE(out.find("\n    <form"), std::string::npos) << out;
  EXPECT_NE(out.find("Ann"), std::string::npos) << out;
  // The form's values from the macro list, which also serves the page's macros.
  ctx_.macros = "TITLE='Home':COLOR=red";
  out = page("/index", 0, "[TITLE]\n[ACCEPT(MACROS,2,'Title:':'A10':T$:,'Color:':'A10':C$:)]");
  EXPECT_EQ(code_, kOk) << _errorDetailText().str();
  EXPECT_EQ(out.substr(0, 5), "Home\n");
  EXPECT_NE(out.find("name=\"T$\" size=\"10\" type=\"text\" value=\"Home\""), std::string::npos)
      << out;
  EXPECT_NE(out.find("value=\"red\""), std::string::npos) << out;
}

TEST_F(DirectiveTest, TraceLogsEachDirective) {
  // Trace level 32 logs each directive by name; it is set back to 0 before the log is read.
  _sysIntSet(sys::kTrace, 32);
  page("/index", 0, "[LANG_ID]");
  _sysIntSet(sys::kTrace, 0);
  EXPECT_NE(log().find("LANG_ID: "), std::string::npos);
}

}  // namespace
}  // namespace wl
