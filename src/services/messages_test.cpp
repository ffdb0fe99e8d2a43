/*
 * Checks message texts against the built-in table and against a language message buffer, the comma
 * fields of a message, and the mapping of buttons to answers. A FakeUi takes the place of the real
 * one: each box shown takes the next queued answer from answers and is recorded in boxes with its
 * caption, kind and whether it had an owner, so a test queues answers, calls the service and
 * inspects the recorded boxes.
 */
#include "services/messages.h"

#include "runtime/tables.h"
#include "services/lang.h"
#include "services/msgtable.h"
#include "services/test_support.h"

namespace wl {
namespace {

using testing::bytes;
using testing::FakeUi;
using testing::slurp;
using testing::text;

class MessagesTest : public testing::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // The fixture owns ui_, so the installed fake lives exactly as long as each test.
    _uiSet(&ui_);
    _langFillTexts();
  }
  FakeUi ui_;
};

TEST_F(MessagesTest, BuiltInTexts) {
  EXPECT_EQ(text(_msgText(41)), "HtmlPage not defined");
  EXPECT_EQ(text(_msgText(8)), "Warning ");
  EXPECT_EQ(text(_msgText(17)), "Bad params for screen field %s\r\n (%s)");
  // A tab ends a built-in text.
  EXPECT_EQ(text(_msgText(110)), "'Reports','");
  EXPECT_EQ(text(_msgText(111)), "'Transactions','");
  EXPECT_EQ(text(_msgText(120)), "'Help','");
  // 117 and 9999 are in no table, so their four-digit keys show up in the "not found" text.
  EXPECT_EQ(text(_msgText(117)), "Lang code 0117 not found.");
  EXPECT_EQ(text(_msgText(9999)), "Lang code 9999 not found.");
}

TEST_F(MessagesTest, EveryListedNumberIsBuiltIn) {
  const int listed[] = {
      1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,
      20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,
      39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,
      58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,
      77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
      96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 110, 111, 112, 113, 114, 115, 116, 118, 119,
      120, 121, 122, 123, 130, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143};
  auto table = _msgBuiltinTable();
  // One more entry than listed: 0000, the error names, which _msgBuiltin also serves.
  ASSERT_EQ(table.size(), std::size(listed) + 1);  // and 0000, the error names
  for (int n : listed) EXPECT_TRUE(_msgBuiltin(static_cast<std::uint16_t>(n)).ok()) << n;
  // Strictly ascending numbers are what the binary search in _msgBuiltin needs; a duplicate or a
  // misplaced entry fails here.
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].number, table[i].number);
}

TEST_F(MessagesTest, Fields) {
  EXPECT_EQ(text(_msgField(20, 1)), "Cancel");
  // Field 0 is read as field 1, so both give "Cancel" from "Cancel, Please Confirm".
  EXPECT_EQ(text(_msgField(20, 0)), "Cancel");
  EXPECT_EQ(text(_msgField(23, 2)), "End of file");
  // The two adjacent commas in message 23 give an empty third field.
  EXPECT_EQ(text(_msgField(23, 3)), "");
  // Quotes keep a form description's commas inside its fields.
  EXPECT_EQ(text(_msgField(138, 9)), "");
  // The second field keeps the commas that sit inside its quotes.
  EXPECT_EQ(text(_msgField(118, 2)), "'Lan Backup Folder:':'A80'::'%s' /FLDBUTTONS$=',PATH'");
}

TEST_F(MessagesTest, MessageBufferReplacesTheTable) {
  // Entry 12 of the error table is the message buffer; it starts with NUL so its first key is
  // found as NUL plus key, like every later one.
  EXPECT_EQ(_tabSet(tab::kErr, 12,
                    bytes("\0"
                          "0041 Pagina no definida\0"
                          "0009 Fehler \0")),
            kOk);
  EXPECT_EQ(text(_msgText(41)), "Pagina no definida");
  EXPECT_EQ(text(_msgText(9)), "Fehler ");
  // Message 5 is built in, but once a buffer is loaded the table is no longer consulted.
  EXPECT_EQ(text(_msgText(5)), "Lang code 0005 not found.");  // missing from the buffer
  // A one-character buffer counts as absent and the built-in table answers again.
  EXPECT_EQ(_tabSet(tab::kErr, 12, bytes("\0")), kOk);        // one character: absent
  EXPECT_EQ(text(_msgText(41)), "HtmlPage not defined");
}

