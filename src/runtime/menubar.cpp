#include "runtime/menubar.h"

#include <cstdlib>
#include <cstring>

#include "runtime/expr.h"
#include "runtime/format.h"
#include "runtime/host.h"
#include "runtime/html.h"
#include "runtime/list.h"
#include "runtime/macro.h"
#include "runtime/pour_record.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"

namespace wl {
namespace {

constexpr int kPadTop = 5, kPadLeft = 1;  // _htmlStyleSet sides

// The leading digits of a request parameter. Only digits are taken: the
// value comes from the request and ends up in links of the page.
Str selectedPath() {
  Str v = _hostOption("menuopt"_s);
  if (v.ok() && v.empty()) v = _hostOption("opt"_s);
  if (v.isError()) return Str();
  std::size_t n = 0;
  while (n < v.size() && v[n] >= '0' && v[n] <= '9') ++n;
  return v.take(n);
}

// The number of a word of the table between first and last (any case), 0 when none.
int wordNumber(Str w, int first, int last) {
  for (int k = first; k <= last; ++k) {
    if (_strCompareNoCase(w, _htmlWord(k)) == 0) return k;
  }
  return 0;
}

// A MNUSTYLE$ field: a number with an optional unit word when it starts
// below ":", else a word of the table; false when empty or unknown.
bool styleValue(Str field, HtmlValue* out) {
  field = _strTrim(field, 3);
  if (field.empty()) return false;
  if (field[0] < ':') {
    std::size_t i = field[0] == '-' ? 1 : 0;
    std::int32_t num = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
      if (num < 1000000) num = num * 10 + (field[i] - '0');
    }
    if (field[0] == '-') num = -num;
    const int unit = wordNumber(_strTrim(field.drop(i), 3), hw::kPx, hw::kAuto);
    *out = unit ? HtmlValue::len(num, unit) : HtmlValue::n(num);
    return true;
  }
  const int word = wordNumber(field, 1, hw::kWordCount - 1);
  if (!word) return false;
  *out = HtmlValue::w(word);
  return true;
}

// The file name of label without folder and extension.
Str shownName(Str label) {
  std::size_t start = 0, end = label.size();
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '/' || label[i] == '\\') start = i + 1;
  }
  for (std::size_t i = label.size(); i-- > start;) {
    if (label[i] == '.') {
      end = i;
      break;
    }
  }
  return label.slice(start, end - start);
}

// Percent-encodes everything but unreserved characters (pushed).
Str urlEncode(Str v) {
  StackWriter w;
  for (unsigned char c : v.view()) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        std::strchr("-._~/", c)) {
      w.put(static_cast<char>(c));
    } else {
      const char hex[] = "0123456789ABCDEF";
      const char esc[3] = {'%', hex[c >> 4], hex[c & 15]};
      w.put(std::string_view(esc, 3));
    }
  }
  return w.finish();
}

struct Styles {
  HtmlStyle cell, item, selected;
};

void makeStyles(Str mnu, Styles* s) {
  const HtmlValue px2 = HtmlValue::len(2);
  HtmlValue v[4] = {HtmlValue::w(hw::kLightgrey), HtmlValue::w(hw::kWhite), px2, px2};
  const int fields[4] = {1, 2, 5, 6};
  for (int k = 0; k < 4; ++k) styleValue(_listField(mnu, ',', fields[k]), &v[k]);
  for (HtmlStyle* st : {&s->cell, &s->item}) {
    _htmlStyleSet(*st, hw::kBackgroundColor, v[0]);
    _htmlStyleSet(*st, hw::kColor, v[1]);
    _htmlStyleSet(*st, hw::kPadding, v[2], kPadTop);
    _htmlStyleSet(*st, hw::kPadding, v[3], kPadLeft);
  }
  HtmlValue top = px2;
  styleValue(_listField(mnu, ',', 1), &top);
  _htmlStyleSet(s->selected, hw::kPadding, top, kPadTop);
}

// Whether the image exists in the folder (relative to the default folder).
bool imageExists(Str folder, Str image) {
  Mark m = _stackMark();
  Str path = _strJoin(_strJoin(_tabGet(tab::kApp, tab::kDefaultDir), "/"_s, folder), "/"_s, image);
  HostFileInfo info;
  const bool found = _hostFileInfo(_hostResolve(path), &info) == kOk && !info.folder;
  _stackRelease(m);
  return found;
}

struct Level {
  Str items;
  Str above;   // the link's number prefix: the selected digits of the levels above
  int chosen;  // position selected on this level, 0 for none
  Str imageFolder, imagePrefix;
  Str link;  // SCRIPT_NAME "?opt="
  Str cfg;   // "&cfgfile=..." or ""
};

