/*
 * Tests for the site build's single steps and its per-language page loop: output paths, page
 * strings, language texts and translation, file properties, window and decision bits, the
 * write-or-skip decision, the avoid list, emulation paths, page writing and whole-tree runs.
 * BuildTest gives each test a fresh site folder inside the test's own folder, plus a tree loaded
 * from text. BuildPageTest renders one frame file into one output page through _buildPageWrite.
 * BuildPagesTest runs _buildLanguagePages over the whole tree and reads back the files and the
 * log. Expected values are checked exactly as the build produces them, so a change in naming or
 * counting shows up here.
 */
#include "site/build.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/htmlfn.h"
#include "services/log.h"
#include "services/paths.h"
#include "services/test_support.h"
#include "services/ui.h"

namespace wl {
namespace {

using testing::slurp;
using testing::spit;

// Tree text with one branch per line, where a tab makes a line the child of the line above. That
// gives the paths /index, /about_us, /about_us/contact_us and /sitemap, in that walk order.
constexpr const char* kSite = "index\nabout_us\n\tcontact_us\nsitemap\n";

// Per-test fixture: a site folder named "site" under the test folder, and a tree that the helpers
// look branches up in by slash path.
class BuildTest : public testing::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    site_ = path("site");
    std::filesystem::create_directory(site_);
  }
  // ASSERT inside a void helper only returns from the helper, so a failed load is reported but the
  // calling test still goes on.
  void loadTree(const std::string& text) {
    ASSERT_EQ(tree_.loadText("site.txt"_s, Str::of(text)), kOk);
  }
  // A found branch has a node index of at least 0. Tests that need the branch to exist assert this
  // before using it.
  int node(const char* p) { return tree_.find(Str::of(p)).node; }
  // Returns the output path relative to the site folder by cutting the folder and its separator.
  // On error it records a failure and returns "", so the comparison fails too instead of cutting
  // an error string.
  std::string out(const char* p, int language, bool create = true) {
    Str s = _buildOutputPath(tree_, node(p), Str::of(site_), language, create);
    EXPECT_FALSE(s.isError()) << p << " " << s.code();
    return s.isError() ? "" : s.str().substr(site_.size() + 1);
  }
  // Reads one entry of the page string table, which _buildPageStrings fills for the branch last
  // given.
  std::string pageString(int entry) { return _tabGet(tab::kErr, entry).str(); }

  SiteTree tree_;
  std::string site_;
};

// Language indexes 0, 1 and 4 add the suffixes _en, _es and _it, while kBuildNoLanguage adds none.
// A branch with children becomes folder/index, and a leaf sits in its parent's folder.
TEST_F(BuildTest, OutputPathsPerLanguage) {
  loadTree(kSite);
  struct Case {
    const char* branch;
    int language;
    const char* expected;
  } cases[] = {
      {"/index", kBuildNoLanguage, "index.html"},
      {"/about_us", kBuildNoLanguage, "about_us/index.html"},
      {"/about_us/contact_us", kBuildNoLanguage, "about_us/contact_us.html"},
      {"/index", 0, "index_en.html"},
      {"/index", 1, "index_es.html"},
      {"/about_us", 0, "about_us/index_en.html"},
      {"/about_us/contact_us", 1, "about_us/contact_us_es.html"},
      {"/sitemap", 4, "sitemap_it.html"},
  };
  // out() is called with create true, so the folder checks that follow see what these calls made.
  for (const Case& c : cases) EXPECT_EQ(out(c.branch, c.language), c.expected) << c.branch;
  // A branch with children gets its folder, a leaf none.
  EXPECT_TRUE(std::filesystem::is_directory(site_ + "/about_us"));
  EXPECT_FALSE(std::filesystem::exists(site_ + "/about_us/contact_us"));
}

TEST_F(BuildTest, OutputPathNeverLeavesTheSiteFolder) {
  loadTree("..\n\tx\nok\n\t..\\up\n");
  int dots = node("/..");
  int ok = node("/ok");
  ASSERT_GE(dots, 0);
  ASSERT_GE(ok, 0);
  for (int n : {dots, int{tree_.node(dots).child}, int{tree_.node(ok).child}}) {
    EXPECT_EQ(_buildOutputPath(tree_, n, Str::of(site_), 0, true).code(), kErrBadInput) << n;
    EXPECT_EQ(_buildPageStrings(tree_, n), kErrBadInput) << n;
  }
  EXPECT_FALSE(std::filesystem::exists(path("x")));
  EXPECT_FALSE(std::filesystem::exists(path("up_en.html")));
}

