/*
 * Tests the runtime's HTML writer: looking up words by number, rendering an element's permitted
 * attributes, building style text, writing indented open and close tags, print indentation,
 * keeping textarea contents, redirecting output, error text and entity encoding. Each test runs
 * between _rtStart and _rtClose, with the HTML state reset on both sides, because the heading
 * level, the element stack and the textarea mode carry over from call to call. HtmlOutputScope
 * sends output into the fixture's string, and it restores the previous output when it is
 * destroyed. Text built on the runtime stack is freed by pairing _stackMark with _stackRelease.
 */
#include "runtime/html.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/host.h"
#include "runtime/stack.h"
#include "runtime/vars.h"

namespace wl {
namespace {

// Fixture giving each test a started runtime and HTML state cleared on entry and on exit.
class HtmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every later HTML call depends on the runtime being started, so a failure here is reported
    // before anything else runs.
    EXPECT_EQ(_rtStart(), kOk);
    // Clears state left by an earlier test, such as the heading level last used, so the
    // expectations do not depend on the order the tests run in.
    _htmlReset();
  }
  void TearDown() override {
    // Resets before closing, so the runtime is still up while the HTML state is cleared.
    _htmlReset();
    _rtClose();
  }
  // What _htmlPrint writes while the fixture's buffer is the output.
  std::string out;
};

// Numbers outside the table (0, 184, 185, -1) give an empty word. Some entries are fragments such
// as "min-" and "-top", which are joined to property names, as kDashTop turns margin into
// "margin-top".
TEST_F(HtmlTest, WordsByNumber) {
  struct {
    int number;
    const char* word;
  } cases[] = {
      {0, ""},
      {1, "left"},
      {7, "bottom"},
      {8, "height"},
      {12, "min-"},
      {13, "p"},
      {21, "input"},
      {36, "label"},
      {37, "color"},
      {42, "title"},
      {43, "action"},
      {58, "multiple"},
      {59, "content"},
      {70, "_top"},
      {71, "bgcolor"},
      {72, "maxlength"},
      {73, "select"},
      {76, "password"},
      {82, "file"},
      {83, "onerror"},
      {89, "xtracode"},
      {90, "disabled"},
      {94, "noresize"},
      {95, "absolute"},
      {106, "-top"},
      {122, "inline-block"},
      {123, "px"},
      {130, "%"},
      {137, "auto"},
      {138, "bold"},
      {152, "courier new"},
      {156, "verdana"},
      {157, "white"},
      {168, "black"},
      {179, "lightsalmon"},
      {180, "u"},
      {183, "blockquote"},
      {184, ""},
      {185, ""},
      {-1, ""},
  };
  // Streams the number so that a failing case names its entry.
  for (auto& c : cases) EXPECT_EQ(_htmlWord(c.number).view(), c.word) << c.number;
}

// A level of -1, or no level at all, reuses the last level given. A level of 0 writes h1 rather
// than meaning "last".
TEST_F(HtmlTest, HeadingTakesItsLevel) {
  EXPECT_EQ(_htmlWord(hw::kH, 2).view(), "h2");
  EXPECT_EQ(_htmlWord(hw::kH, -1).view(), "h2");  // the level used last
  EXPECT_EQ(_htmlWord(hw::kH, 0).view(), "h1");
  EXPECT_EQ(_htmlWord(hw::kH, 4).view(), "h4");
  EXPECT_EQ(_htmlWord(hw::kH).view(), "h4");
}

// One element, rendered under its tag's permitted attributes.
struct ElementCase {
  // Label printed when the case fails.
  const char* what;
  // Word number of the tag; it selects which of e's attributes may be written.
  int tag;
  HtmlElement e;
  // Exact text expected from _htmlElementText.
  const char* text;
};

