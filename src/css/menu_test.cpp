/*
 * Checks the CSS menu generator from its small helpers up to the whole style sheet: selector words
 * for a depth, hex read from the end of a string, settings taken from form values, colours shifted
 * by a step, macro values picked by depth, and the full text of one to three levels. The fixture's
 * table() builds a MacroTable, path() places files, and detail() reads the error detail a failure
 * left. The expected level texts are joined in order, so they also fix the order and content each
 * level emits.
 */
#include "css/menu.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "css/test_support.h"

namespace wl {
namespace {

using testing::CssTest;
using testing::spit;

// Adds nothing to CssTest; the TEST_F cases below need its table(), path() and detail() helpers.
class CssMenuTest : public CssTest {};

// Each li after the first is preceded by a ul word, so level 3 reads li ul li, and level 4 without
// flags still shows the first li hovered. With kSelHover every li followed by ul gets :hover.
// kSelIe adds a second selector after a comma, prefixed with #navbar, where :hover becomes the
// class .iehover.
TEST(CssMenu, SelectorWords) {
  struct Case {
    int level, flags;
    const char* want;
  } cases[] = {
      {1, 0, "li"},
      {2, 0, "li ul"},
      {3, 0, "li ul li"},
      {4, 0, "li:hover ul li ul"},
      {2, kSelHover, "li:hover ul"},
      {1, kSelIe, "li,#navbar li"},
      {4, kSelHover | kSelIe, "li:hover ul li:hover ul,#navbar li.iehover ul li.iehover ul"},
  };
  // Streaming level and flags names the failing case, since several cases share a level.
  for (const Case& c : cases)
    EXPECT_EQ(_cssMenuSelector(c.level, c.flags), c.want) << c.level << "/" << c.flags;
}

// The text is read as hex from its last character backwards: x1f stops at x and gives 0x1f = 31,
// 1-2 stops at the minus and negates 2, -10 gives -0x10 = -16, and an empty text gives 0.
TEST(CssMenu, DerivedStepReadsHexFromTheEnd) {
  struct Case {
    const char* text;
    long want;
  } cases[] = {{"-10", -16}, {"10", 16}, {"ff", 255}, {"x1f", 31}, {"1-2", -2}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(_cssHexBackwards(c.text), c.want) << c.text;
}

TEST_F(CssMenuTest, SettingsFromTheFormValues) {
  MenuSettings s = _cssMenuSettings(
      CssValues("'yes','0','','','-10','m.txt','v.txt','menu.css'"_s));
  EXPECT_TRUE(s.vertical);
  EXPECT_EQ(s.levels, 1);  // 0 counts as 1
  EXPECT_EQ(s.step, -16);
  // Without a macro file every value stays a reference; a step of 0 is 1.
  EXPECT_EQ(_cssMenuSettings(CssValues("'0','7','','','-10','','',''"_s)).step, 0);
  // Only six fields are given; an empty first field leaves the menu horizontal and '3' is taken as
  // three levels.
  s = _cssMenuSettings(CssValues("'','3','','','0','m.txt'"_s));
  EXPECT_FALSE(s.vertical);
  EXPECT_EQ(s.levels, 3);
  EXPECT_EQ(s.step, 1);
}

// A negative step lowers each channel above 16 by its size, and a positive one raises every
// channel: #336699 with -16 gives 33-10, 66-10, 99-10 = #235689, and #FE0000 with 1 gives #ff0101
// in lower case. A channel pushed past ff gives kErrDataBound and no text; text that is not a
// colour gives kErrBadInput.
TEST_F(CssMenuTest, DerivedColours) {
  struct Case {
    const char* colour;
    int step;
    const char* want;
    Code code;
  } cases[] = {
      {"#336699", -16, "#235689", 0},
      {"#0f1011", -16, "#0f1001", 0},  // 0f and 10 are not above 16
      {"#FE0000", 1, "#ff0101", 0},
      {"#ffffff", 1, "", kErrDataBound},
      {"xyz", 1, "", kErrBadInput},
  };
  for (const Case& c : cases) {
    CssText r = _cssDerivedColour({c.colour, 0}, c.step);
    EXPECT_EQ(r.code, c.code) << c.colour;
    EXPECT_EQ(r.text, c.want) << c.colour;
  }
  // A value that arrives with an error code keeps that code instead of being parsed.
  EXPECT_EQ(_cssDerivedColour({"", kErrQuiet}, 5).code, kErrQuiet);
}

// From depth 2 the step is applied once for every two levels: depths 3 and 4 get #336699 lowered
// by 0x10 per channel, depth 5 twice. With step 0 the depth's own name is left as a reference, the
// %s filled with _2 at depth 3.
TEST_F(CssMenuTest, ValuesByDepthAndStep) {
  MacroTable t = table("MENU_BACK_COLOR=#336699\nMENU_HOVER_COLOR_2='#aabbcc'\nMENU_HOVER_COLOR=#000000\n");
  EXPECT_EQ(_cssMenuValue("MENU_BACK_COLOR%s", 2, -16, t).text, "#336699");
  EXPECT_EQ(_cssMenuValue("MENU_BACK_COLOR%s", 3, -16, t).text, "#235689");
  EXPECT_EQ(_cssMenuValue("MENU_BACK_COLOR%s", 4, -16, t).text, "#235689");
  EXPECT_EQ(_cssMenuValue("MENU_BACK_COLOR%s", 5, -16, t).text, "#134679");
  EXPECT_EQ(_cssMenuValue("MENU_BACK_COLOR%s", 3, 0, t).text, "[MENU_BACK_COLOR_2]");
  // Step 1: the depth's own macro, else the base one.
  EXPECT_EQ(_cssMenuValue("MENU_HOVER_COLOR%s", 3, 1, t).text, "#aabbcc");
  EXPECT_EQ(_cssMenuValue("MENU_BACK_COLOR%s", 3, 1, t).text, "#336699");
  // Lookups that found a definition, directly or through the base name, record no undefined name.
  EXPECT_TRUE(t.undefined().empty());
  // A name without %s that is not defined gives kErrQuiet, joins the table's undefined list and
  // becomes the error detail.
  CssText missing = _cssMenuValue("MENU_WIDTH", 3, -16, t);
  EXPECT_EQ(missing.code, kErrQuiet);
  EXPECT_EQ(t.undefined(), std::vector<std::string>{"MENU_WIDTH"});
  EXPECT_EQ(detail(), "MENU_WIDTH");
  // A colour that grows past ff ends the level with 168.
  EXPECT_EQ(_cssMenuValue("MENU_BACK_COLOR%s", 3, 0x70, t).code, kErrDataBound);
}

// Level 1 of a horizontal menu from kMenuMacros with step -16: quoted values keep their text (5px,
// #6699cc) while unquoted white comes out as WHITE; float: left and the hover's position: relative
// set it apart from the vertical form.
constexpr const char* kLevel1Horizontal =
    "/* --------- LEVEL 1 ------------- */\n"
    "/* Initialization */\n"
    "#navbar, #navbar li,#navbar li{\n"
    "  margin: 0;\n"
    "  list-style: none;\n"
    "  font-size: 12px;\n"
    "  padding: 5px;\n"
    "  z-index: 2;\n"
    "  float: left;\n"
    "}\n"
    "/* Background */\n"
    "#navbar li{\n"
    "  background-color: #336699;\n"
    "  cursor: pointer;\n"
    "}\n"
    "/* Hover On */\n"
    "#navbar li:hover,#navbar li.iehover{\n"
    "  position: relative;\n"
    "  background-color: #6699cc;\n"
    "}\n"
    "/* Link Style */\n"
    "#navbar li a{\n"
    "  color: WHITE;\n"
    "  display: inline-block;\n"
    "  padding: 5px 15px;\n"
    "  text-decoration: none;\n"
    "}\n";

// Level 2 only opens the submenu on hover; it has no background or link sections of its own.
constexpr const char* kLevel2Horizontal =
    "/* --------- LEVEL 2 ------------- */\n"
    "/* Initialization */\n"
    "#navbar li ul,#navbar li ul{\n"
    "  position: absolute;\n"
    "  display: none;\n"
    "}\n"
    "/* Hover On */\n"
    "#navbar li:hover ul,#navbar li.iehover ul{\n"
    "  display: block;\n"
    "  left: -40%;\n"
    "  top: 30px%;\n"  // 5*1.6+1.8*12, the padding's unit, then the line's own
    "}\n";

// Level 3 is the first depth the step changes: #336699 and #6699cc each lowered by 0x10 per
// channel give #235689 and #5689bc.
constexpr const char* kLevel3Horizontal =
    "/* --------- LEVEL 3 ------------- */\n"
    "/* Background */\n"
    "#navbar li ul li{\n"
    "  background-color: #235689;\n"
    "  border-bottom: 1px solid white;\n"
    "  margin: 0;\n"
    "}\n"
    "/* Hover On */\n"
    "#navbar li:hover ul li:hover,#navbar li.iehover ul li.iehover{\n"
    "  background-color: #5689bc;\n"
    "}\n"
    "/* Link Style */\n"
    "#navbar li ul li a{\n"
    "  color: WHITE;\n"
    "  display: inline-block;\n"
    "  width: 10em;\n"
    "}\n";

// Every name the three levels use is defined here, mixing quoted and unquoted values.
constexpr const char* kMenuMacros =
    "MENU_FONT_SIZE=12\nMENU_INNER_PADDING='5px'\nMENU_BACK_COLOR=#336699\n"
    "MENU_HOVER_COLOR='#6699cc'\nMENU_FONT_COLOR=white\nMENU_INT_MARGIN=0\n"
    "MENU_WIDTH='10em'\n";

// No menucode.css exists under res here, so the text is the three levels alone.
TEST_F(CssMenuTest, HorizontalMenuWithDerivedColours) {
  MacroTable t = table(kMenuMacros);
  MenuSettings s;
  s.levels = 3;
  s.step = -16;
  CssText text = _cssMenuText(s, t, path("res"));
  // ASSERT stops before the text comparison and shows the detail naming what failed.
  ASSERT_EQ(text.code, 0) << detail();
  EXPECT_EQ(text.text, std::string(kLevel1Horizontal) + kLevel2Horizontal + kLevel3Horizontal);
}

// With an empty table and step 0 every macro stays as [NAME] and the run still succeeds; the
// vertical level 1 drops float and adds width, border and margin to the background, and level 2 is
// placed at left 80%, top 2px.
TEST_F(CssMenuTest, VerticalMenuLeavesReferencesWithoutMacroFile) {
  MacroTable t;
  MenuSettings s;
  s.vertical = true;
  s.levels = 2;
  s.step = 0;
  CssText text = _cssMenuText(s, t, path("res"));
  ASSERT_EQ(text.code, 0);
  EXPECT_EQ(text.text,
            "/* --------- LEVEL 1 ------------- */\n"
            "/* Initialization */\n"
            "#navbar, #navbar li,#navbar li{\n"
            "  margin: 0;\n"
            "  list-style: none;\n"
            "  font-size: [MENU_FONT_SIZE]px;\n"
            "  padding: [MENU_INNER_PADDING];\n"
            "  z-index: 2;\n"
            "}\n"
            "/* Background */\n"
            "#navbar li{\n"
            "  background-color: [MENU_BACK_COLOR];\n"
            "  width: [MENU_WIDTH];\n"
            "  cursor: pointer;\n"
            "  border-bottom: 1px solid white;\n"
            "  margin: [MENU_INT_MARGIN];\n"
            "}\n"
            "/* Hover On */\n"
            "#navbar li:hover,#navbar li.iehover{\n"
            "  background-color: [MENU_HOVER_COLOR];\n"
            "  position: relative;\n"
            "}\n"
            "/* Link Style */\n"
            "#navbar li a{\n"
            "  color: [MENU_FONT_COLOR];\n"
            "  display: inline-block;\n"
            "  padding: 5px 0px;\n"
            "  text-decoration: none;\n"
            "}\n"
            "/* --------- LEVEL 2 ------------- */\n"
            "/* Initialization */\n"
            "#navbar li ul,#navbar li ul{\n"
            "  position: absolute;\n"
            "  display: none;\n"
            "}\n"
            "/* Hover On */\n"
            "#navbar li:hover ul,#navbar li.iehover ul{\n"
            "  display: block;\n"
            "  left: 80%;\n"
            "  top: 2px;\n"
            "}\n");
}

// Only two names are defined, so the whole text is dropped with kErrQuiet; the undefined list
// holds each missing name once, in order of first use across all three levels.
TEST_F(CssMenuTest, UndefinedNamesOfAllLevelsAreRecordedAndNothingIsKept) {
  MacroTable t = table("MENU_FONT_SIZE=12\nMENU_INNER_PADDING=5\n");
  MenuSettings s;
  s.levels = 3;
  s.step = -16;
  CssText text = _cssMenuText(s, t, path("res"));
  EXPECT_EQ(text.code, kErrQuiet);
  EXPECT_EQ(text.text, "");
  EXPECT_EQ(t.undefined(), (std::vector<std::string>{"MENU_BACK_COLOR", "MENU_HOVER_COLOR",
                                                     "MENU_FONT_COLOR", "MENU_INT_MARGIN",
                                                     "MENU_WIDTH"}));
}

// A menucode.css under res/css/menu is appended after the levels with its references substituted;
// with the default settings only level 1 is built.
TEST_F(CssMenuTest, MenuCodeIsAppendedSubstituted) {
  std::filesystem::create_directories(path("res/css/menu"));
  spit(path("res/css/menu/menucode.css"), "#navbar { color: [MENU_FONT_COLOR]; }\n");
  MacroTable t = table(kMenuMacros);
  MenuSettings s;
  s.step = -16;
  CssText text = _cssMenuText(s, t, path("res"));
  ASSERT_EQ(text.code, 0);
  EXPECT_EQ(text.text, std::string(kLevel1Horizontal) + "#navbar { color: WHITE; }\n");
  // Left as references, the code's references stay too.
  s.step = 0;
  text = _cssMenuText(s, t, path("res"));
  // Searched for rather than compared, since the level text stands before it.
  EXPECT_NE(text.text.find("#navbar { color: [MENU_FONT_COLOR]; }\n"), std::string::npos);
}

}  // namespace
}  // namespace wl
