/*
 * Tests the nine HTML functions through the expression evaluator, comparing each result as text,
 * with errors showing as "#" and their code. Each test starts from the fixture: function library
 * started, functions registered, HTML state reset, default folder set to the test directory and a
 * command line holding only the program name. Tests then set their own request with _cmdSetLine
 * and ScopedEnv. Functions that write output are checked by capturing it into a string with
 * HtmlOutputScope.
 */
#include "services/htmlfn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/fn.h"
#include "runtime/html.h"
#include "runtime/macro.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/cmdline.h"
#include "services/langtexts.h"
#include "services/test_support.h"

namespace wl {
namespace {

using testing::ScopedEnv;
using testing::slurp;
using testing::spit;

namespace fs = std::filesystem;

class HtmlFnTest : public testing::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // The library must be started before the functions are registered, and the registration must
    // succeed or the test stops.
    _fnStart();
    ASSERT_EQ(_htmlFunctionsRegister(), kOk);
    _htmlReset();
    // Session files, lists/ and every spit file land in the test directory, because the default
    // folder points there.
    EXPECT_EQ(_tabSet(tab::kApp, tab::kDefaultDir, Str::of(dir_)), kOk);
    _cmdSetLine("webloom"_s);
  }
  void TearDown() override {
    _htmlReset();
    ServicesTest::TearDown();
  }

  static std::string eval(const std::string& e) { return testing::evalText(e); }
  // The request of a dynamic page.
  static void dynamic(bool on) { _sysFlagSet(sys::kAuxStat, 16384, on); }
  // The files below lists/ of the default folder.
  std::vector<std::string> lists() const {
    std::vector<std::string> names;
    // The result is empty when lists/ was never created, which the hostile-name test relies on.
    if (fs::exists(path("lists")))
      for (auto& e : fs::directory_iterator(path("lists")))
        names.push_back(e.path().filename().string());
    return names;
  }
};

struct Case {
  const char* expr;
  const char* want;
};

TEST_F(HtmlFnTest, RegisteredInOrder) {
  const char* names[] = {"HtmlCode$",    "HtmlSelect",   "Query$",      "HtmlLang$", "HtmlLangSel$",
                         "HtmlNoPrint$", "HtmlAltFile$", "HtmlAccept$", "Domain$"};
  // The nine functions get consecutive ids from 31, in the order of the header's list.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(_fnFind(Str::of(names[i])), 31 + i) << names[i];
}