// Path joins the labels with backslashes, Folders lists the parents with commas and without the
// label, Id joins with underscores, and FileProperty is the raw text after the first comma.
TEST_F(BuildTest, PageStrings) {
  loadTree("index,1\nabout_us\n\tteam\n\t\tcontact_us,'frames/x.html';/en/c.html\n");
  ASSERT_EQ(_buildLanguageSet(1), kOk);
  // With language 1 set, bits 8 to 15 of this value hold the language index.
  EXPECT_EQ(_sysInt(sys::kUser01) >> 8 & 0xFF, 1);
  ASSERT_EQ(_buildPageStrings(tree_, node("/about_us/team/contact_us")), kOk);
  EXPECT_EQ(pageString(pagestr::kPath), "about_us\\team\\contact_us");
  EXPECT_EQ(pageString(pagestr::kPathText),
            "[HtmlLang$('about_us')],[HtmlLang$('team')],[HtmlLang$('contact_us')]");
  EXPECT_EQ(pageString(pagestr::kSuffix), "_es");
  EXPECT_EQ(pageString(pagestr::kLabel), "contact_us");
  EXPECT_EQ(pageString(pagestr::kFolders), "about_us,team");
  EXPECT_EQ(pageString(pagestr::kFileProperty), "'frames/x.html';/en/c.html");
  EXPECT_EQ(pageString(pagestr::kId), "about_us_team_contact_us");

  // With no language the suffix is empty, and a top-level branch has no folders.
  ASSERT_EQ(_buildLanguageSet(kBuildNoLanguage), kOk);
  ASSERT_EQ(_buildPageStrings(tree_, node("/index")), kOk);
  EXPECT_EQ(pageString(pagestr::kPath), "index");
  EXPECT_EQ(pageString(pagestr::kSuffix), "");
  EXPECT_EQ(pageString(pagestr::kFolders), "");
  EXPECT_EQ(pageString(pagestr::kFileProperty), "1");
  EXPECT_EQ(pageString(pagestr::kId), "index");
}

TEST_F(BuildTest, PathTextFromLoadedLanguageTexts) {
  ASSERT_EQ(_htmlFunctionsRegister(), kOk);
  loadTree(kSite);
  // For language 1 the texts come from site_es.txt beside site.txt. CRLF line ends and a
  // tab-separated #include of a second file are both accepted.
  spit(path("site_es.txt"), "about_us=Sobre nosotros\r\n#include\tmore_es.txt\r\n");
  spit(path("more_es.txt"), "index=Inicio\n");
  ASSERT_EQ(_buildLangTextsLoad(Str::of(path("site.txt")), 1), kOk);
  ASSERT_EQ(_buildPageStrings(tree_, node("/about_us/contact_us")), kOk);
  // Translated names are used where an entry exists; otherwise the label comes back with
  // underscores as spaces, giving "contact us".
  EXPECT_EQ(pageString(pagestr::kPathText), "Sobre nosotros,contact us");
  _buildLangTextsUnload();
  EXPECT_EQ(_tabCount(kBuildLangTable), 0u);

  // A missing file loads an empty set: names come back with blanks.
  EXPECT_EQ(_buildLangTextsLoad(Str::of(path("site.txt")), 2), kErrUndef);
  ASSERT_EQ(_buildPageStrings(tree_, node("/index")), kOk);
  EXPECT_EQ(pageString(pagestr::kPathText), "index");
  ASSERT_EQ(_buildPageStrings(tree_, node("/about_us")), kOk);
  EXPECT_EQ(pageString(pagestr::kPathText), "about us");
  _buildLangTextsUnload();
}

