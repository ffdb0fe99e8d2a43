/*
 * Tests error names, short and full texts, first-error bookkeeping, showing and report classes,
 * errno mapping, system-call failures and assertions. SetUp installs a fake user interface that
 * records every message box and sets the application name. Tests then read back the boxes, the log
 * files and the texts built from the message table.
 */
#include "services/errors.h"

#include <cerrno>

#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/log.h"
#include "services/test_support.h"

namespace wl {
namespace {

using testing::FakeUi;
using testing::slurp;
using testing::text;

class ErrorsTest : public testing::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    _uiSet(&ui_);
    EXPECT_EQ(_tabSet(tab::kApp, tab::kApName, "WB:Webloom"_s), kOk);
  }
  FakeUi ui_;
};

TEST_F(ErrorsTest, Names) {
  struct Case {
    Code code;
    const char* name;
  } cases[] = {
      {5, "Undefined"},
      {121, "Undefined"},
      {122, "User Canceled"},
      {164, "File Not Found"},
      {175, "Permission Denied"},
      {188, "Device not found"},
      {189, "Lang Files Missing"},  // English fallback only
      {190, "Undefined"},
      {65535, "Undefined"},
  };
  // Codes below 122, and those past both name lists, read as "Undefined".
  for (const Case& c : cases) EXPECT_EQ(text(_errorName(c.code)), c.name) << c.code;
}

TEST_F(ErrorsTest, ShortTexts) {
  EXPECT_EQ(text(_errorShortText(0)), "Process Completed Succesfully");
  EXPECT_EQ(text(_errorShortText(120)), "Process Completed Succesfully");
  EXPECT_EQ(text(_errorShortText(1)), "Warning :Key not Found");
  EXPECT_EQ(text(_errorShortText(3)), "Warning :");  // field 3 of message 0023 is empty
  EXPECT_EQ(text(_errorShortText(126)), "Bad user data");
  _errorDetail(126, "Width must be a number"_s);
  EXPECT_EQ(text(_errorShortText(126)), "Width must be a number");
  EXPECT_EQ(text(_errorShortText(121)), "Width must be a number");
  EXPECT_EQ(text(_errorShortText(-1)), "Undefined");  // no first error held
  _errorRecord(164, 0);
  EXPECT_EQ(text(_errorShortText(-1)), "File Not Found");
}

TEST_F(ErrorsTest, FirstErrorIsKeptUntilCleared) {
  // Recording returns the code given. Code 125 is not kept as the first error, but 119 is.
  EXPECT_EQ(_errorRecord(125, 13), 125);
  EXPECT_EQ(_errorFirstCode(), 0);  // below 128 and not 119
  _errorRecord(119, 13);
  EXPECT_EQ(_errorFirstCode(), 119);
  // Recording (0, 0) clears the held first error, so 164 can take its place.
  _errorRecord(0, 0);
  _errorRecord(164, 19);
  // A later error does not replace the one already held; its source stays as well.
  _errorRecord(145, 16);
  EXPECT_EQ(_errorFirstCode(), 164);
  EXPECT_EQ(_errorFirstSource(), 19u);
  _errorRecord(0, 0);
  EXPECT_EQ(_errorFirstCode(), 0);
  EXPECT_EQ(_errorFirstSource(), 0u);
}

TEST_F(ErrorsTest, FullTexts) {
  _errorDetail(164, "/site/menu.txt"_s);
  // The full text is the prefix, the name and ": " followed by the detail.
  EXPECT_EQ(text(_errorText(164)), "Error  File Not Found: /site/menu.txt");
  _errorRecord(164, 19);
  // Source 19 is looked up in the sources list and appears in parentheses.
  EXPECT_EQ(text(_errorText(164)), "Error  File Not Found(Streams): /site/menu.txt");
  _errorRecord(0, 0);
  _errorRecord(65535, 2102);  // a source beyond the list is shown by number
  _errorDetailClear();
  EXPECT_EQ(text(_errorText(-1)), "Error  Undefined(2102)");
  // 122 and 126 are not dressed as errors.
  EXPECT_EQ(text(_errorText(122)), "User Canceled");
  _errorDetail(126, "Bad width"_s);
  // Code 126 comes back as its bare detail text.
  EXPECT_EQ(text(_errorText(126)), "Bad width");
}

TEST_F(ErrorsTest, FrozenDetailShowsWithoutItsNul) {
  // A detail ending in a NUL is frozen: the second detail call leaves it, and the text drops the
  // NUL.
  _errorDetail(163, testing::bytes("cmd output\0"));
  _errorDetail(163, "later"_s);  // frozen: left alone
  EXPECT_EQ(text(_errorText(163)), "Error  Bad input data: cmd output");
}

