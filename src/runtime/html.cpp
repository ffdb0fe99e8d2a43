// The word table, element rendering under the permitted attributes, and
// style records.
#include "runtime/html.h"

#include <array>
#include <string_view>

#include "runtime/context.h"
#include "runtime/stack.h"

namespace wl {

namespace {

// The fifteen groups, in number order; a word's number is the group's first
// number plus its position in the group's comma list.
constexpr std::string_view kGroups[] = {
    ",left,center,right,justify,top,middle,bottom",
    "height,size,width,max-,min-",
    "p,td,tr,table,font,form,body,a,input,select,option,meta,div,img,h#,script,link,frame,base,"
    "button,ul,li,span,label",
    "color,frameset,head,html,style,title",
    "action,align,background,class,colspan,href,id,method,name,rel,src,target,type,value,for,"
    "multiple",
    "content,content-type,device-width,http-equiv,initial-scale,text/html,viewport,stylesheet,"
    "_blank,_self,_parent,_top",
    "bgcolor,maxlength",
    "select,checkbox,text,password,textarea,submit,hidden,radio,reset,file",
    "onerror,onchange,onclick,onsubmit,onfocusout,onevent,xtracode",
    "disabled,selected,checked,on,noresize",
    "absolute,background-color,border,cursor,fixed,float,font-family,font-size,font-weight,"
    "margin,none,-top,-left,-bottom,-right,-radius,padding,position,relative,text-align,"
    "vertical-align,visibility,text-decoration,display,list-style,z-index,block,inline-block",
    "px,em,pt,pc,mm,cm,in,%,vw,vh,ch,rem,vmin,vmax,auto",
    "bold,bolder,initial,inherit,lighter,normal,dotted,dashed,solid,outset,double,pointer,"
    "progress,courier,courier new,console,lucida console,tahoma,verdana",
    "white,blue,green,red,yellow,skyblue,springgreen,salmon,grey,darkgrey,pink,black,lightcyan,"
    "lightseagreen,gainsboro,whitesmoke,lightblue,lightgrey,dimgrey,floralwhite,cornflowerblue,"
    "darkred,lightsalmon",
    "u,i,b,blockquote,",
};

// Splits every group at its commas into one flat array at compile time, so word numbers run on
// across groups. The leading comma of the first group makes word 0 empty, and the trailing comma
// of the last makes an empty word after "blockquote". Words past kWordCount are counted but not
// stored.
struct WordTable {
  std::array<std::string_view, hw::kWordCount> words{};
  constexpr WordTable() {
    std::size_t k = 0;
    for (std::string_view g : kGroups) {
      std::size_t start = 0;
      for (;;) {
        std::size_t comma = g.find(',', start);
        std::string_view w =
            g.substr(start, comma == std::string_view::npos ? g.size() - start : comma - start);
        if (k < words.size()) words[k] = w;
        ++k;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    }
  }
};
constexpr WordTable kWords;
// These assertions pin the numbers of chosen words, so an edit to kGroups that shifts numbers
// fails the build; e.g. group 2 holds words 13–36, ending at "label".
static_assert(kWords.words[76] == "password");
static_assert(kWords.words[36] == "label");
static_assert(kWords.words[58] == "multiple");
static_assert(kWords.words[122] == "inline-block");
static_assert(kWords.words[137] == "auto");
static_assert(kWords.words[156] == "verdana");
static_assert(kWords.words[179] == "lightsalmon");
static_assert(kWords.words[183] == "blockquote" && kWords.words[184].empty());

// Indexed by level - 1 after _htmlWord clamps the level to 1..9.
constexpr std::string_view kHeadings[] = {"h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8", "h9"};
// The last heading level of the current context. It feeds the digest only when it is not the
// default 1, so an untouched state adds nothing.
struct LevelState {
  int last = 1;
  void digest(DigestFeed feed, void* arg) const {
    if (last != 1) feed(arg, &last, sizeof last);
  }
};
int& lastLevel() { return _ctxState<LevelState>().last; }

// Numbers out of range give an empty view, which attrWord and the target choice treat as "no
// word".
std::string_view word(int n) {
  if (n < 0 || n >= hw::kWordCount) return {};
  return kWords.words[static_cast<std::size_t>(n)];
}

// ---- permitted attributes ----

enum Bit : int {
  // One bit per permitted attribute. _htmlElementText writes attributes from the lowest set bit
  // up, so this order is the order in the tag text; kBCount (26) must stay within the 32 mask
  // bits.
  kBId = 0,
  kBName,
  kBAlign,
  kBSize,
  kBColspan,
  kBType,
  kBValue,
  kBFlag,
  kBBgcolor,
  kBHref,
  kBStyle,
  kBWidth,
  kBHeight,
  kBSrc,
  kBHttpEquiv,
  kBContent,
  kBClass,
  kBMaxlength,
  kBNothing,
  kBAction,
  kBEvent,
  kBTitle,
  kBTarget,
  kBFor,
  kBBackground,
  kBMultiple,
  kBCount
};

constexpr std::uint32_t bits(std::initializer_list<int> list) {
  std::uint32_t s = 0;
  for (int b : list) s |= 1u << b;
  return s;
}

// One mask per tag word from kFirstTag to kLastTag, in group order; the entry count must match
// that range, since _htmlTagBits indexes by tag - kFirstTag.
constexpr std::uint32_t kTagBits[hw::kLastTag - hw::kFirstTag + 1] = {
    bits({kBId, kBAlign, kBStyle, kBClass}),                                              // p
    bits({kBId, kBAlign, kBSize, kBColspan, kBBgcolor, kBStyle, kBWidth, kBClass}),       // td
    bits({kBId, kBBgcolor, kBStyle, kBHeight, kBClass}),                                  // tr
    bits({kBId, kBAlign, kBBgcolor, kBStyle, kBWidth, kBHeight, kBClass, kBBackground}),  // table
    bits({kBSize, kBBgcolor, kBStyle, kBWidth, kBHeight, kBClass}),                       // font
    bits({kBName, kBAction, kBEvent}),                                                    // form
    bits({kBBgcolor, kBStyle}),                                                           // body
    bits({kBHref, kBStyle, kBEvent, kBTarget}),                                           // a
    bits({kBId, kBName, kBAlign, kBSize, kBType, kBValue, kBFlag, kBStyle, kBClass, kBMaxlength,
          kBEvent, kBTitle, kBMultiple}),                                // input
    bits({kBName, kBEvent, kBTitle}),                                    // select
    bits({kBName, kBValue}),                                             // option
    bits({kBName, kBHttpEquiv, kBContent}),                              // meta
    bits({kBId, kBSize, kBStyle, kBWidth, kBHeight, kBClass, kBTitle}),  // div
    bits({kBStyle, kBWidth, kBHeight, kBSrc}),                           // img
    bits({kBId, kBAlign, kBStyle, kBClass}),                             // h#
    bits({kBSrc, kBEvent}),                                              // script
    bits({kBHref, kBSrc, kBEvent}),                                      // link (rel)
    bits({kBName, kBFlag, kBSrc, kBTarget}),                             // frame
    bits({kBTarget}),                                                    // base
    bits({kBId, kBName, kBType, kBValue, kBStyle, kBClass, kBEvent}),    // button
    bits({kBId}),                                                        // ul
    bits({kBId}),                                                        // li
    bits({kBId, kBStyle}),                                               // span
    bits({kBId, kBStyle, kBClass, kBFor}),                               // label
};

// Appends the decimal text of v.
bool putInt(StackWriter& w, long long v) {
  // Digits are collected in reverse and then flipped. The magnitude is taken in unsigned
  // arithmetic, so the smallest long long gives 9223372036854775808 without overflow; 24 bytes
  // hold 20 characters with the sign.
  char buf[24];
  int n = 0;
  bool neg = v < 0;
  unsigned long long u =
      neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (neg) buf[n++] = '-';
  char out[24];
  for (int i = 0; i < n; ++i) out[i] = buf[n - 1 - i];
  return w.put(std::string_view(out, static_cast<std::size_t>(n)));
}

// Writes the low 24 bits as six lowercase hex digits, highest first, e.g. 0xFF8000 → "#ff8000";
// higher bits are ignored.
bool putHexColour(StackWriter& w, std::int32_t rgb) {
  static constexpr char kHex[] = "0123456789abcdef";
  char out[7];
  out[0] = '#';
  for (int i = 0; i < 6; ++i) out[1 + i] = kHex[(rgb >> (20 - 4 * i)) & 15];
  return w.put(std::string_view(out, 7));
}

// An empty value writes no attribute at all.
void attrText(StackWriter& w, int name, Str value) {
  if (value.empty()) return;
  w.put(' ');
  w.put(word(name));
  w.put("=\"");
  w.put(value);
  w.put('"');
}

// value is a word number; a number with no word writes nothing.
void attrWord(StackWriter& w, int name, int value) {
  std::string_view v = word(value);
  if (v.empty()) return;
  w.put(' ');
  w.put(word(name));
  w.put("=\"");
  w.put(v);
  w.put('"');
}

// A number; negative widths and heights are percentages.
void attrNum(StackWriter& w, int name, int value, bool percent) {
  // Zero means unset. With percent, a negative value becomes a percentage (width -50 →
  // width="50%"); without it, the sign is printed. Negating as long long keeps INT_MIN in range.
  if (value == 0) return;
  w.put(' ');
  w.put(word(name));
  w.put("=\"");
  if (percent && value < 0) {
    putInt(w, -static_cast<long long>(value));
    w.put('%');
  } else {
    putInt(w, value);
  }
  w.put('"');
}

// A positive value below kWordCount is a word number written as a name; any other nonzero value,
// negatives included, is written as #rrggbb from its low 24 bits. So the colours 1 to kWordCount-1
// cannot be given as numbers.
void attrColour(StackWriter& w, int value) {
  if (value == 0) return;
  if (value > 0 && value < hw::kWordCount) {
    attrWord(w, hw::kBgcolor, value);
    return;
  }
  w.put(" bgcolor=\"");
  putHexColour(w, value);
  w.put('"');
}

// The event code with its double quotes escaped.
void putEscaped(StackWriter& w, Str code) {
  // Copies the runs between double quotes and writes &quot; for each quote: alert("x") →
  // alert(&quot;x&quot;).
  std::string_view v = code.view();
  std::size_t start = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '"') continue;
    w.put(v.substr(start, i - start));
    w.put("&quot;");
    start = i + 1;
  }
  w.put(v.substr(start));
}

// Only event words from kOnError to kXtraCode are written. kXtraCode puts the code itself after a
// blank, with no name and no quoting.
void attrEvent(StackWriter& w, const HtmlElement& e) {
  if (e.eventCode.empty() || e.event < hw::kOnError || e.event > hw::kXtraCode) return;
  w.put(' ');
  if (e.event == hw::kXtraCode) {  // the code itself, raw
    w.put(e.eventCode);
    return;
  }
  w.put(word(e.event));
  w.put("=\"");
  putEscaped(w, e.eventCode);
  w.put('"');
}

// Bit k of flags stands for word kDisabled + k; only the lowest set bit is written, so disabled
// wins over selected or checked.
void attrFlag(StackWriter& w, std::uint8_t flags) {
  for (int k = 0; k <= hw::kNoResize - hw::kDisabled; ++k) {
    if (flags & (1u << k)) {
      w.put(' ');
      w.put(word(hw::kDisabled + k));
      return;
    }
  }
}

// _htmlTagPropertyText: one attribute of the permitted set.
void attribute(StackWriter& w, int tag, int bit, const HtmlElement& e, Str style) {
  // Maps each permitted bit to its element field. Note the sharing: content also serves action and
  // background, name also serves for, and src is written as rel on a link.
  switch (bit) {
    case kBId:
      attrText(w, hw::kId, e.id);
      break;
    case kBName:
      attrText(w, hw::kName, e.name);
      break;
    case kBAlign:
      attrWord(w, hw::kAlign, e.align);
      break;
    case kBSize:
      attrNum(w, hw::kSize, e.size, false);
      break;
    case kBColspan:
      attrNum(w, hw::kColspan, e.colspan, false);
      break;
    case kBType:
      attrWord(w, hw::kType, e.type);
      break;
    case kBValue:
      attrText(w, hw::kValue, e.value);
      break;
    case kBFlag:
      attrFlag(w, e.flags);
      break;
    case kBBgcolor:
      attrColour(w, e.bgcolor);
      break;
    case kBHref:
      attrText(w, hw::kHref, e.href);
      break;
    case kBStyle:
      attrText(w, hw::kStyle, style);
      break;
    case kBWidth:
      attrNum(w, hw::kWidth, e.width, true);
      break;
    case kBHeight:
      attrNum(w, hw::kHeight, e.height, true);
      break;
    case kBSrc:
      attrText(w, tag == hw::kLink ? hw::kRel : hw::kSrc, e.src);
      break;
    case kBHttpEquiv:
      attrText(w, hw::kHttpEquiv, e.httpEquiv);
      break;
    case kBContent:
      attrText(w, hw::kContent, e.content);
      break;
    case kBClass:
      attrText(w, hw::kClass, e.cls);
      break;
    case kBMaxlength:
      attrNum(w, hw::kMaxlength, e.maxlength, false);
      break;
    case kBNothing:
      break;
    case kBAction:
      attrText(w, hw::kAction, e.content);
      break;
    case kBEvent:
      attrEvent(w, e);
      break;
    case kBTitle:
      attrText(w, hw::kTitle, e.title);
      break;
    case kBTarget:
      // A target word number is preferred when it names a word; otherwise the free target text is
      // used.
      if (!word(e.targetWord).empty())
        attrWord(w, hw::kTarget, e.targetWord);
      else
        attrText(w, hw::kTarget, e.target);
      break;
    case kBFor:
      attrText(w, hw::kFor, e.name);
      break;
    case kBBackground:
      attrText(w, hw::kBackground, e.content);
      break;
    case kBMultiple:
      attrText(w, hw::kMultiple, e.multiple);
      break;
    default:
      // The bits come from the tag's permitted set; the failure stays recorded as the first error.
      (void)_rtAssertFail("_htmlTagPropertyText");
  }
}

// Three ranges of words can open an element: the main tag group, frameset to title, and u to
// blockquote.
bool isTagWord(int tag) {
  return (tag >= hw::kFirstTag && tag <= hw::kLastTag) ||
         (tag >= hw::kFrameset && tag <= hw::kTitle) || (tag >= hw::kU && tag <= hw::kBlockquote);
}

// ---- styles ----

enum class Kind { Length, Colour, Plain };

// Precedence: free text first; then a unit word after the number (12 with px → "12px"); then any
// other word alone, including auto; then a colour number as hex; otherwise the bare number, with
// px added for lengths.
void putValue(StackWriter& w, const HtmlValue& v, Kind kind) {
  if (!v.text.empty()) {
    w.put(v.text);
  } else if (v.word >= hw::kPx && v.word < hw::kAuto) {
    putInt(w, v.num);
    w.put(word(v.word));
  } else if (v.word != 0) {
    w.put(word(v.word));
  } else if (kind == Kind::Colour) {
    putHexColour(w, v.num);
  } else {
    putInt(w, v.num);
    if (kind == Kind::Length) w.put(word(hw::kPx));
  }
}

// «name: value;» when the value is set; name is one word or two (margin-top).
void prop(StackWriter& w, int name, int suffix, const HtmlValue& v, Kind kind) {
  // Unset values write nothing. A suffix word is appended to the name, e.g. margin with -top →
  // "margin-top: 4px;"; declarations follow one another with no blank.
  if (!v.set()) return;
  w.put(word(name));
  if (suffix) w.put(word(suffix));
  w.put(": ");
  putValue(w, v, kind);
  w.put(';');
}

// The four sides in the order of the words -top, -left, -bottom, -right.
void sides(StackWriter& w, int name, const HtmlValue (&v)[5]) {
  // v[0] is the whole property and v[1..4] the sides; this relies on -top, -left, -bottom and
  // -right being consecutive words in that order.
  prop(w, name, 0, v[0], Kind::Length);
  for (int k = 1; k < 5; ++k) prop(w, name, hw::kDashTop + k - 1, v[k], Kind::Length);
}

// A whole border text wins over the parts; otherwise the set parts are joined by blanks in width,
// style, colour order, e.g. "border: 1px solid #ff0000;". The radius is written either way.
void border(StackWriter& w, const HtmlStyle& s) {
  if (s.borderWhole.set()) {
    prop(w, hw::kBorder, 0, s.borderWhole, Kind::Plain);
  } else if (s.borderWidth.set() || s.borderStyle.set() || s.borderColor.set()) {
    w.put(word(hw::kBorder));
    w.put(": ");
    bool first = true;
    auto part = [&](const HtmlValue& v, Kind kind) {
      if (!v.set()) return;
      if (!first) w.put(' ');
      first = false;
      putValue(w, v, kind);
    };
    part(s.borderWidth, Kind::Length);
    part(s.borderStyle, Kind::Plain);
    part(s.borderColor, Kind::Colour);
    w.put(';');
  }
  prop(w, hw::kBorder, hw::kDashRadius, s.borderRadius, Kind::Length);
}

// Side 0 is the whole property, and each side may be given as its plain or its dash word; any
// other word gives -1, and _htmlStyleSet ignores it.
int sideIndex(int side) {
  switch (side) {
    case 0:
      return 0;
    case hw::kTop:
    case hw::kDashTop:
      return 1;
    case hw::kLeft:
    case hw::kDashLeft:
      return 2;
    case hw::kBottom:
    case hw::kDashBottom:
      return 3;
    case hw::kRight:
    case hw::kDashRight:
      return 4;
    default:
      return -1;
  }
}

// A style text longer than this is split at its two break points.
constexpr std::size_t kStyleBreakAt = 100;

}  // namespace