// The attribute order comes from the tag's bit order, never from the order the fields were
// assigned in, and fields the tag does not permit are dropped without error.
TEST_F(HtmlTest, ElementsWritePermittedAttributesInBitOrder) {
  HtmlStyle bold;
  _htmlStyleSet(bold, hw::kFontWeight, HtmlValue::w(hw::kBold));
  std::vector<ElementCase> cases;
  // Builds a default element, lets fill set the fields under test, and stores a copy with the
  // expected text.
  auto add = [&](const char* what, int tag, const char* text, auto fill) {
    HtmlElement e;
    fill(e);
    cases.push_back({what, tag, e, text});
  };
  // A width of 0 counts as unset, so no width attribute is written.
  add("td with width 0 writes no width", hw::kTd, "<td align=\"center\">",
      [](HtmlElement& e) { e.align = hw::kCenter; });
  add("td with width and colspan", hw::kTd, "<td id=\"c\" colspan=\"2\" width=\"120\">",
      [](HtmlElement& e) {
        e.width = 120;
        e.colspan = 2;
        e.id = "c"_s;
      });
  // A negative width is written as a percentage of its magnitude: -50 gives "50%".
  add("negative width is a percentage", hw::kTable, "<table width=\"50%\">",
      [](HtmlElement& e) { e.width = -50; });
  // The fields are assigned in reverse, yet the output follows id, name, size, type, value,
  // checked, style, maxlength, title.
  add("input in bit order", hw::kInput,
      "<input id=\"i\" name=\"pw\" size=\"20\" type=\"password\" value=\"x\" checked "
      "style=\"font-weight: bold;\" maxlength=\"8\" title=\"Password\">",
      [&](HtmlElement& e) {
        e.title = "Password"_s;
        e.maxlength = 8;
        e.style = &bold;
        e.flags = 4 | 8;  // checked, on: the first set is written
        e.value = "x"_s;
        e.type = hw::kPassword;
        e.size = 20;
        e.name = "pw"_s;
        e.id = "i"_s;
      });
  // An option permits only value, so id, width and cls vanish.
  add("not permitted attributes are left out", hw::kOption, "<option value=\"v\">",
      [](HtmlElement& e) {
        e.value = "v"_s;
        e.id = "x"_s;
        e.width = 5;
        e.cls = "k"_s;
      });
  // Double quotes in the event code become &quot;. The target word is written, and the target text
  // "frame1" is ignored.
  add("event code with quotes escaped", hw::kA,
      "<a href=\"a.html\" onclick=\"go(&quot;x&quot;)\" target=\"_blank\">", [](HtmlElement& e) {
        e.href = "a.html"_s;
        e.event = hw::kOnClick;
        e.eventCode = "go(\"x\")"_s;
        e.targetWord = hw::kBlank;
        e.target = "frame1"_s;
      });
  // With no target word, the target text is written instead.
  add("target text when no target word", hw::kBase, "<base target=\"main\">",
      [](HtmlElement& e) { e.target = "main"_s; });
  // The form writes content as action. With kXtraCode, the event code is appended as attribute
  // text unchanged.
  add("xtracode writes the event code raw", hw::kForm,
      "<form name=\"f\" action=\"/cgi\" method=\"post\">", [](HtmlElement& e) {
        e.name = "f"_s;
        e.content = "/cgi"_s;
        e.event = hw::kXtraCode;
        e.eventCode = "method=\"post\""_s;
      });
  // extra follows the permitted attributes verbatim, single quotes included.
  add("extra code raw after the attributes", hw::kDiv, "<div class=\"box\" data-x='1'>",
      [](HtmlElement& e) {
        e.cls = "box"_s;
        e.extra = "data-x='1'"_s;
      });
  // For link, the src field is rendered as rel.
  add("link writes rel", hw::kLink, "<link href=\"s.css\" rel=\"stylesheet\">", [](HtmlElement& e) {
    e.href = "s.css"_s;
    e.src = "stylesheet"_s;
  });
  add("img writes src", hw::kImg, "<img height=\"10\" src=\"a.png\">", [](HtmlElement& e) {
    e.src = "a.png"_s;
    e.height = 10;
  });
  // For label, the name field is rendered as the for attribute.
  add("label for takes the name", hw::kLabel, "<label for=\"user\">",
      [](HtmlElement& e) { e.name = "user"_s; });
  add("meta", hw::kMeta, "<meta http-equiv=\"content-type\" content=\"text/html\">",
      [](HtmlElement& e) {
        e.httpEquiv = "content-type"_s;
        e.content = "text/html"_s;
      });
  // A word number as bgcolor writes the word. An RGB number such as 0x10ff00 writes "#10ff00".
  add("bgcolor word", hw::kBody, "<body bgcolor=\"white\">",
      [](HtmlElement& e) { e.bgcolor = hw::kWhite; });
  add("bgcolor rgb", hw::kTr, "<tr bgcolor=\"#10ff00\">",
      [](HtmlElement& e) { e.bgcolor = 0x10ff00; });
  add("heading with its level", hw::kH, "<h3 align=\"right\">", [](HtmlElement& e) {
    e.level = 3;
    e.align = hw::kRight;
  });
  // Flag 16 writes the bare attribute noresize between name and src.
  add("frame flag", hw::kFrame, "<frame name=\"m\" noresize src=\"m.html\">", [](HtmlElement& e) {
    e.name = "m"_s;
    e.src = "m.html"_s;
    e.flags = 16;
  });
  add("a tag without attributes", hw::kHead, "<head>", [](HtmlElement&) {});
  for (auto& c : cases) {
    // Each rendering is freed before the next, so the stack does not grow across cases.
    Mark m = _stackMark();
    EXPECT_EQ(_htmlElementText(c.tag, c.e).view(), c.text) << c.what;
    _stackRelease(m);
  }
  // 12 and 43 are word numbers that are not tags ("min-", "action"), so rendering them fails with
  // kErrBadInput.
  EXPECT_EQ(_htmlElementText(12, HtmlElement{}).code(), kErrBadInput);
  EXPECT_EQ(_htmlElementText(43, HtmlElement{}).code(), kErrBadInput);
}

