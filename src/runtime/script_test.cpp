/*
 * Google Test cases for the script compiler and runner, driven through the same entry points the
 * runtime uses. Each test starts the runtime, the function library and the script interpreter.
 * Teardown restores the step limit some tests lower, then closes the runtime. The `run` helper
 * compiles text as t.prc and runs it with no file, so `findLoaded` picks it, then unloads it. The
 * `value` helper reads a variable through the expression evaluator. Module and host callbacks
 * record what they receive in statics, which the tests then compare with the expected statement
 * numbers, operands, chain and log lines.
 */
#include "runtime/script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/fn.h"
#include "runtime/hooks.h"
#include "runtime/host.h"
#include "runtime/macro.h"
#include "runtime/script_state.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"

namespace wl {
namespace {

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_EQ(_rtStart(), kOk);
    _fnStart();
    _scriptInstall();
  }
  void TearDown() override {
    _scriptSetStepLimit(kScriptStepLimit);
    _rtClose();
  }

  // Compiles text as "t.prc", runs procedure (from the start when empty) and unloads it.
  [[nodiscard]] static Code run(const std::string& text, const char* proc = "", int flags = 0) {
    std::shared_ptr<const Script> s;
    if (Code c = _scriptCompileText("t.prc"_s, Str::of(text), &s)) return c;
    Code c = _scriptRun(_strMake(proc), Str(), flags);
    _scriptUnload(s);
    return c;
  }
  // The value of a variable as the language writes it.
  static std::string value(const char* name) {
    // The mark keeps the evaluated value from staying on the stack between checks.
    Mark m = _stackMark();
    Str v = _exprText(_strMake(name));
    // A failing evaluation shows as "#" plus the code, e.g. "#129" for a step-limit failure.
    std::string out = v.isError() ? "#" + std::to_string(v.code()) : v.str();
    _stackRelease(m);
    return out;
  }
  static std::string detail() { return _errorDetailText().str(); }
};

// Remark lines starting with ';', '#' or '/', blank lines, labels and DEF_FN lines produce no
// statement. A label or procedure names the index of the next statement. Targets: IF goes past
// ELSE, ELSE past ENDIF, DO_WHILE past LOOP, and LOOP back to DO_WHILE.
TEST_F(ScriptTest, CompileBuildsStatementsTargetsLabelsAndProcedures) {
  std::shared_ptr<const Script> s;
  ASSERT_EQ(_scriptCompileText("c.prc"_s,
                               "; remark\n"
                               "  # remark too\n"
                               "/ and this\n"
                               "\n"
                               "X=1\n"         // 0
                               "if   X>1  \n"  // 1
                               ":INNER\n"
                               "  Y=2\n"  // 2
                               "else\n"   // 3
                               "DEF_FN PROC unused\n"
                               "\tDO_WHILE X<3\n"  // 4
                               "X=X+1\n"           // 5
                               "LOOP\n"            // 6
                               "ENDIF\n"           // 7
                               "GOTO INNER\n"      // 8
                               "print 'a',X\n"_s,  // 9
                               &s),
            0);
  struct Row {
    int keyword;
    std::uint16_t target;
    const char* text;
  } want[] = {{0, kNoTarget, "X=1"},   {kw::kIf, 4, "X>1"},      {0, kNoTarget, "Y=2"},
              {kw::kElse, 8, ""},      {kw::kDoWhile, 7, "X<3"}, {0, kNoTarget, "X=X+1"},
              {kw::kLoop, 4, ""},      {kw::kEndif, 3, ""},      {kw::kGoto, 2, "INNER"},
              {34, kNoTarget, "'a',X"}};
  ASSERT_EQ(s->size(), std::size(want));
  for (std::size_t i = 0; i < s->size(); ++i) {
    EXPECT_EQ(s->at(i).keyword, want[i].keyword) << i;
    EXPECT_EQ(s->at(i).target, want[i].target) << i;
    EXPECT_EQ(s->text(i).str(), want[i].text) << i;
  }
  // INNER precedes Y=2, statement 2. PROC precedes the DO_WHILE, statement 4.
  EXPECT_EQ(s->label("INNER"_s), 2);
  EXPECT_EQ(s->procedure("PROC"_s), 4);
  // `where` counts source lines: print is statement 9 but the 16th line, remarks included.
  EXPECT_EQ(s->where(9), "c.prc:16");
  EXPECT_EQ(_scriptKeyword(kw::kFirstCommand).str(), "ACCEPT");
  EXPECT_EQ(_scriptKeyword(kw::kLastCommand).str(), "SYSTEM");
  _scriptUnload(s);
  EXPECT_EQ(_scriptLoadedCount(), 0u);
}

