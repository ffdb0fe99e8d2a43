/*
 * Tests the form description parser (_formParse into a FormSpec), the default filler
 * (_formDefaults) and the dialog path (_inputDialog, _inputDialogSave, _formVariables). Fields are
 * compared through a one-line summary, so case tables can list their expectations compactly, and
 * parse failures come back as "#code detail" in place of the fields. Dialog tests feed answers
 * either from a MODE=TRACK answers file, one line per field in order, or through a Ui stub that
 * records the form it was shown. Remembered answers live in slots 6 (the last form text) and 7
 * (NUL-separated answer sets) of tab::kErr, which several dialog tests read or preset.
 */
#include "services/form.h"

#include <functional>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/fn.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/cmdline.h"
#include "services/test_support.h"

namespace wl {
namespace {

using testing::bytes;
using testing::slurp;
using testing::spit;
using testing::text;

// One field as "label|type width|variable|default|target|row,column|label row,column".
std::string summary(const FormField& f) {
  // Empty parts show as nothing between bars, e.g. "a|A5|X$|'d'||7,12|7,11": no target, input at
  // row 7 column 12, label at row 7 column 11.
  return f.label + "|" + f.type + std::to_string(f.width) + "|" + f.variable + "|" + f.defaultExpr +
         "|" + f.target + "|" + std::to_string(f.row) + "," + std::to_string(f.column) + "|" +
         std::to_string(f.labelRow) + "," + std::to_string(f.labelColumn);
}

class FormTest : public testing::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    _fnStart();
  }
  // The fields of a description, one summary each; "#code detail" on failure.
  std::vector<std::string> parse(const std::string& form, int flags = 0, int mode = 0) {
    FormSpec spec;
    // The detail is read right after the failing call, so each case sees its own message.
    if (Code rc = _formParse(Str::of(form), flags, mode, &spec))
      return {"#" + std::to_string(rc) + " " + text(_errorDetailText())};
    std::vector<std::string> out;
    for (const FormField& f : spec.fields) out.push_back(summary(f));
    return out;
  }
  FormSpec spec(const std::string& form) {
    FormSpec s;
    // Prints the parser's detail when a description meant to be valid fails.
    EXPECT_EQ(_formParse(Str::of(form), 0, 0, &s), 0) << text(_errorDetailText());
    return s;
  }
  // Reads a variable or expression back as text, to check what a dialog assigned.
  std::string eval(const char* e) { return text(_exprText(_strMake(e))); }
};

TEST_F(FormTest, FieldItems) {
  struct Case {
    const char* form;
    std::vector<std::string> fields;
  } cases[] = {
      // Two parts: no variable; the value only comes back in the list.
      {"'Remember (Y/N):':'L1'", {"Remember (Y/N):|L1||||1,16|1,1"}},
      // An empty variable part keeps the default.
      {"'User:':'A30'::'postgres'", {"User:|A30||'postgres'||1,6|1,1"}},
      {"'Label';'A10';NAME$", {"Label|A10|NAME$|||1,6|1,1"}},
      // Placement options are cut off before the item is split.
      {"'Tipo (0-3):':'N1':IMGCLASS/COL=12", {"Tipo (0-3):|N1|IMGCLASS|||1,12|1,1"}},
      {"'a':'A5':X$:'d'/ROW=7;/COL=12", {"a|A5|X$|'d'||7,12|7,11"}},
      {"'a':'A5':X$/COL=3/ROW=2", {"a|A5|X$|||2,3|2,2"}},
      // Quoted commas and colons belong to their part.
      {"'Size, in px:':'N4':W,'b':'A2':B$:'x,y':T$",
       {"Size, in px:|N4|W|||1,13|1,1", "b|A2|B$|'x,y'|T$|2,13|2,12"}},
      // Empty items are skipped and not counted.
      {",'a':'A1':A$,,'b':'A1':B$", {"a|A1|A$|||1,2|1,1", "b|A1|B$|||2,2|2,1"}},
      // A label prefix places the label and moves the input with it.
      {"'Time:':'T5':T#,'{-1,+12}at ':'T8'::'[$5]'",
       {"Time:|T5|T#|||1,6|1,1", "at |T8||'[$5]'||1,21|1,13"}},
      {"'{3,}x':'A1':X$,'{+1,4}yy':'A1':Y$", {"x|A1|X$|||3,3|3,1", "yy|A1|Y$|||3,6|3,4"}},
      // A date of 8 or more edits 8 characters.
      {"'When:':'D12':W$", {"When:|D8|W$|||1,6|1,1"}},
      // A one-part item inside a description is a variable of its own type.
      {"'a':'A3':A$,N#", {"a|A3|A$|||1,5|1,4", "N#: |A16|N#|N#||2,5|2,1"}},
  };
  // Columns follow from the labels: "User:" is 5 characters, so its input sits at column 6. When
  // several fields share a form, inputs align on the longest label ("Size, in px:", 12 characters,
  // puts both inputs at column 13) and shorter labels end just before it ("b" at column 12). A
  // prefix such as {-1,+12} places a label relative to the previous field and the input follows
  // it.
  for (const Case& c : cases) EXPECT_EQ(parse(c.form), c.fields) << c.form;
}

