/*
 * Tests the page macroprocessor by writing templates to files in a fresh temporary directory and
 * pouring them into strings. SetUp starts the runtime, function and macro modules; TearDown
 * removes the host and the macro-expand hook, then closes the runtime and deletes the directory.
 * The pour helper uses the build directive list with include directive 4, stores the status in
 * status_, and after every pour checks that the string stack and table 32 are back where they
 * started. A Recorder passed as user data both logs what recordDirective saw and tells it what to
 * do. Tests that check log lines install a Host whose logLine appends to g_log.
 */
#include "runtime/page.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/fn.h"
#include "runtime/hooks.h"
#include "runtime/host.h"
#include "runtime/html.h"
#include "runtime/macro.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"

namespace wl {
namespace {

// Directive numbers are 1-based positions in this list: MENU is 1, LANG 2, INCLUDE 4, LANG_ID 6,
// LOGSTAT 9, ACCEPT 11 (kPageDirectiveAccept) and LOCALVARS 12 (kPageDirectiveLocalVars).
constexpr const char* kBuildDirectives =
    "MENU,LANG,CURBRANCH,INCLUDE,LANG_SEL,LANG_ID,TEXT,SITEMAP,LOGSTAT,SCRIPT,ACCEPT,LOCALVARS,ITER,"
    "UPLOADABLE";

// Reads the whole file in binary mode, so CR LF line breaks come back unchanged.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes in binary mode, so the CR LF case reaches the macroprocessor exactly as given.
void spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// What a directive handler saw, and what it does.
struct Call {
  int number;
  std::string args;
  std::string line;  // table 32's top while it ran
  int indent;
};
struct Recorder {
  std::vector<Call> calls;
  // Returned after the write, so a quiet (121) or stopping status can be tested.
  Code status = 0;
  // Written at the directive's place with no line feed, so the rest of the line continues after
  // it.
  std::string write = "<d>";
  std::string replaceRest;  // when set, table 32's top is replaced by it
  std::string include;      // directive 4 pours this file
  bool leak = false;        // pushes a text and leaves it on the stack
};

// Matches PageDirectiveFn, and Recorder tells it what to do.
[[nodiscard]] Code recordDirective(int number, Str args, Str macros, int flags, void* user) {
  auto* r = static_cast<Recorder*>(user);
  // Table 32's top is the rest of the line after the directive, not yet expanded.
  const std::size_t top = _tabCount(32) - 1;
  r->calls.push_back({number, args.str(), _tabGet(32, top).str(), _pageIndent()});
  // Directive 4 with a file pours that file as a nested page at depth 1, with the same macros,
  // flags and recorder. It returns that page's status and writes nothing of its own.
  if (number == 4 && !r->include.empty()) {
    PageParams p;
    p.page = Str::of(r->include);
    p.macros = macros;
    p.directives = Str::of(std::string_view(kBuildDirectives));
    p.handler = recordDirective;
    p.user = user;
    p.includeDirective = 4;
    p.depth = 1;
    p.flags = flags;
    return ParsePageEx(p);
  }
  // Replacing the top before returning makes the macroprocessor go on with this text instead of
  // the line's real rest.
  if (!r->replaceRest.empty()) {
    if (Code c = _tabSet(32, top, Str::of(r->replaceRest))) return c;
  }
  // lineEnd false keeps the directive's output inside its line.
  if (Code c = _pageWrite(Str::of(r->write), false)) return c;
  // The copy is pushed and never released, which leaves the string stack one text higher than it
  // was on entry.
  if (r->leak && _strCopy("left behind"_s).isError()) return kErrMemory;
  return r->status;
}

// keepLog receives only the line, so the lines collect in a global; each test clears it before
// use.
std::vector<std::string> g_log;
void keepLog(Str line) { g_log.push_back(line.str()); }

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_EQ(_rtStart(), kOk);
    _fnStart();
    _macroStart();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable array rather than a literal.
    char t[] = "/tmp/wl-page-XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir_ = t;
  }
  void TearDown() override {
    _hostSet(nullptr);
    _hookSet(hook::kMacroExpand, nullptr);
    _rtClose();
    std::filesystem::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // The statements are ';'-separated assignments run as one expression; a nonzero result fails the
  // test immediately.
  static void run(const char* statements) { ASSERT_EQ(_exprRun(Str::of(statements)), 0) << statements; }

  // Pours template (written to name) and returns what was printed.
  std::string pour(const std::string& tmpl, const std::string& macros = "", Recorder* rec = nullptr,
                   const std::string& name = "page.html") {
    spit(path(name), tmpl);
    const std::string page = path(name);
    PageParams p;
    p.page = Str::of(page);
    p.macros = Str::of(macros);
    p.directives = Str::of(std::string_view(kBuildDirectives));
    p.includeDirective = 4;
    if (rec) {
      p.handler = recordDirective;
      p.user = rec;
    }
    std::string out;
    // The mark is taken before pouring; the output scope closes before the checks, so any
    // unbalanced push shows up as a moved mark.
    Mark m = _stackMark();
    {
      HtmlOutputScope scope(&out);
      status_ = ParsePageEx(p);
    }
    EXPECT_EQ(_stackMark(), m) << "the stack is back at its level";
    EXPECT_EQ(_tabCount(32), 0u) << "table 32 is back at its count";
    return out;
  }
  static std::string detail() { return _errorDetailText().str(); }

  std::string dir_;
  Code status_ = 0;
};

struct PourCase {
  const char* what;
  const char* macros;
  const char* tmpl;
  const char* want;
};

// Variables: C$ = "x", E$ = "", U$ = "u.html", COUNT = 0.
const PourCase kPourCases[] = {
    {"innermost first, rescanning the line", "Bx=1", "A[B[C$]]D", "A1D"},
    {"blank lines vanish, no feed after the last", "", "a\n\n  \t\nb\n", "a\nb"},
    {"a line of an empty macro vanishes", "", "a\n  [E$]  \nb", "a\nb"},
    {"CR LF lines", "", "a\r\nb\r\n", "a\nb"},
    {"indentation in units of two blanks, a tab four", "", "    <p>\n\t<q>\n <r>", "    <p>\n\t<q>\n<r>"},
    {"bare list value upper-cased at the blank", "TITLE=My page", "<h1>[TITLE]</h1>", "<h1>MY</h1>"},
    {"quoted list value", "TITLE='My page'", "<h1>[TITLE]</h1>", "<h1>My page</h1>"},
    {"percent macro looked up only", "", "a[50%]b", "ab"},
    {"zero is empty in pages", "", "<[COUNT]>", "<>"},
    {"values are expanded again", "A='[B]':B=2", "[A]", "2"},
    {"escaped brackets written as brackets", "", "\\{HtmlLang$('Save')\\}", "[HtmlLang$('Save')]"},
    {"quotes around macros are text", "", "<a href=\"[U$]\">It's [C$]</a>", "<a href=\"u.html\">It's x</a>"},
    {"quotes inside a macro are honoured", "", "[FN$CHNG('a]b';']';'-')]", "a-b"},
    {"unbalanced brackets are text", "", "a]b[c", "a]b[c"},
};

// Each case runs against the same variables. An unquoted list value such as «My page» is cut at
// the blank and upper-cased to "MY". A lone blank before <r> is less than one two-blank unit, so
// it is dropped.
TEST_F(PageTest, PourCases) {
  run("C$='x';E$='';U$='u.html';COUNT=0");
  for (const PourCase& c : kPourCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pour(c.tmpl, c.macros), c.want);
    EXPECT_EQ(status_, 0);
  }
}

