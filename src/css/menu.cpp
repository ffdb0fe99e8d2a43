/*
 * Turns menu settings and macro values into the CSS of a nested #navbar menu. _cssMenuText calls
 * _cssMenuLevel for each level and appends menucode.css; each level builds its rules in Body
 * objects whose values come from _cssMenuValue. The step decides the values: 0 leaves bracketed
 * references for later substitution, 1 takes each depth's own macro, and any other step derives
 * deeper colours from the base one. Codes travel in CssText, where a later code may replace only
 * kErrQuiet.
 */
#include "css/menu.h"

#include <cctype>
#include <cstdio>

#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/text.h"
#include "runtime/vars.h"
#include "services/files.h"
#include "services/paths.h"

namespace wl {

long _cssHexBackwards(std::string_view text) {
  long sum = 0, weight = 1;
  // Example: "1f" gives 15 plus 1 times 16, so 31; "-a" gives 10, negated to -10. The weight stops
  // growing at 2 to the 40th.
  for (std::size_t i = text.size(); i-- > 0;) {
    char c = text[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) {
      if (c == '-') sum = -sum;
      break;
    }
    sum += d * weight;
    if (weight < (1L << 40)) weight *= 16;
  }
  return sum;
}

namespace {

bool yesWord(std::string v) {
  for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* w : {"YES", "SI", "Y", "S", "ON"})
    if (v == w) return true;
  return false;
}

}  // namespace

MenuSettings _cssMenuSettings(const CssValues& v) {
  MenuSettings s;
  const std::string vertical = v.field(1);
  s.vertical = v.number(1) != 0 || yesWord(vertical);
  s.levels = static_cast<std::uint16_t>(v.number(2));
  if (s.levels == 0) s.levels = 1;
  s.width = static_cast<std::uint16_t>(v.number(3));
  s.height = static_cast<std::uint16_t>(v.number(4));
  // The step comes from field 5 only when field 6 is not empty and keeps just its low 8 bits; a 0
  // becomes 1, so step is 0 only when field 6 is empty.
  if (!v.field(6).empty()) {
    s.step = static_cast<std::int8_t>(_cssHexBackwards(v.field(5)));
    if (s.step == 0) s.step = 1;
  }
  return s;
}

CssText _cssDerivedColour(const CssText& colour, int step) {
  if (colour.code) return colour;
  const std::string& c = colour.text;
  auto hex = [](char ch) {
    return ch >= '0' && ch <= '9'   ? ch - '0'
           : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
           : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                    : -1;
  };
  StackScope sc;
  // Only the last six characters are read, so "#336699" and "336699" give the same result.
  if (c.size() < 6) return {{}, _errorDetail(kErrBadInput, _strPush("not a colour: " + c))};
  std::string out = "#";
  for (std::size_t k = c.size() - 6; k < c.size(); k += 2) {
    int hi = hex(c[k]), lo = hex(c[k + 1]);
    if (hi < 0 || lo < 0) return {{}, _errorDetail(kErrBadInput, _strPush("not a colour: " + c))};
    int v = hi * 16 + lo;
    // Example, step 16: "#336699" gives "#4376a9". A negative step moves only components above its
    // size, so with -16 hex 20 becomes 10 but hex 10 stays, and none falls below 1.
    if (step > 0 || v > -step) v += step;
    if (v > 0xff) {
      Str why = _strPush("colour " + c + " moved by " + std::to_string(step) + " passes ff");
      return {{}, _errorDetail(kErrDataBound, why)};
    }
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", v);
    out += buf;
  }
  return {out, 0};
}

std::string _cssMenuSelector(int level, int flags) {
  std::string s;
  for (int i = 1; i <= level; ++i) {
    if (i > 1) s += ' ';
    // Even words are "ul"; an odd word is "li:hover" with kSelHover or when three or more words
    // follow it. Level 3 with no flags gives "li ul li", level 4 "li:hover ul li ul".
    s += i % 2 == 0 ? "ul" : i < level - 2 || (flags & kSelHover) ? "li:hover" : "li";
  }
  if (flags & kSelIe) {
    std::string ie = s;
    // With both flags, level 2 gives "li:hover ul,#navbar li.iehover ul".
    for (std::size_t p; (p = ie.find(':')) != std::string::npos;) ie.replace(p, 1, ".ie");
    s += ",#navbar " + ie;
  }
  return s;
}