// Words other than h# come straight from the table. For h#, level -1 reuses the last level; any
// other level is clamped to 1..9 and remembered, so level 12 gives "h9" and a later -1 gives "h9"
// too.
Str _htmlWord(int number, int level) noexcept {
  if (number != hw::kH) return Str::of(word(number));
  if (level == -1) {
    level = lastLevel();
  } else {
    if (level < 1) level = 1;
    if (level > 9) level = 9;
    lastLevel() = level;
  }
  return Str::of(kHeadings[level - 1]);
}

// Tags outside the main range get no permitted attributes, so e.g. html or title render with only
// their extra text.
std::uint32_t _htmlTagBits(int tag) noexcept {
  if (tag < hw::kFirstTag || tag > hw::kLastTag) return 0;
  return kTagBits[tag - hw::kFirstTag];
}

// word selects the property; side picks the margin or padding side, or the border part (kWidth,
// kDotted for style, kColor, kDashRadius). A border with side 0 is sorted by its value: text →
// whole, a unit word → width, no word or a colour word (from kWhite) → colour, any other word →
// style. Font family, text decoration and list style share one field; unknown words change
// nothing. Returns s for chaining.
HtmlStyle& _htmlStyleSet(HtmlStyle& s, int word, HtmlValue v, int side) noexcept {
  switch (word) {
    case hw::kLeft:
      s.left = v;
      break;
    case hw::kRight:
      s.right = v;
      break;
    case hw::kTop:
      s.top = v;
      break;
    case hw::kBottom:
      s.bottom = v;
      break;
    case hw::kHeight:
      s.height = v;
      break;
    case hw::kWidth:
      s.width = v;
      break;
    case hw::kColor:
      s.color = v;
      break;
    case hw::kBackgroundColor:
      s.backgroundColor = v;
      break;
    case hw::kBorder:
      if (side == hw::kWidth)
        s.borderWidth = v;
      else if (side == hw::kDotted)
        s.borderStyle = v;
      else if (side == hw::kColor)
        s.borderColor = v;
      else if (side == hw::kDashRadius)
        s.borderRadius = v;
      else if (side == 0 && !v.text.empty())
        s.borderWhole = v;
      else if (side == 0 && v.word >= hw::kPx && v.word < hw::kAuto)
        s.borderWidth = v;
      else if (side == 0 && (v.word == 0 || v.word >= hw::kWhite))
        s.borderColor = v;
      else if (side == 0)
        s.borderStyle = v;
      break;
    case hw::kCursor:
      s.cursor = v;
      break;
    case hw::kFloat:
      s.floating = v;
      break;
    case hw::kFontFamily:
    case hw::kTextDecoration:
    case hw::kListStyle:
      s.family = v;
      break;
    case hw::kFontSize:
      s.fontSize = v;
      break;
    case hw::kFontWeight:
      s.fontWeight = v;
      break;
    case hw::kMargin:
    case hw::kPadding: {
      int k = sideIndex(side);
      if (k >= 0) (word == hw::kMargin ? s.margin : s.padding)[k] = v;
      break;
    }
    case hw::kPosition:
      s.position = v;
      break;
    case hw::kTextAlign:
      s.textAlign = v;
      break;
    case hw::kVerticalAlign:
      s.verticalAlign = v;
      break;
    case hw::kVisibility:
      s.visibility = v;
      break;
    case hw::kDisplay:
      s.display = v;
      break;
    case hw::kZIndex:
      s.zIndex = v;
      break;
    default:
      break;
  }
  return s;
}