TEST_F(FormTest, PlainListsOfNames) {
  // A bare name gets label "NAME: " and a default expression of itself. Strings default to A511
  // and numbers to A16. "COUNT: " is 7 characters against 8 for "TITLE$: ", so it starts at column
  // 2 and both inputs align at 9.
  EXPECT_EQ(parse("TITLE$,COUNT"), (std::vector<std::string>{"TITLE$: |A511||TITLE$||1,9|1,1",
                                                             "COUNT: |A16||COUNT||2,9|2,2"}));
  // Assign mode also makes the name the field's variable, and short mode narrows the widths to 35
  // and 8.
  EXPECT_EQ(parse("TITLE$,COUNT", 0, formmode::kAssign | formmode::kShort),
            (std::vector<std::string>{"TITLE$: |A35|TITLE$|TITLE$||1,9|1,1",
                                      "COUNT: |A8|COUNT|COUNT||2,9|2,2"}));
  // Long mode widens a numeric bare name to A32.
  EXPECT_EQ(parse("X#", 0, formmode::kLong), std::vector<std::string>{"X#: |A32||X#||1,5|1,1"});
}

TEST_F(FormTest, OneRowLayout) {
  // With kOneRow, each field follows the previous one on row 1: the input at 4 plus width 5 plus
  // one gap puts the next label at 10 and its input at 12, and the L1 input at 12 plus 1 plus a
  // gap puts the last label at 14.
  EXPECT_EQ(parse("'Ab:':'A5':X$,'C:':'L1':Y,'D:':'R9':Z$", formflag::kOneRow),
            (std::vector<std::string>{"Ab:|A5|X$|||1,4|1,1", "C:|L1|Y|||1,12|1,10",
                                      "D:|R9|Z$|||1,16|1,14"}));
}

TEST_F(FormTest, TypesFromVariablesAndOverrides) {
  // A V type reads the real type from _V3$, so the field becomes N7.
  ASSERT_EQ(_exprRun("_V3$='N7'"_s), 0);
  EXPECT_EQ(parse("'a':'V3':A"), std::vector<std::string>{"a|N7|A|||1,2|1,1"});
  // TYPES$ and WIDTHS$ override by position, and an empty item leaves that field's own type or
  // width.
  EXPECT_EQ(parse("'a':'A5':A$,'b':'A5':B /TYPES$=',N' WIDTHS$='9,'"),
            (std::vector<std::string>{"a|A9|A$|||1,2|1,1", "b|N5|B|||2,2|2,1"}));
  // Numeric fields get "#" field variables; FD$ names them otherwise.
  FormSpec s = spec("'a':'A5':A$,'b':'N5':B,'c':'S2':C$ /FD$=',,MINE$'");
  EXPECT_EQ(s.fields[0].fieldVar, "_SCRF1$");
  EXPECT_EQ(s.fields[1].fieldVar, "_SCRF2#");
  EXPECT_EQ(s.fields[2].fieldVar, "MINE$");
}

