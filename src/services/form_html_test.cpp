/*
 * Tests _formHtml by capturing everything the writer emits into a string and comparing it whole,
 * so indentation and attribute order are checked along with content. Each test starts the function
 * runtime, because default expressions in a description are evaluated while the form is written.
 * Each test also resets the HTML writer, so an element a test leaves open cannot shift the next
 * test's indentation. The helper folds a failing code into the result as "#code" followed by
 * whatever was written, so one comparison shows both the failure and that the output stayed empty.
 */
#include "services/form_html.h"

#include <string>

#include "runtime/error.h"
#include "runtime/fn.h"
#include "runtime/html.h"
#include "services/test_support.h"

namespace wl {
namespace {

using testing::text;

class FormHtmlTest : public testing::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // Defaults such as 3/4 in the floating test are evaluated while writing, so the function table
    // must be ready before any form is written.
    _fnStart();
  }
  void TearDown() override {
    // The floating test leaves a div open on purpose; without this reset, later tests would start
    // one level deeper.
    _htmlReset();
    ServicesTest::TearDown();
  }
  // The HTML written for the description, or "#code" when it fails.
  std::string form(const char* description, const char* values, int kind = 0, int n = 0) {
    std::string out;
    // Everything written while the scope lives lands in out, which is what the expectations
    // compare.
    HtmlOutputScope scope(&out);
    Code rc = _formHtml(_strMake(description), _strMake(values), kind, n);
    return rc ? "#" + std::to_string(rc) + out : out;
  }
};

TEST_F(FormHtmlTest, OneRowPerFieldAndASubmitButton) {
  // The values list is matched to fields by position. The label keeps its quotes but has &
  // encoded, while the value's quotes become &quot;. The password row shows no value even though
  // one is given. S4 becomes a select built from MENU$, with the list's FR marked selected. For L1
  // with N, a hidden 0 precedes an unchecked checkbox so the field is always posted. R60 becomes a
  // textarea that keeps the newline. With n = 0, the ids are wl0f1 to wl0f5 and the form is
  // wlform0. Depth 4 (eight spaces) is written as a tab.
  EXPECT_EQ(form("'Name & \"title\":':'A30':NAME$,'Password:':'P12':PW$,"
                 "'Language:':'S4':LANG$,'Public:':'L1':PUB,'About:':'R60':ABOUT$"
                 " /MENU$=\",,'EN,ES,FR'\"",
                 "'<b>\"x\"</b>','hunter2',FR,N,'line 1\n  line 2'"),
            "<form name=\"wlform0\" method=\"post\">\n"
            "  <table class=\"wl-form\">\n"
            "    <tr>\n"
            "      <td><label for=\"wl0f1\">Name &amp; \"title\":</label></td>\n"
            "      <td><input id=\"wl0f1\" name=\"NAME$\" size=\"30\" type=\"text\" "
            "value=\"&lt;b&gt;&quot;x&quot;&lt;/b&gt;\" maxlength=\"30\"></td>\n"
            "    </tr>\n"
            "    <tr>\n"
            "      <td><label for=\"wl0f2\">Password:</label></td>\n"
            "      <td><input id=\"wl0f2\" name=\"PW$\" size=\"12\" type=\"password\" "
            "maxlength=\"12\"></td>\n"
            "    </tr>\n"
            "    <tr>\n"
            "      <td><label for=\"wl0f3\">Language:</label></td>\n"
            "      <td>\n"
            "\t<select name=\"LANG$\" id=\"wl0f3\">\n"
            "\t  <option value=\"EN\">EN</option>\n"
            "\t  <option value=\"ES\">ES</option>\n"
            "\t  <option value=\"FR\" selected>FR</option>\n"
            "\t</select>\n"
            "      </td>\n"
            "    </tr>\n"
            "    <tr>\n"
            "      <td><label for=\"wl0f4\">Public:</label></td>\n"
            "      <td><input name=\"PUB\" type=\"hidden\" value=\"0\"><input id=\"wl0f4\" "
            "name=\"PUB\" type=\"checkbox\" value=\"1\"></td>\n"
            "    </tr>\n"
            "    <tr>\n"
            "      <td><label for=\"wl0f5\">About:</label></td>\n"
            "      <td><textarea id=\"wl0f5\" name=\"ABOUT$\" rows=\"4\" cols=\"20\" "
            "maxlength=\"60\">line 1\n"
            "  line 2</textarea></td>\n"
            "    </tr>\n"
            "    <tr>\n"
            "      <td colspan=\"2\"><input type=\"submit\" value=\"Ok\"></td>\n"
            "    </tr>\n"
            "  </table>\n"
            "</form>\n");
}

