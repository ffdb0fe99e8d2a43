/*
 * Exercises template substitution, the marker-delimited writing of generated CSS, and the site CSS
 * update. CssUpdateTest builds a site whose target res/css does not exist yet, a macro file and
 * two templates in defaults, and runs _cssSiteUpdate with a source list whose first folder does
 * not exist, so lookups must fall through to defaults. age() backdates files to steer which
 * targets count as stale.
 */
#include "css/parser.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "css/section.h"
#include "css/test_support.h"
#include "runtime/vars.h"
#include "services/log.h"

namespace wl {
namespace {

using testing::CssTest;
using testing::slurp;
using testing::spit;
namespace fs = std::filesystem;

class CssSubstituteTest : public CssTest {};

// \{ and \} come out as [ and ] without being read as a reference; [C] expands through its value's
// [D], a quoted value keeps its text and an unquoted one is cut at the first blank and
// upper-cased.
TEST_F(CssSubstituteTest, ReferencesInsideValuesAndEscapes) {
  MacroTable t = table("C='[D]px'\nD=5\nE=bare value\nF='x'\n");
  CssText r = _cssSubstitute("a\\{1\\} { w: [C]; c: [F][F]; } [E]", t);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.text, "a[1] { w: 5px; c: xx; } BARE");  // an option value ends at a blank
  EXPECT_TRUE(t.undefined().empty());
  // A later load hides an earlier definition.
  t.add("D=7");
  EXPECT_EQ(_cssSubstitute("[C]", t).text, "7px");
}

// The whole text is gone through before failing: the undefined list holds NOPE and X once each in
// order of first use, while the detail lists every occurrence, NOPE twice, joined by CRLF.
TEST_F(CssSubstituteTest, UndefinedNamesAreRecordedAndNothingIsKept) {
  MacroTable t = table("A=1\n");
  CssText r = _cssSubstitute("[NOPE] [A] [X] [NOPE]", t);
  EXPECT_EQ(r.code, kErrQuiet);
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(t.undefined(), (std::vector<std::string>{"NOPE", "X"}));
  EXPECT_EQ(detail(), "NOPE\r\nX\r\nNOPE");
}

TEST_F(CssSubstituteTest, SelfReferenceEndsWithItsCode) {
  // A direct, an indirect and a repeated self-reference each end with kErrLoop.
  for (const char* defs : {"A='[A]'", "A='[B]'\nB='x[A]'", "A='[A][A]'"}) {
    MacroTable t = table(defs);
    CssText r = _cssSubstitute("p { c: [A]; }", t);
    EXPECT_EQ(r.code, kErrLoop) << defs;
    EXPECT_NE(detail().find("refers to itself"), std::string::npos) << defs;
  }
  // Many references are not a loop.
  std::string many;
  // Six thousand references side by side expand without kErrLoop.
  for (int k = 0; k < 6000; ++k) many += "[A]";
  MacroTable t = table("A=1");
  EXPECT_EQ(_cssSubstitute(many, t).text, std::string(6000, '1'));
}

class CssSectionTest : public CssTest {};

// A missing file has its folder created and gets only marker and text. After that, what stands
// before the first marker is kept and everything from it on, a second marker included, is
// replaced; a file without a marker keeps all its text. A short marker is refused and leaves the
// file as it was.
TEST_F(CssSectionTest, WhatStandsBeforeTheMarkerStays) {
  const std::string marker(kCssMarker);
  const std::string file = path("out/a.css");  // its folder is made
  ASSERT_EQ(_cssWriteSection(file, kCssMarker, "one\n"), 0) << detail();
  EXPECT_EQ(slurp(file), marker + "one\n");
  spit(file, "/* mine */\n" + marker + "one\n" + marker + "old\n");
  ASSERT_EQ(_cssWriteSection(file, kCssMarker, "two\n"), 0);
  EXPECT_EQ(slurp(file), "/* mine */\n" + marker + "two\n");
  spit(file, "p { }\n");  // no marker: all of it is kept
  ASSERT_EQ(_cssWriteSection(file, kCssMarker, "two\n"), 0);
  EXPECT_EQ(slurp(file), "p { }\n" + marker + "two\n");
  EXPECT_EQ(_cssWriteSection(file, "/* mark */", "x"), kErrBadInput);
  EXPECT_EQ(detail(), file + ": marker too short: /* mark */");
  EXPECT_EQ(slurp(file), "p { }\n" + marker + "two\n");
}

// The site CSS update over a site folder, its templates and a macro file.
class CssUpdateTest : public CssTest {
 protected:
  void SetUp() override {
    CssTest::SetUp();
    fs::create_directories(path("defaults"));
    // The CRLF line end must not reach BACK's value, as styles.css expects #123456.
    spit(path("m.txt"), "BACK='#123456'\r\n");
    spit(path("defaults/styles.css"), "body { background: [BACK]; }\n");
    spit(path("defaults/media.css"), "@media print { p { color: black; } }\n");
    target_ = path("site/res/css");
  }
  static void age(const std::string& file, int minutes) {
    struct utimbuf t;
    t.actime = t.modtime = std::time(nullptr) - minutes * 60;
    // An ASSERT inside a void helper returns from the helper only.
    ASSERT_EQ(utime(file.c_str(), &t), 0) << file;
  }
  CssUpdateResult update(const std::string& filter = "") {
    return _cssSiteUpdate(path("m.txt"), path("nowhere") + "," + path("defaults"), target_,
                          filter, path("site"));
  }
  std::string target_;
};

// The target folder is empty, so all fourteen standard names are listed; only styles.css and
// media.css have templates, and appmenu.css is the first missing in list order.
TEST_F(CssUpdateTest, StandardListFillsAnEmptySiteFromItsTemplates) {
  CssUpdateResult r = update();
  EXPECT_EQ(r.code, kErrUndef);  // twelve of the fourteen have no template
  EXPECT_EQ(r.listed, 14);
  EXPECT_EQ(r.updated, 2);
  EXPECT_EQ(r.missing, 12);
  EXPECT_EQ(r.missingNames.size(), 12u);
  EXPECT_TRUE(r.missingNames[0].ends_with("/res/css/appmenu.css")) << r.missingNames[0];
  EXPECT_EQ(slurp(target_ + "/styles.css"),
            std::string(kCssMarker) + "body { background: #123456; }\n");
  EXPECT_TRUE(fs::exists(target_ + "/media.css"));
  EXPECT_FALSE(fs::exists(target_ + "/tabs.css"));
  // Nothing is written outside the site.
  EXPECT_FALSE(fs::exists("/res/css/styles.css"));
}

TEST_F(CssUpdateTest, AgesDecideWhatIsRefreshed) {
  // Two files now exist in the target, so later runs list just those two.
  ASSERT_EQ(update().updated, 2);
  // The user's text before the marker must survive the refresh.
  spit(target_ + "/styles.css", "/* mine */\n" + slurp(target_ + "/styles.css"));
  for (const char* f : {"m.txt", "defaults/styles.css", "defaults/media.css"}) age(path(f), 120);
  age(target_ + "/styles.css", 60);
  age(target_ + "/media.css", 60);
  // Newer than both the macro file and its template: left alone.
  CssUpdateResult r = update();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.listed, 2);
  EXPECT_EQ(r.updated, 0);
  // A touched macro file refreshes every file with a template.
  spit(path("m.txt"), "BACK=red\n");
  r = update();
  EXPECT_EQ(r.updated, 2);
  EXPECT_EQ(slurp(target_ + "/styles.css"),
            "/* mine */\n" + std::string(kCssMarker) + "body { background: RED; }\n");
  // A newer template refreshes its own file only.
  age(path("m.txt"), 120);
  age(target_ + "/styles.css", 60);
  age(target_ + "/media.css", 60);
  // Only media.css's template is newer than its target.
  age(path("defaults/media.css"), 30);
  EXPECT_EQ(update().updated, 1);
}