CssText _cssMenuValue(std::string_view pattern, int level, int step, MacroTable& table) {
  const int depth = _cssDepth(level);
  const std::size_t at = pattern.find("%s");
  std::string name(pattern), base(pattern);
  const bool suffixed = at != std::string_view::npos && depth > 1;
  if (at != std::string_view::npos) {
    // Example: "MENU_BACK_COLOR%s" at level 3, depth 2, gives name MENU_BACK_COLOR_2 and base
    // MENU_BACK_COLOR; at levels 1 and 2 both are MENU_BACK_COLOR.
    name.replace(at, 2, depth > 1 ? "_" + std::to_string(depth) : "");
    base.erase(at, 2);
  }
  // Step 0 looks nothing up and leaves a reference such as "[MENU_BACK_COLOR_2]" for substitution.
  if (step == 0) return {"[" + name + "]", 0};
  // The base is required even when the name's own value is used, so an undefined base is still
  // recorded, though the result then carries 0.
  CssText baseValue = table.required(base);
  if (step == 1 || !suffixed) {
    std::string own = table.value(name);
    return own.empty() ? baseValue : CssText{own, 0};
  }
  // Otherwise the base colour moves by step once per depth below the first: step 16 at depth 3
  // adds 32 to each component.
  return _cssDerivedColour(baseValue, (depth - 1) * step);
}

namespace {

// One rule's body as it is written, carrying the first code met.
class Body {
 public:
  Body(int level, int step, MacroTable& table) : level_(level), step_(step), table_(table) {}

  void fixed(std::string_view declaration) { out_.text.append("  ").append(declaration) += ";\n"; }
  // "  property: value;" with every comma of the value turned into the unit
  // and a blank, and the unit after it.
  void line(std::string_view property, const CssText& v, std::string_view unit = {}) {
    take(v.code);
    std::string value;
    // Example: "5,15" with unit "px" is written "5px 15px".
    for (char c : v.text) {
      if (c == ',') value.append(unit) += ' ';
      else value += c;
    }
    out_.text.append("  ").append(property).append(": ").append(value).append(unit) += ";\n";
  }
  void value(std::string_view property, std::string_view pattern, std::string_view unit = {}) {
    line(property, _cssMenuValue(pattern, level_, step_, table_), unit);
  }
  void take(Code c) {
    if (c && (!out_.code || out_.code == kErrQuiet)) out_.code = c;
  }
  [[nodiscard]] const CssText& text() const { return out_; }

 private:
  int level_, step_;
  MacroTable& table_;
  CssText out_;
};

// The digits, signs and points of text, in order.
std::string numeric(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c == '.' || c == '-' || (c >= '0' && c <= '9')) out += c;
  return out;
}

// The top of a horizontal menu's second level: padding and font size
// worked into a percentage, with the padding's unit after it.
void horizontalTop(const MenuSettings& s, Body& b, MacroTable& table) {
  CssText font = _cssMenuValue("MENU_FONT_SIZE", 2, s.step, table);
  CssText pad = _cssMenuValue("MENU_INNER_PADDING", 2, s.step, table);
  b.take(font.code);
  b.take(pad.code);
  std::string f = s.step != 0 ? numeric(font.text) : font.text;
  std::string p = pad.text;
  while (!p.empty() && (p.front() == ' ' || p.front() == '\t')) p.erase(0, 1);
  while (!p.empty() && (p.back() == ' ' || p.back() == '\t')) p.pop_back();
  const std::string n = numeric(p);
  // The unit is what follows the numeric characters, taking them to lead: "10px" gives n "10" and
  // unit "px".
  const std::string unit = p.substr(std::min(n.size(), p.size()));
  std::int64_t check = 0;
  int top = 0;
  // Values left as macro references are no numbers: the top is then 0.
  if (_numParseChecked(Str::of(n), &check) && _numParseChecked(Str::of(f), &check)) {
    StackScope sc;
    // Example: padding "10px" and font "12" give 10*1.6+1.8*12, that is 37.6 before _exprInt makes
    // it an integer.
    int v = _exprInt(_strPush(n + "*1.6+1.8*" + f));
    top = v == 32768 ? 0 : static_cast<std::int16_t>(v);
  }
  b.line("top", {std::to_string(top) + unit, 0}, "%");
}

void rule(CssText* out, std::string_view comment, const std::string& selector, const Body& b) {
  out->text.append(comment).append(selector).append("{\n").append(b.text().text) += "}\n";
  if (b.text().code && (!out->code || out->code == kErrQuiet)) out->code = b.text().code;
}

}  // namespace

