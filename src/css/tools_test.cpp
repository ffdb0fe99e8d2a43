/*
 * Drives _cssToolRun for each CSS tool kind against a scratch site and checks the returned
 * CssToolReport and the files left behind. Form and editor answers are fed through answers(). The
 * fixture makes the site's config folder current, so the relative m.txt and vars.txt in setup()
 * resolve where cfg() reads and writes. A CssGiven presets form fields instead of answering them,
 * and TitleUi and FakeUi replace the UI to watch dialogs and message boxes.
 */
#include "css/tools.h"

#include <gtest/gtest.h>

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

// The current folder stands for the site's configuration folder; the frame
// page lies in site/templates/frames, so the defaults are in site/css/defaults.
class CssToolTest : public CssTest {
 protected:
  void SetUp() override {
    CssTest::SetUp();
    fs::create_directories(path("site/config/Webloom"));
    fs::current_path(path("site/config/Webloom"));
  }
  std::string cfg(const std::string& name) const { return path("site/config/Webloom/" + name); }
  // Only the frame page and site folder are absolute. A non-null given presets form fields by
  // name, and the defaults folder follows from the frame page.
  CssToolSetup setup(const CssGiven* given = nullptr) {
    CssToolSetup s;
    s.macroFile = "m.txt";
    s.varsFile = "vars.txt";
    s.framePage = path("site/templates/frames/main.html");
    s.siteFolder = path("site");
    s.given = given;
    return s;
  }
  static std::string marker() { return std::string(kCssMarker); }
};

// The parse form has three fields, with the CSS folder defaulting to ..\..\res\css. The menu form
// puts the macro file at row 7, and the macros kind has no form. The defaults folder sits two
// levels above the frame's folder: /s/templates/frames/main.html gives /s/css/defaults.
TEST_F(CssToolTest, FormsTakeTheSiteFiles) {
  EXPECT_EQ(_cssForm(csskind::kParse, "m.txt", "v.txt"),
            "'Macro File:':'A80':MCFILE$:'m.txt','Vars File:':'A80':VRFILE$:'v.txt','CSS "
            "Folder:':'A80':CSSFOLD$:'..\\..\\res\\css'");
  EXPECT_NE(_cssForm(csskind::kMenu, "m.txt", "v.txt").find("MCFILE$:'m.txt'/ROW=7"),
            std::string::npos);
  EXPECT_EQ(_cssForm(csskind::kMacros, "m.txt", "v.txt"), "");
  EXPECT_EQ(_cssDefaultsFolder("/s/templates/frames/main.html"), "/s/css/defaults");
}

// The macro file is rewritten sorted by name with CRLF ends, keeping the existing MENU_FONT_SIZE
// beside the six edited names. The log lists those six in the order they were met instead. The
// bare word white is stored as typed but reaches the CSS upper-cased, as CssValues tokens are.
TEST_F(CssToolTest, UndefinedNamesAreEditedThenTheMenuIsGeneratedAgain) {
  spit(cfg("m.txt"), "MENU_FONT_SIZE=12\r\n");
  answers(
      // the settings form: vertical, one level, the step, the files
      "1\n1\n\n\n-10\nm.txt\n\nout.css\n"
      // "Next Macro(s) is/are undefined", then the list editor, sorted by name
      "\n'#336699'\nwhite\n12\n'#6699cc'\n'5px'\n0\n'10em'\n"
      // "Process Completed Succesfully"
      "\n");
  _logStart(Str::of(cfg("tools.log")));
  CssToolReport r = _cssToolRun(csskind::kMenu, setup());
  EXPECT_EQ(r.code, 0) << detail();
  EXPECT_FALSE(r.pending);
  EXPECT_EQ(r.editorRounds, 1);
  ASSERT_EQ(r.written, std::vector<std::string>{cfg("out.css")});
  EXPECT_EQ(slurp(cfg("m.txt")),
            "MENU_BACK_COLOR='#336699'\r\nMENU_FONT_COLOR=white\r\nMENU_FONT_SIZE=12\r\n"
            "MENU_HOVER_COLOR='#6699cc'\r\nMENU_INNER_PADDING='5px'\r\nMENU_INT_MARGIN=0\r\n"
            "MENU_WIDTH='10em'\r\n");
  const std::string css = slurp(cfg("out.css"));
  EXPECT_EQ(css.substr(0, marker().size()), marker());
  EXPECT_NE(css.find("  width: 10em;\n"), std::string::npos);
  EXPECT_NE(css.find("  color: WHITE;\n"), std::string::npos);
  EXPECT_NE(slurp(cfg("tools.log"))
                .find("MENU_INNER_PADDING,MENU_BACK_COLOR,MENU_WIDTH,MENU_INT_MARGIN,"
                      "MENU_HOVER_COLOR,MENU_FONT_COLOR"),
            std::string::npos);
}