TEST_F(CssUpdateTest, FiltersAndLogLine) {
  ASSERT_EQ(update().updated, 2);
  spit(path("defaults/tabs.css"), "t { }\n");
  // Trace bit 32 logs a summary line for every run.
  _sysIntSet(sys::kTrace, 32);
  _logStart(Str::of(path("update.log")));
  // Both existing files are excluded, yet listed still counts them.
  CssUpdateResult r = update("-styles.css,-media.css");
  EXPECT_EQ(r.listed, 2);
  EXPECT_EQ(r.updated, 0);
  r = update("tabs.css");  // one file, made from its template when missing
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.updated, 1);
  EXPECT_EQ(slurp(target_ + "/tabs.css"), std::string(kCssMarker) + "t { }\n");
  const std::string log = slurp(path("update.log"));
  // An exclusion filter shows as *.css in the log.
  EXPECT_NE(log.find("Parsing CSS 2 Files. 0 Updated. macro: " + path("m.txt") + ". source: " +
                     path("nowhere") + "," + path("defaults") + ". target: " + target_ +
                     ". filters: *.css(Process Completed Succesfully)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(". filters: tabs.css("), std::string::npos);
}

TEST_F(CssUpdateTest, ATemplateWithUndefinedMacrosFailsAloneAndIsNamed) {
  // styles.css comes first in the standard list; media.css is still made.
  spit(path("defaults/styles.css"), "a { c: [NOPE]; b: [BACK]; d: [GONE]; }\n");
  _logStart(Str::of(path("update.log")));
  CssUpdateResult r = update();
  EXPECT_EQ(r.code, kErrQuiet);
  EXPECT_EQ(r.updated, 1);
  // BACK is defined, so only NOPE and GONE are named, in the order they appear.
  EXPECT_EQ(r.failures, (std::vector<std::string>{"styles.css: undefined macros in " +
                                                  path("defaults/styles.css") + ": NOPE, GONE"}));
  EXPECT_FALSE(fs::exists(target_ + "/styles.css"));
  EXPECT_TRUE(fs::exists(target_ + "/media.css"));
  EXPECT_NE(slurp(path("update.log")).find(r.failures[0]), std::string::npos);
}

}  // namespace
}  // namespace wl
