/*
 * Tests the macro expander through a fixture that starts the runtime, function and macro modules
 * before each test and closes the runtime after it. The helpers expand a whole text or evaluate a
 * single macro's content. Each helper turns the result or its error code into a std::string and
 * releases the stack back to its mark. A table of cases runs against one fixed set of variables
 * and covers flags, quoting, lookup lists, loops and errors. Further tests cover percent content,
 * options and environment, quiet failures, length limits, bounded work, the MACRO$ function and
 * escapes.
 */
#include "runtime/macro.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/fn.h"
#include "runtime/hooks.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"

namespace wl {
namespace {

// An error value is rendered as "#" and its code, so cases such as "#129" compare with ordinary
// texts in one EXPECT_EQ.
std::string text(Str s) { return s.isError() ? "#" + std::to_string(s.code()) : s.str(); }

class MacroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_EQ(_rtStart(), kOk);
    _fnStart();
    _macroStart();
  }
  void TearDown() override {
    // The macro-expand hook is cleared before the runtime closes, so a handler set during one test
    // does not carry into the next.
    _hookSet(hook::kMacroExpand, nullptr);
    _rtClose();
  }
  // The statement text is streamed into the failure message, so a failing setup names itself.
  static void run(const char* statements) { ASSERT_EQ(_exprRun(Str::of(statements)), 0) << statements; }
  static std::string expand(const std::string& t, int flags, const std::string& macros = "") {
    Mark m = _stackMark();
    Str r = _macroExpand(Str::of(t), flags, Str::of(macros));
    // On success exactly one entry, the result, stays above the mark (m becomes m + 1); on failure
    // the stack is back at m.
    EXPECT_EQ(_stackMark(), r.ok() ? m + 1 : m) << "only the result is left";
    std::string out = text(r);
    // The text is taken before the release, since the release gives back the stack space the
    // result was pushed into.
    _stackRelease(m);
    return out;
  }
  // Evaluates one macro's content without its brackets; unlike expand, it does not check the stack
  // balance.
  static std::string value(const std::string& content, int flags, const std::string& macros = "") {
    Mark m = _stackMark();
    std::string r = text(_macroValue(Str::of(content), flags, Str::of(macros)));
    _stackRelease(m);
    return r;
  }
};

// One row of the table: its setup is run before the input is expanded with the given flags and
// macro list.
struct ExpandCase {
  const char* what;
  const char* setup;  // statements run first
  const char* macros;
  int flags;
  const char* input;
  const char* want;  // "#n" for the error value n
};

// The variables: C$ = "x", E$ = "", N = 0, Q$ = "[Q]x" (its own macro), R$ = "[S" (a value
// ending inside a macro), S = 7.
const ExpandCase kExpandCases[] = {
    {"innermost first, then the outer", "", "Bx=1", 21, "A[B[C$]]D", "A1D"},
    {"same with values expanded again", "", "Bx=1", 21 | 128, "A[B[C$]]D", "A1D"},
    {"text and number values", "", "", 0, "[C$]-[1+2]-[7/2]", "x-3-3.5"},
    {"zero is 0, empty with flag 16", "", "", 0, "[N]|[0]", "0|0"},
    {"zero with flag 16", "", "", 16, "[N]|[0]", "|"},
    {"list value ends at a blank, upper-cased", "", "TITLE=My page", 4, "[TITLE]", "MY"},
    {"quoted list value kept", "", "TITLE='My page'", 4, "[TITLE]", "My page"},
    {"list before variables", "", "C$=listed", 4, "[C$]", "LISTED"},
    {"no lookup without flag 4", "", "C$=listed", 0, "[C$]", "x"},
    {"percent: looked up only", "", "", 4, "a[50%]b", "ab"},
    {"percent: the content itself without lookup", "", "", 0, "[50%]", "50%"},
    {"percent found in the list", "", "50%=half", 4, "[50%]", "HALF"},
    {"quoted spans are skipped", "", "", 0, "'[C$]' [C$]", "'[C$]' x"},
    {"plain search enters quotes", "", "", 1, "'[C$]' [C$]", "'x' x"},
    {"a bracket inside a quoted argument", "", "", 0, "[FN$CHNG('a]b';']';'-')]", "a-b"},
    {"unbalanced brackets stay", "", "", 0, "a]b[c", "a]b[c"},
    {"an empty macro is an empty expression", "", "", 16, "<[ ]>", "<>"},
    {"empty value: the character before is read again", "", "", 0, "[[E$]C$]", "x"},
    {"value's last character closes a macro", "", "", 0, "[R$]]", "7"},
    {"value not searched again without 128", "", "", 0, "[Q$]", "[Q]x"},
    {"value searched again with 128", "", "Q=1", 128 | 4, "[Q$]", "1x"},
    {"escapes kept without 256", "", "", 0, "\\{C$\\}", "\\{C$\\}"},
    {"escapes converted with 256", "", "", 256, "\\{HtmlLang$('Save')\\} \\{{a}", "[HtmlLang$('Save')] {{a}"},
    {"trimmed value", "", "A=' v '", 4, "<[A]>", "<v>"},
    {"untrimmed with flag 2", "", "A=' v '", 4 | 2, "<[A]>", "< v >"},
    {"single quotes with 32", "", "", 32, "[C$]", "'x'"},
    {"double quotes with 96", "", "", 96, "[C$]", "\"x\""},
    {"empty required value is 121", "", "", 512, "a[E$]b", "#121"},
    {"macro reproducing itself", "", "SELF='[SELF]'", 4, "a[SELF]b", "#129"},
    {"loop through two macros", "", "A='[B]':B='[A]'", 4 | 128, "[A]", "#129"},
    {"loop through a growing value", "", "A='x[A]'", 4, "[A]", "#129"},
    {"open parenthesis without close", "", "", 0, "[f(x]", "#147"},
    {"evaluation error stops", "", "", 0, "a[1+]b", "#147"},
};