TEST_F(FormHtmlTest, FloatingAtTheCurrentDepthWithDefaults) {
  {
    std::string outer;
    HtmlOutputScope scope(&outer);
    // The div is opened inside its own output scope so its tag stays out of the compared text, but
    // it stays open, so the form starts at depth 1.
    ASSERT_EQ(_htmlOpen(hw::kDiv, HtmlElement{}), 0);
  }
  // Kind 4 with n = 40 wraps the form in a div 40ch wide and numbers ids wl40f1 and up. Only two
  // values are given, so Rate falls back to its default 3/4, written as .75, and the fourth field,
  // which has no variable, posts under its field variable _SCRF4#. A value in the browser's date
  // form gets a date input, while the other value stays a text input 10 wide.
  EXPECT_EQ(form("'From:':'D8':FROM$,'To:':'D8':TO$,'Rate:':'N6':RATE#:3/4,'Remember me':'L1'",
                 "2024-05-01,31/12/24", kFormHtmlFloat, 40),
            "  <div style=\"width: 40ch;float: left;\" class=\"wl-form-float\">\n"
            "    <form name=\"wlform40\" method=\"post\">\n"
            "      <table class=\"wl-form\">\n"
            "\t<tr>\n"
            "\t  <td><label for=\"wl40f1\">From:</label></td>\n"
            "\t  <td><input id=\"wl40f1\" name=\"FROM$\" value=\"2024-05-01\" "
            "type=\"date\"></td>\n"
            "\t</tr>\n"
            "\t<tr>\n"
            "\t  <td><label for=\"wl40f2\">To:</label></td>\n"
            // A date the browser would drop stays a text.
            "\t  <td><input id=\"wl40f2\" name=\"TO$\" size=\"10\" type=\"text\" "
            "value=\"31/12/24\" maxlength=\"8\"></td>\n"
            "\t</tr>\n"
            "\t<tr>\n"
            "\t  <td><label for=\"wl40f3\">Rate:</label></td>\n"
            "\t  <td><input id=\"wl40f3\" name=\"RATE#\" value=\".75\" maxlength=\"6\" "
            "type=\"number\" step=\"any\"></td>\n"
            "\t</tr>\n"
            "\t<tr>\n"
            "\t  <td><label for=\"wl40f4\">Remember me</label></td>\n"
            "\t  <td><input name=\"_SCRF4#\" type=\"hidden\" value=\"0\"><input id=\"wl40f4\" "
            "name=\"_SCRF4#\" type=\"checkbox\" value=\"1\"></td>\n"
            "\t</tr>\n"
            "\t<tr>\n"
            "\t  <td colspan=\"2\"><input type=\"submit\" value=\"Ok\"></td>\n"
            "\t</tr>\n"
            "      </table>\n"
            "    </form>\n"
            "  </div>\n");
  // The writer closed its own div, form and table, leaving only the div opened above.
  EXPECT_EQ(_htmlDepth(), 1);  // what the writer opened is closed again
}

TEST_F(FormHtmlTest, AnUnreadableDescriptionWritesNothing) {
  // Six parts fail before anything is written, so the result is only the code, and the detail
  // names the field and its text.
  EXPECT_EQ(form("'a':'A1':b:c:d:e:f", ""), "#163");
  EXPECT_EQ(text(_errorDetailText()), "field 1: more than five parts: 'a':'A1':b:c:d:e:f");
  // A default that fails is an error too; a given value needs no default.
  EXPECT_EQ(form("'a':'A5':A$:1+'x'", ""), "#128");
  EXPECT_NE(form("'a':'A5':A$:1+'x'", "given").find("value=\"given\""), std::string::npos);
  // No failure left an element open.
  EXPECT_EQ(_htmlDepth(), 0);
}

}  // namespace
}  // namespace wl