// Lookup ignores case unless entries differ only in case, in which case the exact match wins
// ("case" → lower, "CASE" → Upper). Of two "about" entries the first, empty one is kept, and an
// empty text gives back the name.
TEST_F(BuildTest, TranslationAgreesWithHtmlLangAndLogsMissingNames) {
  ASSERT_EQ(_htmlFunctionsRegister(), kOk);
  _logStart(Str::of(path("Webloom.log")));
  spit(path("site_en.txt"), "Home_page=Welcome\nabout=\nabout=Second\nCase=Upper\ncase=lower\n");
  ASSERT_EQ(_buildLangTextsLoad(Str::of(path("site.txt")), 0), kOk);
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"Home_page", "Welcome"}, {"home_PAGE", "Welcome"}, {"about", "about"},
      {"case", "lower"},        {"CASE", "Upper"},        {"no_entry", "no entry"},
      {"0041", "HtmlPage not defined"},
  };
  // Each name goes through both _buildTranslate and the HtmlLang$ expression so the two routes
  // must agree. The stack mark frees each round's strings.
  for (const Case& c : cases) {
    Mark m = _stackMark();
    EXPECT_EQ(_buildTranslate(Str::of(c.name)).str(), c.text) << c.name;
    std::string html = "HtmlLang$('" + std::string(c.name) + "')";
    EXPECT_EQ(_exprText(Str::of(html)).str(), c.text) << c.name;
    _stackRelease(m);
  }
  // Only names without an entry are logged under "--- LangCode:", and found names are not.
  std::string log = slurp(path("Webloom.log"));
  EXPECT_NE(log.find("--- LangCode: no_entry"), std::string::npos);
  EXPECT_EQ(log.find("--- LangCode: Home_page"), std::string::npos);
  _buildLangTextsUnload();
}

// Items are split on ';' and quotes are stripped. A lone digit from 1 to 9 sets digit, while "0"
// and longer numbers become the frame. Items starting with '/' or carrying a scheme become the
// link, and of two plain items the later one is the frame.
TEST(BuildFilePropertyTest, Items) {
  struct Case {
    const char* property;
    int digit;
    const char* link;
    const char* frame;
  } cases[] = {
      {"", 0, "", ""},
      {"3", 3, "", ""},
      {"'7'", 7, "", ""},
      {"0", 0, "", "0"},
      {"12", 0, "", "12"},
      {"\"/en/x.html\";2", 2, "/en/x.html", ""},
      {"a.html;b.html", 0, "", "b.html"},
      {"'null.html';https://x.org/;5", 5, "https://x.org/", "null.html"},
  };
  for (const Case& c : cases) {
    FileProperty p = _buildFileProperty(Str::of(c.property));
    EXPECT_EQ(p.digit, c.digit) << c.property;
    EXPECT_EQ(p.link, c.link) << c.property;
    EXPECT_EQ(p.frame, c.frame) << c.property;
  }
}