// Properties are written in a fixed order; break1 falls after float and break2 after the border. A
// result over 100 bytes gets a newline at each break point that lies strictly inside it; e.g. 150
// bytes with breaks at 40 and 120 give three lines.
Str _htmlStyle(const HtmlStyle& s, int tag) noexcept {
  StackScope sc;
  StackWriter w;
  prop(w, hw::kWidth, 0, s.width, Kind::Length);
  prop(w, hw::kHeight, 0, s.height, Kind::Length);
  sides(w, hw::kMargin, s.margin);
  prop(w, hw::kFloat, 0, s.floating, Kind::Plain);
  std::size_t break1 = w.size();
  prop(w, hw::kTextAlign, 0, s.textAlign, Kind::Plain);
  prop(w, hw::kVerticalAlign, 0, s.verticalAlign, Kind::Plain);
  prop(w, hw::kPosition, 0, s.position, Kind::Plain);
  prop(w, hw::kLeft, 0, s.left, Kind::Length);
  prop(w, hw::kRight, 0, s.right, Kind::Length);
  prop(w, hw::kTop, 0, s.top, Kind::Length);
  prop(w, hw::kBottom, 0, s.bottom, Kind::Length);
  sides(w, hw::kPadding, s.padding);
  prop(w, hw::kFontSize, 0, s.fontSize, Kind::Length);
  prop(w, hw::kFontWeight, 0, s.fontWeight, Kind::Plain);
  prop(w, hw::kBackgroundColor, 0, s.backgroundColor, Kind::Colour);
  prop(w, hw::kColor, 0, s.color, Kind::Colour);
  border(w, s);
  std::size_t break2 = w.size();
  prop(w, hw::kVisibility, 0, s.visibility, Kind::Plain);
  prop(w, hw::kCursor, 0, s.cursor, Kind::Plain);
  prop(w, hw::kDisplay, 0, s.display, Kind::Plain);
  // The shared family field is named by the tag: text-decoration on a, list-style on ul,
  // font-family elsewhere.
  int family = tag == hw::kA    ? hw::kTextDecoration
               : tag == hw::kUl ? hw::kListStyle
                                : hw::kFontFamily;
  prop(w, family, 0, s.family, Kind::Plain);
  prop(w, hw::kZIndex, 0, s.zIndex, Kind::Plain);
  Str out = w.finish();
  if (out.isError() || out.size() <= kStyleBreakAt) return sc.ret(out);
  // Split the long text at the break points that lie inside it.
  std::size_t end = out.size();
  StackWriter b;
  std::string_view v = out.view();
  std::size_t from = 0;
  for (std::size_t at : {break1, break2}) {
    // Skips a break at the start, one equal to the previous break (nothing set between them), and
    // one at the end, so no empty line is written.
    if (at <= from || at >= end) continue;
    b.put(v.substr(from, at - from));
    b.put('\n');
    from = at;
  }
  b.put(v.substr(from));
  return sc.ret(b.finish());
}

// Rejects words that cannot open an element. The style text is built only when the tag permits
// style and one is given, and a style error becomes the result. The name comes from _htmlWord with
// e.level (which also updates the remembered heading level); then the attributes follow in bit
// order, then the raw extra text. No closing tag is written.
Str _htmlElementText(int tag, const HtmlElement& e) noexcept {
  if (!isTagWord(tag)) return Str::error(kErrBadInput);
  StackScope sc;
  std::uint32_t set = _htmlTagBits(tag);
  Str style;
  if ((set & (1u << kBStyle)) && e.style) {
    style = _htmlStyle(*e.style, tag);
    if (style.isError()) return sc.ret(style);
  }
  StackWriter w;
  w.put('<');
  w.put(_htmlWord(tag, e.level));
  // The loop ends once no higher bits remain in set.
  for (int bit = 0; set >> bit; ++bit)
    if (set & (1u << bit)) attribute(w, tag, bit, e, style);
  if (!e.extra.empty()) {
    w.put(' ');
    w.put(e.extra);
  }
  w.put('>');
  return sc.ret(w.finish());
}

}  // namespace wl