// Each failing compile must leave its detail text, compiler source and nothing loaded. The
// generated texts overrun the limits by one: 17 nested DOs, 129 labels and 129 procedures.
TEST_F(ScriptTest, CompileErrorsGiveTheirTextsAndLoadNothing) {
  std::string deep, labels, procs;
  for (int i = 0; i < 17; ++i) deep += "DO\n";
  for (int i = 0; i < 129; ++i) labels += ":L" + std::to_string(i) + "\n";
  for (int i = 0; i < 129; ++i) procs += "DEF_FN P" + std::to_string(i) + "\n";
  struct {
    std::string script;
    Code code;
    std::string detail;
  } cases[] = {
      {"GOTO NOWHERE\n", kErrSyntax, "\r\nLabel 'NOWHERE' in line 1 (+ remmarks) not found"},
      {"; remark\nX=1\n\n;\nENDIF\n", kErrSyntax,
       "\r\nFinal of Conditional or loop without \r\nBegin (Loop, Endif...) in line 2 (+ "
       "remmarks)"},
      {"DO\nLOOP\nLOOP_UNTIL 1\n", kErrSyntax,
       "\r\nFinal of Conditional or loop without \r\nBegin (Loop, Endif...) in line 3 (+ "
       "remmarks)"},
      // A closer of the other kind of block would jump back to its opener for ever.
      {"X=1\nIF X\nLOOP\n", kErrSyntax,
       "\r\nLOOP in line 3 (+ remmarks) does not close IF of line 2"},
      {"DO\n;\nENDIF\n", kErrSyntax, "\r\nENDIF in line 2 (+ remmarks) does not close DO of line 1"},
      {"IF_TRUE 1\nELSE\nELSE\nENDIF\n", kErrSyntax,
       "\r\nELSE in line 3 (+ remmarks) does not close ELSE of line 2"},
      {"DO_WHILE 1\nLOOP_UNTIL 1\nIF 1\nLOOP_WHILE 1\n", kErrSyntax,
       "\r\nLOOP_WHILE in line 4 (+ remmarks) does not close IF of line 3"},
      {deep, kErrMemory, "Over 16 nested blocks in line 17 (+ remmarks)"},
      {labels, kErrMemory, "Over 128 labels"},
      {procs, kErrMemory, "Over 128 procedures"},
  };
  // The error record is cleared so `_errorFirstSource` reports this case's error.
  for (auto& c : cases) {
    _errorRecord(0, 0);
    EXPECT_EQ(_scriptCompileText("e.prc"_s, Str::of(c.script)), c.code) << c.script;
    EXPECT_EQ(detail(), c.detail);
    EXPECT_EQ(_errorFirstSource(), src::kExecCompiler);
    EXPECT_EQ(_scriptLoadedCount(), 0u);
  }
  EXPECT_EQ(_scriptCompileText("e.prc"_s, Str::of(deep.substr(3))), 0);  // 16 deep is fine
}

