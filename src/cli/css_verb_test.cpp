/*
 * Runs the css verb end to end through runCli on a starter site made in a temporary folder, whose
 * macros file defines the menu and image macros. Each test reads back what the tools wrote under
 * res/css and config/Webloom, and compares exit codes and the text on out and err. Generated files
 * are checked around the marker line: text above it is kept, and what the tools write follows it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/test_support.h"
#include "services/test_support.h"

namespace wl::cli {
namespace {

using testing::Result;
using testing::runCli;
using wl::testing::slurp;
using wl::testing::spit;
namespace fs = std::filesystem;

constexpr const char* kMarker = "/******************* Begin of Generated Text ******************/\n";

// A starter site with the menu macros, run from the folder above it.
class CssVerbTest : public testing::InTempFolder {
 protected:
  void SetUp() override {
    InTempFolder::SetUp();
    if (HasFatalFailure()) return;
    site_ = dir_ + "/site";
    ASSERT_EQ(runCli({"new", "site"}).rc, 0);
    // Lines end in CRLF; text values are quoted and numbers are bare.
    spit(site_ + "/config/Webloom/macros.txt",
         "MENU_FONT_SIZE=14\r\nMENU_INNER_PADDING='4px'\r\nMENU_BACK_COLOR='#2f5d50'\r\n"
         "MENU_HOVER_COLOR='#1f4038'\r\nMENU_FONT_COLOR='#ffffff'\r\nMENU_INT_MARGIN=0\r\n"
         "MENU_WIDTH='12em'\r\nIMG_BACK_COLOR='#000'\r\n");
  }
  std::string site_;
};