// Window index 0 is all files, index 2 is ten minutes and index 10 is 10080 minutes (7·24·60).
// Index 11 is out of range and gives -1. The decision bit values are checked as they stand.
TEST(BuildWindowTest, EntriesAndDecisionBits) {
  EXPECT_EQ(_buildWindowName(0).str(), "All Files");
  EXPECT_EQ(_buildWindowName(2).str(), "10 Min");
  EXPECT_EQ(_buildWindowMinutes(2), 10);
  EXPECT_EQ(_buildWindowMinutes(10), 10080);
  EXPECT_EQ(_buildWindowMinutes(11), -1);
  struct Case {
    bool overwrite, deletion, emulation;
    int window, bits;
  } cases[] = {
      {false, false, false, 0, 2}, {false, true, false, 0, 0}, {true, false, false, 0, 3},
      {true, false, false, 2, 0x2B}, {true, true, false, 2, 0x29}, {false, false, true, 2, 3},
      {true, true, true, 5, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(_buildDecisionBits(c.overwrite, c.deletion, c.emulation, c.window), c.bits)
        << c.overwrite << c.deletion << c.emulation << c.window;
}

// The fifth argument is the time of the decision, set to the file's mtime plus the age. With a
// ten-minute window, a page aged 300 or 599 seconds is due, while one aged 600 or 1800 is not.
TEST_F(BuildTest, DecideCountsWrittenAndAvoids) {
  std::string page = site_ + "/index.html";
  std::string missing = site_ + "/none.html";
  spit(page, "x");
  struct stat st {};
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  std::int64_t written = st.st_mtime;
  int overwriteOff = _buildDecisionBits(false, false, false, 0);
  int all = _buildDecisionBits(true, false, false, 0);
  int tenMinutes = _buildDecisionBits(true, false, false, 2);
  struct Case {
    const std::string& file;
    int bits;
    std::int64_t ageSeconds;
    bool write;
  } cases[] = {
      {missing, overwriteOff, 0, true},  {page, overwriteOff, 0, false},
      {page, all, 0, true},              {missing, 0x29, 0, false},
      {page, tenMinutes, 5 * 60, true},  {page, tenMinutes, 30 * 60, false},
      {page, tenMinutes, 10 * 60, false}, {page, tenMinutes, 10 * 60 - 1, true},
  };
  BuildCounts counts;
  std::uint32_t writes = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(_buildDecide(Str::of(c.file), c.bits, 10, &counts, written + c.ageSeconds), c.write)
        << c.file << " " << c.bits << " " << c.ageSeconds;
    writes += c.write;
  }
  // Every decision counts once, either as written or as avoided, so the two counts add up to the
  // number of cases.
  EXPECT_EQ(counts.written, writes);
  EXPECT_EQ(counts.avoids, std::size(cases) - writes);
}

// Items are comma-separated and matched whole and case-sensitively. A prefix such as "about_us"
// does not match, and an empty name never matches.
TEST_F(BuildTest, AvoidPagesAreExactItems) {
  ASSERT_EQ(_varSetText("AVOIDPAGES$"_s, "index,about_us\\contact_us"_s), kOk);
  EXPECT_TRUE(_buildAvoidListed("index"_s));
  EXPECT_TRUE(_buildAvoidListed("about_us\\contact_us"_s));
  EXPECT_FALSE(_buildAvoidListed("about_us"_s));
  EXPECT_FALSE(_buildAvoidListed("Index"_s));
  EXPECT_FALSE(_buildAvoidListed(""_s));
}

// The output path's slashes become underscores, without the leading one, and the file goes into
// %TEMP%.
TEST_F(BuildTest, EmulationPathIsInTheTemporaryFolder) {
  Str temp = _pathExpand("%TEMP%"_s);
  ASSERT_FALSE(temp.isError());
  std::string t = temp.str();
  Str p = _buildEmulationPath("/srv/site/about_us/index_en.html"_s);
  ASSERT_FALSE(p.isError());
  EXPECT_EQ(p.str(), _pathJoin(temp, "srv_site_about_us_index_en.html"_s).str());
}

// Each write() rewrites the frame file, then renders it into site/index_en.html, with counts kept
// across the writes of one test.
class BuildPageTest : public BuildTest {
 protected:
  void SetUp() override {
    BuildTest::SetUp();
    _logStart(Str::of(path("Webloom.log")));
    frame_ = path("frame.html");
    output_ = site_ + "/index_en.html";
    params_.page = Str::of(frame_);
  }
  PageResult write(const std::string& frameText, bool emulation = false) {
    spit(frame_, frameText);
    return _buildPageWrite(params_, Str::of(output_), emulation, &counts_);
  }
  std::vector<std::string> siteFiles() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(site_))
      names.push_back(e.path().filename().string());
    return names;
  }

  static constexpr PageResult kWritten{PageDecision::kWritten, kOk};
  static constexpr PageResult kUnchanged{PageDecision::kUnchanged, kOk};
  std::string frame_, output_;
  PageParams params_;
  BuildCounts counts_;
};