// Each case restarts the runtime so R$ starts empty; the case "N=5 DO_WHILE N<3" expects it still
// empty, since the loop body never runs.
TEST_F(ScriptTest, ControlFlow) {
  struct {
    const char* script;
    const char* want;  // value of R$ afterwards
  } cases[] = {
      {"X=1\nIF X>1\nR$='then'\nELSE\nR$='else'\nENDIF", "else"},
      {"X=2\nIF X>1\nR$='then'\nELSE\nR$='else'\nENDIF", "then"},
      {"IF_TRUE 1\nR$='a'\nENDIF\nIF_FALSE 1\nR$=R$+'b'\nENDIF", "a"},
      {"IF_FALSE 0\nR$='f'\nENDIF", "f"},
      {"N=0\nDO_WHILE N<3\nR$=R$+'w'\nN=N+1\nLOOP", "www"},
      {"N=5\nDO_WHILE N<3\nR$='never'\nLOOP", ""},
      {"N=5\nDO\nR$=R$+'u'\nN=N+1\nLOOP_UNTIL N>3", "u"},
      {"N=0\nDO\nR$=R$+'v'\nN=N+1\nLOOP_WHILE N<2", "vv"},
      {"N=0\nDO_UNTIL N==2\nR$=R$+'d'\nN=N+1\nLOOP", "dd"},
      {"N=0\nDO\nN=N+1\nIF N==3\nGOTO OUT\nENDIF\nR$=R$+'x'\nLOOP\n:OUT", "xx"},
      {"GOSUB SUB\nGOSUB SUB\nEND\n:SUB\nR$=R$+'s'\nRETURN", "ss"},
      {"R$='a'\nRETURN\nR$='b'", "a"},  // RETURN without GOSUB ends normally
      {"R$='a'\nEND\nR$='b'", "a"},
      {"N=0\nDO_WHILE N<2\nM=0\nDO_WHILE M<2\nR$=R$+'.'\nM=M+1\nLOOP\nN=N+1\nLOOP", "...."},
      {"X=1\nIF X>1\nR$='then'\nENDIF", ""},
      {"DEF_FN P\nR$='fell in'", "fell in"},  // DEF_FN is no statement
  };
  for (auto& c : cases) {
    ASSERT_EQ(_rtStart(), 0);
    EXPECT_EQ(run(c.script), 0) << c.script;
    EXPECT_EQ(value("R$"), c.want) << c.script;
  }
}

// An empty `detailStart` accepts any detail. The gosubs text recurses through GOSUB until the
// return stack refuses the 65th, which is statement 3. A failure stops the script, so X keeps 1,
// and the chain must be empty again after every case.
TEST_F(ScriptTest, RunFailuresStopTheScript) {
  std::string gosubs = "N=0\n:DEEP\nN=N+1\nGOSUB DEEP\n";
  struct {
    std::string script;
    Code code;
    const char* detailStart;
  } cases[] = {
      // An IF without ENDIF has nowhere to go when false.
      {"IF 0\nX=1\n", kErrScriptFlow, "Jump outside the script\r\nLine: 1 (+ remmarks):\r\nIF 0"},
      {gosubs, kErrMemory, "GOSUB deeper than 64 return points\r\nLine: 3 (+ remmarks):"},
      {"X=1\nY$='a'-'b'\nX=2", kErrSyntax, ""},
      {"X=1\nIF 'a'+1\nENDIF", kErrType, ""},
  };
  for (auto& c : cases) {
    _errorRecord(0, 0);
    EXPECT_EQ(run(c.script), c.code) << c.script;
    EXPECT_EQ(detail().rfind(c.detailStart, 0), 0u) << detail();
    EXPECT_EQ(_tabGet(tab::kApp, tab::kScripts).str(), "");
  }
  EXPECT_EQ(value("N"), "65");  // the 65th GOSUB was refused
  EXPECT_EQ(value("X"), "1");
  // The last case fails at its IF, the second source line.
  EXPECT_EQ(_scriptFailedAt(), "t.prc:2");
}

