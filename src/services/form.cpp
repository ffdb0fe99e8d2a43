/*
 * Turns a form description into field records, fills their defaults, hands the form to a Ui to
 * show, checks each field as it is left, and reads the answers back into variables. The
 * description is a comma list of items, each either label:type:variable:default:target or a bare
 * variable name. It may end with " /" and options, whose values are expressions. formRun chains
 * _formParse, the memory of the last form in the kErr table, _formDefaults and _formUi. The Ui's
 * dialog then runs with _formLeave as its leave callback, followed by the handlers, readBack and
 * remember. Temporary strings live on the runtime string stack, released through marks and
 * StackScope.
 */
#include "services/form.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/format.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"
#include "services/errors.h"
#include "services/lang.h"
#include "services/ui_unattended.h"

namespace wl {
namespace {

// Type letters that isText counts as text; every other letter is numeric.
constexpr const char* kTextLetters = "ABCDFPS";
// The plain-list types by pair: (number, text).
constexpr const char* kPlainTypes = "A16,A511,A8,A35,A32,A1023";
constexpr const char* kChoosers = "FILE,PATH,COLOR,FONT";
// The last form shown and its answers.
constexpr int kLastForm = 6, kLastAnswers = 7;
constexpr int kMaxParts = 5;
// A date takes at most 8 input characters but is shown in 10 cells.
constexpr int kDateWidth = 8, kDateShown = 10;
constexpr int kAuxCheckBoxes = 16;  // _AUXSTAT: L fields as check boxes

std::string text(Str s) {
  return s.ok() ? s.str() : std::string();
}

std::string_view trim(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// The trimmed field without one pair of surrounding quotes.
std::string unquoted(Str field) {
  // The result is copied into a std::string before the mark is released, so it outlives the stack
  // entries.
  Mark m = _stackMark();
  std::string out = text(_strUnquote(_strTrim(field, 3)));
  _stackRelease(m);
  return out;
}

// Characters of a UTF-8 text (continuation bytes do not count).
int chars(std::string_view v) {
  // "é" is two bytes but counts once, so label widths count cells rather than bytes.
  int n = 0;
  for (unsigned char c : v) n += (c & 0xC0) != 0x80;
  return n;
}

// Sets the detail "field N: reason: item" and returns code.
[[nodiscard]] Code fail(Code code, int number, const char* reason, Str item) {
  // Builds the detail from the field number, the reason and the item, and returns code with the
  // stack restored.
  Mark m = _stackMark();
  _errorDetail(code, _fmtBrackets("field [%i]: [%p]: [$]"_s, {number, reason, item}));
  return _stackReturnCode(m, code);
}

// One to five digits and no sign, so the result stays within 0..99999.
bool readNumber(std::string_view v, int* out) {
  if (v.empty() || v.size() > 5) return false;
  int n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *out = n;
  return true;
}

// A position of a label prefix: kept, absolute, or relative to its default.
struct Pos {
  enum Kind { kKeep, kAbs, kRel } kind = kKeep;
  int n = 0;
  // With default 4, "+2" gives 6 and "-5" gives -1, which layout raises to 1.
  int apply(int def) const { return kind == kKeep ? def : kind == kAbs ? n : def + n; }
};

// What an item says about its place besides the field record.
struct Placement {
  bool prefix = false;
  Pos row, column;                    // the label prefix
  // 0 counts as not given, so "/ROW=0" is the same as no /ROW.
  int fixedRow = 0, fixedColumn = 0;  // /ROW and /COL
};

// pos -> "" | digits | "+" digits | "-" digits
bool parsePos(std::string_view v, Pos* p) {
  // An empty position keeps its default, a sign makes it relative, and bare digits make it
  // absolute.
  v = trim(v);
  if (v.empty()) return true;
  int sign = 0;
  if (v[0] == '+' || v[0] == '-') {
    sign = v[0] == '+' ? 1 : -1;
    v.remove_prefix(1);
  }
  int n;
  if (!readNumber(v, &n)) return false;
  *p = sign == 0 ? Pos{Pos::kAbs, n} : Pos{Pos::kRel, sign * n};
  return true;
}

// prefix -> "{" pos "," pos "}"   (at the start of the label text)
bool parsePrefix(std::string* label, Placement* pl) {
  // "{+1,5}Name" sets the row to +1 relative and the column to 5 absolute, and leaves the label
  // "Name". The first comma of the whole label must come before the first '}'.
  if (label->empty() || (*label)[0] != '{') return true;
  std::size_t close = label->find('}');
  std::size_t comma = label->find(',');
  if (close == std::string::npos || comma == std::string::npos || comma > close) return false;
  std::string_view v(*label);
  if (!parsePos(v.substr(1, comma - 1), &pl->row) ||
      !parsePos(v.substr(comma + 1, close - comma - 1), &pl->column))
    return false;
  pl->prefix = true;
  label->erase(0, close + 1);
  return true;
}

// placement -> place { [";" | ":"] place } ; place -> ("/ROW=" | "/COL=") digits
// Cuts the placement options off the end of item.
bool stripPlacement(Str* item, Placement* pl) {
  // Everything from the earlier of the two options to the end must be places, or the item is bad.
  // "Age:N3:age /ROW=4;/COL=10" sets row 4 and column 10 and leaves "Age:N3:age " for the parts.
  std::uint16_t a = _strFind(*item, "/ROW="_s, false), b = _strFind(*item, "/COL="_s, false);
  std::uint16_t at = std::min(a, b);
  if (at == kNotFound) return true;
  std::string_view rest = trim(item->drop(at).view());
  while (!rest.empty()) {
    bool row = rest.starts_with("/ROW="), col = rest.starts_with("/COL=");
    if (!row && !col) return false;
    rest.remove_prefix(5);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (!readNumber(rest.substr(0, digits), row ? &pl->fixedRow : &pl->fixedColumn)) return false;
    rest = trim(rest.substr(digits));
    if (!rest.empty() && (rest[0] == ';' || rest[0] == ':')) rest = trim(rest.substr(1));
  }
  *item = item->take(at);
  return true;
}

// type -> letter digits   (letters A..Z and 1..9; "V" digits names a variable)
bool isTypeLetter(char c) {
  // Digits 1 to 9 serve as type letters too; 'V' is special in parseType.
  return (c >= 'A' && c <= 'Z') || (c >= '1' && c <= '9');
}

// Lowercase is folded to uppercase, and the width needs one to five digits, so "c20" gives 'C' and
// 20, while a lone "N" fails.
bool parseTypeText(std::string_view t, char* letter, int* width) {
  t = trim(t);
  if (t.empty()) return false;
  char c = t[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (!isTypeLetter(c)) return false;
  *letter = c;
  return readNumber(t.substr(1), width);
}

// For 'V' the width is a number that names a text variable, whose value must itself be a type
// other than V, so the lookup goes only one level deep.
[[nodiscard]] Code parseType(Str typePart, FormField* f, Str item) {
  std::string t = unquoted(typePart);
  if (!parseTypeText(t, &f->type, &f->width))
    return fail(kErrBadInput, f->number, "bad type", item);
  if (f->type != 'V') return kOk;
  StackScope sc;
  Str name = _fmtBrackets("_V[%i]$"_s, {f->width});
  if (_varFind(name).slot == kNoSlot) {
    Code rc = fail(kErrNoTypeVar, f->number, "no type variable", name);
    return sc.retCode(rc);
  }
  std::string value = text(_varText(name));
  sc.release();
  if (!parseTypeText(value, &f->type, &f->width) || f->type == 'V')
    return fail(kErrBadInput, f->number, "bad type variable", Str::of(value));
  return kOk;
}

// A one-part item: a bare variable name, typed by its kind through the
// chosen pair; its value is its default.
[[nodiscard]] Code bareField(Str name, int mode, bool assign, FormField* f) {
  // The name must start with '_' or a letter, hold no space or quote, and name an existing
  // variable that is not an array. Its kind and the pair taken from mode choose the type; pair 1
  // with a text variable gives k 4, A35.
  std::string n(trim(name.view()));
  VarType kind = _varType(Str::of(n));
  bool nameLike = !n.empty() && (n[0] == '_' || std::isalpha(static_cast<unsigned char>(n[0]))) &&
                  n.find_first_of(" '\"") == std::string::npos;
  if (!nameLike || kind == VarType::None || kind == VarType::Array)
    return fail(kErrBadInput, f->number, "not a variable name", name);
  int pair = (mode / formmode::kShort) % 3;
  int k = 2 * pair + (kind == VarType::Text ? 2 : 1);
  f->label = n + ": ";
  parseTypeText(_listField(Str::of(kPlainTypes), ',', k).view(), &f->type, &f->width);
  if (assign) f->variable = n;
  // The default is always the variable itself, so the field opens with its current value.
  f->defaultExpr = n;
  return kOk;
}

// item  -> parts [placement]
// parts -> label [":" type [":" variable [":" default [":" target]]]]
[[nodiscard]] Code parseItem(Str item, int mode, bool plainList, FormField* f, Placement* pl) {
  // Placement options are cut off before the ':' count, so their text does not count as a part. In
  // a plain list without kAssign, a bare name is shown but not assigned back.
  f->item = item.str();
  Str body = item;
  if (!stripPlacement(&body, pl)) return fail(kErrBadInput, f->number, "bad placement", item);
  int parts = _listCount(body, ':');
  if (parts > kMaxParts) return fail(kErrBadInput, f->number, "more than five parts", item);
  if (parts == 1) return bareField(body, mode, !plainList || (mode & formmode::kAssign), f);
  f->label = unquoted(_listField(body, ':', 1));
  if (!parsePrefix(&f->label, pl)) return fail(kErrBadInput, f->number, "bad label prefix", item);
  if (Code rc = parseType(_listField(body, ':', 2), f, item)) return rc;
  f->variable = trim(_listField(body, ':', 3).view());
  f->defaultExpr = trim(_listField(body, ':', 4).view());
  f->target = trim(_listField(body, ':', 5).view());
  return kOk;
}

// Item i of an option's comma list (unquoted when wanted).
std::string itemOf(Str list, int i, bool unquote) {
  Str field = _listField(list, ',', i);
  return unquote ? unquoted(field) : std::string(trim(field.view()));
}

// Splits a comma list into its unquoted items.
std::vector<std::string> splitList(Str list) {
  std::vector<std::string> out;
  int n = _listCount(list, ',');
  for (int k = 1; k <= n; ++k) out.push_back(itemOf(list, k, true));
  return out;
}

// The per-field options, the overrides and the whole-dialog options.
[[nodiscard]] Code applyOptions(FormSpec& spec, Str options) {
  // An option's value comes from _formOption, and its comma items apply by field number: the i-th
  // WIDTHS$ item belongs to field i.
  StackScope sc;
  auto option = [&](const char* name) { return _formOption(options, Str::of(name)); };
  Str menu = option("MENU$"), buttons = option("FLDBUTTONS$"), alarm = option("ALARM$"),
      assign = option("ASSIGN$"), perform = option("PERFORM$"), fd = option("FD$"),
      widths = option("WIDTHS$"), types = option("TYPES$"), help = option("HELP$"),
      confirm = option("ON_CONFIRM$"), cancel = option("ON_CANCEL$");
  for (Str s : {menu, buttons, alarm, assign, perform, fd, widths, types, help, confirm, cancel})
    if (s.isError()) return s.code();
  spec.help = text(help);
  spec.onConfirm = text(confirm);
  spec.onCancel = text(cancel);
  for (FormField& f : spec.fields) {
    StackScope perField;
    const int i = f.number;
    Str item = Str::of(f.item);
    if (std::string t = itemOf(types, i, true); !t.empty()) {
      // TYPES$ may replace the letter but may not bring in 'V'.
      if (t.size() != 1 || !isTypeLetter(t[0]) || t[0] == 'V')
        return fail(kErrBadInput, i, "bad TYPES$ item", Str::of(t));
      f.type = t[0];
    }
    if (std::string w = itemOf(widths, i, true); !w.empty() && !readNumber(w, &f.width))
      return fail(kErrBadInput, i, "bad WIDTHS$ item", Str::of(w));
    f.choices = splitList(Str::of(itemOf(menu, i, true)));
    f.chooser = text(_strCase(Str::of(itemOf(buttons, i, true)), 1));
    if (!f.chooser.empty() && !_listFind(Str::of(kChoosers), Str::of(f.chooser), ','))
      return fail(kErrBadInput, i, "unknown chooser", item);
    f.alarm = itemOf(alarm, i, false);
    f.assign = itemOf(assign, i, false);
    f.fieldVar = itemOf(fd, i, true);
    // The default field variable is _SCRF plus the number, with "$" for text and "#" otherwise. It
    // is chosen after TYPES$, so the final type decides the suffix.
    if (f.fieldVar.empty()) f.fieldVar = "_SCRF" + std::to_string(i) + (f.isText() ? "$" : "#");
    // Without PERFORM$, each field reads its own option named after its field variable plus "$".
    if (perform.empty()) {
      Str named = _formOption(options, Str::of(f.fieldVar + "$"));
      if (named.isError()) return named.code();
      f.perform = text(named);
    } else {
      f.perform = itemOf(perform, i, true);
    }
  }
  return kOk;
}

// Rows and columns in character cells (see FormField).
void layout(FormSpec& spec, const std::vector<Placement>& places, int flags) {
  // The first pass fixes the shown widths and the longest label. By default there is one field per
  // row, with every input at column longest+1 and each label ending just before it: with "Name: "
  // and "Age: ", both inputs start at 7, and "Age: " starts at 2.
  int longest = 0;
  for (FormField& f : spec.fields) {
    int len = chars(f.label);
    longest = std::max(longest, len);
    if (f.type == 'D') {
      f.shown = f.width >= kDateWidth ? kDateShown : f.width;
      f.width = std::min(f.width, kDateWidth);
    } else if (f.type == 'R') {
      f.shown = std::max(len, 1);
    } else if (f.type == 'L') {
      f.shown = 1;
    } else {
      f.shown = f.width;
    }
  }
  const bool oneRow = flags & formflag::kOneRow;
  int cursor = 1;
  for (std::size_t k = 0; k < spec.fields.size(); ++k) {
    FormField& f = spec.fields[k];
    const Placement& p = places[k];
    const int len = chars(f.label);
    const int defRow = oneRow ? 1 : static_cast<int>(k) + 1;
    // On one row each label starts one cell after the previous field: "Name: " of width 10 puts
    // its input at 7, and the next label at 7+10+1 = 18.
    const int defLabel = oneRow ? cursor : 1;
    const int defInput = oneRow ? cursor + len : longest + 1;
    f.row = defRow;
    f.column = defInput;
    if (p.prefix) {
      f.labelRow = f.row = p.row.apply(defRow);
      f.labelColumn = p.column.apply(defLabel);
      // A column prefix moves the input along with its label, offset by the label's length.
      if (p.column.kind != Pos::kKeep) f.column = p.column.apply(defInput) + len;
    }
    if (p.fixedRow) f.row = p.fixedRow;
    if (p.fixedColumn) f.column = p.fixedColumn;
    // Without a prefix the label sits just before the input, even after /ROW or /COL moved it.
    if (!p.prefix) {
      f.labelRow = f.row;
      f.labelColumn = f.column - len;
    }
    f.row = std::max(f.row, 1);
    f.column = std::max(f.column, 1);
    f.labelRow = std::max(f.labelRow, 1);
    f.labelColumn = std::max(f.labelColumn, 1);
    cursor = f.column + f.shown + 1;
  }
}

// The number in a field's text, or false. A logical field reads its yes
// words (and any non-zero number) as 1, all else as 0.
bool numberOf(const FormField& f, Str value, std::int64_t* v) {
  // A logical field stores yes as _numScale() and anything else as 0; a blank value reads as 0
  // rather than failing.
  if (f.type == 'L') {
    *v = UnattendedUi::isYes(value) ? _numScale() : 0;
    return true;
  }
  if (trim(value.view()).empty()) {
    *v = 0;
    return true;
  }
  return _numParseChecked(value, v);
}

// name := value, converted to the kind of name.
[[nodiscard]] Code assignTo(const FormField& f, Str name, Str value) {
  // A text variable takes the text as is; a numeric one fails with kErrBadUserData when the text
  // is no number.
  if (_varType(name) == VarType::Text) return _varSetText(name, value);
  std::int64_t v;
  if (!numberOf(f, value, &v)) return fail(kErrBadUserData, f.number, "not a number", value);
  return _varSetNum(name, v);
}

// name follows value; a value that reads as no number leaves a numeric name alone.
[[nodiscard]] Code follow(const FormField& f, Str name, Str value) {
  // Unlike assignTo, unreadable input leaves a numeric variable unchanged instead of failing.
  if (_varType(name) == VarType::Text) return _varSetText(name, value);
  std::int64_t v;
  return numberOf(f, value, &v) ? _varSetNum(name, v) : kOk;
}

// The answers of the form last shown (the set of _WIZCUR when there are several).
Str rememberedSet() {
  // Answers holding a NUL are kept as one set per wizard page, and _WIZCUR counts from 0 while
  // list fields count from 1.
  Str all = _tabGet(tab::kErr, kLastAnswers);
  if (_strFindChar(all, '\0', true) == kNotFound) return all;
  return _listField(all, '\0', _sysInt(sys::kWizCur) + 1);
}

// Only the current page's set is replaced; a single set is stored whole.
[[nodiscard]] Code remember(Str answers) {
  Str all = _tabGet(tab::kErr, kLastAnswers);
  if (_strFindChar(all, '\0', true) == kNotFound) return _tabSet(tab::kErr, kLastAnswers, answers);
  Mark m = _stackMark();
  Str set = _listSetField(all, answers, '\0', _sysInt(sys::kWizCur) + 1);
  return _stackReturnCode(m, set.isError() ? set.code() : _tabSet(tab::kErr, kLastAnswers, set));
}

// The statement of ON_CONFIRM$ or ON_CANCEL$; only serious failures count.
[[nodiscard]] Code runHandler(const std::string& statement) {
  return statement.empty() ? kOk : _exprRun(Str::of(statement));
}

// Reads the answers back into their variables and makes the values list
// and the list to remember (password answers left empty).
[[nodiscard]] Code readBack(const FormSpec& spec, const UiForm& ui, std::string* values,
                            std::string* kept) {
  // Each answer is first assigned to the field's destination, then quoted into the values list. A
  // password field's answer goes into kept as '' so it is never remembered.
  for (std::size_t k = 0; k < spec.fields.size(); ++k) {
    const FormField& f = spec.fields[k];
    Str answer = Str::of(ui.fields[k].value);
    if (!f.destination().empty()) {
      if (Code rc = assignTo(f, Str::of(f.destination()), answer)) return rc;
    }
    StackScope sc;
    Str quoted = _strQuote(answer, '\'');
    if (quoted.isError()) return sc.retCode(quoted.code());
    // A comma goes before every item but the first.
    if (k) *values += ',', *kept += ',';
    *values += quoted.view();
    *kept += f.type == 'P' ? "''" : quoted.view();
    sc.release();
  }
  return kOk;
}

}  // namespace

bool FormField::isText() const {
  return std::strchr(kTextLetters, type) != nullptr;
}

// An option found in the options text is evaluated as an expression. Failing that, an existing
// text variable of the same name is used, and otherwise an empty string. sc.ret keeps the result
// past the scope.
Str _formOption(Str options, Str name) noexcept {
  StackScope sc;
  OptSpan at = _optFind(options, name, 0);
  if (at.offset != kNotFound) return sc.ret(_exprText(options.slice(at.offset, at.length)));
  if (_varType(name) == VarType::Text && _varFind(name).slot != kNoSlot)
    return sc.ret(_varText(name));
  return sc.ret(Str());
}

// description -> field-list [" /" options]
// field-list  -> item {"," item}     (";" stands for ":" when there is no ":")
Code _formParse(Str form, int flags, int mode, FormSpec* spec) noexcept {
  // Without any ':', every ';' becomes ':', so "Name;A20;n" parses like "Name:A20:n". The options
  // start after the first " /".
  if (form.isError()) return form.code();
  StackScope sc;
  *spec = FormSpec();
  Str desc = form;
  if (_strFindChar(desc, ':', false) == kNotFound && _strFindChar(desc, ';', false) != kNotFound)
    desc = _strReplace(desc, ";"_s, ":"_s, false);
  if (desc.isError()) return desc.code();
  Str fields = desc, options;
  if (std::uint16_t at = _strFind(desc, " /"_s, false); at != kNotFound) {
    fields = desc.take(at);
    options = desc.drop(at + 2);
  }
  spec->options = options.str();
  // The first item alone decides whether the whole form is a plain list of bare names.
  const bool plainList = _strFindChar(_listField(fields, ',', 1), ':', false) == kNotFound;
  std::vector<Placement> places;
  const int items = _listCount(fields, ',');
  for (int k = 1; k <= items; ++k) {
    Str item = _listField(fields, ',', k);
    // Blank items are skipped before numbering, so field numbers stay consecutive.
    if (trim(item.view()).empty()) continue;
    FormField f;
    f.number = static_cast<int>(spec->fields.size()) + 1;
    Placement pl;
    if (Code rc = parseItem(item, mode, plainList, &f, &pl)) return rc;
    spec->fields.push_back(std::move(f));
    places.push_back(pl);
  }
  if (spec->fields.empty()) {
    _errorDetail(kErrBadInput, "no fields"_s);
    return kErrBadInput;
  }
  if (Code rc = applyOptions(*spec, options)) return rc;
  for (FormField& f : spec->fields) {
    // Labels starting with '_' are replaced by language text only after the options, so the
    // options see the raw items.
    if (!f.label.empty() && f.label[0] == '_') f.label = text(_langText(Str::of(f.label)));
  }
  // Layout comes last because the options may change the types and widths.
  layout(*spec, places, flags);
  return kOk;
}

// A default expression wins. Otherwise the remembered answer at the field's number is used, and
// otherwise the value is empty.
Code _formDefaults(FormSpec& spec, Str remembered, std::vector<std::string>* values) noexcept {
  values->clear();
  for (FormField& f : spec.fields) {
    StackScope sc;
    Str v;
    if (!f.defaultExpr.empty())
      v = _exprText(Str::of(f.defaultExpr));
    else if (f.number <= _listCount(remembered, ','))
      v = _strUnquote(_listField(remembered, ',', f.number));
    if (v.isError()) return v.code();
    values->push_back(v.str());
    // Later defaults may read this field through its variable.
    if (Code c = follow(f, Str::of(f.fieldVar), v)) return c;
  }
  return kOk;
}

// The caption is a comma list, with the title first and then header lines, or NUL-separated parts,
// where part 2 is the header list. The title is unquoted and translated, and each header is
// translated.
UiForm _formUi(const FormSpec& spec, Str caption, int flags,
               const std::vector<std::string>& values) {
  Mark m = _stackMark();
  UiForm ui;
  const char sep = _strFindChar(caption, '\0', true) == kNotFound ? ',' : '\0';
  Str title = _listField(caption, sep, 1);
  ui.title = text(_langText(Str::of(unquoted(title))));
  // With "," as separator every further part is a header line.
  Str headers = sep == ',' ? caption.drop(title.size() + 1) : _listField(caption, sep, 2);
  for (const std::string& h : splitList(headers)) ui.headers.push_back(text(_langText(Str::of(h))));
  ui.flags = flags;
  ui.checkBoxes = _sysInt(sys::kAuxStat) & kAuxCheckBoxes;
  ui.help = spec.help;
  for (std::size_t k = 0; k < spec.fields.size(); ++k) {
    const FormField& f = spec.fields[k];
    UiField u;
    u.label = f.label;
    u.type = f.type;
    u.width = f.width;
    u.row = f.row;
    u.column = f.column;
    u.labelRow = f.labelRow;
    u.labelColumn = f.labelColumn;
    // Fields beyond the given values start empty.
    u.value = k < values.size() ? values[k] : std::string();
    u.choices = f.choices;
    u.chooser = f.chooser;
    ui.fields.push_back(std::move(u));
  }
  _stackRelease(m);
  return ui;
}

Code _formLeave(const FormSpec& spec, std::size_t i, UiForm& form) noexcept {
  // Refuses an index outside the form or a UI whose field count differs from the spec.
  if (i >= spec.fields.size() || form.fields.size() != spec.fields.size()) return kErrInternal;
  StackScope sc;
  // _CUREDFLD holds the left field's number, counted from 1.
  _sysIntSet(sys::kCurEdFld, static_cast<int>(i) + 1);
  // The field variables follow the current values (a choice may have changed any).
  for (std::size_t k = 0; k < spec.fields.size(); ++k) {
    const FormField& f = spec.fields[k];
    if (Code c = follow(f, Str::of(f.fieldVar), Str::of(form.fields[k].value))) return c;
  }
  const FormField& f = spec.fields[i];
  Str value = Str::of(form.fields[i].value);
  std::int64_t n;
  if (!f.isText() && !numberOf(f, value, &n)) {
    _errorDetail(kErrBadUserData, _fmtBrackets("[$] [$]"_s, {Str::of(f.label), value}));
    return kErrBadUserData;
  }
  // alarm -> ["'" message "'"] condition
  if (!f.alarm.empty()) {
    Str alarm = Str::of(f.alarm), message;
    if (alarm[0] == '\'' || alarm[0] == '"') {
      std::size_t close = f.alarm.find(f.alarm[0], 1);
      if (close == std::string::npos) close = f.alarm.size();
      message = alarm.slice(1, close - 1);
      alarm = alarm.drop(close + 1);
    }
    if (!trim(alarm.view()).empty()) {
      Code t = _exprTest(alarm);
      if (t == 0) {
        _errorDetail(kErrBadUserData, message);
        return kErrBadUserData;
      }
      if (t != 1) return t;
    }
  }
  Str perform = Str::of(f.perform);
  // Each name in the perform list refreshes every field whose field variable has that name and
  // that has an ASSIGN$ expression. The refresh updates both the shown value and the variable.
  for (int k = 1, count = _listCount(perform, ','); k <= count; ++k) {
    std::string name = itemOf(perform, k, true);
    for (std::size_t j = 0; j < spec.fields.size(); ++j) {
      const FormField& g = spec.fields[j];
      if (g.fieldVar != name || g.assign.empty()) continue;
      Str v = _exprText(Str::of(g.assign));
      if (v.isError()) return v.code();
      form.fields[j].value = v.str();
      if (Code c = follow(g, Str::of(name), v)) return c;
    }
  }
  return kOk;
}

namespace {

// Shows a form as a dialog (screen 0) or inside a screen window.
[[nodiscard]] Code formRun(Ui& shown, int screen, Str caption, Str form, int flags, int mode,
                           Str* values) noexcept {
  // done restores _CUREDFLD on every return, so a form inside a form leaves the outer value alone.
  StackScope sc;
  const int curField = sys::kCurEdFld;
  const int savedField = _sysInt(curField);
  auto done = [&](Code rc) {
    _sysIntSet(curField, savedField);
    return rc;
  };
  FormSpec spec;
  if (Code rc = _formParse(form, flags, mode, &spec)) return done(rc);
  const bool memory = !(flags & formflag::kNoRemember);
  // A different form text replaces the remembered one and clears its answers, so one form's
  // answers never fill another.
  if (memory && !(_tabGet(tab::kErr, kLastForm) == form)) {
    if (Code rc = _tabSet(tab::kErr, kLastForm, form)) return done(rc);
    if (Code rc = _tabSet(tab::kErr, kLastAnswers, Str())) return done(rc);
  }
  std::vector<std::string> defaults;
  const std::string remembered = memory ? text(rememberedSet()) : std::string();
  if (Code rc = _formDefaults(spec, Str::of(remembered), &defaults)) return done(rc);
  UiForm ui = _formUi(spec, caption, flags, defaults);
  // The callback holds spec by reference; the dialog call returns before spec goes out of scope.
  ui.leave = [&spec](std::size_t i, UiForm& f) { return _formLeave(spec, i, f); };
  Code rc = screen ? shown.screenForm(screen, ui) : shown.inputDialog(ui);
  if (rc == kErrCanceled) {
    Code handler = runHandler(spec.onCancel);
    // A failing cancel handler's code replaces kErrCanceled.
    return done(handler ? handler : rc);
  }
  if (rc) return done(rc);
  // The confirm handler runs before the answers are read back into variables.
  if (Code handler = runHandler(spec.onConfirm)) return done(handler);
  std::string list, kept;
  if (Code back = readBack(spec, ui, &list, &kept)) return done(back);
  if (memory) {
    if (Code rc2 = remember(Str::of(kept))) return done(rc2);
  }
  _sysIntSet(curField, savedField);
  if (values) {
    *values = sc.ret(_strPush(list));
    return values->code();
  }
  return kOk;
}

}  // namespace

Code _inputDialog(Str caption, Str form, int flags, int mode, Str* values) noexcept {
  return formRun(_ui(), 0, caption, form, flags, mode, values);
}

Code _inputDialogWith(Ui& shown, Str caption, Str form, int flags, int mode,
                      Str* values) noexcept {
  return formRun(shown, 0, caption, form, flags, mode, values);
}

// A form inside screen window screen, without a values list.
Code _inputDialogIn(int screen, Str caption, Str form, int flags, int mode) noexcept {
  return formRun(_ui(), screen, caption, form, flags, mode, nullptr);
}

// Shows the form with kSystem, then saves the variables the form names to file.
Code _inputDialogSave(Str caption, Str form, Str file, int mode) noexcept {
  if (Code rc = _inputDialog(caption, form, formflag::kSystem, mode)) return rc;
  Mark m = _stackMark();
  Str names = _formVariables(form);
  return _stackReturnCode(m, names.isError() ? names.code() : _exprFileSave(file, names));
}

// Parsing with kAssign gives every bare name a variable. Names are joined by commas, and fields
// without a variable are skipped.
Str _formVariables(Str form) noexcept {
  FormSpec spec;
  // A plain list's names are its variables.
  if (Code rc = _formParse(form, 0, formmode::kAssign, &spec)) return Str::error(rc);
  std::string names;
  for (const FormField& f : spec.fields) {
    if (f.variable.empty()) continue;
    if (!names.empty()) names += ',';
    names += f.variable;
  }
  return _strPush(names);
}

}  // namespace wl
