/*
 * Exercises the project-file services in the fixture's folder (path, dir_): the program
 * configuration, the variables-file search, the start-folder files, names derived from the tree
 * file, the site record, and the frame and SDK folders. Each test writes input with spit, calls a
 * service and checks both the returned code and the exact bytes read back with slurp, so any
 * change to a file format fails on a literal string. Refused writes are also checked to keep the
 * earlier file and to leave a detail text naming the cause.
 */
#include "site/project.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/test_support.h"

namespace wl {
namespace {

using testing::slurp;
using testing::spit;
using testing::text;

using ProjectTest = testing::ServicesTest;

TEST_F(ProjectTest, ProgramConfigurationIsRewrittenWithItsFiveVariablesFirst) {
  // The existing comment holds: a missing configuration reads as kOk.
  EXPECT_EQ(_configRead("config.txt"_s), kOk);  // missing counts as empty
  // Both CRLF line ends and several ';'-separated statements on one line are accepted on read.
  spit(path("config.txt"), "extra$='x';tree_file$='old.txt'\r\nn=5\r\n");
  ASSERT_EQ(_configRead("config.txt"_s), kOk);
  EXPECT_EQ(_varText("tree_file$"_s).str(), "old.txt");
  ASSERT_EQ(_varSetText("framePath$"_s, "/f"_s), kOk);
  ASSERT_EQ(_varSetText("shell_open$"_s, "it's"_s), kOk);
  ASSERT_EQ(_configWrite("config.txt"_s), kOk);
  // The five program variables come first, in a fixed order; shell_view$ and temp_edit are written
  // even though never set, as '' and 0. The other variables follow in the order they were read. A
  // value holding a single quote goes between double quotes.
  const std::string written =
      "framePath$='/f';shell_open$=\"it's\";shell_view$='';tree_file$='old.txt';"
      "temp_edit=0;extra$='x';n=5";
  EXPECT_EQ(slurp(path("config.txt")), written);

  // A value holding both quote kinds fits neither quoting, so the write is refused, the detail
  // names the variable, and the file written before stays as it was.
  ASSERT_EQ(_varSetText("shell_view$"_s, "a'b\"c"_s), kOk);
  EXPECT_EQ(_configWrite("config.txt"_s), kErrBadInput);
  EXPECT_NE(_errorDetailText().str().find("shell_view$"), std::string::npos);
  EXPECT_EQ(slurp(path("config.txt")), written);
}

TEST_F(ProjectTest, VariablesFileIsLookedForInTheDataFolders) {
  std::filesystem::create_directories(path("docs"));
  std::filesystem::create_directories(path("data"));
  // The docs folder is set in the app table, yet the file in data/ is still found by its bare
  // name.
  EXPECT_EQ(_tabSet(tab::kApp, tab::kDocDir, Str::of(path("docs"))), kOk);
  spit(path("data/vars.txt"), "where$='data'\r\n");
  ASSERT_EQ(_varsFileRun("vars.txt"_s), kOk);
  EXPECT_EQ(_varText("where$"_s).str(), "data");
  spit(path("vars.txt"), "where$='here'\r\n");  // the name as given comes first
  ASSERT_EQ(_varsFileRun("vars.txt"_s), kOk);
  EXPECT_EQ(_varText("where$"_s).str(), "here");
  // A statement that fails to evaluate makes the run return a code of 128 or more rather than kOk.
  spit(path("vars.txt"), "where$=1+'x'\r\n");
  EXPECT_GE(_varsFileRun("vars.txt"_s), 128);
}

TEST_F(ProjectTest, StartFolderFiles) {
  std::vector<KnownSite> sites;
  // A missing historic file reads as kOk with no sites.
  EXPECT_EQ(_historicRead("historic.txt"_s, &sites), kOk);
  EXPECT_TRUE(sites.empty());
  // A comma in the folder is written as is. Reading splits at the last comma, so "/www/a,b,Shop"
  // gives folder "/www/a,b" and name "Shop".
  ASSERT_EQ(_historicAppend("historic.txt"_s, "/www/a,b"_s, "Shop"_s), kOk);
  ASSERT_EQ(_historicAppend("historic.txt"_s, "/www/c"_s, "Blog"_s), kOk);
  EXPECT_EQ(slurp(path("historic.txt")), "/www/a,b,Shop\r\n/www/c,Blog\r\n");
  ASSERT_EQ(_historicRead("historic.txt"_s, &sites), kOk);
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_EQ(sites[0].folder, "/www/a,b");
  EXPECT_EQ(sites[0].name, "Shop");

  // A missing last-folder file reads as empty text; the written file has no line end.
  EXPECT_EQ(text(_lastFolderRead("lastfolder.txt"_s)), "");
  ASSERT_EQ(_lastFolderWrite("lastfolder.txt"_s, "/www/c"_s), kOk);
  EXPECT_EQ(slurp(path("lastfolder.txt")), "/www/c");
  EXPECT_EQ(text(_lastFolderRead("lastfolder.txt"_s)), "/www/c");

  // Language 1 is written as ES and the URL loses its surrounding spaces; kLangNone writes NONE
  // followed by an empty second line.
  ASSERT_EQ(_domainSettingsWrite(Str::of(dir_), "Shop"_s, 1, "  http://dev.example/ "_s), kOk);
  EXPECT_EQ(slurp(path("Shop.txt")), "ES\r\nhttp://dev.example/\r\n");
  ASSERT_EQ(_domainSettingsWrite(Str::of(dir_), "Shop"_s, kLangNone, ""_s), kOk);
  EXPECT_EQ(slurp(path("Shop.txt")), "NONE\r\n\r\n");
  // An empty name or one with a slash could place the file elsewhere, so each is refused; the
  // exists check shows nothing was written one folder up.
  for (Str bad : {"../Shop"_s, "a/b"_s, ""_s})
    EXPECT_EQ(_domainSettingsWrite(Str::of(dir_), bad, 0, ""_s), kErrBadInput) << bad.str();
  EXPECT_FALSE(std::filesystem::exists(path("../Shop.txt")));
}

TEST_F(ProjectTest, NamesDerivedFromTheTreeFileName) {
  // With tree_file$ unset, the tree file name is Webloom.txt.
  EXPECT_EQ(text(_treeFileName()), "Webloom.txt");
  ASSERT_EQ(_varSetText("tree_file$"_s, "site.txt"_s), kOk);
  Str tree = _treeFileName();
  EXPECT_EQ(text(tree), "site.txt");
  // The suffix is inserted before the ".txt" extension.
  EXPECT_EQ(text(_treeDerivedName(tree, "Vars"_s)), "siteVars.txt");
  EXPECT_EQ(text(_treeDerivedName("Webloom.txt"_s, "Vars"_s)), "WebloomVars.txt");
  // Language index 0 gives _en and 4 gives _it; kLangNone gives _none, and index 7 gives the text
  // shown instead of a name.
  EXPECT_EQ(text(_treeLangFileName(tree, 0)), "site_en.txt");
  EXPECT_EQ(text(_treeLangFileName(tree, 4)), "site_it.txt");
  EXPECT_EQ(text(_treeLangFileName(tree, kLangNone)), "site_none.txt");
  EXPECT_EQ(text(_treeLangFileName(tree, 7)), "#163");
  // Menu names add _menu, or _menuTouch for touch, then the language, which kLangNone leaves out.
  EXPECT_EQ(text(_treeMenuFileName(tree, false, 0)), "site_menu_en.txt");
  EXPECT_EQ(text(_treeMenuFileName(tree, true, 1)), "site_menuTouch_es.txt");
  EXPECT_EQ(text(_treeMenuFileName(tree, false, kLangNone)), "site_menu.txt");
}

TEST_F(ProjectTest, SiteRecordRoundTripSetsUser01) {
  SiteRecord rec;
  rec.framePage = "/frames/main.html";
  rec.treeFile = "site.txt";
  rec.macroFile = "macros.txt";
  rec.langMask = 1 | 4;    // EN, FR
  rec.options = 128 | 64;  // overwrite, emulation
  rec.window = 4;          // "1 Hour"
  rec.maxPages = 65535;    // no limit
  rec.language = 1;        // ES
  ASSERT_EQ(_siteRecordWrite("config.txt"_s, rec), kOk);
  // The three names come one per line, then the five numbers joined by commas with no final line
  // end; 1|4 is 5 and 128|64 is 192.
  EXPECT_EQ(slurp(path("config.txt")),
            "/frames/main.html\r\nsite.txt\r\nmacros.txt\r\n5,192,4,65535,1");
  SiteRecord back = _siteRecordRead("config.txt"_s);
  EXPECT_EQ(back.status, kOk);
  EXPECT_EQ(back.framePage, rec.framePage);
  EXPECT_EQ(back.treeFile, rec.treeFile);
  EXPECT_EQ(back.macroFile, rec.macroFile);
  EXPECT_EQ(back.langMask, 5);
  EXPECT_EQ(back.options, 192);
  EXPECT_EQ(back.window, 4);
  EXPECT_EQ(back.maxPages, 65535);
  EXPECT_EQ(back.language, 1);
  // Reading also sets system integer 49, whose low 16 bits hold language << 8 | options: 1 << 8 |
  // 192 = 448.
  EXPECT_EQ(static_cast<std::uint16_t>(_sysInt(49)), 1 << 8 | 192);

  // A name that would read back as other fields is refused, the file kept.
  for (const char* bad : {"my,frame.html", "a\nb.html"}) {
    SiteRecord broken = rec;
    broken.macroFile = bad;
    EXPECT_EQ(_siteRecordWrite("config.txt"_s, broken), kErrBadInput) << bad;
    // A comma and a line break are both refused with the same detail, and the file keeps the last
    // good record.
    EXPECT_NE(_errorDetailText().str().find("cannot hold a comma"), std::string::npos);
  }
  EXPECT_EQ(slurp(path("config.txt")),
            "/frames/main.html\r\nsite.txt\r\nmacros.txt\r\n5,192,4,65535,1");
}

TEST_F(ProjectTest, SiteRecordFieldsAreTakenByPositionOverJoinedLines) {
  // Lines after the third are joined before the numbers are split at commas, so numbers one per
  // line or spread over two lines read the same. Spaces are skipped, and missing or empty numbers
  // read as 0. A number like "x" or 70000 is refused: all five numbers then read as 0,
  // kErrBadInput names the number's position, and the names already read are kept.
  struct Case {
    const char* content;  // nullptr: no file
    Code status;
    const char* detail;
    const char* fields;  // frame|tree|macros|five numbers
  } cases[] = {
      {nullptr, kErrFileNotFound, "", "|||0,0,0,0,0"},
      {"main.html\r\nsite.txt", kOk, "", "main.html|site.txt||0,0,0,0,0"},
      {"a\r\nb\r\nc\r\n1,2,3", kOk, "", "a|b|c|1,2,3,0,0"},
      {"a\nb\nc\n5\n192\n4\n65535\n1\n", kOk, "", "a|b|c|5,192,4,65535,1"},
      {"a\nb\nc\n 1, 2,3\n4,5\n", kOk, "", "a|b|c|1,2,3,4,5"},
      {"a\nb\nc\n1,,3,,5", kOk, "", "a|b|c|1,0,3,0,5"},
      {"o'neil.html\nb\nc\n1,2,3,4,5", kOk, "", "o'neil.html|b|c|1,2,3,4,5"},
      {"\r\nb\r\nc\r\n1,2,3,4,5", kOk, "", "|b|c|1,2,3,4,5"},
      {"a\r\nb\r\nc\r\n5,x,4,1,0", kErrBadInput, "config.txt: number 2 is not one",
       "a|b|c|0,0,0,0,0"},
      {"a\r\nb\r\nc\r\n70000,0,0,0,0", kErrBadInput, "config.txt: number 1 is not one",
       "a|b|c|0,0,0,0,0"},
  };
  // Every case starts with no file and a cleared detail, so nothing carries over from the case
  // before; an empty expected detail matches any text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "(none)");
    std::remove(path("config.txt").c_str());
    if (c.content) spit(path("config.txt"), c.content);
    _errorDetailClear();
    SiteRecord rec = _siteRecordRead("config.txt"_s);
    EXPECT_EQ(rec.status, c.status);
    EXPECT_NE(_errorDetailText().str().find(c.detail), std::string::npos)
        << _errorDetailText().str();
    std::string fields = rec.framePage + "|" + rec.treeFile + "|" + rec.macroFile + "|" +
                         std::to_string(rec.langMask) + "," + std::to_string(rec.options) + "," +
                         std::to_string(rec.window) + "," + std::to_string(rec.maxPages) + "," +
                         std::to_string(rec.language);
    EXPECT_EQ(fields, c.fields);
    // The packed system integer follows whatever record was read, including the all-zero numbers
    // after a failure.
    EXPECT_EQ(static_cast<std::uint16_t>(_sysInt(49)), rec.language << 8 | rec.options);
  }
}

TEST_F(ProjectTest, FramePageStaysRelativeAndResolvesAgainstTheFramesFolder) {
  EXPECT_EQ(_tabSet(tab::kApp, tab::kApName, "WB:Webloom"_s), kOk);
  testing::ScopedEnv home("HOME", dir_);
  // With framePath$ unset, a relative page resolves under HOME/Documents, then the app name's part
  // before ':', then frames.
  EXPECT_EQ(text(_framePageResolve("main.html"_s)), dir_ + "/Documents/WB/frames/main.html");
  // Names starting with a backslash or a drive letter count as absolute and come back unchanged.
  EXPECT_EQ(text(_framePageResolve("\\x\\main.html"_s)), "\\x\\main.html");
  EXPECT_EQ(text(_framePageResolve("C:\\x\\main.html"_s)), "C:\\x\\main.html");

  ASSERT_EQ(_varSetText("framePath$"_s, Str::of(dir_ + "/frames")), kOk);
  EXPECT_EQ(text(_framePageResolve("main.html"_s)), dir_ + "/frames/main.html");
  spit(path("config.txt"), "main.html\r\nsite.txt\r\nm.txt\r\n0,0,0,65535,254");
  SiteRecord rec = _siteRecordRead("config.txt"_s);
  // Writing back the resolved path of the page that was read leaves the file byte for byte
  // unchanged; a different page in the frames folder reads back as the same path.
  rec.framePage = dir_ + "/frames/main.html";
  ASSERT_EQ(_siteRecordWrite("config.txt"_s, rec), kOk);
  EXPECT_EQ(slurp(path("config.txt")), "main.html\r\nsite.txt\r\nm.txt\r\n0,0,0,65535,254");
  rec.framePage = dir_ + "/frames/other.html";
  ASSERT_EQ(_siteRecordWrite("config.txt"_s, rec), kOk);
  EXPECT_EQ(_siteRecordRead("config.txt"_s).framePage, rec.framePage);
}

TEST_F(ProjectTest, SdkFolderIsTwoLevelsAboveTheFramePageFolder) {
  // The SDK folder is "sdk" in the grandparent of the frame page's folder: /X/Y/frames/main.html
  // gives /X/sdk. Backslashes become slashes.
  EXPECT_EQ(text(_sdkFolder("/X/Y/frames/main.html"_s)), "/X/sdk");
  EXPECT_EQ(text(_sdkFolder("X\\Y\\frames\\main.html"_s)), "X/sdk");
  EXPECT_EQ(text(_sdkPath("/X/Y/frames/main.html"_s, "page_init.txt"_s)), "/X/sdk/page_init.txt");
  // An absolute name, given with a leading backslash or a drive letter, replaces the SDK folder
  // rather than joining it.
  EXPECT_EQ(text(_sdkPath("/X/Y/frames/main.html"_s, "\\abs\\a.txt"_s)), "/abs/a.txt");
  EXPECT_EQ(text(_sdkPath("/X/Y/frames/main.html"_s, "C:\\a.txt"_s)), "C:/a.txt");
}

// Lays out X/Y/frames and X/sdk, so the frame page has an existing SDK folder two levels up.
class SdkTest : public testing::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    std::filesystem::create_directories(path("X/Y/frames"));
    std::filesystem::create_directories(path("X/sdk"));
    frame_ = path("X/Y/frames/main.html");
  }
  Str frame() const { return Str::of(frame_); }
  std::string frame_;
};