// P exists in both scripts, and b.prc, the newer, wins. ONLYA is found in a.prc because the search
// goes on to older scripts.
TEST_F(ScriptTest, ProceduresAreFoundInTheNewestLoadedScript) {
  std::shared_ptr<const Script> a, b;
  ASSERT_EQ(_scriptCompileText("a.prc"_s, "DEF_FN P\nR$='a'\nEND\nDEF_FN ONLYA\nR$='onlya'"_s, &a),
            0);
  ASSERT_EQ(_scriptCompileText("b.prc"_s, "DEF_FN P\nR$='b'\nEND"_s, &b), 0);
  EXPECT_EQ(_scriptRun("P"_s, Str(), 0), 0);
  EXPECT_EQ(value("R$"), "b");
  EXPECT_EQ(_scriptRun("ONLYA"_s, Str(), 0), 0);
  EXPECT_EQ(value("R$"), "onlya");
  EXPECT_EQ(_scriptRun("NONE"_s, Str(), 0), kErrSyntax);
  EXPECT_EQ(detail(), "NONE");
  _scriptUnload(b);
  _scriptUnload(a);
  // With nothing loaded, even the empty procedure finds no script.
  EXPECT_EQ(_scriptRun(""_s, Str(), 0), kErrSyntax);  // nothing loaded
}

// The first statements of `lib` call ADD with local variables, so SUM# is gone afterwards. GREET
// is called with ",,0", so MSG$ stays. 'Ann' is pushed first and 'Hello ' last, and LOCALVARS
// WHO$,HOW$ pops the last into HOW$.
TEST_F(ScriptTest, CallPassesArgumentsToLocalVars) {
  const std::string lib =
      "CALL ADD 2;3.5\n"
      "CALL GREET,,0 'Ann';'Hello '\n"
      "END\n"
      "DEF_FN ADD\n"
      "LOCALVARS A,B#\n"
      "SUM#=A+B#\n"
      "RETURN\n"
      "DEF_FN GREET\n"
      "LOCALVARS WHO$,HOW$\n"
      "MSG$=HOW$+WHO$\n"
      "END\n"
      "DEF_FN TWO\n"
      "LOCALVARS ONE\n"
      "END\n"
      "DEF_FN ARR\n"
      "LOCALVARS V(1)\n"
      "END\n"
      "DEF_FN NUM\n"
      "LOCALVARS N\n"
      "END\n"
      "DEF_FN OPT\n"
      "LOCALVARS P$,Q$\n"
      "GOT$=P$+'|'+Q$\n"
      "END\n";
  EXPECT_EQ(run(lib), 0);
  // ADD ran with local variables: what it made is gone; GREET kept its own.
  EXPECT_EQ(value("SUM#"), "");
  EXPECT_EQ(value("MSG$"), "Hello Ann");
  EXPECT_EQ(_tabCount(tab::kFnArgs), 0u);

  // TWO gets two arguments but reads one. V(1) is no scalar. 'abc' is no number. MISSING has no
  // DEF_FN. OPT gets one argument for two names.
  struct {
    const char* call;
    Code code;
    const char* detail;
  } cases[] = {
      {"CALL TWO 1;2", kErrSyntax, "LOCALVARS"},
      {"CALL ARR 1", kErrType, "V(1)"},
      {"CALL NUM 'abc'", kErrType, "N"},
      {"CALL MISSING", kErrSyntax, "MISSING"},
      {"CALL OPT,,0 'x'", 0, ""},  // the last name takes the last argument
  };
  for (auto& c : cases) {
    std::shared_ptr<const Script> s;
    // The START procedure is appended, so the run begins there and skips the lines at the top of
    // `lib`.
    ASSERT_EQ(_scriptCompileText("t.prc"_s, Str::of(lib + "DEF_FN START\n" + c.call), &s), 0);
    _errorRecord(0, 0);
    _errorDetailClear();
    EXPECT_EQ(_scriptRun("START"_s, Str(), 0), c.code) << c.call;
    EXPECT_EQ(detail(), c.detail) << c.call;
    EXPECT_EQ(_tabCount(tab::kFnArgs), 0u) << c.call;
    _scriptUnload(s);
  }
  // OPT ran with ",,0", so GOT$ survives: P$ was empty and Q$ got 'x'.
  EXPECT_EQ(value("GOT$"), "|x");
}

