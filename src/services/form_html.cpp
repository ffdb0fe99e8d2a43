#include "services/form_html.h"

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/expr.h"
#include "runtime/format.h"
#include "runtime/html.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/text.h"
#include "services/form.h"
#include "services/ui_unattended.h"

namespace wl {
namespace {

// Wider fields still take their whole width of text, in a box of this size.
constexpr int kMaxBoxSize = 60;
constexpr int kMinTextareaColumns = 20;
constexpr int kTextareaRows = 4;

// Collects texts into one line; the first error value is kept.
class Line {
 public:
  Line& operator<<(Str s) {
    if (s.isError()) {
      if (!code_) code_ = s.code();
    } else {
      text_ += s.view();
    }
    return *this;
  }
  Line& operator<<(std::string_view s) {
    text_ += s;
    return *this;
  }
  // Writes the line at the current depth; 0 or the error.
  [[nodiscard]] Code print(int depth = kHtmlHere) const {
    return code_ ? code_ : _htmlPrint(depth, Str::of(text_));
  }

 private:
  std::string text_;
  Code code_ = 0;
};

Str attr(const std::string& s) {
  return _htmlEncode(Str::of(s), henc::kQuotes);
}

// The value of each field: item k of the list, else the field's default.
[[nodiscard]] Code fieldValues(const FormSpec& spec, Str values, std::vector<std::string>* out) {
  const int given = _listCount(values, ',');
  for (const FormField& f : spec.fields) {
    StackScope sc;
    Str v;
    if (f.number <= given)
      v = _strUnquote(_strTrim(_listField(values, ',', f.number), 3));
    else if (!f.defaultExpr.empty())
      v = _exprText(Str::of(f.defaultExpr));
    if (v.isError()) return v.code();
    out->push_back(v.str());
  }
  return kOk;
}

// A date input shows only values of the form yyyy-mm-dd; others stay text.
bool isoDate(std::string_view v) {
  if (v.size() != 10 || v[4] != '-' || v[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (v[i] < '0' || v[i] > '9') return false;
  return true;
}

[[nodiscard]] Code writeSelect(const FormField& f, const std::string& value, Str id, Str name) {
  if (Code rc = _htmlOpen(hw::kTd, HtmlElement{})) return rc;
  HtmlElement sel;
  sel.name = name;
  std::string extra = "id=\"" + id.str() + "\"";
  sel.extra = Str::of(extra);
  if (Code rc = _htmlOpen(hw::kSelect, sel)) return rc;
  std::vector<std::string> choices = f.choices;
  // The list is editable: a value that is not among the choices stays.
  if (!value.empty() && std::find(choices.begin(), choices.end(), value) == choices.end())
    choices.insert(choices.begin(), value);
  for (const std::string& c : choices) {
    Mark m = _stackMark();
    HtmlElement opt;
    opt.value = attr(c);
    if (c == value) opt.extra = "selected"_s;
    Line line;
    line << _htmlElementText(hw::kOption, opt) << _htmlEncode(Str::of(c)) << "</option>\n";
    Code rc = line.print();
    _stackRelease(m);
    if (rc) return rc;
  }
  return _htmlClose(-2);
}

// The input cell of a field.
[[nodiscard]] Code writeInput(const FormField& f, const std::string& value, Str id, Str name) {
  if (f.type == 'S') return writeSelect(f, value, id, name);
  Line line;
  line << "<td>";
  if (f.type == 'R') {
    // Written raw from "<textarea" on, so the text keeps its own lines.
    if (Code rc = line.print()) return rc;
    const int cols = std::clamp(f.shown, kMinTextareaColumns, kMaxBoxSize);
    Line area;
    area << _fmtBrackets("<textarea id=\"[$]\" name=\"[$]\" rows=\"[%i]\" cols=\"[%i]\""_s,
                         {id, name, kTextareaRows, cols});
    if (f.width) area << _fmtBrackets(" maxlength=\"[%i]\""_s, {f.width});
    area << ">" << _htmlEncode(Str::of(value)) << "</textarea></td>\n";
    return area.print(0);
  }
  HtmlElement e;
  e.id = id;
  e.name = name;
  e.size = std::min(f.shown, kMaxBoxSize);
  e.maxlength = f.width;
  Str shown = attr(value);
  if (f.type == 'P') {
    e.type = hw::kPassword;  // a password is never written into the page
  } else if (f.type == 'L') {
    // An unchecked box sends nothing: the hidden 0 goes first, a check overrides it.
    HtmlElement off;
    off.name = name;
    off.type = hw::kHidden;
    off.value = "0"_s;
    line << _htmlElementText(hw::kInput, off);
    e.type = hw::kCheckbox;
    e.value = "1"_s;
    e.size = e.maxlength = 0;
    if (UnattendedUi::isYes(Str::of(value))) e.flags = 1u << (hw::kChecked - hw::kDisabled);
  } else if (f.type == 'D' && (value.empty() || isoDate(value))) {
    e.extra = "type=\"date\""_s;
    e.value = shown;
    e.size = e.maxlength = 0;
  } else if (!f.isText() && f.type != 'T' && f.type != 'D') {
    e.extra = "type=\"number\" step=\"any\""_s;
    e.value = shown;
    e.size = 0;
  } else {
    e.type = hw::kText;
    e.value = shown;
  }
  line << _htmlElementText(hw::kInput, e) << "</td>\n";
  return line.print();
}

[[nodiscard]] Code writeField(const FormField& f, const std::string& value, int n) {
  StackScope sc;
  Str id = _fmtBrackets("wl[%i]f[%i]"_s, {n, f.number});
  Str name = attr(f.destination().empty() ? f.fieldVar : f.destination());
  if (Code rc = id.isError() ? id.code() : name.code()) return rc;
  if (Code rc = _htmlOpen(hw::kTr, HtmlElement{})) return rc;
  HtmlElement label;
  label.name = id;  // the label's "for"
  Line cell;
  cell << "<td>" << _htmlElementText(hw::kLabel, label) << _htmlEncode(Str::of(f.label))
       << "</label></td>\n";
  Code rc = cell.print();
  if (!rc) rc = writeInput(f, value, id, name);
  if (!rc) rc = _htmlClose(-1);
  return rc;
}

}  // namespace

Code _formHtml(Str description, Str values, int kind, int n) {
  StackScope sc;
  FormSpec spec;
  if (Code rc = _formParse(description, 0, formmode::kAssign, &spec)) return rc;
  std::vector<std::string> shown;
  if (Code rc = fieldValues(spec, values, &shown)) return rc;

  const int depth = _htmlDepth();
  Code rc = kOk;
  HtmlStyle box;
  if (kind == kFormHtmlFloat) {
    _htmlStyleSet(box, hw::kFloat, HtmlValue::w(hw::kLeft));
    if (n > 0) _htmlStyleSet(box, hw::kWidth, HtmlValue::len(n, hw::kCh));
    HtmlElement div;
    div.cls = "wl-form-float"_s;
    div.style = &box;
    rc = _htmlOpen(hw::kDiv, div);
  }
  Str formName = _fmtBrackets("wlform[%i]"_s, {n});
  HtmlElement form;
  form.name = formName;
  // Posted, so no answer ends up in a URL.
  form.extra = "method=\"post\""_s;
  if (!rc) rc = _htmlOpen(hw::kForm, form);
  HtmlElement table;
  table.cls = "wl-form"_s;
  if (!rc) rc = _htmlOpen(hw::kTable, table);
  for (std::size_t k = 0; !rc && k < spec.fields.size(); ++k)
    rc = writeField(spec.fields[k], shown[k], n);
  if (!rc) rc = _htmlOpen(hw::kTr, HtmlElement{});
  HtmlElement cell, submit;
  cell.colspan = 2;
  submit.type = hw::kSubmit;
  submit.value = "Ok"_s;
  Line last;
  last << _htmlElementText(hw::kTd, cell) << _htmlElementText(hw::kInput, submit) << "</td>\n";
  if (!rc) rc = last.print();
  Code closed = _htmlClose(depth);
  return rc ? rc : closed;
}

}  // namespace wl