// Lines before the failing one stay written. The failing line writes nothing, not even "a ",
// because all of a line's macros are expanded before any of it is written.
TEST_F(PageTest, FailuresStopThePageAndSayWhere) {
  struct {
    const char* macros;
    const char* tmpl;
    Code code;
    const char* out;
    const char* detail;
  } cases[] = {
      {"SELF='[SELF]'", "ok\n<[SELF]>", kErrLoop, "ok\n", "page.html:2: <[SELF]>"},
      {"A='[B]':B='[A]'", "ok\n[A]", kErrLoop, "ok\n", "page.html:2: [A]"},
      {"", "a\nb [f(x] c", kErrSyntax, "a\n", "page.html:2: [f(x]"},
      {"", "a [1+] b", kErrSyntax, "", "page.html:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    // Clears the first recorded error, so _errorFirstCode reports this case only.
    _errorRecord(0, 0);
    EXPECT_EQ(pour(c.tmpl, c.macros), c.out);
    EXPECT_EQ(status_, c.code);
    EXPECT_EQ(_errorFirstCode(), c.code);
    // The detail holds the page's full path, then the line number, then the macro as it stood.
    EXPECT_NE(detail().find(std::string(dir_) + "/" + c.detail), std::string::npos) << detail();
  }
}

#ifndef NDEBUG
// A handler that leaves a text on the stack is named at its exit, not found
// pages later as a full stack.
TEST_F(PageTest, AHandlerThatLeavesTheStackUnbalancedStopsADebugBuild) {
  // The threadsafe style re-runs the test body from the start in the child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Recorder balanced;
  EXPECT_EQ(pour("a[MENU]b", "", &balanced), "a<d>b");
  Recorder leaking;
  leaking.leak = true;
  // The handler's exit names the stack's top and the level it expected.
  EXPECT_DEATH(pour("a[MENU]b", "", &leaking),
               "string stack unbalanced at the exit of .*directive.*top [0-9]+, expected [0-9]+");
}
#endif

TEST_F(PageTest, MissingPagesGive164WithTheirDetails) {
  // A document root is set so the detail can show DocRoot and its join with the name.
  EXPECT_EQ(_tabSet(tab::kApp, tab::kDefaultDir, "/srv/www"_s), kOk);
  PageParams p;
  const std::string missing = path("none.html");
  p.page = Str::of(missing);
  EXPECT_EQ(ParsePageEx(p), kErrFileNotFound);
  EXPECT_EQ(detail(), "filename:" + missing + " htmlpage:" + missing +
                          " DocRoot:/srv/www DocRootFileNm:/srv/www/" + missing);
  // An empty name and an expression whose value is empty both give the same not-found code.
  p.page = Str();
  EXPECT_EQ(ParsePageEx(p), kErrFileNotFound);
  EXPECT_EQ(detail(), "HtmlPage not defined");
  run("P$=''");
  p.page = "(P$)"_s;
  EXPECT_EQ(ParsePageEx(p), kErrFileNotFound);
}

// The «(P$)» form names the file by the variable's text value.
TEST_F(PageTest, PageNamesSetTheLanguageAndMayBeExpressions) {
  spit(path("about_es.html"), "hola");
  const std::string name = path("about_es.html");
  EXPECT_EQ(_varSetText("P$"_s, Str::of(name)), kOk);
  PageParams p;
  p.page = "(P$)"_s;
  std::string out;
  {
    HtmlOutputScope scope(&out);
    EXPECT_EQ(ParsePageEx(p), 0);
  }
  EXPECT_EQ(out, "hola");
  EXPECT_EQ(_tabGet(tab::kErr, 2).view(), "_es");
  pour("x", "", nullptr, "plain.html");
  // A name with no language suffix does not clear the stored one.
  EXPECT_EQ(_tabGet(tab::kErr, 2).view(), "_es");  // no suffix: left as it was
}

// Lines up to and including the parseON marker are dropped without expanding their macros, so
// "[f(x]" there does not fail. The single blank before "after" is less than one unit of
// indentation.
TEST_F(PageTest, ParseOnSwitch) {
  run("C$=''");
  _sysFlagSet(sys::kAuxStat, 16 | 8192, true);
  EXPECT_EQ(pour("hidden\nalso [f(x]\nskipped <!-- parseON --> [C$]after\nnext"), "after\nnext");
  EXPECT_EQ(status_, 0);
  // The outermost page's end clears 8192.
  EXPECT_FALSE(_sysFlag(sys::kAuxStat, 16 | 8192));
}

// Blanks around a directive's name are allowed: "[ LANG_ID ]" is number 6. The recorded line shows
// [C$] still unexpanded.
TEST_F(PageTest, DirectivesGoToTheHandler) {
  Recorder rec;
  EXPECT_EQ(pour("<li>[MENU(a,(b))] tail [C$]</li>\n[ LANG_ID ]", "", &rec), "<li><d>tail </li>\n<d>");
  ASSERT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(rec.calls[0].number, 1);
  EXPECT_EQ(rec.calls[0].args, "a,(b)");
  EXPECT_EQ(rec.calls[0].line, " tail [C$]</li>");  // the rest of the line
  EXPECT_EQ(rec.calls[1].number, 6);
  EXPECT_EQ(rec.calls[1].args, "");
}

TEST_F(PageTest, HandlersMayRewriteTheRestOfTheLine) {
  run("C$='x'");
  Recorder rec;
  rec.replaceRest = "[C$]!";
  // The replaced rest "[C$]!" is expanded as if it had been in the template.
  EXPECT_EQ(pour("a [LANG] b", "", &rec), "a <d>x!");
}

// ACCEPT's two leading blanks become one unit of active indentation for its handler. The text
// before LOCALVARS and TEXT is dropped, and their handlers see 0. No piece follows the directives,
// so no line feeds are written.
TEST_F(PageTest, TextBeforeIncludeAcceptAndLocalVarsIsNotWritten) {
  Recorder rec;
  EXPECT_EQ(pour("  <x>[ACCEPT(f)]\n\t\t[LOCALVARS(a)]\n    [TEXT]", "", &rec), "  <d><d><d>");  // ACCEPT's output at its column; no feeds
  ASSERT_EQ(rec.calls.size(), 3u);
  EXPECT_EQ(rec.calls[0].indent, 1);  // ACCEPT: the column at which it stood
  EXPECT_EQ(rec.calls[1].indent, 0);
  EXPECT_EQ(rec.calls[2].indent, 0);
}

// The directive's four blanks (2 units) are added to each included line, so "  <p>b</p>" comes out
// at 6 blanks. The include's last line ends without a feed, so "</div>" follows it directly.
TEST_F(PageTest, IncludedPagesTakeTheIndentationOfTheDirective) {
  spit(path("inc.html"), "<p>a</p>\n  <p>b</p>\n");
  Recorder rec;
  rec.include = path("inc.html");
  EXPECT_EQ(pour("<div>\n    [INCLUDE(inc)]\n</div>", "", &rec),
            "<div>\n    <p>a</p>\n      <p>b</p></div>");
  EXPECT_EQ(status_, 0);
}

TEST_F(PageTest, TextAfterADirectiveContinuesItsLine) {
  // Inside an indented include, the pieces around a directive's output stay
  // one word: no indentation in the middle of a line.
  spit(path("inc.html"), "<a href=\"/x[LANG_ID].html\">\n<h1>[LANG(k)]</h1>\n");
  Recorder rec;
  rec.include = path("inc.html");
  rec.write = "_en";
  EXPECT_EQ(pour("<nav>\n  [INCLUDE(inc)]\n</nav>", "", &rec),
            "<nav>\n  <a href=\"/x_en.html\">\n  <h1>_en</h1></nav>");
  EXPECT_EQ(status_, 0);
}

// 121 lets the page run to its end and is returned there. kErrRemoved stops the page right after
// the directive's output and records the page and line.
TEST_F(PageTest, HandlerStatuses) {
  Recorder rec;
  rec.status = kErrQuiet;
  EXPECT_EQ(pour("a[MENU]b\nc", "", &rec), "a<d>b\nc");
  EXPECT_EQ(status_, kErrQuiet);
  rec.status = kErrRemoved;
  _errorRecord(0, 0);
  EXPECT_EQ(pour("a[LOGSTAT]b\nc", "", &rec), "a<d>");
  EXPECT_EQ(status_, kErrRemoved);
  EXPECT_NE(detail().find("page.html:1"), std::string::npos);
}

// K is ninth in the list, so the default handler takes it as a key path: SITE gives "T:5 U:six",
// then U gives six, written as "SIX". An unknown key and an empty path write nothing. As number 1,
// K gets 163.
TEST_F(PageTest, DefaultHandlerFollowsAKeyPath) {
  PageParams p;
  const std::string page = path("keys.html");
  spit(page, "<[K('SITE','U')]>\n[K('SITE','X')]|\n[K()]|");
  p.page = Str::of(page);
  p.macros = "SITE='T:5 U:six'"_s;
  p.directives = "A,B,C,D,E,F,G,H,K"_s;
  std::string out;
  {
    HtmlOutputScope scope(&out);
    EXPECT_EQ(ParsePageEx(p), 0);
  }
  EXPECT_EQ(out, "<SIX>\n|\n|");
  p.directives = "K"_s;
  EXPECT_EQ(ParsePageEx(p), kErrBadInput);
}

// Only the block's Begin marker line and its content are written; the Ends line and the text
// around the block are not. Once the command line names fetchContent=main, unnamed blocks are
// skipped and only the "(main)" block is written.
TEST_F(PageTest, FetchModeWritesOnlyFetchedBlocks) {
  run("C$='x'");
  const char* tmpl = "head\n<!-- Begin fetchContent -->\n  body [C$]\n <!-- Ends fetchContent -->\nfoot";
  _sysFlagSet(sys::kAuxStat, 512, true);
  EXPECT_EQ(pour(tmpl), "<!-- Begin fetchContent -->\n  body x\n");
  EXPECT_FALSE(_sysFlag(sys::kAuxStat, 8192));
  EXPECT_EQ(_tabSet(tab::kApp, tab::kCmdLine, "prog fetchContent=main"_s), kOk);
  EXPECT_EQ(pour(tmpl), "");
  EXPECT_EQ(pour("a\n<!-- Begin fetchContent(main) -->\nb\n<!-- Ends fetchContent(main) -->"),
            "<!-- Begin fetchContent(main) -->\nb\n");
}

// An included page restores the no-print state it found, so the page around
// it goes on printing (or not) as before.
TEST_F(PageTest, NestedPagesKeepTheNoPrintStateOfTheOuterPage) {
  spit(path("inc.html"), "inner");
  Recorder rec;
  rec.include = path("inc.html");
  _sysFlagSet(sys::kAuxStat, 512, true);
  EXPECT_EQ(pour("out [INCLUDE]\nstill out\n<!-- Begin fetchContent -->\nin", "", &rec),
            "<!-- Begin fetchContent -->\nin");
}

// Lines of 40004 and 70007 bytes exceed kPageChunk (32764), so they are poured in pieces. The
// macro at byte 40000 must come out whole.
TEST_F(PageTest, LongLinesArePouredInPieces) {
  run("C$='x'");
  const std::string a(40000, 'a'), b(60000, 'b');
  EXPECT_EQ(pour(a + "[C$]" + b + "\nend"), a + "x" + b + "\nend");
  EXPECT_EQ(status_, 0);
  // Cuts fall before a non-blank character where the window has one; blanks
  // that start a piece become its indentation, a blank piece vanishes.
  const std::string out = pour("<p>" + std::string(70000, ' ') + "q</p>");
  EXPECT_EQ(out.substr(0, 3), "<p>");
  EXPECT_EQ(out.substr(out.size() - 5), "q</p>");
  EXPECT_EQ(out.find_first_not_of(" \t", 3), out.size() - 5);
}

// A macro is never cut in two by the pieces of a long line: it is expanded
// whole, or the page fails with 146 and a log line, never written as it is.
TEST_F(PageTest, LongMacrosAreExpandedWholeOrFail) {
  const std::string x(40000, 'x');
  EXPECT_EQ(pour("['" + x + "']\nend"), x + "\nend");
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(pour("a [FN$MIDS('" + x + "';2)] b"), "a " + x.substr(1) + " b");
  EXPECT_EQ(status_, 0);
  // A "[" that no "]" follows is text.
  EXPECT_EQ(pour("[" + x + x), "[" + x + x);
  EXPECT_EQ(status_, 0);

  // A 70002-byte macro is longer than any text. It fails with 146, and none of its y's are
  // written.
  Host host;
  host.logLine = keepLog;
  _hostSet(&host);
  g_log.clear();
  const std::string out = pour("ok\n<p>['" + std::string(70000, 'y') + "']</p>");
  EXPECT_EQ(status_, kErrTooLong);
  EXPECT_EQ(out.find('y'), std::string::npos);
  EXPECT_EQ(_errorDetailText().str(), path("page.html") + ":2: macro longer than 65535 bytes");
  ASSERT_FALSE(g_log.empty());
  EXPECT_EQ(g_log[0], "ParsePageEx: " + path("page.html") + ":2: macro longer than 65535 bytes");
}

// The fixed seed 7 makes every run the same. About one byte in seven comes from the bracket, line,
// quote and backslash set. Lengths run from 5000 to 138000, so some lines exceed both the chunk
// size and 65535. Only 0, 121 or a status of 128 or more may come back, and pour still checks the
// stack.
TEST_F(PageTest, BinaryTemplatesEndCleanly) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::string junk(5000 + round * 7000, '\0');
    for (char& c : junk) c = static_cast<char>(rng() % 7 == 0 ? "[]\n\r'\"\\"[rng() % 7] : rng());
    pour(junk);
    EXPECT_TRUE(status_ == 0 || status_ == kErrQuiet || status_ >= 128) << status_;
  }
}