TEST_F(ScriptTest, EndlessRecursionFailsCleanly) {
  // Each CALL R nests one more `execute` until the depth limit refuses it. The chain and the
  // argument table must still be empty afterwards.
  EXPECT_EQ(run("DEF_FN R\nCALL R\n", "R"), kErrScriptNesting);
  EXPECT_NE(detail().find("nested deeper than 32"), std::string::npos);
  EXPECT_EQ(_tabCount(tab::kFnArgs), 0u);
  EXPECT_EQ(_tabGet(tab::kApp, tab::kScripts).str(), "");
  // Bounded recursion works: 10 levels down and back.
  EXPECT_EQ(run("DEF_FN R\nLOCALVARS N\nIF N<10\nCALL R,,0 N+1\nENDIF\nDEPTH=DEPTH+1", "R"), 0);
  EXPECT_EQ(value("DEPTH"), "11");
}

// EXEC$ runs a procedure from inside an expression and yields its result through table 30. SELF
// and VIACALL recurse without end, and DEEP nests 150 calls inside parentheses. Either the depth
// limit or a memory limit may stop them, but no table entry or chain text may be left behind.
TEST_F(ScriptTest, ExecRunsProceduresAndItsRecursionIsBounded) {
  std::shared_ptr<const Script> s;
  std::string nested = std::string(150, '(') + "EXEC$('DEEP')" + std::string(150, ')');
  ASSERT_EQ(_scriptCompileText("x.prc"_s,
                               Str::of("DEF_FN HELLO\n'hel'+'lo'\nEND\n"
                                       "DEF_FN SELF\nX$=EXEC$('SELF')\nEND\n"
                                       "DEF_FN DEEP\nX$=" +
                                       nested +
                                       "\nEND\n"
                                       "DEF_FN VIACALL\nCALL VIACALL,,0 EXEC$('VIACALL')\n"),
                               &s),
            0);
  EXPECT_EQ(value("EXEC$('HELLO')+'!'"), "hello!");
  EXPECT_EQ(_tabCount(30), 0u);
  for (const char* proc : {"SELF", "DEEP", "VIACALL"}) {
    Code c = _scriptRun(_strMake(proc), Str(), 0);
    EXPECT_TRUE(c == kErrScriptNesting || c == kErrMemory) << proc << " " << c;
    EXPECT_EQ(_tabCount(30), 0u) << proc;
    EXPECT_EQ(_tabCount(tab::kFnArgs), 0u) << proc;
    EXPECT_EQ(_tabGet(tab::kApp, tab::kScripts).str(), "") << proc;
  }
  EXPECT_EQ(value("EXEC$('HELLO')"), "hello");  // nothing is left broken
  _scriptUnload(s);
}

// Callers that set no bound (the command line, the page directive) still get
// one: a runaway loop ends with 129 whichever way the script was started.
TEST_F(ScriptTest, EveryRunHasAStepBudget) {
  // The step limit starts at `kScriptStepLimit` with no setting; it is lowered to 1000 here so the
  // loops below end quickly.
  EXPECT_EQ(_scriptStepLimit(), kScriptStepLimit);
  EXPECT_GT(kScriptStepLimit, 0u);
  _scriptSetStepLimit(1000);
  char tmpl[] = "/tmp/wl-script-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string file = std::string(tmpl) + "/loop.prc";
  // The DEF_FN line is no statement, so running the file from the top spins in the same DO/LOOP as
  // calling SPIN.
  std::ofstream(file) << "DEF_FN SPIN\nDO\nLOOP\n";
  EXPECT_EQ(_scriptRun(Str(), Str::of(file), scriptflag::kResult), kErrLoop);
  EXPECT_EQ(value(("EXEC$('SPIN';'" + file + "')").c_str()), "#129");
  EXPECT_EQ(run("CALL SPIN," + file), kErrLoop);
  std::filesystem::remove_all(tmpl);
}

