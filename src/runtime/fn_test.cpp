/*
 * Checks the function library by its visible results: table-driven examples for each built-in,
 * dates driven by the language texts, huge inputs, host-registered handlers, argument frames,
 * status codes, nesting and step bounds, and timed waits. Each FnTest starts a runtime and then
 * the function library, and closes the runtime afterwards, so a test's registrations and table
 * changes do not carry into the next one. eval renders a failure as "#" followed by its code. The
 * handlers probe, failing, number and withStatus are registered under script names to see how the
 * dispatcher hands over arguments and treats returned codes. probe leaves its report in the global
 * g_seen, which a test reads after each eval.
 */
#include "runtime/fn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/host.h"
#include "runtime/macro.h"
#include "runtime/pour_record.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "runtime/test_support.h"

namespace wl {
namespace {

// The result as text, or "#code" for an error.
std::string eval(const std::string& e) { return testing::evalText(e); }

class FnTest : public ::testing::Test {
 protected:
  // The runtime is started before the function library. EXPECT rather than ASSERT lets the test
  // body still run if the start fails.
  void SetUp() override {
    EXPECT_EQ(_rtStart(), kOk);
    _fnStart();
  }
  void TearDown() override { _rtClose(); }
};

// One example: an expression and the text it must give. A zero or empty result is written as "",
// and an error as "#code".
struct Case {
  const char* expr;
  const char* want;
};

// One table of examples per function; the edge cases of the description first.
TEST_F(FnTest, EveryFixedFunctionByExample) {
  // Worked cases: FN#ACUM(I;I;1;4) sums 1+2+3+4 = 10. FN#PARM('1-5,6-9,10';7;1) gives 2 because 7
  // falls in the second range. CHK#(0;1/0;7) gives 7 without a division error, since the branch
  // that is not chosen is never evaluated.
  const Case cases[] = {
      // FN#SLEN
      {"FN#SLEN('abc')", "3"}, {"FN#SLEN('')", ""}, {"FN#SLEN(5)", "#128"}, {"FN#SLEN()", "#147"},
      // FN#PARM, its four forms
      {"FN#PARM('a,b,c')", "3"}, {"FN#PARM('x')", "1"}, {"FN#PARM('EN,ES,FR';'FR')", "3"},
      {"FN#PARM('EN,ES,FR';'XX')", ""}, {"FN#PARM('EN,ES,FR';'ES';'1,2,3')", "2"},
      {"FN#PARM('1-5,6-9,10';7;1)", "2"}, {"FN#PARM('1-5,6-9,10';10;1)", "3"},
      {"FN#PARM('1-5,6-9';12;1)", ""}, {"FN#PARM('a b c';32;0)", "3"},
      // FN#VALN
      {"FN#VALN('1.234,5')", "1234.5"}, {"FN#VALN('12.5')", "12.5"},
      {"FN#VALN(' -3,25 EUR')", "-3.25"}, {"FN#VALN('1-2')", "1"}, {"FN#VALN('15D2')", "1500"},
      {"FN#VALN('01:02:03';'T')", "3723"}, {"FN#VALN('0102';'T')", "3720"},
      {"FN#VALN('00:00:01.5';'T')", "1.5"}, {"FN#VALN('05.12.2026';'D')", "5"},
      {"FN#VALN('05.12.2026';'M')", "12"}, {"FN#VALN('05.12.26';'Y')", "2026"},
      {"FN#VALN('05.12.85';'V')", "19851205"}, {"FN#VALN('12/05/2026';'V';256)", "20261205"},
      {"FN#VALN('2026-12-05';'V';512)", "20261205"}, {"FN#VALN('00.12.2026';'D')", ""},
      {"FN#VALN('x';'Q')", "#147"},
      // FN#ACUM, both loop forms
      {"FN#ACUM(I;I;1;4)", "10"}, {"FN#ACUM((I*2);I;1;3)", "12"}, {"FN#ACUM(I;I;5;4)", ""},
      {"J=0;FN#ACUM(J;(J=J+1)<4)", "6"}, {"J=0;FN#ACUM(2;J<3;(J=J+1)<3)", "6"},
      {"FN#ACUM('1.5';I;1;2)", "3"}, {"FN#ACUM(1;A$;1;2)", "#147"}, {"FN#ACUM(1)", "#147"},
      // CHK# and CHK$: only the chosen branch is evaluated
      {"CHK#(0;1/0;7)", "7"}, {"X=1;CHK#(0;X=5;7);X", "1"}, {"X=1;CHK#(1;X=5;7);X", "5"},
      {"CHK$(1;'x')", "x"}, {"CHK$(0;'x')", ""}, {"CHK#(0;1)", ""}, {"CHK#('a';1;2)", "#128"},
      {"N=CHK#(1;'x')", "#128"}, {"CHK#(1;2;3;4)", "#147"},
      // FN$CHNG
      {"FN$CHNG('Hello World';'UCASE')", "HELLO WORLD"}, {"FN$CHNG('Hello';'LCASE')", "hello"},
      {"FN$CHNG('hELLO wORLD';'TCASE')", "Hello world"}, {"FN$CHNG('a   b  c';'CLEAN')", "a b c"},
      {"FN$CHNG('a1b2c3';'FILTER';'0123456789')", "123"},
      {"FN$CHNG('abc';'FILTER';'ab';'xy')", "xyc"}, {"FN$CHNG('abcd';'FILTER';'abcd';'xy')", "xxyy"},
      {"FN$CHNG('a-b';'FILTER';'-';'--')", "a--b"}, {"FN$CHNG('a.b.c';'.';'-')", "a-b-c"},
      {"FN$CHNG(\"a'a'a\";'a';'b')", "b'a'b"}, {"FN$CHNG(\"a'a'a\";'a';'b';1)", "b'b'b"},
      {"FN$CHNG(5;'UCASE')", "#128"},
      // FN$CHRS
      {"FN$CHRS(65;3)", "AAA"}, {"FN$CHRS('ab';2)", "abab"}, {"FN$CHRS('x';0)", ""},
      {"FN$CHRS(66)", "B"},
      // FN$MIDS
      {"FN$MIDS('abcdef';2;3)", "bcd"}, {"FN$MIDS('abcdef';-2)", "ef"}, {"FN$MIDS('abcdef';0)", "f"},
      {"FN$MIDS('abcdef';-3;2)", "de"}, {"FN$MIDS('abc';9)", ""}, {"FN$MIDS('abcdef')", "f"},
      {"FN$MIDS('abc';-9)", "abc"},
      // FN$PARM
      {"fn$parm('a b c';2;32)", "b"}, {"FN$PARM('a,b,c')", "c"}, {"FN$PARM('a,b,c';-2)", "b"},
      {"FN$PARM('a,b,c';5)", ""}, {"FN$PARM('a,b,c';0)", ""}, {"FN$PARM('a,b,c',2)", "b"},
      {"FN$PARM(\"a,'b,c',d\";2)", "'b,c'"}, {"fn$parm(DEFIDS$='a,b';2)+DEFIDS$", "ba,b"},
      // FN$TRIM
      {"FN$TRIM('  x  ';'LEFTTRIM')", "x  "}, {"FN$TRIM('  x  ';'RIGHTRIM')", "  x"},
      {"FN$TRIM('  x  ')", "x"}, {"FN$TRIM('x';'FIT')", "X"}, {"FN$TRIM(\"'x'\";'FIT')", "x"},
      {"FN$TRIM('a'+.lf$;'CHOP')", "a"}, {"FN$TRIM('x';'NOPE')", "#147"}, {"FN$TRIM(5)", "5"},
      // ENVELOP$
      {"ENVELOP$('a')", "'a'"}, {"ENVELOP$('a';40)", "(a)"}, {"ENVELOP$('a';91)", "[a]"},
      // SORT$ on a list
      {"SORT$('b,a,c')", "a,b,c"}, {"SORT$('b,a,c';2)", "c,b,a"}, {"SORT$('bb,a,bb';1)", "a ,bb"},
      {"SORT$('bb,a,bb';129)", "a,bb"}, {"SORT$('')", ""}, {"SORT$('NOPE';1;2)", "#147"},
      // _$
      {"_$(30;0;'v')", "v"}, {"_$(30;0;'v');_$(30;-1)", "v"}, {"_$(5;3;'x');_$(5;3)", "x"},
      {"_$(99)", "#159"}, {"_$(5;-1)", "#159"},
      // TIME$
      {"TIME$(3723000;3)", "01:02:03"}, {"TIME$('01:02:03.25';7)", "01:02:03.250"},
      {"TIME$('13:45')", "1345"}, {"TIME$('3600';11)", "01:00:00"}, {"TIME$(0)", "0000"},
      {"TIME$('134500';2)", "134500"}, {"TIME$('x')", ""},
      // EXP$
      {"EXP$('$1_*$2_';A;B)", "A*B"}, {"EXP$('$2_-$1_';X+Y)", "Y-X"}, {"EXP$('$3_.';A)", "."},
      {"EXP$('[$1_]';F(1;2),Z)", "[F(1;2)]"},
      // SQLCHILD, ERR
      {"SQLCHILD()", "#148"}, {"ERR('1/0')", ""}, {"ERR('A=')", "147"}, {"ERR(5);ERR()", "5"},
      {"ERR('');ERR()", ""},
      // INDEXOF
      {"INDEXOF('abcabc';'bc';0;1)", "4"}, {"INDEXOF('abc';'x')", "-1"}, {"INDEXOF('abc';'c')", "2"},
      {"INDEXOF(\"'b'b\";'b')", "3"}, {"INDEXOF(\"'b'b\";'b';1)", "1"},
      {"INDEXOF(\"b'b'\";'b';0;1)", ""}, {"INDEXOF('aaa';'aa';1;1)", "1"},
      // FN$MASK
      {"FN$MASK('###,##0.00';1234.5;1)", "  1,234.50"}, {"FN$MASK('###,##0.00';1234.5)", "  1.234,50"},
      {"FN$MASK('###,##0.00';'1.234,5')", "  1.234,50"}, {"FN$MASK('##0.00';0.5;1)", "  0.50"},
      {"FN$MASK('#.##';0.5;1)", "0.50"}, {"FN$MASK('#,##0';1234567;1)", "1234567"},
      {"FN$MASK('###0';-12;1)", " -12"}, {"FN$MASK('#,###';-123;1)", " -123"},
      {"FN$MASK('0000';42;1)", "0042"}, {"FN$MASK('##0.0';2.25;1)", "  2.3"},
      {"FN$MASK('##0.0';-2.25;1)", " -2.3"}, {"FN$MASK('#0';99.5;1)", "100"},
      {"FN$MASK('';'abc')", "abc"}, {"FN$MASK('?""?-?""?';'abcde')", "ab-de"},
      {"FN$MASK('\\-\\';'abcd')", "a-b"}, {"FN$MASK('\\\\\\\\';'ab')", "ab  "},
      {"FN$MASK('###';12;0)", "###"}, {"FN$MASK('###.##';'abc')", "###.##"}, {"FN$MASK(5)", "5"},
      // $$
      {"FN#SLEN($$('a'+.tab$;'b?'))", "7"},
  };
  // The expression is streamed with each failure, so a broken row names itself.
  for (const Case& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

// A literal with embedded NULs, without its terminator.
template <std::size_t N>
Str bytes(const char (&a)[N]) {
  // N - 1 drops the terminating NUL the literal adds, so NULs inside the literal count toward the
  // length. The uint16_t cast means a literal must stay under 65536 bytes.
  return Str(a, static_cast<std::uint16_t>(N - 1));
}

TEST_F(FnTest, DatesFollowTheLanguageTextsAndTheDateOrder) {
  // The texts are NUL-separated sections. The last section is a comma list of month names, which
  // form 4 writes in full ("December") and form 3 shortens to three letters ("Dec").
  EXPECT_EQ(
      _tabSet(tab::kApp, tab::kLangTexts,
              bytes("NY\0,NO,YES\0January,February,March,April,May,June,July,August,September,"
                    "October,November,December")),
      kOk);
  const Case cases[] = {
      {"FN$DATE('20261205';4)", "December 05, 2026"}, {"FN$DATE('20261205';3)", "Dec 2026"},
      {"FN$DATE('20261205')", "20261205"}, {"FN$DATE('05.12.2026')", "20261205"},
      {"FN$DATE('051226';2)", "05-12-2026"}, {"FN$DATE('5/12/85';1)", "05-12-85"},
      {"FN$DATE(20261205;2)", "05-12-2026"}, {"FN$DATE('00.12.2026';1)", "        "},
      {"FN$DATE('x';2)", "          "}, {"FN$DATE('x';3)", ""}, {"FN$DATE('20261205';9)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
  // With kLang 256, dates are read and written month first: '12/05/2026' stays 12-05-2026 in form
  // 2.
  _sysIntSet(sys::kLang, 256);
  EXPECT_EQ(eval("FN$DATE('12/05/2026';2)"), "12-05-2026");
  // With 512 the order is year, month, day, so '2026/12/05' in form 1 gives 26-12-05.
  _sysIntSet(sys::kLang, 512);
  EXPECT_EQ(eval("FN$DATE('2026/12/05';1)"), "26-12-05");
  // Templates of the language texts replace the built-in ones.
  _sysIntSet(sys::kLang, 0);
  // A third section, holding a template, replaces the built-in form 4. In it $1 is the day, $2 the
  // month name and $3 the year, so month 02 gives the second name, "feb".
  EXPECT_EQ(
      _tabSet(tab::kApp, tab::kLangTexts, bytes("NY\0,NO,YES\0ene,feb\0[$1] de [$2] de [$3]")),
      kOk);
  EXPECT_EQ(eval("FN$DATE('20260205';4)"), "05 de feb de 2026");
}

// Values far outside what the functions expect give some value, never
// undefined arithmetic (the sanitizers of the debug build watch).
TEST_F(FnTest, HugeValuesStayDefined) {
  for (const char* e : {"TIME$('9999999999999999';8)", "FN#VALN('999999999:00';'T')",
                        "FN$MASK('#';-9223372036854775.8;1)", "FN$MIDS('abc';32767;32767)",
                        "TIME$(-9223372036854775.8;7)", "FN#ACUM(1;I;-99999;-99998)"}) {
    // Only the first character is checked: any value passes as long as it is not an error code.
    EXPECT_NE(eval(e).substr(0, 1), "#") << e;
  }
  EXPECT_EQ(eval("TIME$('360000';8)"), "10000");
}

TEST_F(FnTest, EmptyDateIsTodayUnlessSwitchedOff) {
  // With no argument, FN$DATE gives today's date as 8 characters, and feeding that back in gives
  // the same text.
  EXPECT_EQ(eval("FN$DATE()").size(), 8u);
  EXPECT_EQ(eval("FN$DATE()"), eval("FN$DATE(FN$DATE())"));
  EXPECT_EQ(eval("TIME$()").size(), 4u);
  // Bit 64 of kAuxStat switches this default off, and the empty call then gives empty text.
  _sysFlagSet(sys::kAuxStat, 64, true);
  EXPECT_EQ(eval("FN$DATE()"), "");
}

TEST_F(FnTest, EscapesAndJoinsWithNul) {
  // r is taken between the mark and the release, and is compared before _stackRelease resets the
  // stack to that mark.
  Mark m = _stackMark();
  Str r = _exprText("$$('a'+.tab$;\"b?\"+.qts$)"_s);
  // $$ escapes tab as \t, ? as \? and the quote as \', then joins its arguments with a NUL: 3
  // bytes + NUL + 5 bytes = 9.
  EXPECT_EQ(r.view(), std::string_view("a\\t\0b\\?\\'", 9));
  _stackRelease(m);
  EXPECT_EQ(eval("$$()"), "#147");
}

TEST_F(FnTest, AccumulatorArrayReadsByNameList) {
  std::uint32_t dims[] = {4};
  std::uint16_t slot;
  // A one-dimensional number array of 4 elements under the name _#.
  ASSERT_EQ(_ctx().vars->addArray("_#"_s, VarType::Number, dims, 1, &slot), kOk);
  Vars::Array* arr = _ctx().vars->array(slot);
  // The stored values are scaled by 100, so 100 reads back as 1.
  for (int i = 0; i < 4; ++i) arr->nums[i] = (i + 1) * 100;  // 1, 2, 3, 4
  // The names in _ACUMX$ pick slots by position: B is the second slot, and the optional second
  // argument offsets from there, so _#('B';1) reads 3.
  EXPECT_EQ(_varSetText("_ACUMX$"_s, "A,B,C"_s), kOk);
  const Case cases[] = {
      {"_#('B')", "2"}, {"_#('B';1)", "3"}, {"_#('DIM';3)", "4"}, {"_#('X')", ""},
      {"_#('C';2)", "#168"}, {"_#('cls')", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
  // Before the clear, these four reads would add up to 1+2+3+4 = 10.
  EXPECT_EQ(eval("_#('CLS';3;1);_#('A')+_#('B')+_#('C')+_#('DIM';3)"), "5");
  // CLS with no further arguments empties every slot, so slot 3 then reads as zero.
  EXPECT_EQ(eval("_#('CLS');_#('DIM';3)"), "");
}

TEST_F(FnTest, AccumulatorWithoutArrayGivesZero) {
  // Without the _# array, clearing and reading give zero rather than an error.
  EXPECT_EQ(eval("_#('CLS')"), "");
  EXPECT_EQ(eval("_#('DIM';2)"), "");
}

TEST_F(FnTest, FieldValueReadsTheNameUnevaluated) {
  // FN$FLDS takes a variable name as written and reads its value. A literal, or a name that is not
  // defined, gives #147.
  EXPECT_EQ(eval("A$='x';FN$FLDS(A$)"), "x");
  EXPECT_EQ(eval("N#=2.5;FN$FLDS(N#;1)"), "2.5");
  EXPECT_EQ(eval("FN$FLDS(_PRECIS)"), "2");
  EXPECT_EQ(eval("FN$FLDS(NOPE$)"), "#147");
  EXPECT_EQ(eval("FN$FLDS('x')"), "#147");
}

TEST_F(FnTest, ErrSetsAndClearsTheFirstError) {
  // ERR(n) records n as the first error, with source 0. ERR(0) clears the code and the detail
  // text.
  EXPECT_EQ(eval("ERR(150)"), "150");
  EXPECT_EQ(_errorFirstCode(), 150);
  EXPECT_EQ(_errorFirstSource(), 0u);
  EXPECT_EQ(eval("ERR(0)"), "");
  EXPECT_EQ(_errorFirstCode(), 0);
  EXPECT_TRUE(_errorDetailText().empty());
}

TEST_F(FnTest, NamesAreFoundAsWrittenThenUpperCased) {
  // Lookup tries the name as written and then upper-cased. The result is the 1-based position in
  // the function list, so _# is 1 and INDEXOF, the last built-in, is 30.
  EXPECT_EQ(_fnFind("FN$PARM"_s), 14);
  EXPECT_EQ(_fnFind("fn$parm"_s), 14);
  EXPECT_EQ(_fnFind("INDEXOF"_s), 30);
  EXPECT_EQ(_fnFind("_#"_s), 1);
  EXPECT_EQ(_fnFind("NOPE"_s), 0);
  // The list is table 0 entry 8, NUL-separated.
  Str list = _tabGet(tab::kApp, tab::kFuncList);
  // The list begins with the entries _# and FN#FLEN, each ended by a NUL.
  EXPECT_EQ(list.view().substr(0, 13), std::string_view("_#\0FN#FLEN\0FN", 13));
  // A name that is no function reads an array element.
  EXPECT_EQ(eval("NOPE(1)"), "#168");
}

TEST_F(FnTest, FailingCallTextBecomesTheDetail) {
  // The detail runs from the failing call to the end of the expression, so the trailing +'y' is
  // included and the leading 'x'+ is not.
  EXPECT_EQ(eval("A$='x'+FN$TRIM('x';'BAD')+'y'"), "#147");
  EXPECT_EQ(_errorDetailText().view(), "FN$TRIM('x';'BAD')+'y'");
  EXPECT_EQ(_errorFirstCode(), 147);
  // The first error is reset so that the next failure records its own code and detail.
  _errorRecord(0, 0);
  // The inner FN$MIDS(1) fails, yet the detail starts at the outer call.
  EXPECT_EQ(eval("FN$PARM(FN$MIDS(1))"), "#128");
  EXPECT_EQ(_errorDetailText().view(), "FN$PARM(FN$MIDS(1))");
}

TEST_F(FnTest, SqlChildIsRecordedWithItsSource) {
  EXPECT_EQ(eval("SQLCHILD()"), "#148");
  EXPECT_EQ(_errorFirstCode(), 148);
  EXPECT_EQ(_errorFirstSource(), 27u);
}

// ---- frames and registration ----

// Writes each argument as kind:value, and what table 30 and 35 hold.
std::string g_seen;
// Writes N:, T:, E: or R: plus the argument's text for each argument. R: carries the raw source of
// an argument left unevaluated. The report ends with the count of table 35, which holds the
// evaluated arguments while the handler runs, and the top of table 30, which holds the call's
// text.
[[nodiscard]] Code probe(FnArgs& a) {
  g_seen.clear();
  for (int k = 1; k <= a.count; ++k) {
    Str t;
    switch (_fnArgKind(a, k)) {
      case ArgKind::Number:
        EXPECT_EQ(_fnArgTextOf(a, k, &t), kOk);
        g_seen += "N:";
        break;
      case ArgKind::Text:
        EXPECT_EQ(_fnArgText(a, k, &t), kOk);
        g_seen += "T:";
        break;
      // No text is read for an Empty argument, so t stays empty and only "|" follows.
      case ArgKind::Empty: g_seen += a.raw[k - 1].empty() ? "E:" : "R:" + a.raw[k - 1].str(); break;
    }
    g_seen += t.str() + "|";
  }
  g_seen += "35=" + std::to_string(_tabCount(35)) + "|30=" + _tabTop(30).str();
  return _strCopy("ok"_s).code();
}
[[nodiscard]] Code failing(FnArgs&) {
  // A code of 128 or more stops the statement and becomes the expression's result, "#131".
  return 131;
}
[[nodiscard]] Code number(FnArgs& a) {
  // The argument count scaled as a number, so 16 arguments read back as "16".
  return _numPush(std::int64_t{a.count} * _numScale()).code();
}

TEST_F(FnTest, ArgumentsArePushedWithTheirKindsAndCutBack) {
  ASSERT_EQ(_fnRegister("Probe$"_s, probe, kFnArgsAll, FnTouch::kNone), kOk);
  EXPECT_EQ(_fnFind("Probe$"_s), 31);
  EXPECT_EQ(eval("Probe$(1+1;'a',;X$)"), "ok");
  // A comma also ends an argument, so 'a', yields a and then an empty argument. The unset X$ is
  // empty text. Tables 35 and 30 are cut back once the call returns.
  EXPECT_EQ(g_seen, "N:2|T:a|E:|T:|35=4|30=Probe$(1+1;'a',;X$)");
  EXPECT_EQ(_tabCount(35), 0u);
  EXPECT_EQ(_tabCount(30), 0u);
  EXPECT_EQ(eval("Probe$()"), "ok");
  EXPECT_EQ(g_seen, "35=0|30=Probe$()");
  // An argument that fails stops the call; the frame is cut back.
  EXPECT_EQ(eval("Probe$(1;1+'a')"), "#128");
  EXPECT_EQ(_tabCount(35), 0u);
}

TEST_F(FnTest, WhatAFunctionReachesIsToldBeforeItRuns) {
  // The table's word for the built-ins that reach outside the runtime.
  EXPECT_EQ(_fnTouch(_fnFind("WRITE"_s)), FnTouch::kTold);
  EXPECT_EQ(_fnTouch(_fnFind("EXEC$"_s)), FnTouch::kEffect);
  EXPECT_EQ(_fnTouch(_fnFind("READ$"_s)), FnTouch::kTold);
  EXPECT_EQ(_fnTouch(_fnFind("FN$TRIM"_s)), FnTouch::kNone);
  ASSERT_EQ(_fnRegister("Clock$"_s, probe, kFnArgsAll, FnTouch::kVolatile), kOk);
  ASSERT_EQ(_fnRegister("Send$"_s, probe, kFnArgsAll, FnTouch::kEffect), kOk);
  {
    // While recording is in scope, calls are noted in record: a kVolatile function sets
    // volatileUse and a kEffect function sets effects.
    PourRecord record;
    PourRecording recording(&record);
    EXPECT_EQ(eval("Clock$()"), "ok");
    EXPECT_TRUE(record.volatileUse);
    EXPECT_FALSE(record.effects);
    EXPECT_EQ(eval("Send$()"), "ok");
    EXPECT_TRUE(record.effects);
  }
  // Ahead of its turn an effect is refused before the handler runs.
  PourRecord record;
  PourRecording recording(&record);
  bool refused = false;
  // While held is alive, a kEffect call is refused with #122 before its handler runs, which is why
  // g_seen stays empty. A kVolatile call still runs.
  PourAhead held(&refused);
  g_seen.clear();
  EXPECT_EQ(eval("Send$()"), "#122");
  EXPECT_TRUE(refused);
  EXPECT_EQ(g_seen, "");
  EXPECT_EQ(eval("Clock$()"), "ok");
}

// A handler that pushes a value, then returns the status of its first argument.
[[nodiscard]] Code withStatus(FnArgs& a) {
  int code;
  if (Code c = _fnArgInt(a, 1, &code, 0)) return c;
  // The pushed value follows the result kind: text for ST$, a number for ST# (7).
  Str junk = a.textResult ? _strCopy("junk"_s) : _numPush(7 * _numScale());
  return junk.isError() ? junk.code() : static_cast<Code>(code);
}

// Only a cancel and codes of 128 and more stop a statement; a quiet status
// gives the empty value (0 for a number) and the statement goes on.
TEST_F(FnTest, AQuietStatusGivesTheEmptyValueAndTheStatementGoesOn) {
  _macroStart();
  EXPECT_EQ(eval("R$='<'+MACRO$('[X$]';512)+'>';R$"), "<>");
  EXPECT_EQ(eval("'abc'+_$(30;-1)+'z'"), "abcz");
  ASSERT_EQ(_fnRegister("ST$"_s, withStatus, kFnArgsAll, FnTouch::kNone), kOk);
  ASSERT_EQ(_fnRegister("ST#"_s, withStatus, kFnArgsAll, FnTouch::kNone), kOk);
  // Codes 121, 123 and 127 are quiet: the pushed value is dropped, giving <> or 2+0+3 = 5. Code 5
  // keeps the pushed value, giving 2+7+3 = 12. 122 and 128 stop the statement.
  const Case cases[] = {
      {"'<'+ST$(121)+'>'", "<>"}, {"'<'+ST$(127)+'>'", "<>"}, {"'<'+ST$(123)+'>'", "<>"},
      {"2+ST#(121)+3", "5"},      {"2+ST#(5)+3", "12"},       {"'<'+ST$(5)+'>'", "<junk>"},
      {"'<'+ST$(122)+'>'", "#122"}, {"'<'+ST$(128)+'>'", "#128"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
  EXPECT_EQ(_tabCount(35), 0u);
}

TEST_F(FnTest, SeventeenArgumentsEvaluateOnlySixteen) {
  ASSERT_EQ(_fnRegister("COUNT"_s, number, kFnArgsAll, FnTouch::kNone), kOk);
  // Only the first 16 arguments are evaluated, so the 17th argument, X=1, never runs and X stays
  // zero.
  EXPECT_EQ(eval("X=0;COUNT(1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;X=1);X"), "");
  EXPECT_EQ(eval("COUNT(1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17)"), "16");
}

TEST_F(FnTest, ArgumentModesLimitWhatIsEvaluated) {
  // kFnArgsNone hands every argument over raw and leaves table 35 empty. kFnArgsFirst evaluates
  // only the first argument.
  ASSERT_EQ(_fnRegister("RAW$"_s, probe, kFnArgsNone, FnTouch::kNone), kOk);
  ASSERT_EQ(_fnRegister("FIRST$"_s, probe, kFnArgsFirst, FnTouch::kNone), kOk);
  EXPECT_EQ(eval("RAW$(A+1;'b')"), "ok");
  EXPECT_EQ(g_seen, "R:A+1|R:'b'|35=0|30=RAW$(A+1;'b')");
  EXPECT_EQ(eval("FIRST$(2;'b')"), "ok");
  EXPECT_EQ(g_seen, "N:2|R:'b'|35=1|30=FIRST$(2;'b')");
}

TEST_F(FnTest, RegistrationRefusesKnownNamesAndAFullTable) {
  // A built-in name gives kErrUndef, and an empty name gives kErrBadInput.
  EXPECT_EQ(_fnRegister("FN$PARM"_s, probe, kFnArgsAll, FnTouch::kNone), kErrUndef);
  EXPECT_EQ(_fnRegister(""_s, probe, kFnArgsAll, FnTouch::kNone), kErrBadInput);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(_fnRegister(Str::of("F" + std::to_string(i) + "$"), probe, kFnArgsAll, FnTouch::kNone), kOk) << i;
  }
  // There is room for 32 registrations: the 33rd gives kErrDataBound, and a name already
  // registered gives kErrUndef.
  EXPECT_EQ(_fnRegister("ONEMORE$"_s, probe, kFnArgsAll, FnTouch::kNone), kErrDataBound);
  EXPECT_EQ(_fnRegister("F3$"_s, probe, kFnArgsAll, FnTouch::kNone), kErrUndef);
  // 62 = the 30 built-ins + 32 registrations. The lower-case call then still finds F31$.
  EXPECT_EQ(_fnFind("F31$"_s), 62);
  EXPECT_EQ(eval("f31$()"), "ok");
  // A new runtime starts from the built-in list again.
  EXPECT_EQ(_rtStart(), kOk);
  EXPECT_EQ(_fnFind("F31$"_s), 0);
  EXPECT_EQ(_fnRegister("F31$"_s, probe, kFnArgsAll, FnTouch::kNone), kOk);
  // After a fresh start the first registered name again follows the 30 built-ins.
  EXPECT_EQ(_fnFind("F31$"_s), 31);
}

TEST_F(FnTest, RegisteredFailureAndMissingHandler) {
  ASSERT_EQ(_fnRegister("BAD"_s, failing, kFnArgsAll, FnTouch::kNone), kOk);
  EXPECT_EQ(eval("1+BAD(2)"), "#131");
  // The detail starts at the call, so the leading 1+ is left out.
  EXPECT_EQ(_errorDetailText().view(), "BAD(2)");
  // A name put into the list by hand has no handler.
  EXPECT_EQ(_tabSet(tab::kApp, tab::kFuncList,
                    Str::of(_tabGet(tab::kApp, tab::kFuncList).str() + std::string("\0GHOST", 6))),
            kOk);
  // The name is appended with a leading NUL separator but has no handler, so calling it gives
  // #147.
  EXPECT_EQ(eval("GHOST()"), "#147");
}

// ---- bounds ----

TEST_F(FnTest, DeepNestingFailsCleanly) {
  std::string e;
  for (int i = 0; i < 100; ++i) e += "FN#SLEN(";
  e += "'x'";
  for (int i = 0; i < 100; ++i) e += ")";
  // 100 nested calls exceed the nesting bound and give #145. The argument table is then empty
  // again.
  EXPECT_EQ(eval(e), "#145");
  EXPECT_EQ(_tabCount(35), 0u);
  // Each argument may nest parentheses again; the stack share still holds.
  std::string deep;
  for (int i = 0; i < 60; ++i) deep += "FN$MIDS(" + std::string(150, '(');
  deep += "'x'";
  for (int i = 0; i < 60; ++i) deep += std::string(150, ')') + ")";
  std::string r = eval(deep);
  // Either result is accepted: the expression must end with a value or #145 and never run past the
  // stack.
  EXPECT_TRUE(r == "x" || r == "#145") << r;
  EXPECT_EQ(eval("FN#SLEN(FN$MIDS('abc';2))"), "2");
}

TEST_F(FnTest, EndlessLoopsStopWithTheBudgetOrTheCancelFlag) {
  _fnSetStepLimit(5000);
  // The condition 1 never ends the loop, so the step budget stops it with #129.
  EXPECT_EQ(eval("FN#ACUM(1;1)"), "#129");
  EXPECT_EQ(eval("FN#ACUM(1;I;1;10)"), "10");  // a new outermost call has a new budget
  _fnSetStepLimit(10'000'000);
  // A 16-bit counter cannot pass 32767; the loop ends there.
  EXPECT_EQ(eval("FN#ACUM(1;I;32760;32767)"), "8");
  _ctx().cancel = true;
  EXPECT_EQ(eval("FN#ACUM(1;1)"), "#122");
  _ctx().cancel = false;
}

Host g_cancelHost;
int g_pumps = 0;
void cancelAfterThree() {
  // The third pump sets the cancel flag that the wait checks.
  if (++g_pumps >= 3) _ctx().cancel = true;
}

TEST_F(FnTest, TimeWaitIsBoundedAndCancellable) {
  using namespace std::chrono;
  // A time already past returns at once.
  EXPECT_EQ(eval("TIME$(0;64)"), "");
  auto start = steady_clock::now();
  // The current time, written in form 7, is taken as the target, which has already passed by the
  // time the wait looks at it.
  EXPECT_EQ(eval("TIME$(TIME$(;7);64)"), "");
  EXPECT_LT(steady_clock::now() - start, seconds(1));
  // A wait to a later time polls the pump and stops on the cancel flag.
  g_cancelHost.pump = cancelAfterThree;
  _hostSet(&g_cancelHost);
  start = steady_clock::now();
  // The wait polls the host pump. After three pumps the cancel flag ends it with #122, well before
  // the target time.
  EXPECT_EQ(eval("TIME$('23:59:59.999';64)"), "#122");
  EXPECT_LT(steady_clock::now() - start, seconds(2));
  // Targets days or ages away wait at most until midnight, with no overflow.
  for (const char* e : {"TIME$(9000000000000000;64)", "TIME$('999999999:00';64)",
                        "TIME$('9999999999999999';72)"}) {
    // The pump count and the flag are reset, so each target is again cancelled after three pumps.
    g_pumps = 0;
    _ctx().cancel = false;
    EXPECT_EQ(eval(e), "#122") << e;
  }
  // The pump host and the cancel flag are left as they were found.
  _hostSet(nullptr);
  _ctx().cancel = false;
}

}  // namespace
}  // namespace wl