TEST_F(HtmlFnTest, WrongArgumentCountsAre147) {
  Case cases[] = {
      {"Query$()", "#147"},          {"Query$('a';'b';'c')", "#147"}, {"HtmlLang$()", "#147"},
      {"HtmlLangSel$(1;2)", "#147"}, {"HtmlSelect('a';'b')", "#147"}, {"HtmlNoPrint$()", "#147"},
      {"HtmlCode$()", "#147"},       {"HtmlAltFile$()", "#147"},      {"HtmlAccept$()", "#147"},
      {"Domain$('a';1;2)", "#147"},
  };
  for (auto& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

TEST_F(HtmlFnTest, QueryBuildsAndFilters) {
  _cmdSetLine("webloom page a_EQ=1 b=2 c_SE='x y' d="_s);
  // With empty pairs the command line is read: FILTER keeps a_EQ and c_SE (unquoted), and drops b,
  // d (empty) and "page" (no "="). 'b=w=z' gives b=w, and '=q' is dropped.
  Case cases[] = {
      {"Query$('x=1:y_EQ=2:z=';'FILTER')", "y_EQ=2"},
      {"Query$('x=1:y=2';'CLEAR')", "x=1&y=2"},
      {"Query$('x=1:x=2:xx=3';'CLEAR')", "x=1&xx=3"},
      {"Query$(\"a='v':b=w=z:=q\";'clear')", "a=v&b=w"},
      {"Query$('a_BT=1:b_XX=2:c_ST=3';'CLEAR|FILTER')", "a_BT=1&c_ST=3"},
      {"Query$('';'FILTER')", "a_EQ=1&c_SE=x y"},
      {"Query$('';'CLEAR')", "a_EQ=1&b=2&c_SE=x y"},
  };
  for (auto& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

TEST_F(HtmlFnTest, QueryCarriesParametersOn) {
  _cmdSetLine("webloom a=1 b= p=9 q='2'"_s);
  // "b=" is empty on the command line, so it is never carried. Pairs that already name a key keep
  // their own value.
  Case cases[] = {
      {"Query$('p=1';'a,b,p')", "p=1&a=1"},
      {"Query$('';'q, a')", "q=2&a=1"},
      {"Query$('x=0';'')", "x=0&a=1&p=9&q=2"},
      {"Query$('a=5';'')", "a=5&p=9&q=2"},
  };
  for (auto& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

TEST_F(HtmlFnTest, QueryOfOneName) {
  ScopedEnv env("WL_TEST_VALUE", "from env");
  // PAGE and folder_path hold backslashes, which come back as slashes because the names hold
  // "page" and "path".
  _cmdSetLine("webloom x=1 e= PAGE=a\\b\\c.html folder_path='c:\\x\\y'"_s);
  Case cases[] = {
      {"Query$('x')", "1"},
      {"Query$('X')", "1"},
      {"Query$('e')", ""},  // on the command line, empty: no fallback
      {"Query$('WL_TEST_VALUE')", "from env"},
      {"Query$('page')", "a/b/c.html"},
      {"Query$('folder_path')", "c:/x/y"},
  };
  for (auto& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

TEST_F(HtmlFnTest, RequestValuesAreNeverEvaluated) {
  _macroStart();  // expansion available, as in the program
  std::string target = path("owned.txt");
  // Both values would have an effect if they were macro-expanded: one would write a file, the
  // other would show A$.
  std::string line = "webloom q=[WRITE('" + target + "';-2;'x')] r=[A$]";
  _cmdSetLine(Str::of(line));
  EXPECT_EQ(_exprRun("A$='secret'"_s), 0);
  EXPECT_EQ(eval("Query$('r')"), "[A$]");
  EXPECT_EQ(eval("Query$('q')"), "[WRITE('" + target + "';-2;'x')]");
  // The file does not exist, so the request text was never expanded.
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(HtmlFnTest, SessionIdOrder) {
  // An empty REMOTE_USER selects the anonymous path that creates a lists/sid file.
  ScopedEnv user("REMOTE_USER", "");
  // A new anonymous session: six unique characters, its file in lists/.
  std::string id = eval("Query$('sid')");
  ASSERT_EQ(id.size(), 6u) << id;
  EXPECT_TRUE(fs::exists(path("lists/sid" + id)));
  EXPECT_EQ(eval("sid$"), id);
  EXPECT_EQ(eval("Query$('sid')"), id);  // kept in sid$
  // The request's sid comes before a user.
  eval("sid$=''");
  _cmdSetLine("webloom sid=abc123"_s);
  EXPECT_EQ(eval("Query$('sid')"), "abc123");
  EXPECT_EQ(eval("sid$"), "abc123");
  // A logged-in user.
  eval("sid$=''");
  _cmdSetLine("webloom"_s);
  ScopedEnv alice("REMOTE_USER", "alice.b@example-1");
  EXPECT_EQ(eval("Query$('sid')"), "alice.b@example-1");
  EXPECT_TRUE(fs::exists(path("lists/useralice.b@example-1")));
  // The user's file is empty and only marks the user.
  EXPECT_EQ(slurp(path("lists/useralice.b@example-1")), "");
}

TEST_F(HtmlFnTest, HostileRemoteUserNamesNoPath) {
  // Each name breaks one rule: path separators, a leading dot, "..", a blank, ";", a control byte,
  // "%", or 65 characters.
  const std::string hostile[] = {"../../etc/passwd", "..",    "a/b",        "a\\b",
                                 ".hidden",          "x..y",  "a b",        "a;rm",
                                 "../lists2/user",   "a\x01", "%2e%2e%2fx", std::string(65, 'a')};
  for (const std::string& name : hostile) {
    ScopedEnv user("REMOTE_USER", name);
    eval("sid$=''");
    EXPECT_EQ(eval("Query$('sid')"), "#163") << name;
    EXPECT_EQ(eval("sid$"), "") << name;
  }
  // Every name fails its check before lists/ is created or written, so the folder stays empty.
  EXPECT_TRUE(lists().empty());
  // Nothing was written beside the default folder either.
  for (auto& e : fs::directory_iterator(dir_))
    EXPECT_TRUE(e.path().filename() == "lists" || e.path().filename() == "config") << e.path();
  // A request sid of the same kind is refused too.
  ScopedEnv none("REMOTE_USER", "");
  _cmdSetLine("webloom sid=../x"_s);
  EXPECT_EQ(eval("Query$('sid')"), "#163");
}

TEST_F(HtmlFnTest, LangSelOfStaticPages) {
  // Entry 0 holds the page address with backslashes, and entry 2 holds the page's language suffix.
  EXPECT_EQ(_tabSet(tab::kErr, 0, "docs\\intro_es.html"_s), kOk);
  EXPECT_EQ(_tabSet(tab::kErr, 2, "_es"_s), kOk);
  // The current language is 1 (es), so a link to 1 is empty.
  _sysIntSet(sys::kLang, 1);
  Case cases[] = {
      {"HtmlLangSel$('lang')", "lang=es"},
      {"HtmlLangSel$(1)", ""},
      {"HtmlLangSel$(2)", "docs/intro_es.html?lang=fr"},
      {"HtmlLangSel$(0)", "docs/intro_es.html?lang=en"},
      {"HtmlLangSel$()", ""},
      {"HtmlLangSel$(5)", "#147"},
  };
  for (auto& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
  EXPECT_EQ(_tabSet(tab::kErr, 0, "p.html?x=1"_s), kOk);
  // The address already has a query, so "&" joins the new parameter.
  EXPECT_EQ(eval("HtmlLangSel$(4)"), "p.html?x=1&lang=it");
  // A page without a language suffix has no language.
  EXPECT_EQ(_tabSet(tab::kErr, 2, ""_s), kOk);
  EXPECT_EQ(eval("HtmlLangSel$('lang')"), "");
}

TEST_F(HtmlFnTest, LangSelOfDynamicPages) {
  dynamic(true);
  // The current language is 3 (de), matching lang=de in the request.
  _sysIntSet(sys::kLang, 3);
  ScopedEnv uri("REQUEST_URI", "/cgi/page?x=1&lang=de&y=2");
  {
    ScopedEnv accept("HTTP_ACCEPT_LANGUAGE", "fr-CH,fr;q=0.9");
    _cmdSetLine("webloom lang=de"_s);
    // The lang parameter comes before the browser's fr.
    EXPECT_EQ(eval("HtmlLangSel$('l')"), "l=de");
    EXPECT_EQ(eval("HtmlLangSel$(3)"), "");
    EXPECT_EQ(eval("HtmlLangSel$(0)"), "/cgi/page?x=1&lang=en&y=2");
    _cmdSetLine("webloom"_s);  // no parameter: the browser's first language
    EXPECT_EQ(eval("HtmlLangSel$('l')"), "l=fr");
    // No lang parameter means nothing to replace, so the new one is appended after the existing
    // lang=de.
    EXPECT_EQ(eval("HtmlLangSel$(1)"), "/cgi/page?x=1&lang=de&y=2&lang=es");
  }
  {
    ScopedEnv accept("HTTP_ACCEPT_LANGUAGE", "pt-BR");
    EXPECT_EQ(eval("HtmlLangSel$('l')"), "l=en");  // not one of ours: EN
    _cmdSetLine("webloom lang=\"<x>\""_s);
    EXPECT_EQ(eval("HtmlLangSel$('l')"), "l=en");  // request text is never echoed
  }
  {
    ScopedEnv none("HTTP_ACCEPT_LANGUAGE", "");
    _cmdSetLine("webloom"_s);
    EXPECT_EQ(eval("HtmlLangSel$('l')"), "l=en");
    ScopedEnv evil("REQUEST_URI", "/p?\"><script>");
    // The quote and the angle brackets of the address are escaped, and the appended "&" is not.
    EXPECT_EQ(eval("HtmlLangSel$(2)"), "/p?&quot;&gt;&lt;script&gt;&lang=fr");
  }
}

TEST_F(HtmlFnTest, LangTexts) {
  // The explicit length of 38 keeps the embedded NUL separators.
  std::string set("Site_title=My Site\0Save=Guardar\0empty=", 38);
  EXPECT_EQ(_tabPush(31, Str::of(set)), kOk);
  // Lookups ignore case. A missing key, or one with an empty value, comes back as its own text
  // with "_" made blanks. A second argument of 1 maps a code to an index, 2 maps an index to a
  // code, and 3 is refused.
  Case cases[] = {
      {"HtmlLang$('Save')", "Guardar"},
      {"HtmlLang$('save')", "Guardar"},
      {"HtmlLang$('Site_title')", "My Site"},
      {"HtmlLang$('Not_there_yet')", "Not there yet"},
      {"HtmlLang$('empty')", "empty"},
      {"HtmlLang$('0041')", "HtmlPage not defined"},
      {"HtmlLang$(41)", "HtmlPage not defined"},
      {"HtmlLang$('es';1)", "1"},
      {"HtmlLang$('IT';1)", "4"},
      {"HtmlLang$('xx';1)", ""},
      {"HtmlLang$('3';2)", "de"},
      {"HtmlLang$('9';2)", ""},
      {"HtmlLang$('a';3)", "#163"},
  };
  for (auto& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
  // Without the language texts a key comes back with blanks.
  EXPECT_EQ(_tabPop(31), kOk);
  EXPECT_EQ(eval("HtmlLang$('Not_loaded')"), "Not loaded");
}

TEST_F(HtmlFnTest, LangTextsLargerThanOneText) {
  // 4,000 entries: the set passes 65535 bytes, the lookups still find every name.
  std::string set;
  // 4,000 entries of at least 30 bytes each take the set past kMaxText.
  for (int i = 0; i < 4000; ++i)
    set += "label_" + std::to_string(i) + "=Text number " + std::to_string(i) + "\n";
  ASSERT_GT(set.size(), kMaxText);
  ASSERT_EQ(_langTextsPush(set), kOk);
  // A set this large still takes one entry of table 31.
  EXPECT_EQ(_tabCount(31), 1u);
  EXPECT_EQ(eval("HtmlLang$('label_3999')"), "Text number 3999");
  EXPECT_EQ(eval("HtmlLang$('LABEL_0')"), "Text number 0");
  EXPECT_EQ(eval("HtmlLang$('label_4000')"), "label 4000");
  // A set pushed over it by other means answers while it is on top.
  EXPECT_EQ(_tabPush(31, "label_1=Other"_s), kOk);
  EXPECT_EQ(eval("HtmlLang$('label_1')"), "Other");
  EXPECT_EQ(_tabPop(31), kOk);
  EXPECT_EQ(eval("HtmlLang$('label_1')"), "Text number 1");
  _langTextsPop();
  EXPECT_EQ(_tabCount(31), 0u);
  EXPECT_EQ(eval("HtmlLang$('label_1')"), "label 1");
}

TEST_F(HtmlFnTest, LangTextsOfDynamicPages) {
  dynamic(true);
  _cmdSetLine("webloom lang=es"_s);
  // With lang=es, the path "/help.txt" reads help_es.txt, and ",intro" picks the lines after
  // "[intro]", with CRLF made "\n" and "<", ">" and "&" escaped.
  spit(path("help_es.txt"), "[intro]\r\nUse <b> & go\r\n[other]\r\nno\r\n");
  EXPECT_EQ(eval("HtmlLang$('/help.txt,intro')"), "Use &lt;b&gt; &amp; go\n");
  EXPECT_EQ(eval("HtmlLang$('/help.txt,none')"), "");
  // A missing file gives "#164", while a missing section in an existing file gives empty text.
  EXPECT_EQ(eval("HtmlLang$('/missing.txt,intro')"), "#164");
  // Keys go through the word dictionary ("_" put in front when missing).
  EXPECT_EQ(eval("HtmlLang$('_Frame_Path')"), "_Frame_Path");  // no dictionary
  // Table entry 13 is read as the word dictionary. The found value comes back with its first
  // letter upper-cased.
  EXPECT_EQ(_tabSet(tab::kErr, 13,
                    testing::bytes("\0FRAME_PATH=ruta del marco\0_FRAME_PATH=ruta del "
                                   "marco\0SAVE=guardar\0_SAVE=guardar")),
            kOk);
  EXPECT_EQ(eval("HtmlLang$('_Frame_Path')"), "Ruta del marco");
  EXPECT_EQ(eval("HtmlLang$('Save')"), "Guardar");
}

TEST_F(HtmlFnTest, NoPrintSwitches) {
  struct {
    const char* expr;
    int before, after;
  } cases[] = {
      {"HtmlNoPrint$(1)", 0, 8192},   {"HtmlNoPrint$(0)", 8192, 0}, {"HtmlNoPrint$(1;1)", 8192, 0},
      {"HtmlNoPrint$(2;1)", 0, 8192}, {"HtmlNoPrint$(1;2)", 0, 16}, {"HtmlNoPrint$(0;2)", 8192, 0},
  };
  // Each call returns empty text. What is checked is the whole _AUXSTAT value before and after the
  // call.
  for (auto& c : cases) {
    _sysIntSet(sys::kAuxStat, c.before);
    EXPECT_EQ(eval(c.expr), "") << c.expr;
    EXPECT_EQ(_sysInt(sys::kAuxStat), c.after) << c.expr;
  }
}

TEST_F(HtmlFnTest, SelectWritesAtTheCurrentDepth) {
  std::string out;
  HtmlOutputScope scope(&out);
  // The open td makes each select start two blanks deeper and its options four.
  EXPECT_EQ(_htmlOpen(hw::kTd, HtmlElement{}), kOk);
  // An argument starting with "<" is used as the whole select tag. A label with no value of its
  // own uses the label as its value. The selection may be a value ('g') or a position (2).
  EXPECT_EQ(eval("HtmlSelect('colour';'g';'Red,Green,Blue';'r,g')"), "");
  EXPECT_EQ(eval("HtmlSelect('<select name=\"n\" multiple>';'';'A')"), "");
  EXPECT_EQ(eval("HtmlSelect('k';2;'One,Two';'1,2')"), "");
  EXPECT_EQ(out,
            "<td>\n"
            "  <select name=\"colour\">\n"
            "    <option value=\"r\">Red</option>\n"
            "    <option value=\"g\" selected>Green</option>\n"
            "    <option value=\"Blue\">Blue</option>\n"
            "  </select>\n"
            "  <select name=\"n\" multiple>\n"
            "    <option value=\"A\">A</option>\n"
            "  </select>\n"
            "  <select name=\"k\">\n"
            "    <option value=\"1\">One</option>\n"
            "    <option value=\"2\" selected>Two</option>\n"
            "  </select>\n");
}

TEST_F(HtmlFnTest, CodeListsAFileEncoded) {
  // The file mixes CRLF and LF line ends, and its last line has no line end.
  spit(path("code.txt"), "<p>\r\n  a & b\r\nthird \"q\"\nlast");
  Case cases[] = {
      {"HtmlCode$('code.txt')", "&lt;p&gt;\n  a &amp; b\nthird \"q\"\nlast\n"},
      {"HtmlCode$('code.txt';1)", "&lt;p&gt;\n  a &amp; b\nthird &quot;q&quot;\nlast\n"},
      {"HtmlCode$('code.txt';2;1;2)", "&nbsp; a &amp; b\n"},
      {"HtmlCode$('code.txt';0;3)", "last\n"},
      {"HtmlCode$('nope.txt')", "#164"},
  };
  for (auto& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

TEST_F(HtmlFnTest, LongCodeIsWrittenOutAsItGrows) {
  std::string big;
  for (int i = 0; i < 2000; ++i) big += "line " + std::to_string(i) + " <x>\n";
  spit(path("big.txt"), big);
  std::string out;
  HtmlOutputScope scope(&out);
  std::string rest = eval("HtmlCode$('big.txt')");
  // Encoded text past 32764 bytes goes to the output as it grows, so only the rest, at most 32
  // bytes more, is returned.
  EXPECT_GT(out.size(), 32764u);
  EXPECT_LE(rest.size(), 32764u + 32u);
  EXPECT_EQ(out.substr(0, 20), "line 0 &lt;x&gt;\nlin");
  // "<" and ">" each grow by three characters, so every line grows by 6: 2000 lines add 12,000
  // bytes.
  EXPECT_EQ((out + rest).size(), big.size() + 2000 * 6);
}

TEST_F(HtmlFnTest, DomainNames) {
  // SERVER_NAME carries a path, which Domain$() drops as it keeps the last two names.
  ScopedEnv server("SERVER_NAME", "www.example.com/path");
  ScopedEnv host("WL_HOST", "mail2.shop.example.org");
  Case cases[] = {
      {"Domain$()", "example.com"},
      {"Domain$('WL_HOST')", "mail2.shop.example.org"},
      {"Domain$('WL_HOST';1)", "example.org"},
      {"Domain$('WL_HOST';2)", "shop.example.org"},
      {"Domain$('WL_HOST';3)", "#163"},
      {"Domain$('WL_NOT_SET_ANYWHERE')", ""},
  };
  for (auto& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

TEST_F(HtmlFnTest, AltFileAlongFolders) {
  // The suffixed file in res/img is found before the plain one in res. Names and folders holding
  // ".." are not used. A third argument is the fallback.
  fs::create_directories(path("res/img"));
  spit(path("res/img/logo_es.png"), "x");
  spit(path("res/logo.png"), "x");
  spit(path("top.css"), "x");
  EXPECT_EQ(_tabSet(tab::kErr, 2, "_es"_s), kOk);
  Case cases[] = {
      {"HtmlAltFile$('logo.png';'res/img,res')", "/res/img/logo_es.png"},
      {"HtmlAltFile$('/logo.png';'/res/')", "/res/logo.png"},
      {"HtmlAltFile$('top.css')", "/top.css"},
      {"HtmlAltFile$('none.png';'res';'/res/img/noimg.png')", "/res/img/noimg.png"},
      {"HtmlAltFile$('../secret';'res')", ""},
      {"HtmlAltFile$('logo.png';'../res,res')", "/res/logo.png"},
  };
  for (auto& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

TEST_F(HtmlFnTest, AcceptKinds) {
  // An unknown kind and an empty kind are both refused with "#147".
  EXPECT_EQ(eval("HtmlAccept$('OTHER';'x')"), "#147");
  EXPECT_EQ(eval("HtmlAccept$('')"), "#147");
  spit(path("people.txt"), "Ann,Lee\r\nBob,Ray\r\n");
  const std::string form = "\"'Name:':'A20':N$,'City:':'A20':C$\"";
  struct {
    std::string expr;
    const char* first;
    const char* second;
  } cases[] = {
      {"HtmlAccept$(' custom ';" + form + ";'Ann,Rome')", "Ann", "Rome"},
      {"HtmlAccept$('MACROS';" + form + ";'N$=Eve:C$=Oslo')", "Eve", "Oslo"},
      {"HtmlAccept$('FILE';" + form + ";'people.txt,2')", "Lee", "Ray"},
      {"HtmlAccept$('FLOAT';" + form + ";'30;Kim,Bern')", "Kim", "Bern"},
  };
  for (auto& c : cases) {
    std::string out;
    {
      HtmlOutputScope scope(&out);
      EXPECT_EQ(eval(c.expr), "") << c.expr;
    }
    EXPECT_NE(out.find("<form"), std::string::npos) << c.expr << out;
    std::size_t first = out.find(std::string("value=\"") + c.first + "\"");
    std::size_t second = out.find(std::string("value=\"") + c.second + "\"");
    EXPECT_NE(first, std::string::npos) << c.expr << out;
    EXPECT_NE(second, std::string::npos) << c.expr << out;
    // The first field's value must come before the second's in the form.
    EXPECT_LT(first, second) << c.expr;
  }
  EXPECT_EQ(eval("HtmlAccept$('FILE';" + form + ";'missing.txt')"), "#164");
}

TEST_F(HtmlFnTest, ErrorValuesPrintTheFullErrorText) {
  std::string out;
  HtmlOutputScope scope(&out);
  // The detail set for code 164 is printed after ": " together with the error's text.
  _errorDetail(164, "page.html"_s);
  (void)_htmlPrint(0, Str::error(164));  // the text printed is what counts
  EXPECT_NE(out.find("File Not Found"), std::string::npos) << out;
  EXPECT_NE(out.find(": page.html"), std::string::npos) << out;
}

}  // namespace
}  // namespace wl