TEST_F(ErrorsTest, ShowPicksCaptionLogsSeriousAndClearsDetail) {
  _errorDetail(164, "/site/menu.txt"_s);
  _errorShow(164);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, "Fatal Error Ocurred");
  // Serious codes use the fatal caption and this box kind; the text is also appended to the log
  // with CRLF.
  EXPECT_EQ(ui_.boxes[0].kind, 3);
  EXPECT_EQ(ui_.boxes[0].text, "Error  File Not Found: /site/menu.txt");
  EXPECT_TRUE(_errorDetailText().empty());
  EXPECT_NE(slurp("WBlog.txt").find("Error  File Not Found: /site/menu.txt\r\n"),
            std::string::npos);

  _errorShow(124);
  // Code 124 is below 128, so it gets the information caption and the other box kind.
  EXPECT_EQ(ui_.boxes[1].caption, "Information Message");
  EXPECT_EQ(ui_.boxes[1].kind, 1);
  EXPECT_EQ(slurp("WBlog.txt").find("Undef.Warning"),
            std::string::npos);  // not serious: not logged
}

TEST_F(ErrorsTest, ReportClasses) {
  struct Case {
    Code code;
    int cls;
    bool shown;
    Code result;
  } cases[] = {
      {122, 0, false, 122}, {119, 0, true, 119},  {118, 0, false, 118}, {121, 4, true, 0},
      {128, 1, false, 128}, {129, 1, true, 129},  {122, 2, false, 122}, {0, 2, true, 0},
      {120, 3, true, 120},  {128, 3, false, 128}, {129, 3, true, 129},  {122, 9, true, 122},
  };
  for (const Case& c : cases) {
    ui_.boxes.clear();
    EXPECT_EQ(_errorReport(c.code, c.cls), c.result) << c.code << "/" << c.cls;
    EXPECT_EQ(ui_.boxes.size(), c.shown ? 1u : 0u) << c.code << "/" << c.cls;
  }
}

TEST_F(ErrorsTest, ChildStartFailuresMapErrno) {
  EXPECT_EQ(_sysErrorCode(ENOENT), 2102);
  // The first error is the child-start code, with the mapped code kept as its source.
  EXPECT_EQ(_errorFirstCode(), 65535);
  EXPECT_EQ(_errorFirstSource(), 2102u);
  _errorRecord(0, 0);
  struct {
    int err;
    Code mapped;
  } cases[] = {{E2BIG, 2100}, {ENOEXEC, 2103}, {ENOMEM, 2104}, {EINVAL, 2101}};
  for (auto c : cases) EXPECT_EQ(_sysErrorCode(c.err), c.mapped);
  _errorRecord(0, 0);
  _errorDetailClear();
  // An errno outside the map gives the unmapped code and puts its number in the detail text.
  EXPECT_EQ(_sysErrorCode(EACCES), 65535);
  EXPECT_EQ(text(_errorDetailText()), "SysError #" + std::to_string(EACCES));
}

TEST_F(ErrorsTest, SystemCallFailure) {
  EXPECT_EQ(_errorSysCall(1400), 179);
  EXPECT_EQ(text(_errorDetailText()), "System Error: 1400");
}

TEST_F(ErrorsTest, FailedAssertionLogsAndFailsWith141) {
  EXPECT_EQ(_assertCheck(true, "never"), 0);
  EXPECT_EQ(_errorFirstCode(), 0);
  // A false condition appends a marked line to assertions.log and records kErrInternal as the
  // first error, with the text as detail.
  EXPECT_EQ(_assertCheck(false, "tree"), kErrInternal);
  EXPECT_EQ(slurp("assertions.log"), "---!!!!!!!!!!!!!!!!!!--- Assertion Fail:tree\r\n");
  EXPECT_EQ(_errorFirstCode(), kErrInternal);
  EXPECT_NE(text(_errorText(-1)).find("Assertion Fail:tree"), std::string::npos);
}

TEST_F(ErrorsTest, RuntimeAssertionsGoThroughTheHandler) {
  // The handler is removed at the end so other tests do not log through it.
  _rtSetAssertHandler(_assertFail);
  EXPECT_EQ(_rtAssertFail("Bad Object"), kErrInternal);
  EXPECT_NE(slurp("assertions.log").find("Assertion Fail:Bad Object"), std::string::npos);
  EXPECT_EQ(_errorFirstCode(), kErrInternal);
  _rtSetAssertHandler(nullptr);
}

// The runtime records where a failure happened; the text tells it all.
TEST_F(ErrorsTest, FailingExpressionReadsAsTheFullErrorText) {
  Code c = _exprEval("1+"_s);
  EXPECT_EQ(c, kErrSyntax);
  // The runtime records ExpExec as the source and the expression as the detail, so the full text
  // shows all three parts.
  EXPECT_EQ(text(_errorText(-1)), "Error  SINTAXERROR(ExpExec): 1+");
}

}  // namespace
}  // namespace wl
