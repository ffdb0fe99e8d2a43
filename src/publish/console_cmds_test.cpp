/*
 * Runs small scripts through _scriptRun with the console module installed before each test and
 * removed after. The tests check the console text, the display Ui's screen and progress records,
 * the system integers and the console state the module reports.
 */
#include "publish/console_cmds.h"

#include <gtest/gtest.h>

#include <chrono>

#include "publish/test_support.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/script.h"
#include "runtime/tables.h"
#include "runtime/vars.h"

namespace wl {
namespace {

using testing::spit;

// Scripts run with the console module as the only module; questions are
// answered from the answers file, windows recorded by the display Ui.
class ConsoleCmdsTest : public testing::PublishTest {
 protected:
  void SetUp() override {
    PublishTest::SetUp();
    _consoleModuleInstall();
    answers("");
  }
  void TearDown() override {
    _consoleModuleRemove();
    PublishTest::TearDown();
  }
  [[nodiscard]] Code script(const std::string& text) {
    spit(path("t.prx"), text);
    return _scriptRun(Str(), Str::of(path("t.prx")), 0);
  }
  std::string screens() {
    std::string all;
    for (const std::string& s : ui.screens) all += s + "\n";
    return all;
  }
};

// The second script continues on the first's console rows: abc at row 3, column 5, de right after
// it, 5 at the start of row 4, and x one space past it at column 3.
TEST_F(ConsoleCmdsTest, PrintDrawsAtTheCursorAndMovesIt) {
  ASSERT_EQ(script("LOCATE 3,5\nPRINT 'abc'\n"), 0);
  EXPECT_EQ(_consoleLevelValues()[lv::kRow], 3);
  EXPECT_EQ(_consoleLevelValues()[lv::kColumn], 8);
  // Without a window the text goes to the console, on its row and column.
  ASSERT_EQ(script("PRINT 'de'\nLOCATE 4,1\nPRINT 2+3\nLOCATE -1,3\nPRINT 'x'\n"), 0);
  EXPECT_EQ(console(), "\n\n    abcde\n5 x");
  ASSERT_EQ(script("WINOPEN 40,10,'Title,line one,line two'\nLOCATE 2,4\nPRINT 'hi'\n"), 0);
  EXPECT_EQ(screens(),
            "open 1 40x10: Title\ntext 1 1,1: line one\ntext 1 2,1: line two\ntext 1 2,4: hi\n");
  EXPECT_EQ(_consoleLevel(), 1);
}

// Both ACCEPTs belong to the Person window's level, so READ shows them as one form, and Ann and 42
// fill NAME$ and AGE in that order.
TEST_F(ConsoleCmdsTest, AcceptedFieldsAreReadAsOneFormInTheWindow) {
  answers("Ann\n42\n");
  ASSERT_EQ(script("WINOPEN 40,10,'Person'\n"
                   "LOCATE 3,5\nACCEPT \"'Name:':'A20':NAME$\"\n"
                   "LOCATE 4,5\nACCEPT \"'Age:':'N3':AGE\"\n"
                   "READ\n"),
            0)
      << _errorDetailText().str();
  EXPECT_EQ(_varText("NAME$"_s).str(), "Ann");
  EXPECT_EQ(_exprText("AGE"_s).str(), "42");
  ASSERT_EQ(_tabCount(kScreenFieldTable), 2u);
  EXPECT_EQ(_tabGet(kScreenFieldTable, 0).str(), "'Name:':'A20':NAME$/ROW=3/COL=5");
  // Two operands add nothing; READ needs a window.
  EXPECT_EQ(script("ACCEPT 'a','b'\n"), kErrSyntax);
  EXPECT_EQ(_tabCount(kScreenFieldTable), 2u);
  ASSERT_EQ(script("WINCLOSE\n"), 0);
  EXPECT_EQ(script("READ\n"), kErrScreen);
}

// WINMENU writes kSysAnswer after MESSAGE does, so the menu's 2 replaces the yes.
TEST_F(ConsoleCmdsTest, MessagesMenusAndKeysAnswerInSystemIntegers) {
  answers("yes\n2\nk\n");
  ASSERT_EQ(script("MESSAGE 'Go on?','YN'\nWINMENU 'Pick','a,b,c'\nWAIT 'KEY'\n"), 0);
  EXPECT_EQ(_sysInt(kSysAnswer), 2);  // the menu came last
  EXPECT_EQ(_sysInt(kSysKey), 'k');
  answers("no\n");
  ASSERT_EQ(script("MESSAGE 'Go on?','YN'\n"), 0);
  EXPECT_EQ(_sysInt(kSysAnswer), 0);
  EXPECT_EQ(script("MESSAGE\n"), kErrSyntax);
  EXPECT_EQ(script("MESSAGE 'a','b','c'\n"), kErrSyntax);
}

// Both timings count from one start: a bare WAIT must be quick, and after WAIT 250 at least 250 ms
// must have passed.
TEST_F(ConsoleCmdsTest, WaitsForTheGivenTimeOrNotAtAll) {
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(script("WAIT\n"), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  ASSERT_EQ(script("WAIT 250\n"), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

// With a total of 4, a bare WINPROG steps once with the default text, WINPROG 2 reaches 3/4 and
// the text call reaches 4/4. Closing the progress window leaves the one screen window open.
TEST_F(ConsoleCmdsTest, TheProgressWindowLivesBesideTheScreenWindows) {
  ASSERT_EQ(script("WINOPEN 30,5,'Work'\nWINOPEN 0,4,'PROGRESS'\nWINPROG\nWINPROG 2\n"
                   "WINPROG 'copying'\nWINCLOSE 'PROGRESS'\n"),
            0);
  EXPECT_EQ(ui.progress, (std::vector<std::string>{"Process in progress.....", "1/4",
                                                   "Process in progress.....", "3/4", "copying",
                                                   "4/4", "close"}));
  EXPECT_EQ(_consoleWindowCount(), 1u);
  EXPECT_EQ(_sysInt(kSysAnswer), 0);
}

// Eight WINOPENs fill the stack while the level stops at 7, and a ninth is refused without
// opening. WINSELECT 3 sets level 3, so COLOR changes that level's first colour and keeps its
// second.
TEST_F(ConsoleCmdsTest, TheWindowStackHoldsEightAndLevelsStopAtSeven) {
  std::string open;
  for (int i = 1; i <= 8; ++i) open += "WINOPEN 10,2,'W" + std::to_string(i) + "'\n";
  ASSERT_EQ(script(open), 0);
  EXPECT_EQ(_consoleWindowCount(), 8u);
  EXPECT_EQ(_consoleLevel(), kConsoleMaxLevel);
  EXPECT_EQ(script("WINOPEN 10,2,'W9'\n"), kErrDataBound);
  EXPECT_EQ(_consoleWindowCount(), 8u);
  EXPECT_EQ(script("WINSELECT 0\n"), kErrBadInput);
  EXPECT_EQ(script("WINSELECT 9\n"), kErrBadInput);
  ASSERT_EQ(script("WINSELECT 3\nCOLOR 4,-1\n"), 0);
  EXPECT_EQ(_consoleLevel(), 3);
  EXPECT_EQ(_consoleLevelValues()[lv::kColour1], 4);
  EXPECT_EQ(script("WINOPEN 10\n"), kErrSyntax);
  std::string close;
  for (int i = 1; i <= 8; ++i) close += "WINCLOSE\n";
  ASSERT_EQ(script(close), 0);
  EXPECT_EQ(_consoleWindowCount(), 0u);
  EXPECT_EQ(script("WINCLOSE\n"), kErrDataBound);
}

// With no other module installed, a command the console module does not know ends as a syntax
// error.
TEST_F(ConsoleCmdsTest, UnknownCommandsGoToTheNextModule) {
  EXPECT_EQ(script("CONNECT 'x'\n"), kErrSyntax);
}

}  // namespace
}  // namespace wl