// ul holds bit 0 and base bit 22, p and h share one set, and a non-tag word such as color has
// none.
TEST_F(HtmlTest, TagBitSets) {
  EXPECT_EQ(_htmlTagBits(hw::kUl), 1u);
  EXPECT_EQ(_htmlTagBits(hw::kBase), 1u << 22);
  EXPECT_EQ(_htmlTagBits(hw::kP), _htmlTagBits(hw::kH));
  EXPECT_EQ(_htmlTagBits(hw::kColor), 0u);
}

// Declarations are written in a fixed order regardless of the order they were set. A length with
// no unit gets px, so len(0) gives "0px", and a suffix word such as kDashTop is added to the
// property name.
TEST_F(HtmlTest, StyleInFixedOrder) {
  HtmlStyle s;
  _htmlStyleSet(s, hw::kZIndex, HtmlValue::n(5));
  _htmlStyleSet(s, hw::kColor, HtmlValue::w(hw::kRed));
  _htmlStyleSet(s, hw::kWidth, HtmlValue::len(100, hw::kPercent));
  _htmlStyleSet(s, hw::kMargin, HtmlValue::len(0), hw::kDashTop);
  _htmlStyleSet(s, hw::kPosition, HtmlValue::w(hw::kAbsolute));
  _htmlStyleSet(s, hw::kLeft, HtmlValue::len(3, hw::kEm));
  _htmlStyleSet(s, hw::kFontFamily, HtmlValue::w(hw::kVerdana));
  Mark m = _stackMark();
  EXPECT_EQ(_htmlStyle(s, hw::kDiv).view(),
            "width: 100%;margin-top: 0px;position: absolute;left: 3em;color: red;"
            "font-family: verdana;z-index: 5;");
  // The shared slot is text-decoration for a, list-style for ul.
  HtmlStyle a;
  // The value sits in one slot, and the name written for it depends on the tag.
  _htmlStyleSet(a, hw::kTextDecoration, HtmlValue::w(hw::kNoneValue));
  EXPECT_EQ(_htmlStyle(a, hw::kA).view(), "text-decoration: none;");
  EXPECT_EQ(_htmlStyle(a, hw::kUl).view(), "list-style: none;");
  // An empty style gives empty text, not an error.
  EXPECT_EQ(_htmlStyle(HtmlStyle{}, hw::kDiv).view(), "");
  _stackRelease(m);
}

