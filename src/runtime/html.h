// The HTML element writer: the word table, element and style records, the
// stack of open elements with its indentation, and the output of lines.
//
// Every tag, attribute, keyword, unit and colour is a number of one word
// table (0..184). An element is rendered from an HtmlElement under the
// permitted-attribute set of its tag; inline styles from an HtmlStyle. Lines
// go through _htmlPrint to the current output (see HtmlOutput below).
//
// State (the element stack, the last heading level, the output) belongs to
// the calling thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/str.h"

namespace wl {

// Word numbers (positions in the word table).
namespace hw {
inline constexpr int kNone = 0, kLeft = 1, kCenter = 2, kRight = 3, kJustify = 4, kTop = 5,
                     kMiddle = 6, kBottom = 7;
inline constexpr int kHeight = 8, kSize = 9, kWidth = 10, kMax = 11, kMin = 12;
// Tags.
inline constexpr int kP = 13, kTd = 14, kTr = 15, kTable = 16, kFont = 17, kForm = 18, kBody = 19,
                     kA = 20, kInput = 21, kSelect = 22, kOption = 23, kMeta = 24, kDiv = 25,
                     kImg = 26, kH = 27, kScript = 28, kLink = 29, kFrame = 30, kBase = 31,
                     kButton = 32, kUl = 33, kLi = 34, kSpan = 35, kLabel = 36;
inline constexpr int kFirstTag = 13, kLastTag = 36;
inline constexpr int kColor = 37, kFrameset = 38, kHead = 39, kHtml = 40, kStyle = 41, kTitle = 42;
// Attributes.
inline constexpr int kAction = 43, kAlign = 44, kBackground = 45, kClass = 46, kColspan = 47,
                     kHref = 48, kId = 49, kMethod = 50, kName = 51, kRel = 52, kSrc = 53,
                     kTarget = 54, kType = 55, kValue = 56, kFor = 57, kMultiple = 58;
inline constexpr int kContent = 59, kContentType = 60, kDeviceWidth = 61, kHttpEquiv = 62,
                     kInitialScale = 63, kTextHtml = 64, kViewport = 65, kStylesheet = 66,
                     kBlank = 67, kSelf = 68, kParent = 69, kTopTarget = 70;
inline constexpr int kBgcolor = 71, kMaxlength = 72;
// Input types.
inline constexpr int kTypeSelect = 73, kCheckbox = 74, kText = 75, kPassword = 76, kTextarea = 77,
                     kSubmit = 78, kHidden = 79, kRadio = 80, kReset = 81, kFile = 82;
// Events; 89 writes the event code raw instead of an attribute.
inline constexpr int kOnError = 83, kOnChange = 84, kOnClick = 85, kOnSubmit = 86, kOnFocusOut = 87,
                     kOnEvent = 88, kXtraCode = 89;
// Flags (the bits of HtmlElement::flags, bit 0 for 90).
inline constexpr int kDisabled = 90, kSelected = 91, kChecked = 92, kOn = 93, kNoResize = 94;
// CSS properties and values.
inline constexpr int kAbsolute = 95, kBackgroundColor = 96, kBorder = 97, kCursor = 98, kFixed = 99,
                     kFloat = 100, kFontFamily = 101, kFontSize = 102, kFontWeight = 103,
                     kMargin = 104, kNoneValue = 105, kDashTop = 106, kDashLeft = 107,
                     kDashBottom = 108, kDashRight = 109, kDashRadius = 110, kPadding = 111,
                     kPosition = 112, kRelative = 113, kTextAlign = 114, kVerticalAlign = 115,
                     kVisibility = 116, kTextDecoration = 117, kDisplay = 118, kListStyle = 119,
                     kZIndex = 120, kBlock = 121, kInlineBlock = 122;
// Units; 137 "auto" stands alone.
inline constexpr int kPx = 123, kEm = 124, kPt = 125, kPc = 126, kMm = 127, kCm = 128, kIn = 129,
                     kPercent = 130, kVw = 131, kVh = 132, kCh = 133, kRem = 134, kVmin = 135,
                     kVmax = 136, kAuto = 137;
inline constexpr int kBold = 138, kBolder = 139, kInitial = 140, kInherit = 141, kLighter = 142,
                     kNormal = 143, kDotted = 144, kDashed = 145, kSolid = 146, kOutset = 147,
                     kDouble = 148, kPointer = 149, kProgress = 150, kCourier = 151,
                     kCourierNew = 152, kConsole = 153, kLucidaConsole = 154, kTahoma = 155,
                     kVerdana = 156;
// Colours 157..179.
inline constexpr int kWhite = 157, kBlue = 158, kGreen = 159, kRed = 160, kYellow = 161,
                     kSkyblue = 162, kSpringgreen = 163, kSalmon = 164, kGrey = 165,
                     kDarkgrey = 166, kPink = 167, kBlack = 168, kLightcyan = 169,
                     kLightseagreen = 170, kGainsboro = 171, kWhitesmoke = 172, kLightblue = 173,
                     kLightgrey = 174, kDimgrey = 175, kFloralwhite = 176, kCornflowerblue = 177,
                     kDarkred = 178, kLightsalmon = 179;
inline constexpr int kU = 180, kI = 181, kB = 182, kBlockquote = 183;
inline constexpr int kWordCount = 185;
}  // namespace hw

// The word of number (a static text); outside 0..184 the empty text. The
// heading tag 27 "h#" is written with its level: -1 takes the level used
// last, 0 (or below -1) writes 1.
[[nodiscard]] Str _htmlWord(int number, int level = -1) noexcept;

// One value of a style slot. A text, when not empty, is written as it is;
// else a word of the units group (123..136) makes a length «num unit»;
// another word is written as that word (137 "auto", colours, keywords); word
// 0 with num != 0 writes num alone (font-weight 700, z-index), a colour as
// «#rrggbb». An HtmlValue of word 0, num 0 and no text is unset.
struct HtmlValue {
  std::int32_t num = 0;
  std::uint8_t word = 0;
  Str text;