// A new page gets mode 0644. Unchanged bytes leave the inode and mtime alone, the old mtime being
// set first so that any rewrite would show. The avoid count stays at 1 after the later write,
// because written pages are not avoids.
TEST_F(BuildPageTest, WritesOnlyWhenTheBytesChange) {
  ASSERT_EQ(write("<p>one</p>\n<p>1</p>"), kWritten);
  EXPECT_EQ(slurp(output_), "<p>one</p>\n<p>1</p>");
  struct stat before {};
  ASSERT_EQ(::stat(output_.c_str(), &before), 0);
  EXPECT_EQ(before.st_mode & 0777, 0644u);

  // An unchanged page keeps its file: same inode, same time.
  struct timespec old[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, output_.c_str(), old, 0), 0);
  EXPECT_EQ(write("<p>one</p>\n<p>1</p>"), kUnchanged);
  EXPECT_EQ(counts_.avoids, 1u);
  struct stat after {};
  ASSERT_EQ(::stat(output_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtime, 1000000);

  // A changed page replaces the file and keeps its mode.
  ASSERT_EQ(::chmod(output_.c_str(), 0640), 0);
  EXPECT_EQ(write("<p>two</p>\n<p>2</p>"), kWritten);
  EXPECT_EQ(slurp(output_), "<p>two</p>\n<p>2</p>");
  ASSERT_EQ(::stat(output_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 0777, 0640u);
  EXPECT_EQ(counts_.avoids, 1u);
  EXPECT_EQ(siteFiles(), std::vector<std::string>{"index_en.html"});

  std::string log = slurp(path("Webloom.log"));
  EXPECT_NE(log.find("Creating File: " + output_), std::string::npos);
  // The log also holds a run of 32 dots.
  EXPECT_NE(log.find(std::string(32, '.')), std::string::npos);
}

// A frame with a syntax error fails with kErrSyntax but leaves the previous file and no stray file
// in the site folder. It does not count as an avoid.
TEST_F(BuildPageTest, AFailedPageLeavesTheOldOne) {
  ASSERT_EQ(write("old"), kWritten);
  EXPECT_EQ(write("half\n[f(x]"), (PageResult{PageDecision::kFailed, kErrSyntax}));
  EXPECT_EQ(slurp(output_), "old");
  EXPECT_EQ(counts_.avoids, 0u);
  EXPECT_EQ(siteFiles(), std::vector<std::string>{"index_en.html"});
}

// With emulation the site file is never touched. A changed page goes to the emulation path
// instead, and an unchanged one writes no copy at all.
TEST_F(BuildPageTest, EmulationLeavesTheSiteAlone) {
  ASSERT_EQ(write("old"), kWritten);
  Str copy = _buildEmulationPath(Str::of(output_));
  ASSERT_FALSE(copy.isError());
  std::string copied = copy.str();
  std::filesystem::remove(copied);

  EXPECT_EQ(write("old", true), kUnchanged);
  EXPECT_FALSE(std::filesystem::exists(copied));
  EXPECT_EQ(write("new", true), kWritten);
  EXPECT_EQ(slurp(output_), "old");
  EXPECT_EQ(slurp(copied), "new");
  EXPECT_EQ(siteFiles(), std::vector<std::string>{"index_en.html"});
  EXPECT_NE(slurp(path("Webloom.log")).find("File must be updated (Emulation On)"),
            std::string::npos);
  std::filesystem::remove(copied);
}

// A directive that fails quietly with undefined names as its detail.
[[nodiscard]] Code undefinedNames(int, Str, Str, int, void*) noexcept {
  _errorDetail(121, "NO_SUCH"_s);
  _errorDetail(121, "known$"_s, true);
  _errorDetail(121, "NO_SUCH"_s, true);
  _errorDetail(121, "OTHER"_s, true);
  return 121;
}

// The handler's nonzero return still lets the page be written with the directive removed.
// Undefined names are logged once each, and known$ is not logged because it is defined.
TEST_F(BuildPageTest, UndefinedNamesAreLoggedOnceAndThePageIsWritten) {
  ASSERT_EQ(_varSetText("known$"_s, "x"_s), kOk);
  params_.directives = "NAMES"_s;
  params_.handler = undefinedNames;
  ASSERT_EQ(write("a[NAMES]b"), kWritten);
  EXPECT_EQ(slurp(output_), "ab");
  std::string log = slurp(path("Webloom.log"));
  EXPECT_NE(log.find("--- Macro: NO_SUCH"), std::string::npos);
  EXPECT_EQ(log.find("--- Macro: NO_SUCH"), log.rfind("--- Macro: NO_SUCH"));
  EXPECT_NE(log.find("--- Macro: OTHER"), std::string::npos);
  EXPECT_EQ(log.find("--- Macro: known$"), std::string::npos);
}

// Runs the whole page loop over kSite. Each run clears the counts and sets the bits and minutes
// from overwrite and window.
class BuildPagesTest : public BuildTest {
 protected:
  void SetUp() override {
    BuildTest::SetUp();
    _logStart(Str::of(path("Webloom.log")));
    frame_ = path("frame.html");
    spit(frame_, "<html>\n</html>");
    job_.siteFolder = Str::of(site_);
    job_.framePage = Str::of(frame_);
    loadTree(kSite);
  }
  [[nodiscard]] Code run(int language, bool overwrite, int window = 0) {
    job_.language = language;
    job_.bits = _buildDecisionBits(overwrite, false, false, window);
    job_.minutes = _buildWindowMinutes(window);
    counts_ = BuildCounts{};
    return _buildLanguagePages(tree_, job_, &counts_);
  }
  // Sorted so that comparisons do not depend on directory order.
  std::vector<std::string> pages() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::recursive_directory_iterator(site_))
      if (e.is_regular_file()) names.push_back(e.path().string().substr(site_.size() + 1));
    std::sort(names.begin(), names.end());
    return names;
  }
  // Inodes in the order of pages(), used to show that the files were not replaced.
  std::vector<ino_t> inodes() {
    std::vector<ino_t> ids;
    for (const std::string& p : pages()) {
      struct stat st {};
      ::stat((site_ + "/" + p).c_str(), &st);
      ids.push_back(st.st_ino);
    }
    return ids;
  }

  std::string frame_;
  BuildJob job_{_ui()};
  BuildCounts counts_;
};