// Declining the copy still opens the editor on an empty site file, so the one edited name is saved
// but the run stays pending and writes nothing. Accepting copies the defaults file, the editor
// turns #222 into #333, and both the CSS and the HTML of the show are written.
TEST_F(CssToolTest, TheDefaultsMacroFileIsOfferedWhenTheSiteHasNone) {
  fs::create_directories(path("site/css/defaults"));
  spit(path("site/css/defaults/m.txt"), "IMG_BACK_COLOR='#222'\n");
  const CssGiven given{{"IMGCLASS", "1"}, {"MCFILE$", "m.txt"}, {"CSSFILE$", "show.css"}};
  // Declined: the editor still opens, but nothing is generated again.
  answers("n\n\n'#111'\n");
  CssToolReport r = _cssToolRun(csskind::kImages, setup(&given));
  EXPECT_TRUE(r.pending);
  EXPECT_TRUE(r.written.empty());
  EXPECT_EQ(slurp(cfg("m.txt")), "IMG_BACK_COLOR='#111'\r\n");
  EXPECT_FALSE(fs::exists(cfg("show.css")));
  // Accepted: the defaults' file is copied and edited, then the show is made.
  fs::remove(cfg("m.txt"));
  answers("y\n\n'#333'\n\n");
  r = _cssToolRun(csskind::kImages, setup(&given));
  EXPECT_FALSE(r.pending);
  EXPECT_EQ(r.written, (std::vector<std::string>{cfg("show.css"), cfg("show.html")}));
  EXPECT_NE(slurp(cfg("show.css")).find("div#slider { overflow: hidden; background-color: #333;}"),
            std::string::npos);
}

// Given names match in any case (imgclass). With IMAGES 4 and the form's delay of 4 the animation
// lasts 16s, and the second run must reproduce the first file exactly.
TEST_F(CssToolTest, GivenFieldsAndTheFormsOwnDefaults) {
  spit(cfg("m.txt"), "IMG_BACK_COLOR=#000\n");
  const CssGiven given{{"imgclass", "1"}, {"IMAGES", "4"}, {"MCFILE$", "m.txt"}};
  CssToolReport r = _cssToolRun(csskind::kImages, setup(&given));
  ASSERT_EQ(r.code, 0) << detail();
  // The type chose the identifier and the file; the delay is the form's 4.
  const std::string file = path("site/res/css/sliders.css");
  ASSERT_EQ(r.written, (std::vector<std::string>{file, path("site/res/css/sliders.html")}));
  const std::string first = slurp(file);
  EXPECT_NE(first.find("animation: 16s slider infinite;"), std::string::npos);
  EXPECT_EQ(_varText("ID$"_s).str(), "slider");
  // A second run gives the same files.
  r = _cssToolRun(csskind::kImages, setup(&given));
  EXPECT_EQ(slurp(file), first);

  // Without a macro file the show's macros cannot be defined anywhere.
  testing::FakeUi ui;
  _uiSet(&ui);
  const CssGiven none{{"IMGCLASS", "1"}, {"MCFILE$", ""}};
  EXPECT_EQ(_cssToolRun(csskind::kImages, setup(&none)).code, kErrBadInput);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text,
            "Error  Bad input data: undefined macros and no macro file: IMG_BACK_COLOR");
  const CssGiven bad{{"IMGCLASS", "4"}};
  EXPECT_EQ(_cssToolRun(csskind::kImages, setup(&bad)).code, kErrBadUserData);
  const CssGiven unknown{{"NOSUCH", "1"}};
  EXPECT_EQ(_cssToolRun(csskind::kImages, setup(&unknown)).code, kErrBadInput);
  std::vector<std::string> written;
  MacroTable t;
  EXPECT_EQ(_cssShowGenerate(CssValues("'4','x','4','4','40','m.txt','','x.css'"_s), t, &written),
            kErrBadInput);
  EXPECT_FALSE(fs::exists(cfg("x.css")));
}