TEST_F(MacroTest, ExpandCases) {
  run("C$='x';E$='';N=0;Q$='[Q]x';R$='[S';S=7");
  // Setup statements are not undone between cases, so a case's variables stay visible to the cases
  // after it.
  for (const ExpandCase& c : kExpandCases) {
    SCOPED_TRACE(c.what);
    // An empty setup string is skipped rather than run as an empty expression.
    if (*c.setup) run(c.setup);
    EXPECT_EQ(expand(c.input, c.flags, c.macros), c.want);
  }
}

TEST_F(MacroTest, PercentContentIsNeverEvaluated) {
  // With flag 4, content ending in "%" is only looked up and gives empty; with 0 it is written as
  // it stands.
  EXPECT_EQ(expand("[A=7;%]", 4), "");
  EXPECT_EQ(expand("[A=7;%]", 0), "A=7;%");
  // A never got a slot, which shows the assignment inside the percent content never ran.
  EXPECT_EQ(_varFind("A"_s).slot, kNoSlot);
}

TEST_F(MacroTest, ValuesFromOptionsAndEnvironment) {
  EXPECT_EQ(_tabSet(tab::kApp, tab::kCmdLine, "prog page=about lang=es"_s), kOk);
  setenv("WL_MACRO_TEST", " from env ", 1);
  EXPECT_EQ(value("page", 4), "about");
  // The list is searched before the options, and a value found in the list is upper-cased, so
  // "lang=fr" gives "FR" rather than "es".
  EXPECT_EQ(value("lang", 4, "lang=fr"), "FR");  // the list comes first
  EXPECT_EQ(value("WL_MACRO_TEST", 4), "from env");
  // Without flag 4 the name is evaluated as an unknown variable, which gives "0".
  EXPECT_EQ(value("WL_MACRO_TEST", 0), "0");  // not looked up: an unknown variable
  unsetenv("WL_MACRO_TEST");
}

TEST_F(MacroTest, QuietFailureKeepsTheText) {
  Mark m = _stackMark();
  Code quiet = 0;
  // With flag 512, expand fails with #121. Passing a quiet code instead keeps the text with the
  // empty macros dropped and reports kErrQuiet.
  Str r = _macroExpandEx("a[E$]b[C$]"_s, 512, Str(), &quiet);
  EXPECT_EQ(text(r), "ab");  // C$ was never assigned here: empty too
  EXPECT_EQ(quiet, kErrQuiet);
  // The detail holds "C$", the second of the two empty macros here.
  EXPECT_EQ(_errorDetailText().view(), "C$");
  _stackRelease(m);
}

TEST_F(MacroTest, TextsPastTheLimitFail) {
  // Each FN$CHRS call gives 20000 characters, so L$ holds 40000 and "[L$][L$]" would need 80000,
  // past the text limit.
  run("L$=FN$CHRS('y';20000)+FN$CHRS('y';20000)");
  EXPECT_EQ(expand("[L$][L$]", 0), "#146");
  EXPECT_EQ(_errorFirstCode(), kErrTooLong);
}

// Values that double at each of 20 levels would take a million replacements;
// the budget stops them early.
TEST_F(MacroTest, ExpansionWorkIsBounded) {
  std::string list;
  for (int k = 0; k < 20; ++k) {
    const std::string next = "[M" + std::to_string(k + 1) + "]";
    list += "M" + std::to_string(k) + "='" + next + next + "':";
  }
  list += "M20=''";
  // [M15] needs 1+2+4+8+16+32 = 63 replacements down to M20, which fits the budget, and every M20
  // is empty.
  EXPECT_EQ(expand("[M15]", 4 | 16 | 128, list), "");
  // Running out of budget reports #129, the same code as the loop cases.
  EXPECT_EQ(expand("[M0]", 4 | 16 | 128, list), "#129");
}

TEST_F(MacroTest, MacroFunctionAndScriptsUseTheHook) {
  run("C$='x'");
  Mark m = _stackMark();
  EXPECT_EQ(text(_exprText("MACRO$('<[C$]>')"_s)), "<x>");
  // The third argument is the macro list, and its quoted value keeps the blank.
  EXPECT_EQ(text(_exprText("MACRO$('<[T]>';0;\"T='a b'\")"_s)), "<a b>");
  // With flag 8 the expanded text "3*2" is evaluated in turn, giving 6.
  EXPECT_EQ(text(_exprText("MACRO$('[1+2]*2';8)"_s)), "6");
  _stackRelease(m);
}

TEST_F(MacroTest, EscapesLeaveOtherBackslashes) {
  Mark m = _stackMark();
  // Only \{ and \} become brackets; a lone backslash stays, including one at the very end.
  EXPECT_EQ(text(_macroEscapes("a\\b\\{c\\}\\"_s)), "a\\b[c]\\");
  Str plain = "no escapes"_s;
  // A text with no escapes comes back as the same data rather than as a pushed copy.
  EXPECT_EQ(_macroEscapes(plain).data(), plain.data());
  _stackRelease(m);
}

}  // namespace
}  // namespace wl