TEST_F(PageTest, TracingWritesBeginLaunchAndEnd) {
  Host host;
  host.logLine = keepLog;
  _hostSet(&host);
  g_log.clear();
  // Trace level 32 logs the page's begin and end and each directive's launch and status, in that
  // order.
  _sysIntSet(sys::kTrace, 32);
  Recorder rec;
  pour("[MENU(a)]", "", &rec);
  ASSERT_EQ(g_log.size(), 4u);
  EXPECT_EQ(g_log[0], "ParsePageEx begin: " + path("page.html"));
  EXPECT_EQ(g_log[1], "Macroprocesor launch: MENU(a)");
  EXPECT_EQ(g_log[2], "Macroprocesor ends: 0");
  EXPECT_EQ(g_log[3], "ParsePageEx end: 0");
}

TEST_F(PageTest, SlipsAreToldNotWrittenAsNothing) {
  Host host;
  host.logLine = keepLog;
  _hostSet(&host);
  g_log.clear();
  run("KNOWN$='k'");
  Recorder rec;
  // An unknown bare name is recorded as undefined (quietly: 121); a known
  // variable, a macro, an expression and an empty variable are not.
  run("EMPTY$=''");
  // MACRO_A's bare value is upper-cased to "A". The unknown names are listed in the detail,
  // separated by CR LF.
  EXPECT_EQ(pour("[KNOWN$][MACRO_A][NO_SUCH][EMPTY$][1+1][NO_SUCH_TOO$][menu]\n", "MACRO_A=a", &rec),
            "kA2");
  EXPECT_EQ(status_, kErrQuiet);
  // A directive's name must match exactly: "menu" is no directive, and no variable either.
  EXPECT_EQ(detail(), "NO_SUCH\r\nNO_SUCH_TOO$\r\nmenu");
  g_log.clear();
  // A directive left open reaches the page as it stands, and is told with its place.
  EXPECT_EQ(pour("a\n<p>[LANG('x'</p>\n", "", &rec), "a\n<p>[LANG('x'</p>");
  ASSERT_EQ(g_log.size(), 1u) << g_log[0];
  EXPECT_EQ(g_log[0], "--- Unclosed: " + path("page.html") + ":2: [LANG('x'</p>");
  g_log.clear();
  // Only unclosed brackets that start with a directive's name are logged.
  pour("[no directive( here\n[NOTADIRECTIVE('x'\n", "", &rec);
  EXPECT_TRUE(g_log.empty());
  // A template that is not UTF-8 is told with its first bad byte; a byte-order mark is dropped.
  spit(path("t.txt"), "\xEF\xBB\xBFok caf\xE9\n");
  std::string text;
  ASSERT_EQ(_hostFileText(path("t.txt"), &text), kOk);
  EXPECT_EQ(text, "ok caf\xE9\n");
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0], "--- UTF-8: " + path("t.txt") + ": not UTF-8 at byte 6");
}