TEST_F(FormTest, LabelsStartingWithUnderscoreAreTranslated) {
  // The label _Site_Name: matches the entry _SITE_NAME despite its case, and the text found gets
  // its first letter raised. Its 17 characters put both inputs at column 18.
  EXPECT_EQ(_tabSet(tab::kErr, 13, bytes("\0_SITE_NAME=nombre del sitio")), kOk);
  EXPECT_EQ(
      parse("'_Site_Name:':'A5':S$,'Plain':'A5':P$"),
      (std::vector<std::string>{"Nombre del sitio:|A5|S$|||1,18|1,1", "Plain|A5|P$|||2,18|2,13"}));
}

TEST_F(FormTest, Options) {
  // MENU$ and FLDBUTTONS$ are comma lists matched to fields by position, so the menu goes only to
  // the first field and the chooser only to the second.
  FormSpec s = spec(
      "'Lang:':'S3':L$,'Root:':'A40':R$ /MENU$=\"'NONE,EN,ES'\" /FLDBUTTONS$=',PATH' "
      "HELP$='Pick one'");
  EXPECT_EQ(s.fields[0].choices, (std::vector<std::string>{"NONE", "EN", "ES"}));
  EXPECT_TRUE(s.fields[1].choices.empty());
  EXPECT_EQ(s.fields[0].chooser, "");
  EXPECT_EQ(s.fields[1].chooser, "PATH");
  EXPECT_EQ(s.help, "Pick one");
  s = spec(
      "'Start file:':'A120'::_$(.usrstr;_USER01+1),'Verbose:':'L1','Keep Console opened:':'L1'"
      " /FLDBUTTONS$='FILE'");
  ASSERT_EQ(s.fields.size(), 3u);
  EXPECT_EQ(s.fields[0].chooser, "FILE");
  EXPECT_EQ(s.fields[1].chooser, "");
  // Options joined by ":" and an option taken from its variable.
  ASSERT_EQ(_exprRun("MENU$=\"'a,b'\""_s), 0);
  s = spec("'x':'S1':X$ /ALARM$=\"'Too small'_SCRF1$>0\":ASSIGN$='1+1'");
  EXPECT_EQ(s.fields[0].alarm, "'Too small'_SCRF1$>0");
  EXPECT_EQ(s.fields[0].assign, "1+1");
  EXPECT_EQ(s.fields[0].choices, (std::vector<std::string>{"a", "b"}));
}

TEST_F(FormTest, BadDescriptionsNameTheFieldAndTheText) {
  struct Case {
    const char* form;
    const char* error;
  } cases[] = {
      {"'a':'A1':b:c:d", "#0 "},  // five parts are fine
      {",'ok':'A1',,'a':'A1':b:c:d:e:f", "#163 field 2: more than five parts: 'a':'A1':b:c:d:e:f"},
      {"'a':'%5':X$", "#163 field 1: bad type: 'a':'%5':X$"},
      {"'a':'A':X$", "#163 field 1: bad type: 'a':'A':X$"},
      {"'a':'V9':X$", "#181 field 1: no type variable: _V9$"},
      {"'a':'A1':X$/ROW=x", "#163 field 1: bad placement: 'a':'A1':X$/ROW=x"},
      {"'{x,1}a':'A1':X$", "#163 field 1: bad label prefix: '{x,1}a':'A1':X$"},
      {"'Label only'", "#163 field 1: not a variable name: 'Label only'"},
      {"'a':'A1':X$ /FLDBUTTONS$='FOLDER'", "#163 field 1: unknown chooser: 'a':'A1':X$"},
      {"'a':'A1':X$ /TYPES$='AB'", "#163 field 1: bad TYPES$ item: AB"},
      {"", "#163 no fields"},
  };
  for (const Case& c : cases) {
    // Cleared so a case that does not set a detail cannot show the previous case's text.
    _errorDetailClear();
    std::vector<std::string> got = parse(c.form);
    std::string first = got.empty() ? "" : got[0];
    if (std::string(c.error) == "#0 ")
      EXPECT_EQ(first.rfind('#', 0), std::string::npos) << c.form << ": " << first;
    else
      EXPECT_EQ(first, c.error) << c.form;
  }
  // A failing option expression gives its own error.
  FormSpec s;
  // An unbalanced option expression fails with the expression error code, at 128 or above, not the
  // description code.
  EXPECT_GE(_formParse("'a':'A1':X$ /MENU$=(1"_s, 0, 0, &s), 128);
}