// One item: a link holding its image or its text.
[[nodiscard]] Code writeItem(const Level& lv, Str item, int pos, bool last, const Styles& st) {
  StackScope sc;
  const std::uint16_t paren = _strFindChar(item, '(', false);
  if (paren != kNotFound) {
    Code quiet;
    Str cond = _macroExpandEx(_strEnclosed(item, '(', false), 133, Str(), &quiet);
    if (cond.isError()) return cond.code();
    const Code t = _exprTest(cond);
    if (t >= kErrCanceled) return t;
    if (t != 1) return kOk;
    item = item.take(paren);
  }
  const Str label = _listField(item, ';', 1);
  const Str shown = shownName(label);
  Str title = _listField(item, ';', 2);
  if (title.empty()) title = shown;
  const bool selected = pos == lv.chosen;

  HtmlStyle plain;
  _htmlStyleSet(plain, hw::kTextDecoration, HtmlValue::w(hw::kNoneValue));
  HtmlElement a;
  a.href = _fmtBrackets("[$][$][%i][$]"_s, {lv.link, lv.above, pos, lv.cfg});
  a.style = &plain;
  Code c = _htmlOpen(hw::kA, a);
  bool image = false;
  if (c == kOk && !lv.imageFolder.empty()) {
    const Str name = _strReplace(label, "[$]"_s, selected ? "on"_s : "off"_s, true);
    if (imageExists(lv.imageFolder, name)) {
      image = true;
      c = _htmlPrint(kHtmlHere,
                     _fmtBrackets("<img src=\"[$]/[$]\" style=\"margin: 0 10px; border: [$]px solid\" "
                                  "title=\"[$]\">\n"_s,
                                  {lv.imagePrefix, name, selected ? "3"_s : "0"_s, title}));
    }
  }
  if (c == kOk && !image) {
    HtmlElement font;
    font.style = selected ? &st.selected : &st.item;
    c = _htmlOpen(hw::kFont, font);
    if (c == kOk) c = _htmlPrint(kHtmlHere, _strConcat(shown, "\n"_s));
    if (c == kOk) c = _htmlClose(-1);
  }
  if (c == kOk) c = _htmlClose(-1);
  if (c == kOk && !image && !last) c = _htmlPrint(kHtmlHere, " | \n"_s);
  return c;
}

}  // namespace

Code _menuBar(Str args) noexcept {
  if (args.isError()) return args.code();
  Mark m = _stackMark();
  const Str path = _strCopy(selectedPath());
  Styles st;
  makeStyles(_strCopy(_varText("MNUSTYLE$"_s)), &st);
  const int depth = _htmlDepth();
  Code c = _htmlOpen(hw::kTable, HtmlElement{});
  const std::size_t levels = _tabCount(kMenuTable);
  Level lv;
  if (levels >= 2) {
    const Str folders = _strCopy(_tabGet(kMenuTable, 0));
    lv.imageFolder = _listField(folders, ',', 1);
    lv.imagePrefix = _listField(folders, ',', 2);
    if (lv.imagePrefix.empty()) lv.imagePrefix = lv.imageFolder;
    const char* script = _pourGetenv("SCRIPT_NAME");
    lv.link = _strConcat(_strPush(script ? script : ""), "?opt="_s);
    const Str cfg = _hostOption("cfgfile"_s);
    lv.cfg = cfg.ok() && !cfg.empty() ? _strConcat("&cfgfile="_s, urlEncode(cfg)) : Str();
  }
  for (std::size_t k = 1; k < levels && c == kOk; ++k) {
    Mark lm = _stackMark();
    lv.items = _strCopy(_tabGet(kMenuTable, k));
    // The digits of the levels above, as a number: no leading zeros, none for 0.
    Str above = path.take(k - 1);
    while (!above.empty() && above[0] == '0') above = above.drop(1);
    lv.above = above;
    lv.chosen = k <= path.size() ? path[k - 1] - '0' : 0;
    HtmlElement td;
    td.style = &st.cell;
    c = _htmlOpen(hw::kTr, HtmlElement{});
    if (c == kOk) c = _htmlOpen(hw::kTd, td);
    const int count = _listCount(lv.items, ',');
    for (int pos = 1; pos <= count && c == kOk; ++pos) {
      c = writeItem(lv, _listField(lv.items, ',', pos), pos, pos == count, st);
    }
    if (c == kOk && !args.empty()) {
      Code quiet;
      Str extra = _macroExpandEx(args, mf::kPlain | mf::kLookup, Str(), &quiet);
      c = extra.isError() ? extra.code() : _htmlPrint(kHtmlHere, _strConcat(extra, "\n"_s));
    }
    if (c == kOk) c = _htmlClose(-2);
    _stackRelease(lm);
  }
  const Code closed = _htmlClose(depth);
  return _stackReturnCode(m, c ? c : closed);
}

}  // namespace wl