// Width, style word and colour set on border merge into one declaration, with n(0x336699) written
// as "#336699". The radius and the padding side become declarations of their own, and text values
// are copied verbatim.
TEST_F(HtmlTest, StyleBorderAndSides) {
  HtmlStyle s;
  _htmlStyleSet(s, hw::kBorder, HtmlValue::len(1));
  _htmlStyleSet(s, hw::kBorder, HtmlValue::w(hw::kSolid));
  _htmlStyleSet(s, hw::kBorder, HtmlValue::n(0x336699), hw::kColor);
  _htmlStyleSet(s, hw::kBorder, HtmlValue::len(4), hw::kDashRadius);
  _htmlStyleSet(s, hw::kPadding, HtmlValue::len(2));
  _htmlStyleSet(s, hw::kPadding, HtmlValue::len(6), hw::kRight);
  _htmlStyleSet(s, hw::kBackgroundColor, HtmlValue::t("#eee"_s));
  _htmlStyleSet(s, hw::kFontSize, HtmlValue::len(12, hw::kPt));
  Mark m = _stackMark();
  EXPECT_EQ(_htmlStyle(s, hw::kTd).view(),
            "padding: 2px;padding-right: 6px;font-size: 12pt;background-color: #eee;"
            "border: 1px solid #336699;border-radius: 4px;");
  _stackRelease(m);
}

TEST_F(HtmlTest, LongStyleBreaksAtItsBreakPoints) {
  HtmlStyle s;
  _htmlStyleSet(s, hw::kWidth, HtmlValue::len(100));
  _htmlStyleSet(s, hw::kHeight, HtmlValue::len(20));
  _htmlStyleSet(s, hw::kTextAlign, HtmlValue::w(hw::kCenter));
  _htmlStyleSet(s, hw::kBackgroundColor, HtmlValue::w(hw::kCornflowerblue));
  _htmlStyleSet(s, hw::kBorder, HtmlValue::t("1px dotted lightgrey"_s));
  _htmlStyleSet(s, hw::kCursor, HtmlValue::w(hw::kPointer));
  _htmlStyleSet(s, hw::kDisplay, HtmlValue::w(hw::kInlineBlock));
  Mark m = _stackMark();
  // A line feed is inserted after height and after border, so long styles are split into lines.
  EXPECT_EQ(_htmlStyle(s, hw::kDiv).view(),
            "width: 100px;height: 20px;\n"
            "text-align: center;background-color: cornflowerblue;border: 1px dotted lightgrey;\n"
            "cursor: pointer;display: inline-block;");
  _stackRelease(m);
}