TEST_F(FormTest, DefaultsSeeEarlierFieldsAndRememberedAnswers) {
  // A default wins over the list's item: 'x' becomes 20/4 = 5, and 'y' becomes 5*2 = 10 through
  // _SCRF1#, which shows each field variable is set before the next default runs. C has no
  // default, so it keeps 'kept,too' comma and all. D's 'Y' yields "Y" and sets _SCRF4# to 1.
  FormSpec s = spec("'a':'N3':A:20/4,'b':'A9':B$:_SCRF1#*2,'c':'A9':C$,'d':'L1':D:'Y'");
  std::vector<std::string> values;
  ASSERT_EQ(_formDefaults(s, "'x','y','kept,too','n'"_s, &values), 0);
  EXPECT_EQ(values, (std::vector<std::string>{"5", "10", "kept,too", "Y"}));
  EXPECT_EQ(eval("_SCRF3$"), "kept,too");
  EXPECT_EQ(eval("_SCRF4#"), "1");
  s = spec("'a':'A3':A$:NOFUNC(1)");
  // A default that calls an unknown function fails the whole fill.
  EXPECT_GE(_formDefaults(s, Str(), &values), 128);
}

// Scripted answers from the MODE=TRACK answers file, as a command-line run gives them.
class FormDialogTest : public FormTest {
 protected:
  // The file must be written and MODE=TRACK set before the answers are opened, or the dialog would
  // have no scripted source.
  void answers(const std::string& lines) {
    spit("answers.txt", lines);
    _cmdSetLine("webloom MODE=TRACK"_s);
    ASSERT_EQ(_uiAnswersOpen("answers.txt"_s), 0);
  }
  // Checks the expected code and returns "" on failure, so callers only compare successful values.
  std::string dialog(const std::string& form, Code want = 0, int flags = 0, int mode = 0) {
    Str values;
    Code rc = _inputDialog("Settings"_s, Str::of(form), flags, mode, &values);
    EXPECT_EQ(rc, want) << form << ": " << text(_errorDetailText());
    return rc ? "" : text(values);
  }
};

TEST_F(FormDialogTest, AnswersGoToTheirVariables) {
  answers("Site one\n12.5\nyes\nfree\n'quoted'\nhunter2\n");
  // Set to 7 and checked afterwards: a dialog run leaves this variable as it was.
  ASSERT_EQ(_exprRun("_CUREDFLD=7"_s), 0);
  std::string values = dialog(
      "'Name:':'A30':NAME$,'Width:':'N5':WIDTH#,'Open:':'L1':OPEN,'Note:':'A9',"
      "'Quote:':'A9':Q$:'':OTHER$,'Password:':'P20':PW$");
  // Values come back quoted with single quotes, and a value containing them is quoted with double
  // quotes. The field without a variable still gets its answer in the list.
  EXPECT_EQ(values, "'Site one','12.5','yes','free',\"'quoted'\",'hunter2'");
  EXPECT_EQ(eval("NAME$"), "Site one");
  EXPECT_EQ(eval("WIDTH#"), "12.5");
  EXPECT_EQ(eval("OPEN"), "1");
  // With a target in part 5, the answer goes to OTHER$ and Q$ stays empty.
  EXPECT_EQ(eval("OTHER$"), "'quoted'");  // part 5 takes the value instead of part 3
  EXPECT_EQ(eval("Q$"), "");
  EXPECT_EQ(eval("PW$"), "hunter2");
  EXPECT_EQ(eval("_CUREDFLD"), "7");
  // The answers are remembered, but never a password.
  EXPECT_EQ(text(_tabGet(tab::kErr, 7)), "'Site one','12.5','yes','free',\"'quoted'\",''");
}