TEST_F(BuildPagesTest, EveryBranchOnceThenNothingChanges) {
  ASSERT_EQ(run(kBuildNoLanguage, false), kOk);
  std::vector<std::string> all = {"about_us/contact_us.html", "about_us/index.html",
                                  "index.html", "sitemap.html"};
  EXPECT_EQ(pages(), all);
  EXPECT_EQ(counts_.written, 4u);
  EXPECT_EQ(counts_.avoids, 0u);
  EXPECT_EQ(slurp(site_ + "/about_us/index.html"), "<html>\n</html>");
  std::vector<ino_t> before = inodes();

  // Overwrite off: every page exists, so every one is skipped and logged.
  ASSERT_EQ(run(kBuildNoLanguage, false), kOk);
  EXPECT_EQ(counts_.written, 0u);
  EXPECT_EQ(counts_.avoids, 4u);
  EXPECT_NE(slurp(path("Webloom.log"))
                .find("Skipping File:" + site_ + "/about_us/contact_us.html (Overwrite Off)"),
            std::string::npos);

  // Overwrite on, all files: every page is due, none differs, nothing written.
  ASSERT_EQ(run(kBuildNoLanguage, true), kOk);
  // written counts pages decided due, and avoids counts those whose bytes did not differ, so both
  // are 4 here.
  EXPECT_EQ(counts_.written, 4u);
  EXPECT_EQ(counts_.avoids, 4u);
  EXPECT_EQ(inodes(), before);
}

TEST_F(BuildPagesTest, PageLimitAndAvoidPages) {
  // The page limit stops the walk after three pages, so sitemap is never written.
  // LanguageRunner::plan keeps a build serial unless this limit covers every branch of every
  // language.
  job_.maxPages = 3;
  ASSERT_EQ(run(0, false), kOk);
  EXPECT_EQ(pages(), (std::vector<std::string>{"about_us/contact_us_en.html",
                                               "about_us/index_en.html", "index_en.html"}));
  EXPECT_EQ(counts_.written, 3u);

  job_.maxPages = 65535;
  ASSERT_EQ(_varSetText("AVOIDPAGES$"_s, "about_us\\contact_us,sitemap"_s), kOk);
  ASSERT_EQ(run(1, false), kOk);
  EXPECT_EQ(counts_.written, 2u);
  EXPECT_FALSE(std::filesystem::exists(site_ + "/about_us/contact_us_es.html"));
  EXPECT_FALSE(std::filesystem::exists(site_ + "/sitemap_es.html"));
  EXPECT_TRUE(std::filesystem::exists(site_ + "/about_us/index_es.html"));
}