CssText _cssMenuLevel(const MenuSettings& s, int L, MacroTable& table) {
  CssText out;
  out.text = "/* --------- LEVEL " + std::to_string(L) + " ------------- */\n";
  // Odd levels are li lists with background, hover colour and links; even levels are ul lists
  // hidden until the hover rule shows them.
  const bool odd = L % 2 == 1;
  const bool horizontal = !s.vertical;
  auto sel = [L](int flags) { return "#navbar " + _cssMenuSelector(L, flags); };

  // Level 1 carries the font, padding and list settings and even levels start hidden and absolute;
  // odd levels above 1 stay empty and get no initialisation rule.
  Body init(L, s.step, table);
  if (L == 1) {
    init.fixed("margin: 0");
    init.fixed("list-style: none");
    init.value("font-size", "MENU_FONT_SIZE", "px");
    init.value("padding", "MENU_INNER_PADDING");
    init.fixed("z-index: 2");
    if (horizontal) init.fixed("float: left");
  } else if (!odd) {
    init.fixed("position: absolute");
    init.fixed("display: none");
  }
  if (!init.text().text.empty())
    rule(&out, "/* Initialization */\n", (L == 1 ? "#navbar, " : "") + sel(kSelIe), init);

  if (odd) {
    Body bg(L, s.step, table);
    bg.value("background-color", "MENU_BACK_COLOR%s");
    if (s.vertical && L == 1) bg.value("width", "MENU_WIDTH");
    if (L == 1) bg.fixed("cursor: pointer");
    if (L > 1 || s.vertical) {
      bg.fixed("border-bottom: 1px solid white");
      bg.value("margin", "MENU_INT_MARGIN");
    }
    rule(&out, "/* Background */\n", sel(0), bg);
  }

  Body hover(L, s.step, table);
  if (horizontal && L == 1) hover.fixed("position: relative");
  // Hovered, an odd level changes colour and an even one shows its list; a horizontal level 2 is
  // placed by horizontalTop.
  if (odd) {
    hover.value("background-color", "MENU_HOVER_COLOR%s");
  } else {
    hover.fixed("display: block");
    hover.fixed(L == 2 && horizontal ? "left: -40%" : "left: 80%");
    if (L == 2 && horizontal) horizontalTop(s, hover, table);
    if (L > 2 || s.vertical) hover.fixed("top: 2px");
  }
  if (s.vertical && L == 1) hover.fixed("position: relative");
  rule(&out, "/* Hover On */\n", sel(kSelHover | kSelIe), hover);

  if (L == 1 || L == 3) {
    Body link(L, s.step, table);
    link.value("color", "MENU_FONT_COLOR");
    link.fixed("display: inline-block");
    if (L == 3) link.value("width", "MENU_WIDTH");
    if (L == 1) {
      link.line("padding", {horizontal ? "5,15" : "5,0", 0}, "px");
      link.fixed("text-decoration: none");
    }
    rule(&out, "/* Link Style */\n", sel(0) + " a", link);
  }
  return out;
}

CssText _cssMenuText(const MenuSettings& s, MacroTable& table, const std::string& resFolder) {
  CssText out;
  for (int L = 1; L <= s.levels; ++L) {
    // A code other than kErrQuiet stops further levels and, after the loop, returns no text.
    if (out.code && out.code != kErrQuiet) break;
    CssText level = _cssMenuLevel(s, L, table);
    out.text += level.text;
    if (level.code && (!out.code || out.code == kErrQuiet)) out.code = level.code;
  }
  if (out.code && out.code != kErrQuiet) return {{}, out.code};
  StackScope sc;
  // menucode.css is optional: a missing file is skipped, and any other load error is returned with
  // the path as detail.
  const std::string codeFile = pathtext::join(resFolder, "css/menu/menucode.css");
  Str code = _fileLoad(Str::of(codeFile));
  if (code.ok()) {
    // With step 0 it is appended as is, its references left for later like those of the level
    // rules.
    if (s.step != 0) {
      CssText sub = _cssSubstitute(code.view(), table);
      if (sub.code && (!out.code || out.code == kErrQuiet)) out.code = sub.code;
      out.text += sub.text;
    } else {
      out.text += code.view();
    }
  } else if (code.code() != kErrFileNotFound) {
    return {{}, _errorDetail(code.code(), Str::of(codeFile), true)};
  }
  // Any code left, including kErrQuiet, clears the text so only the code is returned.
  if (out.code) out.text.clear();
  return out;
}

}  // namespace wl