// Each open tag is written on its own line, two blanks per level of depth. Input has no closing
// tag but still counts toward depth 4.
TEST_F(HtmlTest, OpenAndCloseWithIndentation) {
  HtmlOutputScope scope(&out);
  HtmlElement none;
  HtmlElement input;
  input.type = hw::kText;
  input.name = "q"_s;
  EXPECT_EQ(_htmlOpen(hw::kTable, none), 0);
  EXPECT_EQ(_htmlOpen(hw::kTr, none), 0);
  EXPECT_EQ(_htmlOpen(hw::kTd, none), 0);
  EXPECT_EQ(_htmlOpen(hw::kInput, input), 0);
  EXPECT_EQ(_htmlDepth(), 4);
  // kHtmlHere prints at the current depth, 4, which is written as one tab.
  EXPECT_EQ(_htmlPrint(kHtmlHere, "text\n"_s), 0);
  EXPECT_EQ(_htmlClose(-2), 0);  // input (no closing tag) and td
  EXPECT_EQ(_htmlDepth(), 2);
  // A non-negative argument closes down to that depth, while a negative one closes that many
  // elements.
  EXPECT_EQ(_htmlClose(0), 0);
  EXPECT_EQ(_htmlDepth(), 0);
  EXPECT_EQ(out,
            "<table>\n"
            "  <tr>\n"
            "    <td>\n"
            "      <input name=\"q\" type=\"text\">\n"
            "\ttext\n"
            "    </td>\n"
            "  </tr>\n"
            "</table>\n");
}

// The closing tag uses the level saved when the element was opened (h2), not the later h5. Closing
// does not change the remembered level.
TEST_F(HtmlTest, HeadingClosesWithItsOwnLevel) {
  HtmlOutputScope scope(&out);
  HtmlElement h;
  h.level = 2;
  EXPECT_EQ(_htmlOpen(hw::kH, h), kOk);
  EXPECT_EQ(_htmlWord(hw::kH, 5).view(), "h5");
  EXPECT_EQ(_htmlClose(0), kOk);
  EXPECT_EQ(out, "<h2>\n</h2>\n");
  EXPECT_EQ(_htmlWord(hw::kH).view(), "h5");
}

// Only the first 16 open elements are remembered.
TEST_F(HtmlTest, PastSixteenElementsAreNotRemembered) {
  HtmlOutputScope scope(&out);
  HtmlElement none;
  for (int i = 0; i < 18; ++i) EXPECT_EQ(_htmlOpen(hw::kDiv, none), kOk);
  EXPECT_EQ(_htmlDepth(), 18);
  out.clear();
  EXPECT_EQ(_htmlClose(15), kOk);
  // Depth 15 is written as three tabs (12 levels) and three pairs of blanks.
  EXPECT_EQ(out, "\t\t\t      </div>\n");  // only the 16th (depth 15) is closed
  EXPECT_EQ(_htmlDepth(), 15);
  // A count larger than the depth stops at depth 0.
  EXPECT_EQ(_htmlClose(-100), kOk);
  EXPECT_EQ(_htmlDepth(), 0);
}

// The indentation written is the depth plus the leading indentation already in the text. The total
// is written as one tab per four levels and two blanks per remaining level.
TEST_F(HtmlTest, PrintDepthArithmetic) {
  HtmlOutputScope scope(&out);
  struct {
    int depth;
    const char* text;
    const char* written;
  } cases[] = {
      {0, "a\n", "a\n"},
      {1, "a\n", "  a\n"},
      {4, "a\n", "\ta\n"},
      {5, "a\n", "\t  a\n"},
      {0, "\ta\n", "\ta\n"},              // a tab counts four levels
      {1, "    a\n", "      a\n"},        // two pairs of blanks: two levels
      {0, "   a\n", "  a\n"},             // an odd blank counts nothing
      {2, "\t  a\n", "\t      a\n"},      // 2 + 4 + 1 = 7
      {1, "a\nb", "  a\n  b"},            // no line end added
      {3, "\n  \nx\n", "\n\n      x\n"},  // empty lines get no indentation
      {0, "a\r\n  b\r\n", "a\r\n  b\r\n"},
  };
  // out is cleared for each case so only that case's text is compared.
  for (auto& c : cases) {
    out.clear();
    EXPECT_EQ(_htmlPrint(c.depth, Str::of(c.text)), 0);
    EXPECT_EQ(out, c.written) << c.text;
  }
}