TEST_F(SdkTest, MissingSdkFilesCountAsEmpty) {
  // Each SDK file that is missing counts as empty, and running the assign file still gives kOk.
  EXPECT_EQ(text(_sdkVarNames(frame())), "");
  EXPECT_EQ(text(_sdkPageInit(frame())), "");
  EXPECT_EQ(_sdkAssignRun(frame()), kOk);
}

TEST_F(SdkTest, SdkFilesAndTheSiteVariablesFile) {
  spit(path("X/sdk/_sdk_vars.txt"), "EXTRA$\r\n\r\n  COUNTER \r\n");
  spit(path("X/sdk/page_init.txt"), "a=1\r\nb$='x'\n");
  spit(path("X/sdk/_sdk_assign.txt"), "z$='from sdk'\r\n");
  // Names are trimmed, blank lines are dropped and the rest joined with commas; page_init lines,
  // with either line end, are joined with ';'.
  EXPECT_EQ(text(_sdkVarNames(frame())), "EXTRA$,COUNTER");
  EXPECT_EQ(text(_sdkPageInit(frame())), "a=1;b$='x'");
  ASSERT_EQ(_sdkAssignRun(frame()), kOk);
  EXPECT_EQ(_varText("z$"_s).str(), "from sdk");

  // Reading the site variables empties RELPATH$ and the SDK-listed EXTRA$, then runs siteVars.txt,
  // whose name is derived from site.txt with the Vars suffix.
  ASSERT_EQ(_varSetText("RELPATH$"_s, "stale"_s), kOk);
  ASSERT_EQ(_varSetText("EXTRA$"_s, "stale"_s), kOk);
  spit(path("siteVars.txt"), "AVOIDPAGES$='index'\r\n");
  ASSERT_EQ(_siteVarsRead(Str::of(path("site.txt")), frame()), kOk);
  EXPECT_EQ(_varText("RELPATH$"_s).str(), "");
  EXPECT_EQ(_varText("EXTRA$"_s).str(), "");
  EXPECT_EQ(_varText("AVOIDPAGES$"_s).str(), "index");
}

TEST_F(SdkTest, SdkVariableNameThatIsNoNameIsReported) {
  spit(path("X/sdk/_sdk_vars.txt"), "GOOD$\r\nbad name=1\r\n");
  // One line of the SDK list that is not a name fails the whole read with kErrVarName; the detail
  // gives the file and the line.
  EXPECT_EQ(_siteVarsRead(Str::of(path("site.txt")), frame()), kErrVarName);
  EXPECT_NE(_errorDetailText().str().find("_sdk_vars.txt:2: not a variable name"),
            std::string::npos)
      << _errorDetailText().str();
}

}  // namespace
}  // namespace wl
