/*
 * Runs the site build end to end on a small site laid out in the fixture's site folder.
 * SiteBuildTest declares a three-branch tree and a frame page, calls build() with jobs of various
 * language masks and flags, then checks the pages, type map, menu files, log and counters left
 * behind. BuildStartTest goes through _buildStart, which writes the site record before building.
 * SiteApiTest drives Site, buildSite and buildBranch as a front end would. Several tests touch
 * process-wide state (the cancel flag, the current UI, sys::kCount, framePath$, the working
 * folder) and reset it so that later builds start clean.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/errors.h"
#include "services/htmlfn.h"
#include "services/paths.h"
#include "services/test_support.h"
#include "services/ui.h"
#include "site/build.h"
#include "site/project.h"
#include "site/site.h"
#include "site/site_fixture.h"

namespace wl {
namespace {

using testing::slurp;
using testing::spit;

// Three branches with CRLF line ends: index and about_us at the top, and contact_us indented by a
// tab under about_us. That makes about_us a folder with its own index page.
constexpr const char* kTree = "index\r\nabout_us\r\n\tcontact_us\r\n";

// A site declared inline: "-- path --" lines start a file below the site
// folder, the lines after it are its text.
class SiteBuildTest : public testing::SiteFolderTest {
 protected:
  // Each test starts from this site: the tree above, a main frame that prints [LANG_ID] before the
  // sub-page, and sub-pages for index and about_us only. contact_us has no sub-page of its own, so
  // its page shows about_us's text ("about").
  void SetUp() override {
    SiteFolderTest::SetUp();
    files("-- config/Webloom/Webloom.txt --\n" + std::string(kTree) +
          "-- templates/frames/main.html --\n"
          "<p>[LANG_ID]</p>\n[INCLUDE]\n"
          "-- templates/frames/index.sub.html --\nhome\n"
          "-- templates/frames/about_us.sub.html --\nabout\n");
  }

  // Inode and modification time of one file. A page replaced by a new file changes the inode, and
  // one rewritten in place changes the time, so equal lists mean the build touched no file.
  struct FileId {
    ino_t inode;
    time_t mtime;
    bool operator==(const FileId&) const = default;
  };
  // Every file the build may write: pages, the type map, the menu files (the
  // log aside, which each build starts anew).
  std::vector<FileId> ids() {
    // Paths are kept relative to site_ and sorted, so two calls over the same files give lists
    // that compare element by element whatever order the directory walk took.
    std::vector<std::string> names;
    for (auto& e : std::filesystem::recursive_directory_iterator(site_)) {
      // site_.size() + 1 drops the site folder and the slash after it. rfind(..., 0) is a prefix
      // test, which keeps the templates/ sources out of the list.
      std::string rel = e.path().string().substr(site_.size() + 1);
      if (e.is_regular_file() && rel.rfind("templates/", 0) != 0 && !rel.ends_with("Webloom.log"))
        names.push_back(rel);
    }
    std::sort(names.begin(), names.end());
    std::vector<FileId> out;
    for (const std::string& p : names) {
      struct stat st {};
      ::stat((site_ + "/" + p).c_str(), &st);
      out.push_back({st.st_ino, st.st_mtime});
    }
    return out;
  }
  // Sets both access and modification time of a file below site_ to now minus the given minutes;
  // 5, for example, gives now - 300 s. Time-window tests use it to place pages inside or outside a
  // window, and other tests use it so that any rewrite shows as a fresh mtime.
  void age(const std::string& page, int minutes) {
    time_t t = std::time(nullptr) - minutes * 60;
    struct timespec times[2] = {{t, 0}, {t, 0}};
    // Flags 0 follows a symbolic link to its target. A failed ASSERT returns only from age, so the
    // calling test goes on after it.
    ASSERT_EQ(utimensat(AT_FDCWD, (site_ + "/" + page).c_str(), times, 0), 0) << page;
  }
  // logged() searches the text of the latest build's log for a phrase.
  std::string log() { return slurp(config_ + "/Webloom.log"); }
  bool logged(const std::string& text) { return log().find(text) != std::string::npos; }
};

// A mask of 0 builds no language: every branch is written once with no suffix (index.html, not
// index_en.html), and [LANG_ID] expands to nothing.
TEST_F(SiteBuildTest, WithoutLanguagesEachBranchOnceWithoutSuffix) {
  SiteBuild in = job(0);
  in.treeFile = config_ + "/Webloom.txt";  // an absolute name stands as it is
  ASSERT_EQ(build(in), kOk) << _errorDetailText().str();
  EXPECT_EQ(pages(), (std::vector<std::string>{"about_us/contact_us.html", "about_us/index.html",
                                               "index.html"}));
  EXPECT_EQ(counts_.written, 3u);
  EXPECT_EQ(page("index.html"), "<p></p>\nhome");
  // No type map without a language; the menu file has no suffix.
  EXPECT_TRUE(std::filesystem::exists(config_ + "/Webloom_menu.txt"));
  // >> binds tighter than &, so this reads the second-lowest byte of sys::kUser01, which must hold
  // kBuildNoLanguage after a build without languages.
  EXPECT_EQ(_sysInt(sys::kUser01) >> 8 & 0xFF, kBuildNoLanguage);
  // _SYSCOMPAT may not exist at all; when it does, flag 2 of its slot must be clear once build()
  // has returned.
  VarRef compat = _varFind("_SYSCOMPAT"_s);
  // The build has ended.
  EXPECT_TRUE(compat.slot == kNoSlot || !_sysFlag(compat.slot, 2));
}

// Mask 0b11 builds English (bit 0, suffix _en) and Spanish (bit 1, suffix _es). Only index gets a
// type map here, index.html.var, with a URI line followed by one record per language.
TEST_F(SiteBuildTest, LanguagesGetTheirSuffixesAndOneTypeMapRecordEach) {
  ASSERT_EQ(build(job(0b11)), kOk) << _errorDetailText().str();
  EXPECT_EQ(pages(), (std::vector<std::string>{
                         "about_us/contact_us_en.html", "about_us/contact_us_es.html",
                         "about_us/index_en.html", "about_us/index_es.html", "index.html.var",
                         "index_en.html", "index_es.html"}));
  EXPECT_EQ(page("about_us/index_es.html"), "<p>_es</p>\nabout");
  EXPECT_EQ(_sysInt(sys::kUser01) >> 8 & 0xFF, 1);  // the last language stays current
  const std::string both =
      "URI: index\n\n"
      "URI: index_en.html\nContent-type: text/html\nContent-language: en\n\n"
      "URI: index_es.html\nContent-type: text/html\nContent-language: es\n\n";
  EXPECT_EQ(page("index.html.var"), both);

  // English alone, twice: its record moves to the end, still once.
  ASSERT_EQ(build(job(0b1)), kOk);
  ASSERT_EQ(build(job(0b1)), kOk);
  EXPECT_EQ(page("index.html.var"),
            "URI: index\n\n"
            "URI: index_es.html\nContent-type: text/html\nContent-language: es\n\n"
            "URI: index_en.html\nContent-type: text/html\nContent-language: en\n\n");
}

// Keeps the last position and range given to progressSet and counts progressClose calls, so a test
// can check where the bar ended and that it was closed once.
class ProgressUi final : public NullUi {
 public:
  int position = 0, range = 0, closed = 0;
  void progressSet(int p, int r) override {
    position = p;
    range = r;
  }
  void progressClose() override { ++closed; }
};

// The log names the phase a build stopped in.
TEST_F(SiteBuildTest, TheLogNamesThePhaseABuildStoppedIn) {
  // Each case spoils one job so the build stops in a known phase. A frame page that does not exist
  // fails in preparation. A page step that sets the shared cancel flag stops the build while the
  // languages are being built.
  struct Case {
    const char* phase;
    std::function<void(SiteBuild*)> spoil;
  } cases[] = {
      {"prepare", [&](SiteBuild* in) { in->framePage = frames_ + "/gone.html"; }},
      {"languages", [&](SiteBuild* in) {
         in->step = [](const PageEvent&) { _ctx().cancel = true; };
       }},
  };
  for (const Case& c : cases) {
    SiteBuild in = job(0b1);
    c.spoil(&in);
    EXPECT_NE(build(in), kOk) << c.phase;
    // The cancel flag is process-wide; it is cleared here so it cannot stop the next case's build.
    _ctx().cancel = false;
    const std::string log = slurp(config_ + "/Webloom.log");
    EXPECT_NE(log.find(std::string("Build stopped in its ") + c.phase + " phase: "),
              std::string::npos) << log;
  }
}

// 0b10101 selects three languages (bits 0, 2 and 4). Three languages times three branches gives a
// range of 9, and the position ends at 9 once every page is done.
TEST_F(SiteBuildTest, ProgressRunsOverLanguagesTimesBranches) {
  ProgressUi ui;
  _uiSet(&ui);
  ASSERT_EQ(build(job(0b10101)), kOk);
  EXPECT_EQ(ui.range, 9);
  EXPECT_EQ(ui.position, 9);
  EXPECT_EQ(ui.closed, 1);
}

// sitemap and pagenotfound are kept out of the menu. The menu text must start with the navbar list
// and link each other page by its root-relative path with the _en suffix.
TEST_F(SiteBuildTest, DefaultTreeMenuFile) {
  files("-- config/Webloom/Webloom.txt --\nindex\nabout_us\n\tcontact_us\nsitemap\npagenotfound\n");
  ASSERT_EQ(build(job(0b1)), kOk) << _errorDetailText().str();
  std::string menu = slurp(config_ + "/Webloom_menu_en.txt");
  EXPECT_EQ(menu.rfind("<ul id=\"navbar\">", 0), 0u) << menu;
  for (const char* link : {"/index_en.html", "/about_us/index_en.html",
                           "/about_us/contact_us_en.html"})
    EXPECT_NE(menu.find(link), std::string::npos) << link;
  EXPECT_EQ(menu.find("sitemap"), std::string::npos);
  EXPECT_EQ(menu.find("pagenotfound"), std::string::npos);
  // Building the menu also writes a Webloom_menuTouch file for the language.
  EXPECT_TRUE(std::filesystem::exists(config_ + "/Webloom_menuTouch_en.txt"));
  // The pages are written even so, under their own names.
  EXPECT_TRUE(std::filesystem::exists(site_ + "/sitemap_en.html"));
}

// The first build writes three English pages, then the frame changes to "new". A page that is
// rebuilt afterwards shows "new"; one left alone keeps the old "<p>_en</p>" line.
TEST_F(SiteBuildTest, OverwriteAndTimeWindow) {
  ASSERT_EQ(build(job(0b1)), kOk);
  files("-- templates/frames/main.html --\nnew\n[INCLUDE]\n");

  // Overwrite off: every page exists, each skip is logged.
  ASSERT_EQ(build(job(0b1)), kOk);
  // Overwrite is off in job(0b1), so all three existing pages are counted as avoided and none is
  // written.
  EXPECT_EQ(counts_.written, 0u);
  EXPECT_EQ(counts_.avoids, 3u);
  EXPECT_TRUE(logged("Skipping File:" + site_ + "/index_en.html (Overwrite Off)"));

  // "10 Min": a page written 5 minutes ago is rebuilt, 30 minutes ago skipped.
  age("index_en.html", 5);
  age("about_us/index_en.html", 30);
  age("about_us/contact_us_en.html", 30);
  // job(0b1, true, 2) turns Overwrite on with window 2. index_en.html, aged 5 minutes, lies inside
  // that window and is rebuilt (written 1). The two pages aged 30 minutes lie outside it and keep
  // their old text.
  ASSERT_EQ(build(job(0b1, true, 2)), kOk);
  EXPECT_EQ(counts_.written, 1u);
  EXPECT_EQ(page("index_en.html"), "new\nhome");
  EXPECT_EQ(page("about_us/index_en.html"), "<p>_en</p>\nabout");
}

// Builds six pages (three branches, two languages), ages them all by an hour, then rebuilds with
// Overwrite on. No page differs, so the written count reaches 6 while all 6 also count as avoided,
// and no file changes inode or modification time.
TEST_F(SiteBuildTest, ARebuildWithoutChangesWritesNothing) {
  ASSERT_EQ(build(job(0b11)), kOk);
  std::vector<FileId> before = ids();
  // After an hour's aging, a rewrite would move a page's mtime to the present and show up in
  // ids().
  for (const std::string& p : pages()) age(p, 60);
  // Taken again after the aging, since age itself changes the times.
  before = ids();
  ASSERT_EQ(build(job(0b11, true)), kOk);
  EXPECT_EQ(counts_.written, 6u);
  EXPECT_EQ(counts_.avoids, 6u);
  EXPECT_EQ(ids(), before);
}

// fresh is an emulated English build whose decision bits come from _buildDecisionBits with only
// the third argument set. copies holds, for each of the three pages, where _buildEmulationPath
// puts what the emulation would write.
TEST_F(SiteBuildTest, EmulationChangesNoSiteFile) {
  SiteBuild fresh = job(0b1);
  fresh.flags |= buildflag::kEmulation;
  fresh.bits = _buildDecisionBits(false, false, true, 0);
  std::vector<std::string> copies;
  for (const char* p : {"/index_en.html", "/about_us/index_en.html", "/about_us/contact_us_en.html"})
    copies.push_back(_buildEmulationPath(Str::of(site_ + p)).str());
  ASSERT_EQ(build(fresh), kOk);
  // On a site with no pages yet, the emulation writes nothing into the site and does not even
  // create the about_us folder, yet its copies hold the full output.
  EXPECT_EQ(pages(), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(site_ + "/about_us"));
  EXPECT_EQ(slurp(copies[2]), "<p>_en</p>\nabout");  // the parent's sub-page

  // A real build then writes the pages and the type map. Their state and the log are kept so they
  // can be compared after a second emulation.
  ASSERT_EQ(build(job(0b1)), kOk);
  for (const std::string& p : pages()) age(p, 60);
  std::string typeMap = page("index.html.var");
  std::string siteLog = log();
  // A changed frame page and a new branch: pages and menus would change.
  files("-- templates/frames/main.html --\nchanged\n[INCLUDE]\n"
        "-- config/Webloom/Webloom.txt --\n" + std::string(kTree) + "more\n");
  // Every file in the site, menus and type map included, is aged by an hour so that any write by
  // the emulation would show as a new mtime.
  for (auto& e : std::filesystem::recursive_directory_iterator(site_)) {
    if (e.is_regular_file()) age(e.path().string().substr(site_.size() + 1), 60);
  }
  std::vector<FileId> before = ids();
  // The same emulated job now has changes to report. Site files, type map, pages and log stay as
  // they were. The emulation's own log says a file must be updated, its copy of index_en.html has
  // the new frame, and its menu copy links the new branch "more".
  ASSERT_EQ(build(fresh), kOk);
  EXPECT_EQ(ids(), before);  // the menu files too
  EXPECT_EQ(page("index.html.var"), typeMap);
  EXPECT_EQ(page("index_en.html"), "<p>_en</p>\nhome");
  EXPECT_EQ(log(), siteLog);  // the emulation logs into the temporary folder
  const std::string emulationLog = _buildLogPath(Str::of(config_), true).str();
  EXPECT_NE(slurp(emulationLog).find("File must be updated (Emulation On)"), std::string::npos);
  EXPECT_EQ(slurp(copies[0]), "changed\nhome");
  const std::string menus = _buildEmulationPath(Str::of(config_)).str();
  EXPECT_NE(slurp(menus + "/Webloom_menu_en.txt").find("more_en.html"), std::string::npos);
  // The copies, the emulation log and the emulated menus lie where _buildEmulationPath and
  // _buildLogPath put them, not in the site, so they are removed so as not to outlast the test.
  for (const std::string& c : copies) std::filesystem::remove(c);
  std::filesystem::remove(emulationLog);
  std::filesystem::remove_all(menus);
}

// What a site's pages run reaches the site and its frames, nothing else.
TEST_F(SiteBuildTest, PagesCannotReachOutsideTheSite) {
  namespace fs = std::filesystem;
  // outside is a folder out of the site, holding files that no page may read, include, use as a
  // frame or overwrite. away is a link inside the site that points to it.
  const std::string out = path("outside");
  fs::create_directories(out);
  spit(out + "/secret.txt", "SECRET");
  spit(out + "/secret_en.txt", "SECRET");
  spit(out + "/secret.sub.html", "SECRET");
  spit(out + "/frame.html", "SECRET[INCLUDE]");
  spit(out + "/victim.html", "mine");
  fs::create_symlink(out, site_ + "/away");
  // Each case makes index's page reach out one way, and each expects code 175 and a detail naming
  // what was refused, resolved through the link where one is involved. TEXT('.../secret') is
  // refused as secret_en.txt, the name with the language suffix it would read.
  struct Case {
    const char* name;
    std::string files;
    Code code;
    std::string refused;  // named in the detail
  } cases[] = {
      {"READ$ of an absolute path",
       "-- templates/frames/index.sub.html --\n[READ$('" + out + "/secret.txt')]\n", 175,
       out + "/secret.txt"},
      {"TEXT of an absolute path",
       "-- templates/frames/index.sub.html --\n[TEXT('" + out + "/secret')]\n", 175,
       out + "/secret_en.txt"},
      {"INCLUDE of an absolute sub-page",
       "-- templates/frames/index.sub.html --\n[INCLUDE('" + out + "/secret.sub.html')]\n", 175,
       out + "/secret.sub.html"},
      {"a frame item climbing out",
       "-- config/Webloom/Webloom.txt --\nindex,..\\..\\..\\outside\\frame.html\n", 175,
       "outside/frame.html"},
      {"a statements file through a link",
       "-- templates/frames/index.sub.html --\n[EXEC$('" + site_ + "/away/secret.txt')]\n", 175,
       site_ + "/away/secret.txt (a link to " + out + "/secret.txt)"},
      {"a page that is a link leading out", "", 175, site_ + "/index_en.html (a link to " + out},
  };
  // Each case starts from a one-branch tree and a plain sub-page with index_en.html removed, then
  // lays its own files over them. The last case has no files; instead it turns index_en.html into
  // a link to victim.html.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(site_ + "/index_en.html");
    files("-- config/Webloom/Webloom.txt --\nindex\n-- templates/frames/index.sub.html --\nhome\n");
    files(c.files);
    if (std::string(c.name) == "a page that is a link leading out")
      fs::create_symlink(out + "/victim.html", site_ + "/index_en.html");
    // Overwrite is on, so each case is stopped by a refusal, not by an existing page, and the page
    // must never hold the secret text.
    EXPECT_EQ(build(job(0b1, true)), c.code) << log();
    const std::string detail = _errorDetailText().str();
    EXPECT_NE(detail.find("outside the site's folders: "), std::string::npos) << detail;
    EXPECT_NE(detail.find(c.refused), std::string::npos) << detail;
    EXPECT_EQ(page("index_en.html").find("SECRET"), std::string::npos);
  }
  // The page that was a link was never written through: victim.html still holds its own text.
  EXPECT_EQ(slurp(out + "/victim.html"), "mine");

  // WRITE gives the refusal as its value and writes nothing.
  fs::remove(site_ + "/index_en.html");
  // Three WRITE calls: to an absolute path outside, through the away link, and inside the site.
  // The first two give 175 as their value, hence the page text "175175", and create nothing. The
  // third writes in.txt and adds nothing to the page.
  files("-- templates/frames/index.sub.html --\n[WRITE('" + out + "/w.txt';-2;'x')]"
        "[WRITE('" + site_ + "/away/l.txt';-2;'x')][WRITE('" + site_ + "/in.txt';-2;'x')]\n");
  EXPECT_EQ(build(job(0b1)), kOk);
  EXPECT_EQ(page("index_en.html"), "<p>_en</p>\n175175");
  EXPECT_FALSE(fs::exists(out + "/w.txt"));
  EXPECT_FALSE(fs::exists(out + "/l.txt"));
  EXPECT_TRUE(fs::exists(site_ + "/in.txt"));

  // The user may let the pages reach a folder of their choice.
  files("-- templates/frames/index.sub.html --\n[READ$('" + out + "/secret.txt')]"
        "[WRITE('" + out + "/w.txt';-2;'x')]\n");
  // allowed names a folder the pages may reach, so the same READ$ and WRITE now succeed.
  SiteBuild in = job(0b1, true);
  in.allowed = {out};
  ASSERT_EQ(build(in), kOk) << _errorDetailText().str();
  EXPECT_EQ(page("index_en.html"), "<p>_en</p>\nSECRET");
  EXPECT_EQ(slurp(out + "/w.txt"), "x");
}

// A site whose sources lead out of it widens nothing: the build stops
// before any page, naming the folder, where it leads and the option that
// allows it; the walk of the frames ends however they are linked.
TEST_F(SiteBuildTest, HostileSitesStopBeforeAnyPage) {
  namespace fs = std::filesystem;
  // elsewhere is a site-like folder out of the site with its own frames, sub-page, an SDK init
  // script setting mark$, and a passwd file. Its main.html prints mark$, so a page shows "from
  // elsewhere" only when that SDK folder was read.
  const std::string out = path("elsewhere"), outFrames = out + "/templates/frames";
  const std::string outConfig = path("elsewhere_config");
  testing::writeSiteFiles(out, "-- passwd --\nroot:x:0:0\n"
                      "-- templates/frames/main.html --\n[mark$]\n[INCLUDE]\n"
                      "-- templates/frames/index.sub.html --\nhome\n"
                      "-- sdk/page_init.txt --\nmark$='from elsewhere'\n");
  // The site's own frame has no mark$, so its pages show just the sub-page.
  files("-- config/Webloom/Webloom.txt --\nindex\n"
        "-- templates/frames/main.html --\n[INCLUDE]\n");
  const std::string allow = " or --allow ";
  // link is null when no folder is replaced. framesGiven, when set, is given as framePath$ in
  // place of the site's frames. A refused case compares the whole error detail; an accepted one
  // compares index.html. In the loop case the link target "frames" is relative to templates, so
  // the link points at itself.
  struct Case {
    const char* name;
    const char* link;  // a site folder replaced by a link to target
    std::string target, framePage, framesGiven;
    std::vector<std::string> allowed;
    Code code;
    std::string detail;  // refused: the whole detail; else the page
  } cases[] = {
      {"frames lead outside", "templates/frames", out, frames_ + "/passwd", "", {}, 175,
       "the frames folder " + frames_ + " leads to " + out + ", outside the site " + site_ +
           "; allow it with --frames " + out + allow + out},
      {"frames lead round a loop", "templates/frames", "frames", frames_ + "/main.html", "", {},
       175, "the frames folder " + frames_ + " leads round a loop of links"},
      {"frames lead outside, allowed", "templates/frames", out, frames_ + "/passwd", "", {out},
       kOk, "root:x:0:0"},
      {"sdk leads outside", "sdk", out + "/sdk", frames_ + "/main.html", "", {}, 175,
       "the SDK folder " + site_ + "/sdk leads to " + out + "/sdk, outside the site " + site_ +
           "; allow it with --allow " + out + "/sdk"},
      {"configuration leads outside", "config/Webloom", outConfig, frames_ + "/main.html", "", {},
       175,
       "the configuration folder " + config_ + " leads to " + outConfig +
           ", outside the site " + site_ + "; allow it with --allow " + outConfig},
      {"a link to / in the frames", "templates/frames/root", "/", frames_ + "/main.html", "", {},
       kOk, "home"},
      {"frame page outside", nullptr, "", outFrames + "/main.html", "", {}, 175,
       "the site record's frame page " + outFrames + "/main.html lies outside the site " + site_ +
           "; allow it with --frames " + outFrames + allow + outFrames + " --allow " + out + "/sdk"},
      // The SDK folder of the frame page in the given frames is read.
      {"frame page outside, --frames", nullptr, "", outFrames + "/main.html", outFrames, {}, kOk,
       "from elsewhere\nhome"},
      {"frame page outside, --allow", nullptr, "", outFrames + "/main.html", "", {out}, kOk,
       "from elsewhere\nhome"},
  };
  // The real folder is set aside as .kept, a link is put in its place, and everything is restored
  // after the case so the next case starts from the original site. For the configuration case the
  // kept folder is copied to elsewhere_config without its log, so a log found there would show the
  // build wrote into it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(site_ + "/index.html");
    const std::string linked = c.link ? site_ + "/" + c.link : std::string();
    if (c.link && fs::exists(linked)) fs::rename(linked, linked + ".kept");
    if (std::string(c.name) == "configuration leads outside") {
      fs::copy(linked + ".kept", outConfig, fs::copy_options::recursive);
      fs::remove(outConfig + "/Webloom.log");
    }
    if (c.link) fs::create_directory_symlink(c.target, linked);
    // framePath$ is process-wide; each case sets it to its own frames or to the site's.
    ASSERT_EQ(_varSetText("framePath$"_s, Str::of(c.framesGiven.empty() ? frames_ : c.framesGiven)),
              kOk);
    SiteBuild in = job(0);
    in.framePage = c.framePage;
    in.allowed = c.allowed;
    EXPECT_EQ(build(in), c.code) << _errorDetailText().str();
    // kOk is 0 here, so a non-zero code takes the refused branch. There the detail must match
    // exactly, and neither a page nor an outside log may exist.
    if (c.code) {
      EXPECT_EQ(_errorDetailText().str(), c.detail);
      EXPECT_FALSE(fs::exists(site_ + "/index.html"));
      EXPECT_FALSE(fs::exists(outConfig + "/Webloom.log"));  // nothing written there
    } else {
      EXPECT_EQ(page("index.html"), c.detail) << log();
    }
    if (c.link) {
      fs::remove(linked);
      if (fs::exists(linked + ".kept")) fs::rename(linked + ".kept", linked);
    }
  }

  // A site's statements cannot point the next build's frames elsewhere.
  ASSERT_EQ(_varSetText("framePath$"_s, Str::of(frames_)), kOk);
  // A WebloomVars.txt that sets framePath$ to elsewhere is run by the build, but afterwards
  // framePath$ still names the site's frames.
  files("-- config/Webloom/WebloomVars.txt --\nframePath$='" + out + "'\n");
  EXPECT_EQ(build(job(0)), kOk) << _errorDetailText().str();
  EXPECT_EQ(_varText("framePath$"_s).str(), frames_);
}

// Trees whose branches would put a page inside templates, config or sdk are refused with
// kErrBadInput, with a detail naming the branch. The SDK init script gives the sdk folder a real
// file to clash with.
TEST_F(SiteBuildTest, PagesNeverFallOnTheSitesSources) {
  namespace fs = std::filesystem;
  files("-- sdk/page_init.txt --\nA=1\n");
  const std::string frame = slurp(frames_ + "/main.html");
  struct Case {
    const char* tree;
    const char* detail;
  } cases[] = {
      {"index\ntemplates\n\tframes\n\t\tmain\n", "branch /templates: its page "},
      {"frames_only\ntemplates\n", nullptr},  // templates.html lies beside the folder
      {"index\nconfig\n\tWebloom\n\t\tWebloom\n", "branch /config: its page "},
      {"index\nsdk\n\tpage_init\n", "branch /sdk: its page "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    files("-- config/Webloom/Webloom.txt --\n" + std::string(c.tree));
    // A leaf branch named templates writes templates.html beside the templates folder, not into
    // it, so that tree builds.
    if (!c.detail) {
      EXPECT_EQ(build(job(0)), kOk) << _errorDetailText().str();
      continue;
    }
    EXPECT_EQ(build(job(0)), kErrBadInput);
    EXPECT_NE(_errorDetailText().str().find(c.detail), std::string::npos)
        << _errorDetailText().str();
    EXPECT_NE(_errorDetailText().str().find("would overwrite the site's sources"),
              std::string::npos);
  }
  // None of the refused trees left a page in a source folder or changed the frame.
  EXPECT_EQ(slurp(frames_ + "/main.html"), frame);
  EXPECT_FALSE(fs::exists(site_ + "/templates/index.html"));
  EXPECT_FALSE(fs::exists(site_ + "/config/index.html"));
  EXPECT_FALSE(fs::exists(site_ + "/sdk/index.html"));

  // A page built alone is held to the same rule.
  SiteTree tree;
  // _buildBranch on its own takes a loaded tree and a node rather than a job. The sdk/page_init
  // branch would write page_init.html next to page_init.txt; it is refused before either file
  // changes.
  ASSERT_EQ(tree.load(Str::of(config_ + "/Webloom.txt")), kOk);
  BranchBuild one;
  one.framePage = frames_ + "/main.html";
  one.treeFile = "Webloom.txt";
  one.siteFolder = site_;
  one.configFolder = config_;
  BuildCounts counts;
  EXPECT_EQ(_buildBranch(one, tree, tree.find("/sdk/page_init"_s).node, &counts), kErrBadInput);
  EXPECT_EQ(slurp(site_ + "/sdk/page_init.txt"), "A=1\n");
  EXPECT_FALSE(fs::exists(site_ + "/sdk/page_init.html"));
}

// A child that exits at once and is reaped gives the pid of a process that has ended. A temporary
// file named in the .name.wltmpPID-suffix form with that pid stands for one left by a build killed
// mid-write.
TEST_F(SiteBuildTest, ABuildRemovesWhatAKilledOneLeft) {
  ASSERT_EQ(build(job(0b1)), kOk);
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string stale = site_ + "/about_us/.contact_us_en.html.wltmp" +
                            std::to_string(child) + "-a1B2c3";
  spit(stale, "half a page");
  // An emulated build must leave that file where it is; the next real build removes it.
  SiteBuild emulated = job(0b1);
  emulated.flags |= buildflag::kEmulation;
  ASSERT_EQ(build(emulated), kOk);
  EXPECT_TRUE(std::filesystem::exists(stale));  // an emulation changes nothing
  ASSERT_EQ(build(job(0b1)), kOk);
  EXPECT_FALSE(std::filesystem::exists(stale));
  // The emulation's log and copies do not lie in the site, so they are removed to keep them from
  // outlasting the test.
  std::filesystem::remove(_buildLogPath(Str::of(config_), true).str());
  std::filesystem::remove_all(_buildEmulationPath(Str::of(config_)).str());
}

// Each case puts a named pipe where the build expects a regular file. The language dictionary, the
// vars file and a page give 175; the tree file gives kErrFileIo; each detail says "not a regular
// file". NeverHangs is scoped around the build so it ends before the pipe is removed.
TEST_F(SiteBuildTest, AFifoInPlaceOfASiteFileIsRefused) {
  struct Case {
    std::string fifo;
    Code code;
  } cases[] = {
      {config_ + "/Webloom_en.txt", 175},
      {config_ + "/WebloomVars.txt", 175},
      {site_ + "/index_en.html", 175},
      {config_ + "/Webloom.txt", kErrFileIo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    std::filesystem::remove(c.fifo);
    ASSERT_EQ(::mkfifo(c.fifo.c_str(), 0644), 0);
    {
      testing::NeverHangs guard(c.fifo);
      EXPECT_EQ(build(job(0b1, true)), c.code);
      EXPECT_NE(_errorDetailText().str().find("not a regular file: "), std::string::npos)
          << _errorDetailText().str();
    }
    std::filesystem::remove(c.fifo);
  }
}

// maxPages 3 stops the build after three pages. Those are the three English pages, so no Spanish
// page is written, while index's type map is still produced.
TEST_F(SiteBuildTest, PageLimitAndAvoidPages) {
  SiteBuild in = job(0b11);
  in.maxPages = 3;
  ASSERT_EQ(build(in), kOk);
  EXPECT_EQ(counts_.written, 3u);
  EXPECT_EQ(pages(), (std::vector<std::string>{"about_us/contact_us_en.html",
                                               "about_us/index_en.html", "index.html.var",
                                               "index_en.html"}));

  // AVOIDPAGES$ names a branch by its path with a backslash. With the about_us folder removed,
  // only about_us/index_en.html is written: index_en.html exists and is skipped with Overwrite
  // off, and contact_us is left out.
  std::filesystem::remove_all(site_ + "/about_us");
  files("-- config/Webloom/WebloomVars.txt --\nAVOIDPAGES$='about_us\\contact_us'\n");
  ASSERT_EQ(build(job(0b1)), kOk);
  EXPECT_EQ(counts_.written, 1u);  // about_us; index exists and is skipped
  EXPECT_FALSE(std::filesystem::exists(site_ + "/about_us/contact_us_en.html"));
  EXPECT_TRUE(std::filesystem::exists(site_ + "/about_us/index_en.html"));
}

// A branch that names null.html as its frame, when none exists, gets one made in the frames folder
// holding only [INCLUDE], so the page is the sub-page alone.
TEST_F(SiteBuildTest, NullFrameIsMadeAndPoursTheSubPage) {
  files("-- config/Webloom/Webloom.txt --\nindex,null.html\n");
  ASSERT_EQ(build(job(0b1)), kOk) << _errorDetailText().str();
  EXPECT_EQ(slurp(frames_ + "/null.html"), "[INCLUDE]");
  EXPECT_EQ(page("index_en.html"), "home");
}

// Each branch names its own frame: deep.html is found in a subfolder of the frames, local.html in
// the configuration folder, and gone.html nowhere. The missing one fails the build with
// kErrFileNotFound and a detail naming the frames path it looked for, while the other pages are
// still written.
TEST_F(SiteBuildTest, BranchFramePagesFromTheFramesFoldersOrTheCurrentFolder) {
  files("-- config/Webloom/Webloom.txt --\nindex,deep.html\nabout_us,local.html\nlast,gone.html\n"
        "-- templates/frames/more/deep.html --\ndeep\n[INCLUDE]\n"
        "-- config/Webloom/local.html --\nlocal\n[INCLUDE]\n");
  EXPECT_EQ(build(job(0)), kErrFileNotFound);
  EXPECT_EQ(page("index.html"), "deep\nhome");
  EXPECT_EQ(page("about_us.html"), "local\nabout");
  EXPECT_NE(_errorDetailText().str().find(frames_ + "/gone.html"), std::string::npos)
      << _errorDetailText().str();
}

// _buildMacroList joins the file's name=value lines, CRLF or LF, each followed by ":". A missing
// file gives an empty list. A quoted value comes out as text; a bare one prints in upper case.
TEST_F(SiteBuildTest, MacroListReachesThePages) {
  files("-- config/Webloom/macros.txt --\nGREETING='hello'\r\nWHO=world\n"
        "-- templates/frames/main.html --\n[GREETING] [WHO]\n");
  Str list = _buildMacroList(Str::of(config_ + "/macros.txt"));
  EXPECT_EQ(list.str(), "GREETING='hello':WHO=world:");
  SiteBuild in = job(0);
  in.macros = list.str();
  ASSERT_EQ(build(in), kOk);
  EXPECT_EQ(page("index.html"), "hello WORLD");  // a bare value is a token
  EXPECT_EQ(_buildMacroList(Str::of(config_ + "/none.txt")).str(), "");
}

TEST_F(SiteBuildTest, BadInputStopsWithAClearError) {
  struct Case {
    const char* name;
    const char* files;
    Code code;
    const char* detail;  // found in the error detail
  } cases[] = {
      {"missing tree", "", kErrFileIo, "Webloom.txt"},
      {"label with ..", "-- config/Webloom/Webloom.txt --\nindex\n..\n\tx\n", kErrBadInput,
       "Webloom.txt:2: branch label \"..\" names a folder, not a page"},
      {"label with /", "-- config/Webloom/Webloom.txt --\nindex\n\na/b\n", kErrBadInput,
       "Webloom.txt:3: branch label \"a/b\" holds a folder separator"},
      {"label with #", "-- config/Webloom/Webloom.txt --\nindex\nabout\n\tq#1\n", kErrBadInput,
       "Webloom.txt:3: branch label \"q#1\" holds \"?\" or \"#\""},
      {"frame page syntax", "-- templates/frames/main.html --\nok\n[f(x]\n", kErrSyntax,
       "index_en.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(site_ + "/about_us");
    std::filesystem::remove(site_ + "/index_en.html");
    std::filesystem::remove(site_ + "/index.html.var");
    files("-- config/Webloom/Webloom.txt --\n" + std::string(kTree) +
          "-- templates/frames/main.html --\n[INCLUDE]\n");
    if (std::string(c.name) == "missing tree") std::filesystem::remove(config_ + "/Webloom.txt");
    files(c.files);
    EXPECT_EQ(build(job(0b1)), c.code);
    EXPECT_NE(_errorDetailText().str().find(c.detail), std::string::npos)
        << _errorDetailText().str();
  }
  // Two branches with one label under one parent: both built, the clash told.
  files("-- config/Webloom/Webloom.txt --\nindex\nabout_us\n\tcontact_us\n\tcontact_us\n"
        "-- templates/frames/main.html --\n[INCLUDE]\n");
  // Two contact_us branches under about_us both build to the same file, and the second is logged
  // as a duplicate.
  EXPECT_EQ(build(job(0b1)), kOk);
  EXPECT_TRUE(logged("Duplicate page: " + site_ + "/about_us/contact_us_en.html"));

  // Nothing was written above the site folder.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/x"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/x_en.html"));
  EXPECT_FALSE(std::filesystem::exists(site_ + "/a"));
}

// Blank CRLF lines are skipped, a line two tabs deep under R&D hangs from that branch, and labels
// with characters Linux allows in names become folder and file names as written. In links they are
// HTML-escaped, e.g. & as &amp; and " as &quot;.
TEST_F(SiteBuildTest, BlankLinesDeepLinesAndLabelsLinuxAllowsBuild) {
  files("-- config/Webloom/Webloom.txt --\nindex\r\n\r\nR&D: \"a*b\" <x>|y\r\n\t\tdeep\r\n"
        "caf\xc3\xa9\r\n\r\n"
        "-- templates/frames/main.html --\n[SITEMAP]\n");
  ASSERT_EQ(build(job(0b1)), kOk) << _errorDetailText().str();
  EXPECT_EQ(pages(), (std::vector<std::string>{"R&D: \"a*b\" <x>|y/deep_en.html",
                                               "R&D: \"a*b\" <x>|y/index_en.html",
                                               "caf\xc3\xa9_en.html", "index.html.var",
                                               "index_en.html"}));
  // Four pages, not counting the type map: index, R&D's index, deep and the accented label.
  EXPECT_EQ(counts_.written, 4u);
  const std::string folder = "R&amp;D: &quot;a*b&quot; &lt;x&gt;|y";
  EXPECT_NE(page("index_en.html").find("<a href=\"./" + folder + "/deep_en.html\">"),
            std::string::npos)
      << page("index_en.html");
  EXPECT_NE(slurp(config_ + "/Webloom_menu_en.txt").find("<a href=\"/" + folder + "/index_en.html\">"),
            std::string::npos);
}

// A "%" in a label stands as "%25" in every link to its page, or a server
// would read an escape there and miss the file.
TEST_F(SiteBuildTest, APercentInALabelKeepsItsLinksWorking) {
  // Labels with 100% and %41: every href to socks, whether in the breadcrumb, language selector,
  // sitemap or menu, must write each % as %25, so socks%41 becomes socks%2541.
  files("-- config/Webloom/Webloom.txt --\nindex\n100%_wool\n\tsocks%41\n"
        "-- templates/frames/main.html --\n[CURBRANCH(,,,1)]\n[LANG_SEL]\n[SITEMAP]\n");
  ASSERT_EQ(build(job(0b11)), kOk) << _errorDetailText().str();
  const std::string socks = page("100%_wool/socks%41_en.html");
  const std::string menu = slurp(config_ + "/Webloom_menu_en.txt");
  for (const char* link : {"/100%25_wool/index_en.html",       // breadcrumb
                           "/100%25_wool/socks%2541_es.html",  // language selector
                           "100%25_wool/socks%2541_en.html"})  // sitemap
    EXPECT_NE(socks.find("href=\"" + std::string(link) + "\""), std::string::npos) << link;
  EXPECT_NE(menu.find("href=\"/100%25_wool/socks%2541_en.html\""), std::string::npos) << menu;
  // Walks every href in the page and the menu and checks that each % in it begins "%25", so no raw
  // escape reaches any link.
  for (const std::string& text : {socks, menu}) {
    for (std::size_t at = text.find("href=\""); at != std::string::npos;
         at = text.find("href=\"", at + 1)) {
      // at + 6 skips past href=" and the value runs to the next quote.
      const std::string href = text.substr(at + 6, text.find('"', at + 6) - at - 6);
      for (std::size_t p = href.find('%'); p != std::string::npos; p = href.find('%', p + 1))
        EXPECT_EQ(href.compare(p, 3, "%25"), 0) << href;
    }
  }
}

// Branches carrying numbers after their label keep their dictionary texts: LANG, CURBRANCH and
// _$(9;1) show About us and Contact, not the labels.
TEST_F(SiteBuildTest, PageModeBranchesKeepTheirTranslations) {
  files("-- config/Webloom/Webloom.txt --\nindex\nabout_us,1\n\tcontact_us,2\n"
        "-- config/Webloom/Webloom_en.txt --\nindex=Home\nabout_us=About us\ncontact_us=Contact\n"
        "-- templates/frames/main.html --\n[LANG('about_us')]|[CURBRANCH]|[_$(9;1)]\n");
  ASSERT_EQ(build(job(0b1)), kOk) << _errorDetailText().str();
  EXPECT_EQ(page("about_us/contact_us_en.html"), "About us|Contact|About us,Contact");
  EXPECT_EQ(page("index_en.html"), "About us|<a href=\"index_en.html\">Home</a> | Home|Home");
}

// about_us's sub-page calls a missing script. That page fails and is not written, but the loop
// goes on: index, contact_us and last are written (3), nothing is counted as avoided, and the
// detail starts with the failing page's path, a CRLF and the cause.
TEST_F(SiteBuildTest, AFailingPageIsNamedWithItsCauseAndNotCounted) {
  files("-- config/Webloom/Webloom.txt --\nindex\nabout_us\n\tcontact_us\nlast\n"
        "-- templates/frames/about_us.sub.html --\n[SCRIPT('nothere')]\n"
        "-- templates/frames/about_us_contact_us.sub.html --\ncontact\n"
        "-- templates/frames/last.sub.html --\nfine\n");
  // A missing script lets the loop go on; the message is about its page.
  EXPECT_EQ(build(job(0b1)), kErrFileNotFound);
  EXPECT_EQ(counts_.written, 3u);
  EXPECT_EQ(page("last_en.html"), "<p>_en</p>\nfine");
  EXPECT_EQ(_errorDetailText().str().rfind(site_ + "/about_us/index_en.html\r\nScript nothere.prx "
                                           "not found in " + frames_ + "\r\n", 0),
            0u)
      << _errorDetailText().str();
  EXPECT_EQ(counts_.avoids, 0u);
  // An error that stops the build names its page too.
  files("-- templates/frames/about_us.sub.html --\n[1+]\n");
  // A syntax error stops the build instead. Only index, built before about_us, is written, and the
  // detail again starts with about_us's page.
  EXPECT_EQ(build(job(0b1, true)), kErrSyntax);
  EXPECT_EQ(counts_.written, 1u);
  EXPECT_EQ(_errorDetailText().str().rfind(site_ + "/about_us/index_en.html\r\n", 0), 0u)
      << _errorDetailText().str();
}

// The frame page is checked before any page is built: the detail is just its path, nothing is
// logged as created and nothing is written.
TEST_F(SiteBuildTest, MissingFramePageStopsBeforeAnyPage) {
  SiteBuild in = job(0b1);
  in.framePage = frames_ + "/none.html";
  EXPECT_EQ(build(in), kErrFileNotFound);
  EXPECT_EQ(_errorDetailText().str(), frames_ + "/none.html");
  EXPECT_FALSE(logged("Creating File:"));
  EXPECT_EQ(counts_.written, 0u);
}

// Dictionary lines without "=" or with an empty name are logged with file and line; a blank line
// is passed over silently. A missing #include stops the build with kErrFileNotFound at the
// include's line.
TEST_F(SiteBuildTest, DictionaryLinesAndIncludes) {
  files("-- config/Webloom/Webloom_en.txt --\n"
        "index=Home\nno equals sign\n=orphan\n\nabout_us=About\n"
        "-- templates/frames/main.html --\n[LANG('index')]/[LANG('about_us')]\n");
  ASSERT_EQ(build(job(0b1)), kOk);
  EXPECT_EQ(page("index_en.html"), "Home/About");
  EXPECT_TRUE(logged("Webloom_en.txt:2: not a name=value line"));
  EXPECT_TRUE(logged("Webloom_en.txt:3: not a name=value line"));
  EXPECT_FALSE(logged("Webloom_en.txt:4:"));

  // An include that is not there would lose the texts after it.
  files("-- config/Webloom/Webloom_en.txt --\nindex=Home\n#include\tgone_en.txt\nabout_us=About\n");
  EXPECT_EQ(build(job(0b1, true)), kErrFileNotFound);
  EXPECT_NE(_errorDetailText().str().find("Webloom_en.txt:2"), std::string::npos)
      << _errorDetailText().str();
}

// _buildBranch builds a single page from a loaded tree. With language 1 it writes only
// about_us/index_es.html, with the macro WHO from macros.txt applied. A second call on the same
// branch returns 1 rather than kOk.
TEST_F(SiteBuildTest, OneBranch) {
  testing::FakeUi ui;
  _uiSet(&ui);
  files("-- config/Webloom/macros.txt --\nWHO='me'\n"
        "-- templates/frames/main.html --\n[WHO]\n[INCLUDE]\n");
  SiteTree tree;
  ASSERT_EQ(tree.load(Str::of(config_ + "/Webloom.txt")), kOk);
  BranchBuild in;
  in.framePage = frames_ + "/main.html";
  in.treeFile = "Webloom.txt";
  in.siteFolder = site_;
  in.configFolder = config_;
  in.macroFile = "macros.txt";
  in.language = 1;
  BuildCounts counts;
  EXPECT_EQ(_buildBranch(in, tree, tree.find("/about_us"_s).node, &counts), kOk);
  EXPECT_EQ(pages(), std::vector<std::string>{"about_us/index_es.html"});
  EXPECT_EQ(page("about_us/index_es.html"), "me\nabout");
  EXPECT_EQ(_buildBranch(in, tree, tree.find("/about_us"_s).node, &counts), 1);

  files("-- config/Webloom/WebloomVars.txt --\nAVOIDPAGES$='about_us\\contact_us'\n");
  _sysIntSet(sys::kCount, 0);
  std::string avoided;
  // An avoided branch is not written. Its name goes to avoided for the caller to report, and no
  // message box is shown.
  EXPECT_EQ(_buildBranch(in, tree, tree.find("/about_us/contact_us"_s).node, &counts, &avoided),
            kOk);
  EXPECT_FALSE(std::filesystem::exists(site_ + "/about_us/contact_us_es.html"));
  // The caller tells the user; the build asks nobody.
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(avoided, "about_us\\contact_us");

  // Left out of Spanish only: not built in Spanish, built in English.
  files("-- config/Webloom/WebloomVars.txt --\nAVOIDPAGES$='about_us\\contact_us:ES'\n");
  // With ":ES" the avoidance holds in Spanish only. Language 1 reports and skips contact_us;
  // language 0 builds contact_us_en.html and reports nothing.
  for (int lang : {1, 0}) {
    in.language = lang;
    _sysIntSet(sys::kCount, 0);
    avoided.clear();
    EXPECT_EQ(_buildBranch(in, tree, tree.find("/about_us/contact_us"_s).node, &counts, &avoided),
              kOk);
    EXPECT_EQ(avoided, lang == 1 ? "about_us\\contact_us" : "");
    const std::string file = lang == 1 ? "contact_us_es.html" : "contact_us_en.html";
    EXPECT_EQ(std::filesystem::exists(site_ + "/about_us/" + file), lang == 0) << file;
  }
}

// Settings as handed to _buildStart: English and French (mask 0b101), Overwrite on, window 4,
// current language 1.
class BuildStartTest : public SiteBuildTest {
 protected:
  BuildSettings settings() {
    BuildSettings s;
    s.framePage = "main.html";
    s.treeFile = "Webloom.txt";
    s.macroFile = "macros.txt";
    s.langMask = 0b101;
    s.overwrite = true;
    s.emulation = false;
    s.window = 4;
    s.language = 1;
    return s;
  }
  // The site record that _buildStart writes in the configuration folder.
  std::string record() { return slurp(config_ + "/config.txt"); }
};

// The record holds frame page, tree file and macro file on CRLF lines, then the numbers: 5 is the
// mask 0b101, 4 the window, 1 the language, and an empty Max.pages is stored as 65535. Two
// languages times three branches write 6 pages.
TEST_F(BuildStartTest, WritesTheRecordThenBuilds) {
  BuildCounts counts;
  ASSERT_EQ(_buildStart(settings(), Str::of(config_), &counts, _ui()), kOk) << _errorDetailText().str();
  EXPECT_EQ(record(), "main.html\r\nWebloom.txt\r\nmacros.txt\r\n5,128,4,65535,1");
  EXPECT_EQ(counts.written, 6u);
  EXPECT_TRUE(std::filesystem::exists(site_ + "/about_us/contact_us_fr.html"));

  BuildSettings s = settings();
  // Max.pages is text; " 2 " is accepted with its spaces and stored as 2.
  s.maxPages = " 2 ";
  s.cssBits = 0b10011;
  s.parseCss = true;
  s.emulation = true;  // an emulated build runs no CSS update
  s.writeRecord = true;
  ASSERT_EQ(_buildStart(s, Str::of(config_), &counts, _ui()), kOk);
  EXPECT_EQ(record(), "main.html\r\nWebloom.txt\r\nmacros.txt\r\n5,243,4,2,1");
  // Settings for one build leave the record as it was.
  s.langMask = 1;
  // With writeRecord false the build uses these settings but leaves the record as the previous
  // call wrote it.
  s.writeRecord = false;
  ASSERT_EQ(_buildStart(s, Str::of(config_), &counts, _ui()), kOk);
  EXPECT_EQ(record(), "main.html\r\nWebloom.txt\r\nmacros.txt\r\n5,243,4,2,1");
}

// "Parse CSS when needed" runs the given update after the record is
// written; a result above 124 stops before any page.
struct CssUpdateCalls {
  // Static members, so the plain function assigned to cssUpdate can record each call and return a
  // result chosen by the test.
  static inline std::vector<std::string> calls;
  static inline Code result = 0;
  [[nodiscard]] static Code update(Str macroFile, Str framePage, Str siteFolder) noexcept {
    calls.push_back(macroFile.str() + "|" + framePage.str() + "|" + siteFolder.str());
    return result;
  }
};

// Without cssUpdate set, Parse CSS fails with kErrBadInput. With it, the update is called once
// with the macro file, frame page and site folder as full paths. kErrUndef lets the build go on;
// kErrFileIo stops it after the record is written and before any page.
TEST_F(BuildStartTest, ParseCssWhenNeededRunsTheUpdateFirst) {
  CssUpdateCalls::calls.clear();
  BuildSettings s = settings();
  s.parseCss = true;
  BuildCounts counts;
  EXPECT_EQ(_buildStart(s, Str::of(config_), &counts, _ui()), kErrBadInput);
  EXPECT_EQ(_errorDetailText().str(), "Parse CSS when needed: no CSS parser");

  s.cssUpdate = CssUpdateCalls::update;
  CssUpdateCalls::result = kErrUndef;  // a missing template is no failure
  ASSERT_EQ(_buildStart(s, Str::of(config_), &counts, _ui()), kOk) << _errorDetailText().str();
  EXPECT_EQ(counts.written, 6u);
  ASSERT_EQ(CssUpdateCalls::calls.size(), 1u);
  EXPECT_EQ(CssUpdateCalls::calls[0], config_ + "/macros.txt|" + frames_ + "/main.html|" + site_);

  CssUpdateCalls::result = kErrFileIo;
  std::filesystem::remove_all(site_ + "/about_us");
  EXPECT_EQ(_buildStart(s, Str::of(config_), &counts, _ui()), kErrFileIo);
  EXPECT_EQ(counts.written, 0u);
  EXPECT_FALSE(std::filesystem::exists(site_ + "/about_us"));
  EXPECT_NE(record().find("\r\n5,160,"), std::string::npos);  // the record is already written

  // Neither without the setting nor in an emulated build.
  s.emulation = true;
  // An emulated build and an unset parseCss each skip the update, so the call count stays at 2:
  // one call from the successful build and one from the kErrFileIo build.
  EXPECT_EQ(_buildStart(s, Str::of(config_), &counts, _ui()), kOk);
  s.emulation = false;
  s.parseCss = false;
  EXPECT_EQ(_buildStart(s, Str::of(config_), &counts, _ui()), kOk);
  EXPECT_EQ(CssUpdateCalls::calls.size(), 2u);
}

// Each case lacks or spoils one setting: no frame or tree, a Max.pages that is not a number from 0
// to 65535, or a window with no entry. counts.written starts at 7 to show that a refusal resets
// it, and no record may appear.
TEST_F(BuildStartTest, RefusesIncompleteSettings) {
  struct Case {
    const char* frame;
    const char* tree;
    const char* maxPages;
    int window;
    const char* detail;
  } cases[] = {
      {"", "Webloom.txt", "", 0, "Please set the source files"},
      {"main.html", "", "", 0, "Please set the source files"},
      {"main.html", "Webloom.txt", "12x", 0, "Max.pages: not a number from 0 to 65535: 12x"},
      {"main.html", "Webloom.txt", "70000", 0, "Max.pages: not a number from 0 to 65535: 70000"},
      {"main.html", "Webloom.txt", "", 11, "time window: no such entry"},
  };
  for (const Case& c : cases) {
    BuildSettings s = settings();
    s.framePage = c.frame;
    s.treeFile = c.tree;
    s.maxPages = c.maxPages;
    s.window = c.window;
    BuildCounts counts{7, 7};
    EXPECT_EQ(_buildStart(s, Str::of(config_), &counts, _ui()), kErrBadInput) << c.detail;
    EXPECT_EQ(_errorDetailText().str(), c.detail);
    EXPECT_EQ(counts.written, 0u);
    EXPECT_FALSE(std::filesystem::exists(config_ + "/config.txt")) << c.detail;
  }
}


// The build API as a front end calls it: a site opened from its folder, one
// run's options over its record, and the report.
class SiteApiTest : public SiteBuildTest {
 protected:
  // The record selects English with Overwrite on. The working folder is set to site_ so run can
  // check that the build puts it back, and the fake UI is installed to catch message boxes.
  void SetUp() override {
    SiteBuildTest::SetUp();
    // English, Overwrite on; the build runs from wherever the caller is.
    files("-- config/Webloom/config.txt --\nmain.html\nWebloom.txt\n\n1,128,0,65535,0\n");
    std::filesystem::current_path(site_);
    _uiSet(&ui_);
  }
  void TearDown() override {
    // The UI is process-wide; it is cleared so nothing later reaches this fixture's ui_ after it
    // is gone.
    _uiSet(nullptr);
    SiteBuildTest::TearDown();
  }
  // Opens the site afresh on every call, so record changes made between runs are read. Builds with
  // the given options over the record, collects every page event, and passes each event to seen as
  // it arrives.
  BuildReport run(const BuildOptions& o, std::function<void(const PageEvent&)> seen = {}) {
    // sys::kCount is reset before every build this helper starts.
    _sysIntSet(sys::kCount, 0);
    events_.clear();
    Site site = Site::open(site_);
    EXPECT_EQ(site.status(), kOk) << _errorDetailText().str();
    BuildEvents ev;
    ev.page = [&](const PageEvent& e, const BuildReport&) {
      events_.push_back(e);
      if (seen) seen(e);
    };
    BuildReport r = buildSite(site, o, ui_, &ev);
    EXPECT_EQ(pathtext::cwd(), site_);  // the working folder is back
    return r;
  }
  std::vector<PageDecision> decisions() const {
    std::vector<PageDecision> d;
    for (const PageEvent& e : events_) d.push_back(e.decision);
    return d;
  }

  testing::FakeUi ui_;
  std::vector<PageEvent> events_;
};

// open trims a trailing slash and resolves each folder and file once. branch finds labels by their
// path from the top, so /contact_us, which is not at the top, gives -1. The frames folder is not a
// site folder. A missing tree fails only at loadTree, with a detail starting with the tree's path.
TEST_F(SiteApiTest, OpenResolvesTheSiteOnce) {
  Site site = Site::open(site_ + "/");
  ASSERT_EQ(site.status(), kOk);
  EXPECT_EQ(site.folder(), site_);
  EXPECT_EQ(site.configFolder(), config_);
  EXPECT_EQ(site.framesFolder(), frames_);
  EXPECT_EQ(site.treeFile(), config_ + "/Webloom.txt");
  EXPECT_EQ(site.varsFile(), config_ + "/WebloomVars.txt");
  BuildSettings s = site.settings();
  EXPECT_TRUE(s.overwrite);
  EXPECT_FALSE(s.emulation);
  EXPECT_EQ(s.langMask, 1);
  EXPECT_EQ(s.maxPages, "");
  ASSERT_EQ(site.loadTree(), kOk);
  EXPECT_GE(site.branch("about_us/contact_us"), 0);
  EXPECT_EQ(site.branch("/contact_us"), -1);

  EXPECT_EQ(Site::open(frames_).status(), kErrFileNotFound);
  EXPECT_NE(_errorDetailText().str().find("not a site folder"), std::string::npos);
  std::filesystem::remove(config_ + "/Webloom.txt");
  Site gone = Site::open(site_);
  EXPECT_EQ(gone.loadTree(), kErrFileIo);
  EXPECT_EQ(_errorDetailText().str().rfind(config_ + "/Webloom.txt: ", 0), 0u)
      << _errorDetailText().str();
}

// The record's mask bits above the five languages name no language, for the
// dialog and the command line alike: a mask of only such bits is the pass
// without language, and with a language's bit they change nothing.
TEST_F(SiteApiTest, RecordMaskBitsBeyondTheLanguagesSelectNothing) {
  // languages = 0 builds without language, with index.html first. These outputs are the reference
  // for a record mask with no language bits.
  BuildOptions none;
  none.languages = 0;
  ASSERT_EQ(run(none).code, kOk) << _errorDetailText().str();
  std::vector<std::string> plain;
  for (const PageEvent& e : events_) plain.push_back(e.output);
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(plain[0], site_ + "/index.html");

  struct Case {
    const char* numbers;
    std::uint16_t mask;
  };
  // Only the low five bits count: 32 gives 0, 33 gives 1 and 65535 gives 31, both through
  // Site::settings and through buildSettingsOf on the record read directly.
  for (const Case& c : {Case{"32,128,0,65535,0", 0}, Case{"33,128,0,65535,0", 1},
                        Case{"65535,128,0,65535,0", 31}}) {
    files(std::string("-- config/Webloom/config.txt --\nmain.html\nWebloom.txt\n\n") + c.numbers +
          "\n");
    Site site = Site::open(site_);
    EXPECT_EQ(site.settings().langMask, c.mask) << c.numbers;
    SiteRecord rec = _siteRecordRead(Str::of(config_ + "/config.txt"));
    EXPECT_EQ(buildSettingsOf(rec).langMask, c.mask) << c.numbers;
  }
  // A record mask of 32 with default options builds the same files as languages = 0.
  files("-- config/Webloom/config.txt --\nmain.html\nWebloom.txt\n\n32,128,0,65535,0\n");
  BuildReport r = run(BuildOptions{});
  ASSERT_EQ(r.code, kOk) << _errorDetailText().str();
  std::vector<std::string> seen;
  for (const PageEvent& e : events_) seen.push_back(e.output);
  EXPECT_EQ(seen, plain);
}

// Two languages over the record write six pages. Events come English first, so event 3 is the
// first Spanish one, and each decision is kWritten.
TEST_F(SiteApiTest, OptionsOverTheRecordAndTheReport) {
  BuildOptions o;
  o.languages = 0b11;
  BuildReport r = run(o);
  ASSERT_EQ(r.code, kOk) << _errorDetailText().str();
  EXPECT_EQ(r.written, 6u);
  EXPECT_EQ(r.pagesDone, 6);
  EXPECT_EQ(r.pagesTotal, 6);
  EXPECT_FALSE(r.cancelled);
  EXPECT_TRUE(r.failed.empty());
  EXPECT_EQ(r.logPath, config_ + "/Webloom.log");
  EXPECT_TRUE(r.logExists);
  ASSERT_EQ(events_.size(), 6u);
  EXPECT_EQ(events_[0].path, "index");
  EXPECT_EQ(events_[0].output, site_ + "/index_en.html");
  EXPECT_EQ(events_[3].language, 1);
  EXPECT_EQ(decisions(), std::vector<PageDecision>(6, PageDecision::kWritten));

  // Again, Overwrite from the record: each page unchanged; with Overwrite
  // off for this run, each one skipped.
  r = run(o);
  // With Overwrite on from the record, all six pages come out the same, are reported kUnchanged
  // and counted as avoided. overwrite = false for one run skips all six and leaves the record's
  // setting on.
  EXPECT_EQ(r.avoids, 6u);
  EXPECT_EQ(decisions(), std::vector<PageDecision>(6, PageDecision::kUnchanged));
  o.overwrite = false;
  r = run(o);
  EXPECT_EQ(r.written, 0u);
  EXPECT_EQ(decisions(), std::vector<PageDecision>(6, PageDecision::kSkipped));
  // The record is as it was.
  EXPECT_TRUE(Site::open(site_).settings().overwrite);

  // Emulation leaves the site alone and logs elsewhere.
  o.overwrite = true;
  // Emulating with a changed sub-page leaves index_en.html as it was and points the report at a
  // log other than the site's.
  o.emulate = true;
  files("-- templates/frames/index.sub.html --\nnew home\n");
  r = run(o);
  EXPECT_EQ(r.code, kOk);
  EXPECT_EQ(page("index_en.html"), "<p>_en</p>\nhome");
  EXPECT_NE(r.logPath, config_ + "/Webloom.log");
}

// about_us names a missing frame. Its page is reported as failed with its path, its code and a
// reason naming gone.html; the other two pages are written; pagesDone counts all three; and the
// log names gone.html too.
TEST_F(SiteApiTest, FailedPagesAreReportedWithCodeAndReason) {
  files("-- config/Webloom/Webloom.txt --\nindex\r\nabout_us,gone.html\r\n\tcontact_us\r\n");
  BuildReport r = run({});
  EXPECT_EQ(r.code, kErrFileNotFound);
  ASSERT_EQ(r.failed.size(), 1u);
  EXPECT_EQ(r.failed[0].page, site_ + "/about_us/index_en.html");
  EXPECT_EQ(r.failed[0].code, kErrFileNotFound);
  EXPECT_NE(r.failed[0].reason.find("gone.html"), std::string::npos) << r.failed[0].reason;
  // A missing file does not stop the build.
  EXPECT_EQ(r.written, 2u);
  EXPECT_EQ(r.pagesDone, 3);
  // The error is in the build's log too.
  EXPECT_NE(slurp(r.logPath).find("gone.html"), std::string::npos);
}

// After a first build the frame changes, so every page would be written again. The observer sets
// the cancel flag after the second write, and the build stops between pages with kErrCanceled: two
// pages are new, the others are old and whole, and the flag is clear on return.
TEST_F(SiteApiTest, CancelStopsBetweenPages) {
  BuildOptions o;
  o.languages = 0b11;
  ASSERT_EQ(run(o).code, kOk);
  files("-- templates/frames/main.html --\nnew\n[INCLUDE]\n");
  int written = 0;
  BuildReport r = run(o, [&](const PageEvent& e) {
    if (e.decision == PageDecision::kWritten && ++written == 2) _ctx().cancel = true;
  });
  EXPECT_EQ(r.code, kErrCanceled);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.pagesDone, 2);
  EXPECT_EQ(r.pagesTotal, 6);
  EXPECT_EQ(r.written, 2u);
  EXPECT_TRUE(r.failed.empty());
  // The pages before the cancel are new, the others old, none half-written.
  EXPECT_EQ(page("index_en.html"), "new\nhome");
  EXPECT_EQ(page("about_us/index_en.html"), "new\nabout");
  EXPECT_EQ(page("about_us/contact_us_en.html"), "<p>_en</p>\nabout");
  EXPECT_EQ(page("index_es.html"), "<p>_es</p>\nhome");
  EXPECT_FALSE(_ctx().cancel.load());  // the next build starts afresh
}

// A progress window whose Cancel is pressed after it was shown `after` times.
class CancellingWindow final : public NullUi {
 public:
  explicit CancellingWindow(int after) : after_(after) {}
  // Counts each show; every show after the first `after` returns kErrCanceled.
  [[nodiscard]] Code progressShow(Str) override { return ++shown_ > after_ ? kErrCanceled : kOk; }

 private:
  int after_, shown_ = 0;
};

TEST_F(SiteApiTest, ProgressWindowCancelStopsTheBuild) {
  Site site = Site::open(site_);
  // With 0 the very first show, at the start, cancels before any page, and the cancel flag is
  // clear again afterwards.
  CancellingWindow atOnce(0);
  BuildReport r = buildSite(site, {}, atOnce);
  EXPECT_EQ(r.code, kErrCanceled);
  EXPECT_EQ(r.pagesDone, 0);
  EXPECT_FALSE(std::filesystem::exists(site_ + "/index_en.html"));
  EXPECT_FALSE(_ctx().cancel.load());

  // Shown once at the start and again before each branch: two branches built.
  CancellingWindow afterTwo(3);
  // With 3, shows 1 to 3 pass (the start, branch one, branch two) and the fourth, before
  // contact_us, cancels: pagesDone is 2 of 3.
  r = buildSite(site, {}, afterTwo);
  EXPECT_EQ(r.code, kErrCanceled);
  EXPECT_EQ(r.pagesDone, 2);
  EXPECT_EQ(r.pagesTotal, 3);
  EXPECT_TRUE(std::filesystem::exists(site_ + "/about_us/index_en.html"));
  EXPECT_FALSE(std::filesystem::exists(site_ + "/about_us/contact_us_en.html"));
}

// buildBranch builds one page in the chosen language and reports its decision and output. It
// restores the working folder and accepts the path with or without a leading slash; building the
// unchanged page again gives kUnchanged.
TEST_F(SiteApiTest, OneBranch) {
  Site site = Site::open(site_);
  BuildOptions o;
  o.language = 1;
  BuildReport r = buildBranch(site, "about_us", o);
  ASSERT_EQ(r.code, kOk) << _errorDetailText().str();
  EXPECT_EQ(r.decision, PageDecision::kWritten);
  EXPECT_EQ(r.output, site_ + "/about_us/index_es.html");
  EXPECT_EQ(pages(), std::vector<std::string>{"about_us/index_es.html"});
  EXPECT_EQ(pathtext::cwd(), site_);
  EXPECT_EQ(buildBranch(site, "/about_us", o).decision, PageDecision::kUnchanged);

  // An unknown branch gives kErrBadInput with noBranch set.
  BuildReport none = buildBranch(site, "/nowhere", o);
  EXPECT_EQ(none.code, kErrBadInput);
  EXPECT_TRUE(none.noBranch);

  // An avoided branch is reported by name and as kSkipped, and no message box is shown.
  files("-- config/Webloom/WebloomVars.txt --\nAVOIDPAGES$='index'\n");
  _sysIntSet(sys::kCount, 0);
  BuildReport avoided = buildBranch(site, "/index", o);
  EXPECT_EQ(avoided.code, kOk);
  EXPECT_EQ(avoided.avoided, "index");
  EXPECT_EQ(avoided.decision, PageDecision::kSkipped);
  EXPECT_TRUE(ui_.boxes.empty());
}

}  // namespace
}  // namespace wl