TEST_F(CssVerbTest, GeneratorsWriteWhatTheDesktopWrites) {
  // Seen from config/Webloom, where macros.txt lies, ../../res/css/show.css is
  // site/res/css/show.css, the file the output names.
  Result r = runCli({"css", "images", "site", "IMGCLASS=1", "ID$=slider", "IMAGES=4", "SECONDS=4",
                     "TRANSIT=40", "MCFILE$=macros.txt", "CSSFILE$=../../res/css/show.css"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "Written: " + site_ + "/res/css/show.css\nWritten: " + site_ +
                       "/res/css/show.html\n");
  const std::string css = slurp(site_ + "/res/css/show.css");
  // rfind(kMarker, 0) == 0 means the file starts with the marker.
  EXPECT_EQ(css.rfind(kMarker, 0), 0u);
  EXPECT_NE(css.find("div#slider { overflow: hidden; background-color: #000;}"),
            std::string::npos);
  EXPECT_NE(slurp(site_ + "/res/css/show.html").find("<div id=\"slider\">"), std::string::npos);

  // The menu with the form's defaults: seven levels into ../../res/css/menu.css.
  spit(site_ + "/res/css/menu.css", "/* kept */\n");
  r = runCli({"css", "menu", "site", "MCFILE$=macros.txt"});
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::string menu = slurp(site_ + "/res/css/menu.css");
  // The text above the marker survives, and the generated part follows it.
  EXPECT_EQ(menu.rfind(std::string("/* kept */\n") + kMarker, 0), 0u);
  EXPECT_NE(menu.find("LEVEL 7"), std::string::npos);
  // #1f4d40 is MENU_BACK_COLOR #2f5d50 with 0x10 taken from each component.
  EXPECT_NE(menu.find("background-color: #1f4d40;"), std::string::npos);  // levels 3-4
  // A second run leaves the file the same byte for byte, so the generated part is replaced rather
  // than appended.
  ASSERT_EQ(runCli({"css", "menu", "site", "MCFILE$=macros.txt"}).rc, 0);
  EXPECT_EQ(slurp(site_ + "/res/css/menu.css"), menu);
  // The step is hexadecimal: -1a moves each component down by 26.
  r = runCli({"css", "menu", "site", "MCFILE$=macros.txt", "DERIVED=-1a"});
  ASSERT_EQ(r.rc, 0) << r.err;
  // 0x2f, 0x5d and 0x50, each less 0x1a, give 0x15, 0x43 and 0x36.
  EXPECT_NE(slurp(site_ + "/res/css/menu.css").find("background-color: #154336;"),
            std::string::npos);
}

TEST_F(CssVerbTest, UndefinedMacrosWriteNothing) {
  // The menu macros are not defined through other.txt, so the run lists them and writes nothing.
  Result r = runCli({"css", "menu", "site", "MCFILE$=other.txt"});
  EXPECT_EQ(r.rc, 121);
  EXPECT_NE(r.err.find("undefined macros, nothing was written: MENU_FONT_SIZE MENU_INNER_PADDING"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(site_ + "/res/css/menu.css"));
}

TEST_F(CssVerbTest, UpdateMapAndBuildWithParseCss) {
  fs::create_directories(site_ + "/css/defaults");
  // Update fills each [NAME] in the template with that macro's value.
  spit(site_ + "/css/defaults/style.css", "#navbar { background: [MENU_BACK_COLOR]; }\n");
  Result r = runCli({"css", "update", "site"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "Files: 1\nUpdated: 1\n");
  EXPECT_TRUE(slurp(site_ + "/res/css/style.css")
                  .ends_with(std::string(kMarker) + "#navbar { background: #2f5d50; }\n"));

  r = runCli({"css", "map", "site"});
  ASSERT_EQ(r.rc, 0) << r.err;
  // The map pairs the selector with the file that holds it.
  EXPECT_NE(slurp(site_ + "/config/Webloom/cssMap.txt").find("#navbar=style.css"),
            std::string::npos);

  // Changing the template and building with --parse-css rewrites style.css from it.
  spit(site_ + "/css/defaults/style.css", "p { color: [MENU_FONT_COLOR]; }\n");
  r = runCli({"build", "site", "--parse-css"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(slurp(site_ + "/res/css/style.css").find("p { color: #ffffff; }"), std::string::npos);
}

TEST_F(CssVerbTest, UpdateGoesOnPastATemplateWithUndefinedMacros) {
  fs::create_directories(site_ + "/css/defaults");
  // Both outputs start empty, so the one whose template failed can be seen untouched.
  spit(site_ + "/res/css/a.css", "");
  spit(site_ + "/res/css/b.css", "");
  spit(site_ + "/css/defaults/a.css", "p { c: [NO_SUCH]; }\n");
  spit(site_ + "/css/defaults/b.css", "p { c: [MENU_FONT_COLOR]; }\n");
  Result r = runCli({"css", "update", "site"});
  // One failed template out of two gives 121, while the other is still updated.
  EXPECT_EQ(r.rc, 121);
  EXPECT_NE(r.out.find("Updated: 1\nFailed: 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("webloom css: a.css: undefined macros in " + site_ +
                       "/css/defaults/a.css: NO_SUCH\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(slurp(site_ + "/res/css/a.css"), "");
  EXPECT_NE(slurp(site_ + "/res/css/b.css").find("p { c: #ffffff; }"), std::string::npos);
}

TEST_F(CssVerbTest, TheSitesStatementsReachOnlyTheSite) {
  const std::string other = dir_ + "/other";
  fs::create_directories(other);
  spit(other + "/note.txt", "NOTE");
  // The vars statement reads a file outside the site; the menu run then fails with 175 and writes
  // nothing.
  spit(site_ + "/config/Webloom/WebloomVars.txt", "NOTE$=READ$('" + other + "/note.txt')\r\n");
  EXPECT_EQ(runCli({"css", "menu", "site", "MCFILE$=macros.txt"}).rc, 175);
  EXPECT_FALSE(fs::exists(site_ + "/res/css/menu.css"));
}

TEST_F(CssVerbTest, BadCommandLines) {
  // Fewer than two words after css is a usage error.
  EXPECT_EQ(runCli({"css", "menu"}).rc, 2);
  EXPECT_EQ(runCli({"css", "paint", "site"}).rc, 2);
  // update takes no form fields.
  EXPECT_EQ(runCli({"css", "update", "site", "LEVELS=2"}).rc, 2);
  // The refusal itself is shown by the terminal.
  EXPECT_EQ(runCli({"css", "menu", "site", "NOSUCH=1"}).rc, 163);
  // A site folder that does not exist fails when the site is opened.
  EXPECT_EQ(runCli({"css", "menu", "nosite"}).rc, 164);
}

}  // namespace
}  // namespace wl::cli