// _htmlPrintLine writes what _htmlPrint writes for the text and a line feed,
// also through a textarea opened and closed across calls.
TEST_F(HtmlTest, PrintLineIsPrintWithALineFeed) {
  HtmlOutputScope scope(&out);
  const char* texts[] = {"a", "  a", "a\nb", "a\n", "", "\t<p>x</p>", "a\r",
                         "<textarea>\n  kept", "  still kept", "</textarea>", "  b"};
  std::vector<std::string> plain, line;
  for (const char* t : texts) {
    out.clear();
    // The first pass adds the line feed by hand, as the reference for the _htmlPrintLine pass.
    EXPECT_EQ(_htmlPrint(2, Str::of(std::string(t) + "\n")), 0);
    plain.push_back(out);
  }
  // Makes the second pass start from the same writer state as the first.
  _htmlReset();
  for (const char* t : texts) {
    out.clear();
    EXPECT_EQ(_htmlPrintLine(2, Str::of(t)), 0);
    line.push_back(out);
  }
  EXPECT_EQ(line, plain);
  out.clear();
  (void)_htmlPrintLine(1, Str::error(164));  // the text printed is what counts
  // An error value still prints exactly one line.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

// From the line that opens a textarea through its closing tag, lines are written unchanged. Only
// "<form>" is indented, 2 levels giving four blanks.
TEST_F(HtmlTest, TextareaContentIsKept) {
  HtmlOutputScope scope(&out);
  EXPECT_EQ(_htmlPrint(2, "<form>\n  <textarea name=\"t\">\n    first\n\tsecond\n</textarea>\n"_s),
            kOk);
  EXPECT_EQ(out, "    <form>\n  <textarea name=\"t\">\n    first\n\tsecond\n</textarea>\n");
}

// Once the textarea is closed, indentation resumes: "  after" at depth 1 becomes four blanks. A
// textarea opened and closed on one line does not stop the next line from being indented.
TEST_F(HtmlTest, TextareaWrittenLineByLineIsKept) {
  HtmlOutputScope scope(&out);
  const char* lines[] = {
      "<textarea name=\"t\">\n",  "   odd blank\n", "\ttab\n", "</textarea>\n", "  after\n",
      "<textarea>x</textarea>\n", "  again\n"};
  for (const char* l : lines) EXPECT_EQ(_htmlPrint(1, Str::of(l)), kOk);
  EXPECT_EQ(out,
            "<textarea name=\"t\">\n   odd blank\n\ttab\n</textarea>\n    after\n"
            "<textarea>x</textarea>\n    again\n");
}

TEST_F(HtmlTest, NoPrintWritesNothing) {
  HtmlOutputScope scope(&out);
  // While bit 8192 of kAuxStat is set, nothing is written, but open still pushes onto the element
  // stack.
  _sysFlagSet(sys::kAuxStat, 8192, true);
  EXPECT_EQ(_htmlPrint(0, "hidden\n"_s), 0);
  EXPECT_EQ(_htmlOpen(hw::kP, HtmlElement{}), kOk);
  EXPECT_EQ(_htmlDepth(), 1);  // the element stack still follows
  _sysFlagSet(sys::kAuxStat, 8192, false);
  // With the bit cleared, the close is written at depth 0.
  EXPECT_EQ(_htmlClose(0), kOk);
  EXPECT_EQ(out, "</p>\n");
}

TEST_F(HtmlTest, WithoutOutputHandleGoesToStandardOutput) {
  HtmlOutputScope scope(&out);
  // An output handle of 0 sends text to standard output and leaves the fixture buffer alone.
  _sysIntSet(sys::kOutHnd, 0);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(_htmlPrint(1, "cgi\n"_s), kOk);
  // Flushes so the captured text holds everything printed.
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "  cgi\n");
  EXPECT_EQ(out, "");
}

// Host log lines collected by logLine for FailingOutputIsLogged.
std::vector<std::string> logged;
void logLine(Str s) {
  logged.push_back(s.str());
}
// Fails every write with code 130.
[[nodiscard]] Code failWrite(void*, Str) {
  return 130;
}