TEST_F(ScriptTest, StepLimitAndCancelStopEndlessLoops) {
  _scriptSetStepLimit(1000);
  // The step limit stops a loop that would otherwise never end.
  EXPECT_EQ(run("N=0\nDO\nN=N+1\nLOOP"), kErrLoop);
  EXPECT_NE(detail().find("Step limit"), std::string::npos);
  _scriptSetStepLimit(kScriptStepLimit);

  static int pumps;
  pumps = 0;
  Host host;
  // The 50th pump sets cancel. The runner checks cancel right after each pump, so no further pump
  // happens and the count stays 50.
  host.pump = [] {
    if (++pumps == 50) _ctx().cancel = true;
  };
  _hostSet(&host);
  EXPECT_EQ(run("DO\nLOOP"), kErrCanceled);
  EXPECT_EQ(pumps, 50);
  // Host and cancel flag are reset so later tests run unaffected.
  _hostSet(nullptr);
  _ctx().cancel = false;
}

// An assignment's value is also a result. In NUM, the GOSUB and RETURN statements do not replace
// the value of 7/2, and the final RETURN, with no return point, ends the run.
TEST_F(ScriptTest, ResultGoesToTable30AndTheHookRunsProcedures) {
  std::shared_ptr<const Script> s;
  ASSERT_EQ(_scriptCompileText("r.prc"_s,
                               "DEF_FN TEXT\nX$='ab'+'cd'\nEND\n"
                               "DEF_FN NUM\n7/2\nGOSUB S\nRETURN\n:S\nRETURN\n"
                               "DEF_FN FAIL\n'a'-1\n"_s,
                               &s),
            0);
  auto hookRun = _hookAs<hook::ScriptRunFn>(hook::kScriptRun);
  ASSERT_NE(hookRun, nullptr);
  EXPECT_EQ(hookRun("TEXT"_s, Str(), scriptflag::kResult), 0);
  EXPECT_EQ(_tabTop(30).str(), "abcd");
  EXPECT_EQ(hookRun("NUM"_s, Str(), scriptflag::kResult), 0);
  EXPECT_EQ(_tabTop(30).str(), "3.5");
  EXPECT_EQ(_tabCount(30), 2u);
  // A failing run pushes no result.
  EXPECT_EQ(hookRun("FAIL"_s, Str(), scriptflag::kResult), kErrType);
  EXPECT_EQ(_tabCount(30), 2u);
  _scriptUnload(s);
}

TEST_F(ScriptTest, ScriptFilesAreLoadedRunAndUnloaded) {
  char tmpl[] = "/tmp/wl-script-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  // lib.prc uses CRLF line ends and has no END, so SHOW ends with the end of the script.
  std::ofstream(dir + "/lib.prc") << "DEF_FN SHOW\r\nLOCALVARS A$\r\nOUT$=A$+'!'\r\n";
  // main.prc includes lib.prc and also calls SHOW with lib.prc as file, so that call compiles its
  // own copy of lib.prc and unloads it afterwards.
  std::ofstream(dir + "/main.prc") << "#include\t" << dir << "/lib.prc\r\n"
                                   << "CALL SHOW," << dir << "/lib.prc 'hi'\r\n";
  std::string mainPath = dir + "/main.prc";
  Str main = Str::of(mainPath);
  // Running main by file unloads it afterwards, so nothing stays loaded.
  EXPECT_EQ(_scriptRun(Str(), main, 0), 0);
  EXPECT_EQ(value("OUT$"), "hi!");
  EXPECT_EQ(_scriptLoadedCount(), 0u);
  // The included procedure also runs the script from the top when called by its name.
  EXPECT_EQ(_scriptRun("SHOW"_s, main, 0), 0);

  // A missing file fails in the compiler, with the path as detail.
  EXPECT_EQ(_scriptRun(Str(), Str::of(dir + "/none.prc"), 0), kErrFileNotFound);
  EXPECT_EQ(detail(), dir + "/none.prc");
  EXPECT_EQ(_errorFirstSource(), src::kExecCompiler);
  std::filesystem::remove_all(dir);
}