TEST_F(FormDialogTest, EscapeCancelsAndAssignsNothing) {
  // The first answer is read, then the escape line cancels the dialog with code 122. ON_CANCEL$
  // runs, ON_CONFIRM$ does not, and A$ keeps its old value.
  answers("changed\n\x1b\n");
  ASSERT_EQ(_exprRun("A$='old'"_s), 0);
  dialog("'a':'A9':A$,'b':'A9':B$ /ON_CANCEL$='GONE=1' ON_CONFIRM$='SEEN=1'", 122);
  EXPECT_EQ(eval("A$"), "old");
  EXPECT_EQ(eval("GONE"), "1");
  EXPECT_EQ(eval("SEEN"), "");
}

TEST_F(FormDialogTest, RefusedFieldsEndTheUnattendedDialog) {
  answers("0\n5\nabc\n");
  ASSERT_EQ(_exprRun("PORT=9"_s), 0);
  // Answer 0 fails the alarm condition. The alarm's quoted text becomes the detail and nothing is
  // assigned, so PORT stays 9.
  dialog("'Port:':'N5':PORT /ALARM$=\"'Port must be positive'_SCRF1#>0\"", 126);
  EXPECT_EQ(text(_errorDetailText()), "Port must be positive");
  EXPECT_EQ(eval("PORT"), "9");
  // A numeric field must hold a number.
  dialog("'Port:':'N5':PORT,'Size:':'N5':SIZE", 126);
  EXPECT_EQ(text(_errorDetailText()), "Size: abc");
  EXPECT_EQ(eval("PORT"), "9");
}

TEST_F(FormDialogTest, ChangedFieldsRecomputeTheirDependents) {
  // The answer 4 changes field 1. PERFORM$ lists _SCRF2# for it, so ASSIGN$'s _SCRF1#*10
  // recomputes Width as 40, and the empty second answer keeps that value.
  answers("4\n\n3\n\n");
  EXPECT_EQ(dialog("'Cols:':'N3':COLS,'Width:':'N5':WIDTH /ASSIGN$=',_SCRF1#*10' "
                   "PERFORM$=\"'_SCRF2#',\""),
            "'4','40'");
  EXPECT_EQ(eval("WIDTH"), "40");
  // The same through the option named after the field variable.
  EXPECT_EQ(dialog("'Cols:':'N3':COLS,'Width:':'N5':WIDTH /ASSIGN$=',_SCRF1#*10' "
                   "_SCRF1#$='_SCRF2#'"),
            "'3','30'");
}

TEST_F(FormDialogTest, ADescriptionErrorShowsNothing) {
  answers("kept\n");
  // Description errors come before any answer is read, so "kept" is still the next line for the
  // third dialog.
  dialog("'a':'A1':b:c:d:e:f", 163);
  dialog("'a':'A9':A$:1+'x'", 128);
  EXPECT_EQ(dialog("'a':'A9':A$"), "'kept'");  // the answer was not used up
}

// A Ui that keeps the defaults and records what it was shown.
class KeepUi final : public NullUi {
 public:
  // A copy of the last form passed in, read by the tests after the dialog.
  UiForm shown;
  UiButton messageBox(Str, Str, int, bool) override { return UiButton::kOk; }
  // Returns success without touching the values, so each field keeps what the dialog prepared.
  [[nodiscard]] Code inputDialog(UiForm& form) override {
    shown = form;
    return kOk;
  }
};