// Printing stops at the first failing line: its code is returned, and only that line is logged,
// prefixed "HtmlPrint: ".
TEST_F(HtmlTest, FailingOutputIsLogged) {
  Host host;
  host.logLine = logLine;
  _hostSet(&host);
  logged.clear();
  {
    HtmlOutputScope scope(failWrite, nullptr);
    EXPECT_EQ(_htmlPrint(1, "one\ntwo\n"_s), 130);
  }
  // host is local, so it is unset before it goes out of scope.
  _hostSet(nullptr);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "HtmlPrint: one");
}

// Nested scopes each restore what they replaced. kOutHnd is 1 while a scope is active, and it is 0
// with no write function once all scopes have ended.
TEST_F(HtmlTest, ScopeRestoresTheOutput) {
  std::string inner;
  {
    HtmlOutputScope a(&out);
    {
      HtmlOutputScope b(&inner);
      EXPECT_EQ(_htmlPrint(0, "b\n"_s), kOk);
    }
    EXPECT_EQ(_htmlPrint(0, "a\n"_s), kOk);
    EXPECT_EQ(_sysInt(sys::kOutHnd), 1);
  }
  EXPECT_EQ(_sysInt(sys::kOutHnd), 0);
  EXPECT_EQ(_htmlGetOutput().write, nullptr);
  EXPECT_EQ(inner, "b\n");
  EXPECT_EQ(out, "a\n");
}

// Error text function: code 164 maps to a full message, and any other code to "?".
Str fullText(int code) {
  return code == 164 ? "Error  File Not Found: x.txt"_s : "?"_s;
}

// A registered text function supplies the text printed for an error value. Once it is unset, the
// default text starts "Error  " and carries the detail given to _errorDetail.
TEST_F(HtmlTest, ErrorValueWritesTheErrorText) {
  HtmlOutputScope scope(&out);
  _htmlSetErrorText(fullText);
  (void)_htmlPrint(1, Str::error(164));  // the text printed is what counts
  _htmlSetErrorText(nullptr);
  EXPECT_EQ(out, "  Error  File Not Found: x.txt\n");
  out.clear();
  _errorDetail(164, "y.txt"_s);
  (void)_htmlPrint(0, Str::error(164));
  EXPECT_EQ(out.rfind("Error  ", 0), 0u) << out;
  EXPECT_NE(out.find(": y.txt\n"), std::string::npos) << out;
}

// With no flags, only <, > and & are encoded. kQuotes adds both quote kinds. kTabs expands a tab
// to four blanks, and kBlanks turns each blank in a run except the last into &nbsp;.
TEST_F(HtmlTest, Encoding) {
  struct {
    const char* text;
    int flags;
    const char* encoded;
  } cases[] = {
      {"a<b>&c", 0, "a&lt;b&gt;&amp;c"},
      {"say \"hi\" 'x'", 0, "say \"hi\" 'x'"},
      {"say \"hi\" 'x'", henc::kQuotes, "say &quot;hi&quot; &#39;x&#39;"},
      {"a   b c", henc::kBlanks, "a&nbsp;&nbsp; b c"},
      {"\tx", henc::kTabs, "    x"},
      {"\tx", henc::kTabs | henc::kBlanks, "&nbsp;&nbsp;&nbsp; x"},
      {"\tx", 0, "\tx"},
      {"", 0, ""},
  };
  for (auto& c : cases) {
    Mark m = _stackMark();
    EXPECT_EQ(_htmlEncode(Str::of(c.text), c.flags).view(), c.encoded) << c.text;
    _stackRelease(m);
  }
  // An error value passes through with its code unchanged.
  EXPECT_EQ(_htmlEncode(Str::error(164)).code(), 164);
}

}  // namespace
}  // namespace wl