// A command module that records what it was given.
struct Seen {
  int number = 0;
  std::string name, statement, chain;
  std::vector<std::string> operands;
  std::uint16_t line = 0;
  Code firstErrorBefore = 0;
};
Seen g_seen;
Code g_answer = 0;

// 34 is the print keyword's number, as the compile test shows.
bool knowsPrint(int n) {
  return n == 34;
}
// Text operands are recorded quoted and numbers as their raw value; the chain is read while the
// command runs.
[[nodiscard]] Code recordCommand(const ScriptCommand& c) {
  g_seen = Seen{};
  g_seen.number = c.number;
  g_seen.name = c.name.str();
  g_seen.statement = c.statement.str();
  g_seen.line = c.line;
  g_seen.chain = _tabGet(tab::kApp, tab::kScripts).str();
  g_seen.firstErrorBefore = _errorFirstCode();
  for (std::size_t i = 0; i < c.count; ++i) {
    const ScriptOperand& o = c.operands[i];
    g_seen.operands.push_back(o.text ? "'" + o.value.str() + "'" : std::to_string(o.num));
  }
  return g_answer;
}
bool knowsAll(int) {
  return true;
}
// The returned code is 173, which the test below expects from WAIT.
[[nodiscard]] Code failAll(const ScriptCommand&) {
  return _errorDetail(173, "shell said no"_s);
}

// Without a module, PRINT fails with the removed-module detail and its statement number.
TEST_F(ScriptTest, CommandsGoToTheNewestModuleThatKnowsThem) {
  // Without a module.
  EXPECT_EQ(run("X=1\nPRINT 'a',1+1"), kErrRemoved);
  EXPECT_EQ(detail(), "Module PRC_MOD_DEFAULT\r\nLine: 2 (+ remmarks):\r\nPRINT 'a',1+1");
  EXPECT_EQ(_errorFirstSource(), src::kScriptCommand);

  const ScriptModule all{"all", knowsAll, failAll};
  const ScriptModule print{"print", knowsPrint, recordCommand};
  ASSERT_EQ(_scriptModuleAdd(&all), 0);
  // `print` is added last, so it is searched first and takes PRINT; `all` takes every other
  // keyword.
  ASSERT_EQ(_scriptModuleAdd(&print), 0);
  g_answer = 0;
  _errorRecord(150, 1);  // cleared before the command
  // The remark is not counted, so print is statement 2. The quoted comma stays inside one operand.
  // X*1.5 with X=2 is read as the number 300, and the empty operand becomes 0.
  EXPECT_EQ(run("; remark\nX=2\nprint 'a,b',X*1.5,,'c'"), 0);
  EXPECT_EQ(g_seen.number, 34);
  EXPECT_EQ(g_seen.name, "PRINT");
  EXPECT_EQ(g_seen.line, 2);
  EXPECT_EQ(g_seen.statement, "'a,b',X*1.5,,'c'");
  EXPECT_EQ(g_seen.operands, (std::vector<std::string>{"'a,b'", "300", "0", "'c'"}));
  EXPECT_EQ(g_seen.firstErrorBefore, 0);
  EXPECT_EQ(g_seen.chain, "t.prc");

  // A warning goes on, a failure stops with source 10 and the statement.
  g_answer = 5;
  EXPECT_EQ(run("PRINT 1\nX=9"), 0);
  EXPECT_EQ(value("X"), "9");
  EXPECT_EQ(run("X=1\nWAIT 10\nX=2"), 173);
  EXPECT_EQ(detail(), "shell said no\r\nLine: 2 (+ remmarks):\r\nWAIT 10");
  EXPECT_EQ(_errorFirstSource(), src::kScriptCommand);
  EXPECT_EQ(value("X"), "1");

  // With modules installed, a command no module knows is a syntax error.
  _scriptModuleRemove(&all);
  EXPECT_EQ(run("WAIT 10"), kErrSyntax);
  _scriptModuleRemove(&print);
  EXPECT_EQ(run("PRINT 1"), kErrRemoved);
}