TEST_F(FormDialogTest, TheSameFormOffersItsLastAnswers) {
  KeepUi ui;
  _uiSet(&ui);
  const std::string form = "'Host:':'A20':HOST$,'Port:':'N5':PORT:22,'Key:':'P20':KEY$";
  // Slot 6 must equal the form text for the remembered answers in slot 7 to apply.
  EXPECT_EQ(_tabSet(tab::kErr, 6, Str::of(form)), kOk);
  EXPECT_EQ(_tabSet(tab::kErr, 7, "'one','1','k'\0'two','2','k'"_s), kOk);
  // _WIZCUR=1 picks the second NUL-separated set, the one starting 'two'.
  ASSERT_EQ(_exprRun("_WIZCUR=1"_s), 0);
  // Host has an empty default and takes the remembered "two". Port's default 22 overrides the
  // remembered 2, and the key comes from the remembered set.
  EXPECT_EQ(dialog(form, 0, 0), "'two','22','k'");
  ASSERT_EQ(ui.shown.fields.size(), 3u);
  EXPECT_EQ(ui.shown.title, "Settings");
  EXPECT_EQ(ui.shown.fields[0].value, "two");  // an empty default takes the remembered one
  EXPECT_EQ(ui.shown.fields[1].value, "22");
  // 27 bytes because of the NUL between the sets. The second set is replaced by the new answers,
  // with the key emptied.
  EXPECT_EQ(text(_tabGet(tab::kErr, 7)), std::string("'one','1','k'\0'two','22',''", 27));
  // Another form forgets them; flag 4096 neither reads nor writes them.
  dialog("'Other:':'A5':O$");
  EXPECT_EQ(text(_tabGet(tab::kErr, 6)), "'Other:':'A5':O$");
  EXPECT_EQ(text(_tabGet(tab::kErr, 7)), "''");
  // With kNoRemember, no remembered value fills Host, and slot 6 still names the other form.
  dialog(form, 0, formflag::kNoRemember);
  EXPECT_EQ(ui.shown.fields[0].value, "");
  EXPECT_EQ(text(_tabGet(tab::kErr, 6)), "'Other:':'A5':O$");
}

TEST_F(FormDialogTest, CaptionTitleAndHeaders) {
  KeepUi ui;
  _uiSet(&ui);
  // The caption splits on commas: the first item becomes the title and the rest become header
  // lines. The flags reach the Ui unchanged.
  ASSERT_EQ(_inputDialog("Publish,First line,Second line"_s, "'a':'A1':A$"_s, 64, 0), 0);
  EXPECT_EQ(ui.shown.title, "Publish");
  EXPECT_EQ(ui.shown.headers, (std::vector<std::string>{"First line", "Second line"}));
  EXPECT_EQ(ui.shown.flags, 64);
  // After a NUL, the headers split on commas with the space after the comma trimmed.
  ASSERT_EQ(_inputDialog(bytes("Publish\0One, two"), "'a':'A1':A$"_s, 0, 0), 0);
  EXPECT_EQ(ui.shown.headers, (std::vector<std::string>{"One", "two"}));
}

TEST_F(FormDialogTest, SaveWritesTheVariablesToAStatementsFile) {
  answers("example.org\n8080\n");
  spit("site.txt", "KEEP=1");
  // Named variables are written as statements ahead of the file's existing text: text values
  // quoted, numbers bare. Note has no variable, so it writes nothing.
  EXPECT_EQ(_inputDialogSave("Server"_s, "'Host:':'A30':HOST$,'Port:':'N5':PORT,'Note:':'A5'"_s,
                             "site.txt"_s, 0),
            0);
  EXPECT_EQ(slurp("site.txt"), "HOST$='example.org';PORT=8080;KEEP=1");
  // Only fields that name a variable are listed, and a plain list of names comes back as given.
  EXPECT_EQ(text(_formVariables("'Host:':'A30':HOST$,'Port:':'N5':PORT,'Note:':'A5'"_s)),
            "HOST$,PORT");
  EXPECT_EQ(text(_formVariables("A$,B#"_s)), "A$,B#");
}

}  // namespace
}  // namespace wl
