/*
 * Drives the expression evaluator through testing::evalText, which gives each result as text or as
 * "#" plus the error code, and checks operators, rounding, assignments, arrays, errors and limits
 * against expected strings. ExprFileTest adds a scratch folder for statements files. Its tests run
 * those files with a name prefix, report the failing line, consult the host's file-access hook,
 * list the names a file assigns and save values back into it. SetUp starts the runtime and
 * TearDown closes it. Within one test, variables set by one eval stay visible to later evals.
 */
#include "runtime/expr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/host.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "runtime/test_support.h"

namespace wl {
namespace {

class ExprTest : public ::testing::Test {
 protected:
  // ASSERT, so a runtime that fails to start ends the test before any eval runs.
  void SetUp() override { ASSERT_EQ(_rtStart(), kOk); }
  void TearDown() override { _rtClose(); }

  // The result as text, or "#code" for an error.
  static std::string eval(const std::string& e) { return testing::evalText(e); }
};

// One expression and its expected text. An empty want is an empty result, which is what false
// comparisons give, as "3<2" shows, and also what "5/0" gives.
struct Case {
  const char* expr;
  const char* want;
};

// Numbers keep two decimals, rounded half away from zero. "2/3" gives ".67", and "1/3*3" gives
// ".99" because 1/3 is already .33 before the product. The leading zero is dropped (".5"). "D"
// scales by a power of ten, so "15D3" is 15000. "!" rounds to the given number of decimals, and a
// negative count rounds left of the point, so "1250!-2" gives 1300.
TEST_F(ExprTest, ArithmeticPrecedenceAndRounding) {
  const Case cases[] = {
      {"2+3*4", "14"},   {"2*3+4", "10"},  {"10-4-3", "3"},   {"7/2", "3.5"},   {"2/3", ".67"},
      {"1/3*3", ".99"},  {"-5+2", "-3"},   {"2*-3", "-6"},    {"-3*2+1", "-5"}, {"2*-3+1", "-5"},
      {"5/0", ""},       {"0.5", ".5"},    {"1.005", "1.01"}, {"-1.005", "-1.01"},
      {"15D3", "15000"}, {"2.5D1", "2.5"}, {"2D2", "200"},  {"(1+2)*3", "9"},  {"((2))", "2"},   {"1-(2-3)", "2"},
      {"200%15", "30"},  {"200÷10", "180"}, {"12.34!1", "12.3"}, {"12.35!1", "12.4"},
      {"-12.35!1", "-12.4"}, {"12.34!5", "12.34"}, {"1250!-2", "1300"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

// These pin the bit and logical operators as they stand. For example, "2|1*3" gives 9, so "|" is
// applied before "*". A true comparison gives 1.
TEST_F(ExprTest, BitAndLogicalOperators) {
  const Case cases[] = {
      {"5|3", ""},   {"4|3", "7"},  {"4@3", "7"},  {"6&3", "2"},   {"4@@3", "1"}, {"5@@3", ""},
      {"0@@0", ""},  {"4&&0", ""},  {"4&&1", "1"}, {"0||0", ""},   {"0||2", "1"}, {"2|1*3", "9"},
      {"3>2", "1"},  {"3<2", ""},   {"2>=2", "1"}, {"2<=1", ""},   {"1<>2", "1"}, {"2==2", "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

// "==" with "*" wildcards matches regardless of case ("'Index.html'=='index*'" is 1). A plain "=="
// does not ("'abc'=='ABC'" is empty). Texts compare by their characters, so 'ab' is below 'abc'.
TEST_F(ExprTest, TextsAndComparisons) {
  const Case cases[] = {
      {"'ab'+'cd'", "abcd"},
      {"\"it's\"+'x'", "it'sx"},
      {"'a b' + ' c'", "a b c"},  // blanks inside quotes stay
      {"'Index.html'=='index*'", "1"},
      {"'my page'=='*PAGE'", "1"},
      {"'my page'=='*PAGE*'", "1"},
      {"'my page'=='*xyz'", ""},
      {"'abc'=='ABC'", ""},
      {"'b'>'a'", "1"},
      {"'ab'<'abc'", "1"},
      {"'ab'<>'ab'", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
  // With bit 128 of sys::kAuxStat set, the two wildcard matches that held above no longer hold.
  _sysFlagSet(sys::kAuxStat, 128, true);
  EXPECT_EQ(eval("'Index.html'=='index*'"), "");
  EXPECT_EQ(eval("'my page'=='*PAGE'"), "");
}

TEST_F(ExprTest, AssignmentsAndStatements) {
  // Statements split at ";", and the last statement's value is the result. Variables persist
  // between evals, so "A+B" sees the 5 that both got from "A=B=5".
  EXPECT_EQ(eval("A=3;A*2"), "6");
  EXPECT_EQ(eval("A=B=5"), "5");
  EXPECT_EQ(eval("A+B"), "10");
  // Plain names hold whole numbers, rounding half away from zero (3.75 to 4, -2.5 to -3). "#"
  // names keep hundredths, and "$" names hold texts.
  EXPECT_EQ(eval("N=3.75;N"), "4");  // integers round
  EXPECT_EQ(eval("N=-2.5;N"), "-3");
  EXPECT_EQ(eval("X#=1/3;X#*3"), ".99");
  EXPECT_EQ(eval("T$='a'+'b';T$+T$"), "abab");
  // "," also separates statements: C is set to 1, then to 2, then read.
  EXPECT_EQ(eval("C=1,C=C+1,C"), "2");
  EXPECT_EQ(eval("C=7:C"), "7");  // ":" ends a statement
  EXPECT_EQ(eval(""), "");
  EXPECT_EQ(eval(";;"), "");
  // Reading an unset name is not an error by itself (NEVER# below is empty), yet this sum is
  // expected to fail with 128.
  EXPECT_EQ(eval("UNKNOWN+UNKNOWN$$"), "#128");
  EXPECT_EQ(eval("NEVER#"), "");
  EXPECT_EQ(_varFind("NEVER#"_s).slot, kNoSlot);  // reading does not create
  // Names starting with "." are read without being set: .lf$, .tab$ and .qts$ give CR LF, a tab
  // and a single quote.
  EXPECT_EQ(eval("S$=.lf$+.tab$+.qts$"), "\r\n\t'");
  EXPECT_EQ(eval(".dialog+.envvar"), "16");
}

TEST_F(ExprTest, Errors) {
  // Unbalanced parentheses give 129, even when the counts match but the order is wrong (")(").
  // Mixing a number with a text gives 128. A missing or misplaced operand gives 147, and so does
  // assigning to a literal ("5=3").
  const Case cases[] = {
      {"(1+2", "#129"},  {"1+2)", "#129"}, {"'5'+5", "#128"}, {"5+'5'", "#128"},
      {"'ab'-'a'", "#147"}, {"A=", "#147"}, {"5+", "#147"}, {"'a'+", "#147"}, {"5=3", "#147"},
      {"'a'=3", "#147"}, {"{x}", "#148"}, {"T$=5", "#128"}, {"N='a'", "#128"},
      {"12x", "#147"}, {"1..2", "#147"}, {")(", "#129"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

TEST_F(ExprTest, ErrorRecordAndDetail) {
  _errorRecord(0, 0);
  EXPECT_EQ(eval("A=1;'5'+5"), "#128");
  EXPECT_EQ(_errorFirstCode(), 128);
  EXPECT_EQ(_errorFirstSource(), src::kExpExec);
  EXPECT_EQ(_errorDetailText().str(), "5");  // the offending term

  _errorRecord(0, 0);
  _errorDetailClear();
  // The detail runs from the failing statement to the end of the text. The statement before it is
  // left out, and the one after it is kept.
  EXPECT_EQ(eval("A=1;B=2-;C=3"), "#147");
  EXPECT_EQ(_errorDetailText().str(), "B=2-;C=3");  // from the failing statement on

  _errorRecord(0, 0);
  EXPECT_EQ(eval("(1+2"), "#129");
  EXPECT_EQ(_errorDetailText().str(), "(1+2");
}

// The first read creates the array with bounds just below the indexes used. TOT#(3;2) therefore
// makes indexes up to 2 and 1 valid, so TOT#(3;0) and the one-index TOT#(1) fail with 168. An
// assignment does not create an array (149).
TEST_F(ExprTest, Arrays) {
  EXPECT_EQ(eval("TOT#(3;2)"), "#168");  // the first read creates it, just outside
  EXPECT_EQ(eval("TOT#(2;1)=5.5;TOT#(2;1)+TOT#(0;0)"), "5.5");
  EXPECT_EQ(eval("TOT#(3;0)"), "#168");
  EXPECT_EQ(eval("TOT#(1)"), "#168");
  EXPECT_EQ(eval("NEW#(1)=2"), "#149");
  EXPECT_EQ(eval("L$(2)"), "#168");
  EXPECT_EQ(eval("L$(1)='x';L$(1)+L$(0)"), "x");
  EXPECT_EQ(eval("L$(1)=3"), "#128");
  EXPECT_EQ(eval("_Z$(4)"), "");  // "_" arrays read as empty texts
  // Arrays too large to create fail with 145, whether the size comes from three dimensions or from
  // one long one. An array of 1000000 texts is still created.
  EXPECT_EQ(eval("HUGE(30000;30000;30000)"), "#145");
  EXPECT_EQ(eval("BIG$(50000000)"), "#145");
  EXPECT_EQ(eval("FITS$(1000000)"), "#168");  // created, the reference just outside
}

TEST_F(ExprTest, DepthAndSizeLimitsFailCleanly) {
  // 5000 nested parentheses and 5000 unary minuses are both refused with 145.
  std::string deep(5000, '(');
  deep += "1" + std::string(5000, ')');
  EXPECT_EQ(eval(deep), "#145");
  std::string unary(5000, '-');
  EXPECT_EQ(eval(unary + "1"), "#145");
  // The product overflows. Only that two runs give the same result is checked, not the value
  // itself.
  EXPECT_EQ(eval("99999999999999999999999*99999999"), eval("99999999999999999999999*99999999"));
  // Concatenation past 65535 bytes is refused, not truncated silently.
  _rtClose();
  // The runtime restarts with a scratch capacity of 512. The capacity is then set to 128 before
  // the 80000-byte concatenation that must give 146.
  _rtSetScratchCapacity(512);
  EXPECT_EQ(_rtStart(), kOk);
  _rtSetScratchCapacity(128);
  EXPECT_EQ(eval("A$='" + std::string(40000, 'x') + "';A$+A$"), "#146");
}

TEST_F(ExprTest, EntryPoints) {
  // _exprInt rounds the hundredths result half away from zero (3.5 to 4, -3.5 to -4). A text gives
  // 0, and the failing "'a'-1" gives 32768.
  EXPECT_EQ(_exprInt("7/2"_s), 4);
  EXPECT_EQ(_exprInt("-7/2"_s), -4);
  EXPECT_EQ(_exprInt("'a'"_s), 0);
  EXPECT_EQ(_exprInt("'a'-1"_s), 32768);
  // _exprTest gives 1 for an empty text and for a true comparison, and 0 for zero or a text. On
  // failure it returns the error code itself (129).
  EXPECT_EQ(_exprTest(""_s), 1);
  EXPECT_EQ(_exprTest("0"_s), 0);
  EXPECT_EQ(_exprTest("3>2"_s), 1);
  EXPECT_EQ(_exprTest("'x'"_s), 0);
  EXPECT_EQ(_exprTest("(1"_s), 129);
  EXPECT_EQ(_exprRun("A=1"_s), 0);
  EXPECT_EQ(_exprRun("A='a'"_s), 128);
  Mark m = _stackMark();
  // _exprEval leaves only its result on the stack and returns its kind. A number is held in
  // hundredths, so 1+1 reads as 200.
  EXPECT_EQ(_exprEval("1+1"_s), kExprNumber);
  EXPECT_EQ(_numRead(_stackTop()), 200);
  EXPECT_EQ(_stackMark(), m + 1);  // only the result is left
  _stackRelease(m);
  EXPECT_EQ(_exprEval("'a'+'b'"_s), kExprText);
  EXPECT_EQ(_stackTop().str(), "ab");
  EXPECT_EQ(_stackMark(), m + 1);
  _stackRelease(m);
}

TEST_F(ExprTest, NumParse) {
  // _numParse trims blanks and returns hundredths, rounding the third decimal: "1.005" is 101 and
  // "1.004" is 100. "15D3" is 15000, so it returns 1500000.
  EXPECT_EQ(_numParse(" 12.5 "_s), 1250);
  EXPECT_EQ(_numParse("-3"_s), -300);
  EXPECT_EQ(_numParse("15D3"_s), 1500000);
  EXPECT_EQ(_numParse("1.005"_s), 101);
  EXPECT_EQ(_numParse("1.004"_s), 100);
  EXPECT_EQ(_numParse(".5"_s), 50);
  // With sys::kPrecis at 3, numbers keep thousandths, so 12.3456 parses to 12346. "!" then rounds
  // from three decimals, so 12.355!2 gives 12.36.
  _sysIntSet(sys::kPrecis, 3);
  EXPECT_EQ(_numParse("12.3456"_s), 12346);
  EXPECT_EQ(eval("12.345!1"), "12.3");
  EXPECT_EQ(eval("12.355!2"), "12.36");
}

// Each test works in its own mkdtemp folder, which is removed with rm -rf before the runtime
// closes.
class ExprFileTest : public ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    char tmpl[] = "/tmp/wl-expr-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    std::system(("rm -rf " + dir_).c_str());
    ExprTest::TearDown();
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string p = dir_ + "/" + name;
    // Written in binary, so "\r\n" line ends reach the file unchanged.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::string read(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::string dir_;
};

TEST_F(ExprFileTest, RunsStatementsWithPrefixAndLineEnds) {
  // Names starting with the prefix "SITE." lose it, so SITE.N is N and M becomes 6. The blank last
  // line does not make the run fail.
  std::string p = write("site.txt", "SITE.TITLE$='My SITE.x'\r\nSITE.N=2\r\nM=SITE.N*3\r\n\r\n");
  EXPECT_EQ(_exprFile(Str::of(p), "SITE"_s, 1), 0);
  EXPECT_EQ(eval("TITLE$"), "My SITE.x");  // quoted text keeps the prefix
  EXPECT_EQ(eval("M"), "6");
}

TEST_F(ExprFileTest, MissingFileAndFailingLine) {
  std::string missing = dir_ + "/none.txt";
  // With 0 as the third argument, a missing file is not an error. With 1, it gives 164 with the
  // path as detail, and so does a file holding only a line end.
  EXPECT_EQ(_exprFile(Str::of(missing), Str(), 0), 0);
  EXPECT_EQ(_exprFile(Str::of(missing), Str(), 1), 164);
  EXPECT_EQ(_errorDetailText().str(), missing);
  EXPECT_EQ(_exprFile(Str::of(write("empty.txt", "\r\n")), Str(), 1), 164);

  std::string bad = write("bad.txt", "A=1\nB=2;C$=5\nD=4\n");
  _errorDetailClear();
  EXPECT_EQ(_exprFile(Str::of(bad), Str(), 1), 128);
  EXPECT_EQ(_errorDetailText().str(), "C$\r\n" + bad + ":2");
  EXPECT_EQ(eval("B"), "2");
  EXPECT_EQ(eval("D"), "");  // stopped at the failure

  // An unbalanced parenthesis is also reported with its line, 2 here.
  std::string paren = write("paren.txt", "A=1\nB=(2\nC=3\n");
  _errorDetailClear();
  EXPECT_EQ(_exprFile(Str::of(paren), Str(), 1), 129);
  EXPECT_NE(_errorDetailText().str().find(paren + ":2"), std::string::npos);
}

TEST_F(ExprFileTest, SafeAccessIsAskedFirst) {
  // static, so the Host handed to _hostSet outlives this function's frame. It is handed back as
  // nullptr at the end.
  static Host host;
  // The hook refuses every write, and every path containing "secret", with 175. The refused read
  // leaves A unset, and the refused save leaves the file as written.
  host.fileAccess = [](Str path, bool write) -> Code {
    return write || path.view().find("secret") != std::string_view::npos ? 175 : 0;
  };
  _hostSet(&host);
  std::string p = write("secret.txt", "A=1\n");
  EXPECT_EQ(_exprFile(Str::of(p), Str(), 1), 175);
  EXPECT_EQ(_errorDetailText().str(), p);
  EXPECT_EQ(eval("A"), "");
  std::string open = write("open.txt", "A=1\n");
  EXPECT_EQ(_exprFile(Str::of(open), Str(), 1), 0);
  EXPECT_EQ(_exprFileSave(Str::of(open), "A"_s), 175);
  EXPECT_EQ(read(open), "A=1\n");
  _hostSet(nullptr);
}

TEST_F(ExprFileTest, HugeFilesAreRefused) {
  // 16 MiB plus 10 bytes of blanks, refused with 146.
  std::string p = write("huge.txt", std::string((std::size_t{16} << 20) + 10, ' '));
  EXPECT_EQ(_exprFile(Str::of(p), Str(), 1), 146);
}

TEST_F(ExprFileTest, LargeFileRunsInChunks) {
  std::string text;
  // Reading V4999 and LAST$ back shows the whole file ran. Adding them fails with 128, as a number
  // mixed with a text does.
  for (int i = 0; i < 5000; ++i) text += "V" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  text += "LAST$='end'\n";
  EXPECT_EQ(_exprFile(Str::of(write("big.txt", text)), Str(), 1), 0);
  EXPECT_EQ(eval("V4999+LAST$"), "#128");
  EXPECT_EQ(eval("V4999"), "4999");
  EXPECT_EQ(eval("LAST$"), "end");
}

TEST_F(ExprFileTest, NamesOfAStatementsFile) {
  // Names come in order of first assignment without repeats (A once), with blanks trimmed (C#). A
  // ";" inside quotes or parentheses does not split a statement. The list is pushed on the stack,
  // hence the mark and release.
  std::string p = write("vars.txt", "A=1;B$='x;y'\r\nF=(1;2)\nA=3\n C# = 2\n");
  Mark m = _stackMark();
  EXPECT_EQ(_exprFileNames(Str::of(p)).str(), "A,B$,F,C#");
  EXPECT_EQ(_exprFileNames(Str::of(dir_ + "/none.txt")).str(), "");
  _stackRelease(m);
}

TEST_F(ExprFileTest, SaveKeepsOtherStatements) {
  std::string p = write("cfg.txt", "A=1;B$='x';F=(1;2);C#=2.5");
  EXPECT_EQ(_exprRun("A=7;B$=\"it's\";D$='new'"_s), 0);
  // Saved names are written first, in the order given, and the file's other statements follow as
  // they were. "E=1+1" is written with its value 2, and a text holding "'" is put in double
  // quotes.
  EXPECT_EQ(_exprFileSave(Str::of(p), "B$,D$,A,E=1+1"_s), 0);
  EXPECT_EQ(read(p), "B$=\"it's\";D$='new';A=7;E=2;F=(1;2);C#=2.5");
  EXPECT_EQ(eval("E"), "2");  // the file ran again
  EXPECT_EQ(_exprRun("Z=0"_s), 0);
  // With 4 as the third argument, the statements are written one per line with CR LF ends.
  EXPECT_EQ(_exprFileSave(Str::of(p), "Z"_s, 4), 0);
  EXPECT_EQ(read(p).substr(0, 13), "Z=0\r\nB$=\"it's");
  // A value holding both quote kinds cannot be written.
  EXPECT_EQ(_exprRun("Q$='a'+.qtd$+.qts$"_s), 0);
  EXPECT_EQ(_exprFileSave(Str::of(p), "Q$"_s), 163);
}

TEST_F(ExprFileTest, SaveWithAPrefixReplacesOnlyThatOwnersValues) {
  std::string p = write("comp.dat", "index.W=1\r\nabout.W=2\r\nindex.T$='old'\r\n");
  EXPECT_EQ(_exprFile(Str::of(p), "index"_s), 0);
  EXPECT_EQ(eval("W"), "1");
  EXPECT_EQ(_exprRun("W=5"_s), 0);
  // With the prefix "index", only index.W is rewritten, in place. about.W and index.T$ stay as
  // they were, even though W was read into the prefix-free name W.
  EXPECT_EQ(_exprFileSave(Str::of(p), "W"_s, 4, "index"_s), 0);
  EXPECT_EQ(read(p), "index.W=5\r\nabout.W=2\r\nindex.T$='old'\r\n");
}

}  // namespace
}  // namespace wl