TEST_F(BuildPagesTest, BranchFramePageAndMissingFrames) {
  spit(path("other.html"), "other\npage");
  // framePath$ points frame names such as other.html and missing_frame.html at the test folder.
  ASSERT_EQ(_varSetText("framePath$"_s, Str::of(dir_)), kOk);
  loadTree("index,other.html;2\nbad,missing_frame.html\nlast\n");
  std::string last;
  job_.language = 2;
  // Only pages whose files are missing are written, in language 2 with the _fr suffix.
  job_.bits = decide::kMissing;
  // A missing frame page is remembered and the loop goes on.
  EXPECT_EQ(_buildLanguagePages(tree_, job_, &counts_, &last), kErrFileNotFound);
  EXPECT_EQ(slurp(site_ + "/index_fr.html"), "other\npage");
  EXPECT_FALSE(std::filesystem::exists(site_ + "/bad_fr.html"));
  EXPECT_EQ(slurp(site_ + "/last_fr.html"), "<html>\n</html>");
  EXPECT_EQ(last, site_ + "/bad_fr.html");  // the page that failed, not the last one
  EXPECT_EQ(counts_.written, 2u);
  EXPECT_FALSE(_sysFlag(sys::kAuxStat, 0x4000));  // "last" has no digit item
}

// The null.html frame is created in the framePath$ folder holding "[INCLUDE]". page_init
// assignments run before the page, so b$ reads "y".
TEST_F(BuildPagesTest, NullFrameAndPageInit) {
  ASSERT_EQ(_varSetText("framePath$"_s, Str::of(dir_)), kOk);
  loadTree("index,null.html\n");
  job_.pageInit = "a$='x';b$='y'"_s;
  ASSERT_EQ(run(0, false), kOk);
  EXPECT_EQ(slurp(path("null.html")), "[INCLUDE]");
  EXPECT_EQ(_varText("b$"_s).str(), "y");

  job_.pageInit = "a$=("_s;
  // A syntax error in page_init makes the run fail with a code of 128 or more.
  EXPECT_GE(run(0, true), 128);
}

TEST_F(BuildPagesTest, Initialisation) {
  std::filesystem::create_directories(path("w/y/frames"));
  std::filesystem::create_directories(path("w/sdk"));
  std::string frame = path("w/y/frames/main.html");
  spit(frame, "x");
  spit(path("w/sdk/page_init.txt"), "a$='1'\nb$='2'\n");
  spit(path("site.txt"), kSite);
  spit(path("siteVars.txt"), "AVOIDPAGES$='index'\n");
  std::string init;
  // Without a frame page, init fails with kErrFileNotFound and the detail "FramePage not defined".
  // The same code comes back for a frame that does not exist.
  EXPECT_EQ(_buildInit(""_s, Str::of(path("site.txt")), &init), kErrFileNotFound);
  EXPECT_EQ(_errorDetailText().str(), "FramePage not defined");
  EXPECT_EQ(_buildInit(Str::of(path("w/frames/none.html")), Str::of(path("site.txt")), &init),
            kErrFileNotFound);
  DirectiveContext ctx;
  ASSERT_EQ(_buildInit(Str::of(frame), Str::of(path("site.txt")), &init, &ctx, "/srv/site"_s,
                       "A=1:B=2"_s),
            kOk);
  // The lines of w/sdk/page_init.txt are joined with ';'. The vars in siteVars.txt, beside
  // site.txt, are loaded.
  EXPECT_EQ(init, "a$='1';b$='2'");
  EXPECT_EQ(_pathRole(role::kData).str(), path("w/y"));  // the frame page's folder's parent
  EXPECT_EQ(ctx.siteFolder, "/srv/site");
  EXPECT_EQ(ctx.macros, "A=1:B=2");
  EXPECT_EQ(_varText("AVOIDPAGES$"_s).str(), "index");
  EXPECT_EQ(_sysInt(sys::kCount), 16);
  _buildRunningSet(false);
}

// An unusable label ends the loop with kErrBadInput. Pages before it stay written, and "last" is
// never reached.
TEST_F(BuildPagesTest, AnUnusableLabelStopsTheLoop) {
  loadTree("index\n..\nlast\n");
  EXPECT_EQ(run(kBuildNoLanguage, false), kErrBadInput);
  EXPECT_EQ(pages(), std::vector<std::string>{"index.html"});
}

}  // namespace
}  // namespace wl