TEST_F(MessagesTest, BoxAnswersAreLetters) {
  struct Case {
    UiButton button;
    int answer;
  } cases[] = {{UiButton::kYes, 'Y'},  {UiButton::kOk, 'Y'},    {UiButton::kRetry, 'Y'},
               {UiButton::kNo, 'N'},   {UiButton::kCancel, 3},  {UiButton::kAbort, 3},
               {UiButton::kIgnore, 3}, {UiButton::kFailed, 255}};
  // Each case queues one answer for its one box; the letters are the default "NY".
  for (const Case& c : cases) {
    ui_.answers = {c.button};
    EXPECT_EQ(_msgBox("Sure?"_s, Str(), box::kYesNo), c.answer);
  }
}

TEST_F(MessagesTest, EmptyCaptionTakesTheKindsDefault) {
  // Kinds 1 and 4 take "Information Message", kind 3 the fatal caption, and the rest, kind 7
  // included, the request caption.
  const char* expected[] = {"Information Request", "Information Message", "Information Request",
                            "Fatal Error Ocurred", "Information Message", "Information Request",
                            "Information Request", "Information Request"};
  for (int kind = 0; kind < 8; ++kind) _msgBox("t"_s, Str(), kind);
  for (int kind = 0; kind < 8; ++kind) EXPECT_EQ(ui_.boxes[kind].caption, expected[kind]);
  // A caption that is given is used as it stands for any kind.
  _msgBox("t"_s, "Mine"_s, 3);
  EXPECT_EQ(ui_.boxes.back().caption, "Mine");
}

TEST_F(MessagesTest, LostOwnerIsLoggedAndShownAgainUnowned) {
  // With the short name "WB" the log file is "WBlog.txt".
  EXPECT_EQ(_tabSet(tab::kApp, tab::kApName, "WB"_s), kOk);
  ui_.answers = {UiButton::kOwnerLost, UiButton::kOk};
  // The second box's OK is not returned: a lost owner always gives 255.
  EXPECT_EQ(_msgBox("Saved"_s, Str(), 0), 255);
  ASSERT_EQ(ui_.boxes.size(), 2u);
  EXPECT_TRUE(ui_.boxes[0].owned);
  EXPECT_FALSE(ui_.boxes[1].owned);
  EXPECT_NE(slurp("WBlog.txt").find("Message over lost window: Saved\r\n"), std::string::npos);
}

TEST_F(MessagesTest, LanguageLettersAnswer) {
  // Only the part before the first NUL supplies the letters, here No 'N' and Yes 'S'.
  EXPECT_EQ(_tabSet(tab::kApp, tab::kLangTexts, bytes("NS\0,NO,SI")), kOk);
  ui_.answers = {UiButton::kYes};
  EXPECT_EQ(_msgBox("t"_s, Str(), box::kYesNo), 'S');
  EXPECT_EQ(_msgYesLetter(), 'S');
  EXPECT_EQ(_msgNoLetter(), 'N');
}

TEST_F(MessagesTest, Questions) {
  ui_.answers = {UiButton::kYes};
  // A single choice field means a plain Yes/No question that is true only for Yes.
  EXPECT_TRUE(_msgAsk("Overwrite?"_s, "Y"_s));
  EXPECT_EQ(ui_.boxes.back().kind, box::kYesNo);
  EXPECT_EQ(ui_.boxes.back().caption, "Information Request");
  ui_.answers = {UiButton::kNo};
  EXPECT_FALSE(_msgAsk("Overwrite?"_s, "Y"_s));
  // With a list the answer's position among the choices counts.
  ui_.answers = {UiButton::kNo};
  EXPECT_EQ(_msgAskIndex("Keep?"_s, "Y,N"_s), 2);
  ui_.answers = {UiButton::kCancel};
  // Cancel gives 3, the character 3 that is the third field of "Y,N,\3", and its presence also
  // chose the three-button kind.
  EXPECT_EQ(_msgAskIndex("Keep?"_s, "Y,N,\3"_s), 3);
  EXPECT_EQ(ui_.boxes.back().kind, box::kYesNoCancel);
  ui_.answers = {UiButton::kCancel};
  // Without the character 3 among the choices, Cancel matches no field: index 0, so false.
  EXPECT_FALSE(_msgAsk("Keep?"_s, "Y,N"_s));
}

}  // namespace
}  // namespace wl
