/*
 * Tests the unattended Ui, the terminal Ui and two helpers. UnattendedTest writes an answers file,
 * selects the unattended mode through the command line and drives the global message and Ui
 * functions, with a FakeUi as the display that records notices and boxes. TerminalTest builds a
 * TerminalUi over temporary files, writes the input and rewinds it before the calls, then reads
 * the output and error streams back in full. The helper tests are tables of inputs and expected
 * results.
 */
#include "services/ui.h"

#include "runtime/vars.h"
#include "services/cmdline.h"
#include "services/errors.h"
#include "services/messages.h"
#include "services/test_support.h"
#include "services/ui_terminal.h"
#include "services/ui_unattended.h"

namespace wl {
namespace {

using testing::FakeUi;
using testing::spit;

// Both conditions for unattended answering are set up here: the MODE=track command line and an
// open answers file.
class UnattendedTest : public testing::ServicesTest {
 protected:
  // An unattended run answering from the given lines.
  void answers(const std::string& lines) {
    spit("answers.txt", lines);
    _cmdSetLine("webloom MODE=track"_s);
    ASSERT_EQ(_uiAnswersOpen("answers.txt"_s), 0);
  }
  FakeUi display_;
};

// Unattended answering needs both the mode and an open answers file. While it is active, _ui() no
// longer returns the set display. Closing all files ends it, and opening a missing file returns
// 164.
TEST_F(UnattendedTest, OnlyWithModeTrackAndAnOpenFile) {
  _uiSet(&display_);
  spit("answers.txt", "yes\n");
  ASSERT_EQ(_uiAnswersOpen("answers.txt"_s), 0);
  EXPECT_FALSE(_uiUnattended());  // no MODE=TRACK
  EXPECT_EQ(&_ui(), &display_);
  _cmdSetLine("webloom MODE=TRACK"_s);
  EXPECT_TRUE(_uiUnattended());
  EXPECT_NE(&_ui(), &display_);
  _fileCloseAll();
  EXPECT_FALSE(_uiUnattended());
  EXPECT_EQ(_uiAnswersOpen("missing.txt"_s), 164);
}

// Each box takes one line. The first six lines are each taken as yes, either as words accepted by
// _cmdYesWord or as non-zero numbers such as 7 and -1. "no", "0" and "whatever" are not, and end
// of file reads as an empty answer. Every box becomes a notice on the display with its answer in
// parentheses, and none becomes a box.
TEST_F(UnattendedTest, BoxesTakeTheNextLine) {
  _uiSet(&display_);
  answers("YES\nsi\nS\non\n7\n-1\nno\n0\nwhatever\n");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(_msgBox("Go on?"_s, Str(), box::kYesNo), 'Y') << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(_msgBox("Go on?"_s, Str(), box::kYesNo), 3) << i;
  EXPECT_EQ(_msgBox("Go on?"_s, Str(), box::kYesNo), 3);  // end of file: empty answer
  EXPECT_TRUE(display_.boxes.empty());
  ASSERT_EQ(display_.notices.size(), 10u);
  EXPECT_EQ(display_.notices[0], "Go on? (YES)");
  EXPECT_EQ(display_.notices[9], "Go on? ()");
}

// The second line is empty and is consumed by the error box, so the second question reads end of
// file and is answered no.
TEST_F(UnattendedTest, QuestionsAndErrorsReadAnswersToo) {
  answers("y\n\n");
  EXPECT_TRUE(_msgAsk("Overwrite?"_s, "Y"_s));
  _errorShow(164);  // an error box also takes a line
  EXPECT_FALSE(_msgAsk("Overwrite?"_s, "Y"_s));
}

// The lines are consumed in order: two field values; an ESC line that cancels the next dialog;
// "site", which fills a field the leave callback then refuses; item 3; 0, which is out of range
// and cancels; a file path; an empty line that cancels the folder; and a colour.
TEST_F(UnattendedTest, DialogsAndChoosers) {
  answers("Webloom\n80\n\x1b\nsite\n3\n0\n/srv/a.txt\n\n#ff0000\n");
  UiForm form;
  form.fields.resize(2);
  EXPECT_EQ(_ui().inputDialog(form), 0);
  EXPECT_EQ(form.fields[0].value, "Webloom");
  EXPECT_EQ(form.fields[1].value, "80");
  form.fields.resize(1);
  EXPECT_EQ(_ui().inputDialog(form), 122);  // a line starting with ESC cancels
  form.leave = [](std::size_t, UiForm&) { return Code{126}; };
  EXPECT_EQ(_ui().inputDialog(form), 126);  // nobody can correct the field
  int index = -1;
  std::vector<std::string> items = {"a", "b", "c"};
  EXPECT_EQ(_ui().chooseItem("t"_s, items, 0, 1, &index), 0);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(_ui().chooseItem("t"_s, items, 0, 1, &index), 122);
  EXPECT_EQ(index, 0);
  std::vector<std::string> names;
  EXPECT_EQ(_ui().chooseFile(false, "t"_s, Str(), {}, 0, &names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"/srv/a.txt"});
  std::string folder, colour;
  EXPECT_EQ(_ui().chooseFolder(Str(), Str(), &folder), 122);
  EXPECT_EQ(_ui().chooseColour(Str(), &colour), 0);
  EXPECT_EQ(colour, "#ff0000");
}

// With no answers file and no Ui set, a box returns 255 and a chooser is cancelled.
TEST_F(UnattendedTest, WithoutAnyUiBoxesFail) {
  EXPECT_EQ(_msgBox("x"_s, Str(), 0), 255);
  std::string s;
  EXPECT_EQ(_ui().chooseFont(&s), 122);
}

// The terminal Ui over temporary streams.
class TerminalTest : public testing::ServicesTest {
 protected:
  // Each test gets fresh temporary files, so nothing one test writes is seen by another.
  void SetUp() override {
    ServicesTest::SetUp();
    in_ = std::tmpfile();
    out_ = std::tmpfile();
    err_ = std::tmpfile();
  }
  void TearDown() override {
    std::fclose(in_);
    std::fclose(out_);
    std::fclose(err_);
    ServicesTest::TearDown();
  }
  // Rewinding lets the Ui read the input from its start.
  void input(const std::string& s) {
    std::fputs(s.c_str(), in_);
    std::rewind(in_);
  }
  // Rewinds first, so it returns everything written so far, not just what came after the last
  // read.
  static std::string read(std::FILE* f) {
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    return s;
  }
  std::FILE *in_, *out_, *err_;
};

// "maybe" fits no button, so the yes/no prompt appears twice before "n" answers it. The retry box
// reads end of file and is cancelled, and the information box reads nothing.
TEST_F(TerminalTest, AsksOnATerminal) {
  input("maybe\nn\nY\n");
  TerminalUi ui(in_, out_, err_, true, false);
  EXPECT_EQ(ui.messageBox("Overwrite?"_s, "Question"_s, box::kYesNo, true), UiButton::kNo);
  EXPECT_EQ(ui.messageBox("Again?"_s, "Question"_s, box::kYesNoCancel, true), UiButton::kYes);
  EXPECT_EQ(ui.messageBox("Retry?"_s, "Q"_s, box::kRetryCancel, true), UiButton::kCancel);  // EOF
  EXPECT_EQ(ui.messageBox("Saved"_s, "Info"_s, box::kInfo, true), UiButton::kOk);
  std::string err = read(err_);
  EXPECT_NE(err.find("Question: Overwrite?\n[y]es / [n]o? [y]es / [n]o? "), std::string::npos);
  EXPECT_NE(err.find("Info: Saved\n"), std::string::npos);
}

// Without a terminal, questions are cancelled without reading "y", while console text is still
// written to the output stream.
TEST_F(TerminalTest, WithoutATerminalQuestionsAreCancelled) {
  input("y\n");
  TerminalUi ui(in_, out_, err_, false, false);
  EXPECT_EQ(ui.messageBox("Overwrite?"_s, "Q"_s, box::kYesNo, true), UiButton::kCancel);
  UiForm form;
  form.fields.resize(1);
  EXPECT_EQ(ui.inputDialog(form), 122);
  ui.consoleWrite("built 3 pages\n"_s, 0, kConsoleAppend);
  EXPECT_EQ(read(out_), "built 3 pages\n");
}

// Row 1 gives "one" plus two blanks to reach column 6. Row 2 is never written, so row 3 follows
// directly on a new line, with two blanks to reach column 3.
TEST_F(TerminalTest, ScreenTextFollowsItsRowsAndColumns) {
  TerminalUi ui(in_, out_, err_, false, false);
  int h = 0;
  ASSERT_EQ(ui.screenOpen(40, 5, "Title"_s, &h), 0);
  ASSERT_EQ(ui.screenText(h, 1, 1, "one"_s), 0);
  ASSERT_EQ(ui.screenText(h, 1, 6, "two"_s), 0);
  ASSERT_EQ(ui.screenText(h, 3, 3, "three"_s), 0);
  ui.screenClose(h);
  EXPECT_EQ(read(out_), "Title\none  two\n  three\n");
}

// The empty first line keeps "site". "abc" is refused, its error text is printed, and the field is
// asked again showing [abc]; "42" is then accepted.
TEST_F(TerminalTest, InputDialogKeepsDefaultsAndAsksAgainAfterARefusal) {
  input("\nabc\n42\n");
  TerminalUi ui(in_, out_, err_, true, false);
  UiForm form;
  form.title = "Settings";
  form.fields.resize(2);
  form.fields[0].label = "Name:";
  form.fields[0].value = "site";
  form.fields[1].label = "Width:";
  form.leave = [](std::size_t i, UiForm& f) {
    return i == 1 && f.fields[1].value == "abc" ? Code{126} : Code{0};
  };
  EXPECT_EQ(ui.inputDialog(form), 0);
  EXPECT_EQ(form.fields[0].value, "site");
  EXPECT_EQ(form.fields[1].value, "42");
  EXPECT_NE(read(err_).find("Width: [] Bad user data\nWidth: [abc] "), std::string::npos);
}

// The empty line keeps the old password while its prompt shows only stars, and neither value ever
// reaches the error stream.
TEST_F(TerminalTest, PasswordsAreNeverShown) {
  input("\nnewsecret\n");
  TerminalUi ui(in_, out_, err_, true, false);
  UiForm form;
  form.fields.resize(2);
  form.fields[0].label = "Password:";
  form.fields[0].type = 'P';
  form.fields[0].value = "oldsecret";
  form.fields[1].label = "Again:";
  form.fields[1].type = 'P';
  EXPECT_EQ(ui.inputDialog(form), 0);
  EXPECT_EQ(form.fields[0].value, "oldsecret");
  EXPECT_EQ(form.fields[1].value, "newsecret");
  std::string err = read(err_);
  EXPECT_EQ(err.find("secret"), std::string::npos) << err;
  EXPECT_NE(err.find("Password: [******] "), std::string::npos);
}

// 100 of 200 is 50%, or 15 of 30 marks.
TEST_F(TerminalTest, ProgressBar) {
  TerminalUi ui(in_, out_, err_, false, true);
  EXPECT_EQ(ui.progressShow("Building"_s), kOk);
  ui.progressSet(100, 200);
  ui.progressClose();
  std::string err = read(err_);
  EXPECT_NE(err.find("\r[###############               ] 100/200 Building"), std::string::npos);
  EXPECT_TRUE(err.ends_with("\n"));
  // Steps that move no mark of the bar are drawn at most ten times a second.
  TerminalUi busy(in_, out_, err_, false, true);
  for (int k = 0; k < 1000; ++k) busy.progressSet(k, 1000000);
  busy.progressClose();
  const std::string steps = read(err_).substr(err.size());
  EXPECT_LT(std::count(steps.begin(), steps.end(), '\r'), 20) << steps.size();
}

// The rgb value is preset to 1 so that each successful case must actually write its result.
TEST(UiHelpersTest, ColoursAChooserStartsFrom) {
  struct {
    const char* text;
    bool ok;
    unsigned rgb;
  } cases[] = {{"#87ceeb", true, 0x87CEEB}, {"#FF0000", true, 0xFF0000}, {"SkyBlue", true, 0x87CEEB},
               {" black ", true, 0},        {"0", true, 0xFFFFFF},       {"3", true, 0xFF0000},
               {"14", false, 0},            {"#12345", false, 0},        {"#12345g", false, 0},
               {"mauve", false, 0},         {"", false, 0}};
  for (auto& c : cases) {
    unsigned rgb = 1;
    EXPECT_EQ(_uiColour(c.text, &rgb), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(rgb, c.rgb) << c.text;
    }
  }
}

// Positions above 200 wrap around: 201 gives 1, 400 gives 200, and 401 gives 1 even with a range
// of 0. A negative position gives 0.
TEST(UiHelpersTest, ProgressBarScalesAndWrapsPast200) {
  struct {
    int position, range, bar;
  } cases[] = {{0, 200, 0}, {1, 200, 1}, {200, 200, 200}, {201, 200, 1}, {400, 200, 200},
               {401, 0, 1}, {5, 10, 100}, {-3, 10, 0}};
  for (auto& c : cases) EXPECT_EQ(_uiProgressBar(c.position, c.range), c.bar) << c.position;
}

}  // namespace
}  // namespace wl