  [[nodiscard]] static constexpr HtmlValue w(int word) noexcept {
    return HtmlValue{0, static_cast<std::uint8_t>(word), Str()};
  }
  [[nodiscard]] static constexpr HtmlValue len(std::int32_t n, int unit = hw::kPx) noexcept {
    return HtmlValue{n, static_cast<std::uint8_t>(unit), Str()};
  }
  [[nodiscard]] static constexpr HtmlValue n(std::int32_t v) noexcept {
    return HtmlValue{v, 0, Str()};
  }
  [[nodiscard]] static constexpr HtmlValue t(Str s) noexcept { return HtmlValue{0, 0, s}; }
  [[nodiscard]] constexpr bool set() const noexcept {
    return num != 0 || word != 0 || !text.empty();
  }
};

// A style record: one slot per property (texts are views; the caller keeps
// them alive while the record is rendered).
struct HtmlStyle {
  HtmlValue left, right, top, bottom;  // position offsets (words 1, 3, 5, 7)
  HtmlValue height, width;             // words 8, 10
  HtmlValue color, backgroundColor;    // 37, 96
  HtmlValue borderWidth, borderStyle, borderColor, borderWhole, borderRadius;  // 97
  HtmlValue cursor, floating;                                                  // 98, 100
  HtmlValue family;                    // 101, 117, 119 share it
  HtmlValue fontSize, fontWeight;      // 102, 103
  HtmlValue margin[5], padding[5];     // 104, 111: all, then -top, -left, -bottom, -right
  HtmlValue position;                  // 112
  HtmlValue textAlign, verticalAlign;  // 114, 115
  HtmlValue visibility, display;       // 116, 118
  HtmlValue zIndex;                    // 120
};

// Sets the slot of word. side chooses a part: for margin (104) and padding
// (111) 0 is all sides, 5 or 106 top, 1 or 107 left, 7 or 108 bottom, 3 or
// 109 right; for border (97) 10 is the width, 144 the style, 37 the colour,
// 110 the radius, 0 the whole (a text) or, for a value that is not a text,
// the part its kind names (a length: width, a colour: colour, a word: style).
// A word that names no slot changes nothing.
HtmlStyle& _htmlStyleSet(HtmlStyle& style, int word, HtmlValue value, int side = 0) noexcept;

// The rendered style (pushed): properties as «word: value;» in the fixed
// property order; a long style is split by a line feed at its two break
// points. tag chooses text-decoration (a), list-style (ul) or font-family.
Str _htmlStyle(const HtmlStyle& style, int tag) noexcept;

// The values an element's attributes draw on. Texts are views; empty texts,
// zero numbers and word 0 write nothing.
struct HtmlElement {
  Str id, name, href, target, value, content;  // content: also action, background
  Str cls, title, src;                         // src: rel for link
  Str httpEquiv, multiple;
  Str extra;      // written raw after the attributes
  Str eventCode;  // for the event attribute (quotes escaped)
  int align = 0;  // word
  int type = 0;   // word (input types 73..82, or any word)
  int targetWord = 0;
  int event = 0;                                                    // word 83..89
  int size = 0, colspan = 0, width = 0, height = 0, maxlength = 0;  // negative width/height: %
  int bgcolor = 0;         // a word of the table, or an RGB number above 184 written #rrggbb
  std::uint8_t flags = 0;  // bit k for word 90 + k
  int level = -1;          // heading level of h#
  const HtmlStyle* style = nullptr;
};

// The permitted-attribute bit set of a tag (0 outside 13..36).
[[nodiscard]] std::uint32_t _htmlTagBits(int tag) noexcept;
// The opening tag of an element, without a line end (pushed); 163 for a tag
// that is not a word of the tags, of 38..42 or of 180..183.
Str _htmlElementText(int tag, const HtmlElement& e) noexcept;

// Writes the opening tag and a line end at the current depth, then pushes
// the tag (depth + 1).
[[nodiscard]] Code _htmlOpen(int tag, const HtmlElement& e) noexcept;
// Pops elements down to depth (a negative depth counts back from the current
// one) and writes «</tag>» at each one's depth; input and img write nothing,
// nor do elements past the 16th.
[[nodiscard]] Code _htmlClose(int depth) noexcept;
// The current depth: the number of open elements.
[[nodiscard]] int _htmlDepth() noexcept;
// Forgets the open elements (depth 0) and the last heading level.
void _htmlReset() noexcept;
inline constexpr int kHtmlStackSize = 16;

// Use the current depth in _htmlPrint.
inline constexpr int kHtmlHere = -1;

// Writes text line by line with the indentation of depth (kHtmlHere or any
// negative value: the current depth). Each line's own leading indentation (a
// tab four levels, two blanks one, an odd blank nothing) is removed and
// added to depth; the total is written as a tab per four levels and two
// blanks per remaining level. From the first line holding "<textarea" to the
// end of the text, lines are written unchanged; so are the lines of later
// texts while that textarea is open (up to the line holding "</textarea"). Line feeds of the text
// are kept as they are; none is added (a text ending without one leaves the output line open);
// empty lines get no indentation. Nothing is written while bit 8192 of _AUXSTAT is set. With
// _OUTHND not 0 and an output installed, the bytes go to the output, and a failure is logged as
// "HtmlPrint: " + line and returned; otherwise they go to the standard output. An error value
// writes its full error text instead.
[[nodiscard]] Code _htmlPrint(int depth, Str text) noexcept;
// _htmlPrint of text with a line feed added, without copying the text.
[[nodiscard]] Code _htmlPrintLine(int depth, Str text) noexcept;

// The output of _htmlPrint: write receives the bytes of each line (with its
// line feed when it has one) and returns 0 or an error code.
struct HtmlOutput {
  Code (*write)(void* user, Str bytes) = nullptr;
  void* user = nullptr;
  // The last text written left its line open: the next text continues that
  // line, so it gets no indentation in front.
  bool lineOpen = false;
};
// Installs an output (for the calling thread); returns the previous one.
HtmlOutput _htmlSetOutput(HtmlOutput out) noexcept;
[[nodiscard]] HtmlOutput _htmlGetOutput() noexcept;

// Pours _htmlPrint into a buffer or a file while it lives: installs the
// output and sets _OUTHND to 1; the destructor restores both.
class HtmlOutputScope {
 public:
  explicit HtmlOutputScope(std::string* buffer) noexcept;
  // Write failures give 130.
  explicit HtmlOutputScope(std::FILE* file) noexcept;
  HtmlOutputScope(Code (*write)(void*, Str), void* user) noexcept;
  ~HtmlOutputScope();
  HtmlOutputScope(const HtmlOutputScope&) = delete;
  HtmlOutputScope& operator=(const HtmlOutputScope&) = delete;

 private:
  HtmlOutput previous_;
  int previousHandle_;
};

// The full error text of an error value, supplied by the services (without
// one: "Error  " + the error name + ": " + the detail text).
using HtmlErrorTextFn = Str (*)(int code);
void _htmlSetErrorText(HtmlErrorTextFn fn) noexcept;

// HTML encoding (pushed): "&", "<", ">" always; flags 1 also '"' and "'";
// 2 runs of two or more blanks keep their width (&nbsp; for all but the
// last); 4 a tab as four blanks first.
namespace henc {
inline constexpr int kQuotes = 1, kBlanks = 2, kTabs = 4;
}
Str _htmlEncode(Str text, int flags = 0) noexcept;

}  // namespace wl