// The result is the offset where the first invalid sequence starts, or npos for valid text. For
// "ab\xE2\x82" that is 2, the start of the cut-short sequence.
TEST(Utf8Test, FirstInvalidByte) {
  const struct {
    std::string text;
    std::size_t bad;
  } cases[] = {
      {"plain", std::string::npos},       {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", std::string::npos},
      {"caf\xE9", 3},                    {"\xC0\xAF", 0},  // overlong "/"
      {"a\xED\xA0\x80", 1},               // a surrogate
      {"\xF4\x90\x80\x80", 0},            // past U+10FFFF
      {"ab\xE2\x82", 2},                  // cut short
      {"\xC3\xA9\x80", 2},                 // a lone continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(_utf8Invalid(c.text), c.bad) << c.text;
}

// The page name is never opened: the caller's text is poured instead.
TEST_F(PageTest, CallerHeldTextIsPouredWithoutReading) {
  const std::string_view text = "from memory [1+1]";
  PageParams p;
  p.page = "never-read.html"_s;
  p.text = &text;
  std::string out;
  {
    HtmlOutputScope scope(&out);
    EXPECT_EQ(ParsePageEx(p), 0);
  }
  EXPECT_EQ(out, "from memory 2");
}

TEST_F(PageTest, PagesIntoFilesAreReplacedWhole) {
  const std::string target = path("out.html");
  spit(target, "old page");
  PageParams p;
  const std::string page = path("t.html");
  p.page = Str::of(page);
  spit(page, "new\npage");
  EXPECT_EQ(ParsePageExFile(p, Str::of(target)), 0);
  EXPECT_EQ(slurp(target), "new\npage");

  spit(page, "half\n[f(x]");
  EXPECT_EQ(ParsePageExFile(p, Str::of(target)), kErrSyntax);
  EXPECT_EQ(slurp(target), "new\npage");  // a failed page leaves the old one

  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 2);  // out.html and t.html: no temporary left behind

  _errorRecord(0, 0);
  // A target in a folder that does not exist cannot be written, which gives 172, also recorded as
  // the first error.
  EXPECT_EQ(ParsePageExFile(p, Str::of(path("no/such/folder/x.html"))), 172);
  EXPECT_EQ(_errorFirstCode(), 172);
}

}  // namespace
}  // namespace wl