// The chain is preset to "outer.prc". The command sees the running script appended after a blank,
// and the preset text is restored after the run.
TEST_F(ScriptTest, ChainTraceAndLogLines) {
  static std::vector<std::string> prc, log;
  prc.clear();
  log.clear();
  Host host;
  host.logWrite = [](Str file, Str text) {
    prc.push_back(file.str() + "|" + text.str());
    return true;
  };
  host.logLine = [](Str text) { log.push_back(text.str()); };
  _hostSet(&host);
  const ScriptModule print{"print", knowsPrint, recordCommand};
  ASSERT_EQ(_scriptModuleAdd(&print), 0);
  g_answer = 0;
  EXPECT_EQ(_tabSet(tab::kApp, tab::kScripts, "outer.prc"_s), kOk);
  // With this setting, the test expects a PrcLog line for every statement plus the begin and end
  // log lines.
  _sysIntSet(sys::kTrace, 8 | 32);
  EXPECT_EQ(run("X=1\nIF X\nPRINT X\nENDIF"), 0);
  EXPECT_EQ(g_seen.chain, "outer.prc t.prc");
  EXPECT_EQ(_tabGet(tab::kApp, tab::kScripts).str(), "outer.prc");
  // An expression statement has an empty keyword and a bare ENDIF an empty operand, which explains
  // the blanks in "1\t X=1" and "ENDIF ".
  EXPECT_EQ(prc, (std::vector<std::string>{"PrcLog.txt|1\t X=1", "PrcLog.txt|2\tIF X",
                                           "PrcLog.txt|3\tPRINT X", "PrcLog.txt|4\tENDIF "}));
  EXPECT_EQ(log, (std::vector<std::string>{"Script t.prc begin", "Script ends with errorcode 0"}));
  // With this setting, the test expects no PrcLog lines.
  _sysIntSet(sys::kTrace, 1);
  prc.clear();
  EXPECT_EQ(run("X=1"), 0);
  EXPECT_TRUE(prc.empty());
  _scriptModuleRemove(&print);
  _hostSet(nullptr);
}

TEST_F(ScriptTest, OperandsAreExpandedByTheMacroHook) {
  static std::vector<int> flags;
  flags.clear();
  HookFn saved = _hookGet(hook::kMacroExpand);
  // The test hook replaces every "[N]" with 4 and records the flags it was given.
  hook::MacroExpandFn expand = [](Str text, int f, Str) {
    flags.push_back(f);
    std::string s = text.str();
    for (std::size_t p; (p = s.find("[N]")) != std::string::npos;) s.replace(p, 3, "4");
    return _strPush(s);
  };
  _hookSet(hook::kMacroExpand, reinterpret_cast<HookFn>(expand));
  EXPECT_EQ(run("X=[N]*2\nIF X==8\nR$='yes'\nENDIF"), 0);
  EXPECT_EQ(value("X"), "8");
  EXPECT_EQ(value("R$"), "yes");
  // Only X=[N]*2 contains '[', so the hook ran once.
  EXPECT_EQ(flags, (std::vector<int>{5}));  // texts without "[" are not handed over
  // The macroprocessor itself: a macro's value is its expression's.
  _macroStart();
  EXPECT_EQ(run("N=3\nX=[N+1]*2\nR$='[FN$PARM('a,b';2)]'"), 0);
  EXPECT_EQ(value("X"), "8");
  EXPECT_EQ(value("R$"), "b");
  // The saved hook is put back so later tests keep the hook they started with.
  _hookSet(hook::kMacroExpand, saved);
}

}  // namespace
}  // namespace wl