// Cancels every dialog after noting its title.
class TitleUi final : public NullUi {
 public:
  std::vector<std::string> titles;
  [[nodiscard]] Code inputDialog(UiForm& form) override {
    titles.push_back(form.title);
    return kErrCanceled;
  }
};

// Each kind's first dialog is cancelled, so exactly three titles are recorded, each ending with
// the current folder in parentheses.
TEST_F(CssToolTest, TitlesNameTheCurrentFolder) {
  TitleUi ui;
  _uiSet(&ui);
  for (int kind : {csskind::kMenu, csskind::kImages, csskind::kParse})
    EXPECT_TRUE(_cssToolRun(kind, setup()).cancelled);
  const std::string here = " (" + path("site/config/Webloom") + ")";
  EXPECT_EQ(ui.titles, (std::vector<std::string>{"CSS Menu Properties" + here,
                                                  "CSS Image Properties" + here,
                                                  "CSS File Parse" + here}));
}

// An escape answer cancels the run: the report is marked cancelled with code 0, not an error, and
// nothing is written.
TEST_F(CssToolTest, CancelledFormEndsTheRun) {
  answers("\x1b\n");
  CssToolReport r = _cssToolRun(csskind::kMenu, setup());
  EXPECT_TRUE(r.cancelled) << detail();
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.written.empty());
}

// The macros kind shows no form. The editor offers names sorted, so one goes to A and two to B,
// and the file comes back sorted with CRLF ends.
TEST_F(CssToolTest, MacroEditingOfTheSiteMacroFile) {
  spit(cfg("config.txt"), "main.html\r\nWebloom.txt\r\nm.txt\r\n1,0,0,65535,0");
  spit(cfg("m.txt"), "B=2\nA=1\n");
  answers("one\ntwo\n");
  CssToolReport r = _cssToolRun(csskind::kMacros, setup());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.editorRounds, 1);
  EXPECT_EQ(slurp(cfg("m.txt")), "A=one\r\nB=two\r\n");
}

TEST_F(CssToolTest, FileParseWritesTheChosenTemplates) {
  fs::create_directories(path("site/css/defaults"));
  spit(path("site/css/defaults/a.css"), "p { color: [C]; }\n");
  spit(cfg("m.txt"), "");
  // The form, the chosen template, the undefined name's box and editor,
  // then the completion message.
  answers("m.txt\n\nout\n" + path("site/css/defaults/a.css") + "\n\nred\n\n");
  CssToolReport r = _cssToolRun(csskind::kParse, setup());
  EXPECT_EQ(r.code, 0) << detail();
  EXPECT_EQ(r.written, std::vector<std::string>{cfg("out/a.css")});
  EXPECT_EQ(slurp(cfg("out/a.css")), marker() + "p { color: RED; }\n");
}

// An editor line cannot hold a line break, so A\nB stays undefined every round. The loop stops
// after kCssMaxEditorRounds with the run pending and no file written.
TEST_F(CssToolTest, ANameNoEditCanDefineEndsTheRounds) {
  fs::create_directories(path("site/css/defaults"));
  // A reference across a line end names a macro that no line can define.
  spit(path("site/css/defaults/a.css"), "p { c: [A\nB]; }\n");
  spit(cfg("m.txt"), "");
  answers("m.txt\n\nout\n" + path("site/css/defaults/a.css") + "\n");  // then only empty lines
  CssToolReport r = _cssToolRun(csskind::kParse, setup());
  EXPECT_TRUE(r.pending);
  EXPECT_EQ(r.editorRounds, kCssMaxEditorRounds);
  EXPECT_EQ(r.undefined, std::vector<std::string>{"A\nB"});
  EXPECT_FALSE(fs::exists(cfg("out/a.css")));
}

}  // namespace
}  // namespace wl
