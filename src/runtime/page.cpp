#include "runtime/page.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/format.h"
#include "runtime/host.h"
#include "runtime/html.h"
#include "runtime/list.h"
#include "runtime/macro.h"
#include "runtime/macro_scan.h"
#include "runtime/stack.h"
#include "runtime/stack_check.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"

namespace wl {
namespace {

constexpr int kLineTable = 32;  // the current line of each page being poured
constexpr int kLangEntry = 2;  // table 9: the page's language suffix
constexpr std::uint16_t kMsgNoPage = 41;
constexpr Str kParseOn = "<!-- parseON -->"_s;
constexpr std::size_t kReadWindow = 32768;

struct PageState {
  int indent = 0;   // active indentation level, in units of two blanks
  int nesting = 0;  // pages being poured on this thread
  // The indentation carries over to the next page; nesting is back to 0
  // between pages.
  void digest(DigestFeed feed, void* arg) const {
    if (indent != 0) feed(arg, &indent, sizeof indent);
  }
};
PageState& pageState() { return _ctxState<PageState>(); }

// A trace site: never while _TRACE is 0; a level of 120 or more with bit 1;
// else when _TRACE without bit 1 shares a bit with mask.
bool traceOn(Code level, int mask) {
  const int t = _sysInt(sys::kTrace);
  if (t == 0) return false;
  if (level >= 120 && (t & 1)) return true;
  return ((t & ~1) & mask) != 0;
}

void trace(Code level, Str line) {
  if (!traceOn(level, trace::kDetail)) return;
  _hostLog(line);
}

Str statusText(Code c) {
  return c > 120 ? _hostErrorName(c) : _intToText(c);
}

bool blankChar(unsigned char c) { return c == ' ' || c == '\t'; }

// Leading indentation in units of two blanks; a tab counts four.
int indentUnits(Str s) {
  int tabs = 0, blanks = 0;
  for (std::size_t i = 0; i < s.size() && blankChar(s[i]); ++i) (s[i] == '\t' ? tabs : blanks)++;
  return tabs * 4 + blanks / 2;
}

// Where to cut a line longer than kPageChunk: the last place in the window
// outside any bracket, not inside an escape, that starts a non-blank
// character (the blanks a piece starts with become its indentation). When a
// macro runs past the window, the piece runs on to the first such place
// after it (or to the end of the line): a macro is never cut in two. 0 when
// that piece would pass kMaxText bytes.
std::size_t cutPoint(std::string_view line) {
  std::size_t best = 0;
  int depth = 0;
  const std::size_t end = std::min(line.size(), kMaxText + 1);
  for (std::size_t i = 0; i + 1 < end; ++i) {
    const unsigned char c = line[i];
    if (c == '[') ++depth;
    else if (c == ']' && depth > 0) --depth;
    const unsigned char after = line[i + 1];
    if (depth == 0 && !blankChar(after) && after != ']' && c != '\\') {
      if (i >= kPageChunk) return i + 1;
      best = i + 1;
    }
    if (i + 1 == kPageChunk && (best || depth == 0)) return best ? best : kPageChunk;
  }
  if (line[end - 1] == ']' && depth > 0) --depth;
  if (depth == 0) return line.size() <= kMaxText ? line.size() : 0;
  // A "[" with no "]" after it is text, not a macro: any cut will do.
  return line.find(']', end) == std::string_view::npos ? kPageChunk : 0;
}

// The language suffix the page name ends in before its extension, or "".
Str languageSuffix(Str name) {
  std::size_t end = name.size();
  for (std::size_t i = name.size(); i-- > 0;) {
    const unsigned char c = name[i];
    if (c == '/' || c == '\\') break;
    if (c == '.') {
      end = i;
      break;
    }
  }
  if (end < 3) return Str();
  Str suffix = name.slice(end - 3, 3);
  return _listFind("_en,_es,_fr,_de,_it"_s, suffix, ',') ? suffix : Str();
}

// Reads a whole template; one too long for a text is read in windows.
[[nodiscard]] Code loadTemplate(Str path, std::string* out) {
  StackScope sc;
  Str all = _hostFileLoad(path);
  if (all.ok()) {
    out->assign(all.view());
    return kOk;
  }
  sc.release();
  if (all.code() != kErrMemory && all.code() != kErrTooLong) return all.code();
  if (Code c = _hostFileAccess(path, false)) return c;
  out->clear();
  for (;;) {
    Str part = _hostFileRead(path, static_cast<std::int64_t>(out->size()), kReadWindow);
    if (part.isError()) return part.code();
    out->append(part.view());
    sc.release();
    if (part.size() < kReadWindow) return kOk;
  }
}

// A bare name (a variable's form: letters, digits, "_", then "$" or "#" at
// most) that names no variable.
bool undefinedName(Str content) {
  std::string_view n = content.view();
  if (n.empty() || !(std::isalpha(static_cast<unsigned char>(n[0])) || n[0] == '_')) return false;
  std::size_t end = n.size();
  if (n.back() == '$' || n.back() == '#') --end;
  for (std::size_t i = 0; i < end; ++i)
    if (!std::isalnum(static_cast<unsigned char>(n[i])) && n[i] != '_') return false;
  return _varFind(content).slot == kNoSlot;
}

// The start of a directive left open on a written line ("[LANG('x'" without
// its "]"), which would reach the page as it stands; "" when there is none.
Str unclosedDirective(Str line, Str directives) {
  std::string_view t = line.view();
  for (std::size_t at = t.find('['); at != std::string_view::npos; at = t.find('[', at + 1)) {
    std::size_t name = at + 1;
    while (name < t.size() && (t[name] == ' ' || t[name] == '\t')) ++name;
    std::size_t end = name;
    while (end < t.size() && (std::isalnum(static_cast<unsigned char>(t[end])) || t[end] == '_')) ++end;
    if (end == name || end >= t.size() || t[end] != '(' || t.find(']', end) != std::string_view::npos)
      continue;
    if (_listFind(directives, Str::of(t.substr(name, end - name)), ',') > 0)
      return Str::of(t.substr(at, std::min<std::size_t>(t.size() - at, 60)));
  }
  return Str();
}

class PageRun {
 public:
  explicit PageRun(const PageParams& p) : p_(p) {}
  [[nodiscard]] Code run();

 private:
  [[nodiscard]] Code open();
  [[nodiscard]] Code pour();
  [[nodiscard]] Code pourLine(Str line, bool lineEnd);
  [[nodiscard]] Code directive(int number, const macro::Found& f, const macro::Parts& parts);
  bool parseSwitch(Str text, std::size_t* skip);
  Str where();
  [[nodiscard]] Code fail(Code c, Str what);
  [[nodiscard]] Code tooLong();

  const PageParams& p_;
  Str name_;
  std::string owned_;
  std::string_view text_;
  std::size_t line_ = 0;
  std::size_t slot_ = 0;
  bool quiet_ = false;
  bool fetch_ = false;
  Str begin_, ends_;  // fetch markers
  macro::Scanner scan_{macro::Quotes::kInMacro};
};

Str PageRun::where() {
  return _fmtBrackets("[$]:[%n]"_s, {name_, static_cast<long long>(line_)});
}

// Records an error of the macroprocessor itself with its place.
Code PageRun::fail(Code c, Str what) {
  Mark m = _stackMark();
  _errorRecord(c, src::kWebloom);
  _errorDetail(c, _fmtBrackets("[$]: [$]"_s, {where(), what}));
  return _stackReturnCode(m, c);
}

// A macro too long to expand is never written as it stands: the page fails,
// and the log says where.
Code PageRun::tooLong() {
  Mark m = _stackMark();
  const Code c = fail(kErrTooLong, "macro longer than 65535 bytes"_s);
  _hostLog(_fmtBrackets("ParsePageEx: [$]"_s, {_errorDetailText()}));
  return _stackReturnCode(m, c);
}

Code PageRun::open() {
  name_ = p_.page;
  if (name_.size() >= 2 && name_[0] == '(' && name_[name_.size() - 1] == ')') {
    name_ = _exprText(name_);
    if (name_.isError()) return name_.code();
  }
  if (name_.empty()) {
    Str msg = _host().message ? _host().message(kMsgNoPage) : "HtmlPage not defined"_s;
    _errorRecord(kErrFileNotFound, src::kWebloom);
    return _errorDetail(kErrFileNotFound, msg);
  }
  if (Str suffix = languageSuffix(name_); !suffix.empty()) {
    if (Code c = _tabSet(tab::kErr, kLangEntry, suffix)) return c;
  }
  if (p_.text) {
    text_ = *p_.text;
    return kOk;
  }
  StackScope sc;
  Str path = p_.opener ? p_.opener(name_, p_.user) : _hostResolve(name_);
  if (path.isError()) return path.code();
  if (Code c = loadTemplate(path, &owned_)) {
    Str root = _tabGet(tab::kApp, tab::kDefaultDir);
    _errorDetail(c, _fmtBrackets("filename:[$] htmlpage:[$] DocRoot:[$] DocRootFileNm:[$]"_s,
                                 {path, name_, root, _strJoin(root, "/"_s, path)}));
    return c;
  }
  text_ = owned_;
  return kOk;
}

// In a line read while parsing is switched off: false when it lacks the
// marker (the line is dropped), else parsing is on again from *skip.
bool PageRun::parseSwitch(Str text, std::size_t* skip) {
  const std::uint16_t at = _strFind(text, kParseOn, true);
  if (at == kNotFound) return false;
  _sysFlagSet(sys::kAuxStat, aux::kParseOff | aux::kNoPrint, false);
  *skip = at + kParseOn.size();
  return true;
}

Code PageRun::directive(int number, const macro::Found& f, const macro::Parts& parts) {
  StackScope sc;
  const Str before = scan_.out().take(f.open);
  int level = -1;
  if (number == p_.includeDirective || number == kPageDirectiveAccept) {
    level = indentUnits(before);
  } else if (number != kPageDirectiveLocalVars) {
    if (Code c = _pageWrite(before, false); c >= 128) return fail(c, before);
  }
  const Str name = _strCopy(parts.name);
  const Str args = _strCopy(parts.args);
  if (args.isError()) return args.code();
  scan_.dropOut();
  if (Code c = _tabSet(kLineTable, slot_, scan_.rest())) return c;

  trace(0, _fmtBrackets("Macroprocesor launch: [$]([$])"_s, {name, args}));
  const int saved = pageState().indent;
  if (level >= 0) pageState().indent += level;
  PageDirectiveFn handler = p_.handler ? p_.handler : _pageDirectiveDefault;
  const Code c = [&] {
    StackBalanced bal;  // a handler writes its output; it leaves nothing here
    return handler(number, args, p_.macros, p_.flags, p_.user);
  }();
  pageState().indent = saved;
  trace(c, _fmtBrackets("Macroprocesor ends: [$]"_s, {statusText(c)}));
  if (c == kErrQuiet) quiet_ = true;
  if (c >= 128) {
    _errorDetail(c, where(), true);
    return c;
  }

  // The rest of the line as the handler left it.
  const Str now = _tabCount(kLineTable) > slot_ ? _tabGet(kLineTable, slot_) : Str();
  if (now.view() != scan_.rest().view()) {
    if (Code e = scan_.setRest(now)) return fail(e, now);
  }
  std::size_t skip = 0;
  if (_sysFlag(sys::kAuxStat, aux::kParseOff) && !parseSwitch(scan_.rest(), &skip)) skip = scan_.rest().size();
  scan_.skipInput(skip);
  return kOk;
}

// line -> { text | "[" content "]" }: macros replaced innermost first and
// expanded again; directives handed to the handler.
Code PageRun::pourLine(Str line, bool lineEnd) {
  if (Code c = _tabSet(kLineTable, slot_, line)) return c;
  if (_sysFlag(sys::kAuxStat, aux::kParseOff)) {
    std::size_t skip;
    if (!parseSwitch(line, &skip)) return kOk;
    line = line.drop(skip);
  }
  if (fetch_) {
    const Str t = macro::trimmed(line);
    if (t == begin_) {
      _sysFlagSet(sys::kAuxStat, aux::kNoPrint, false);
    } else if (t == ends_) {
      _sysFlagSet(sys::kAuxStat, aux::kNoPrint, true);
      return kOk;
    }
  }

  // Most template lines (a generated menu's, for one) hold no macro at all.
  if (!std::memchr(line.data(), '[', line.size())) {
    if (Code c = _pageWrite(line, lineEnd); c >= 128) return fail(c, Str());
    return kOk;
  }
  scan_.load(line);
  macro::Found f;
  while (scan_.next(&f)) {
    const Str raw = scan_.content(f);
    const Str content = macro::trimmed(raw);
    macro::Parts parts;
    if (macro::split(content, &parts)) return fail(kErrSyntax, _strWrap(raw, '['));
    const int number = parts.name.empty() ? 0 : _listFind(p_.directives, parts.name, ',');
    if (number) {
      if (Code c = directive(number, f, parts)) return c;
      continue;
    }
    StackScope value;
    Str v = _macroValue(content, mf::kPage, p_.macros);
    if (v.isError()) {
      const Code c = v.code();
      if (c >= 128) {
        _errorDetail(c, where(), true);
        return c;
      }
      if (c == kErrQuiet) quiet_ = true;
      v = Str();
    }
    // A name that is no macro, option, variable or environment variable is
    // most likely a slip: it is told, not quietly written as nothing.
    if (v.empty() && undefinedName(content)) {
      _errorDetail(kErrQuiet, content, true);
      quiet_ = true;
    }
    if (macro::reproduces(raw, v)) return fail(kErrLoop, line);
    if (Code c = scan_.replace(f, v, true)) return fail(c, line);
  }
  const Str out = scan_.out();
  if (Str open = unclosedDirective(out, p_.directives); !open.empty()) {
    StackScope sc;
    _hostLog(_fmtBrackets("--- Unclosed: [$]: [$]"_s, {where(), open}));
  }
  if (Code c = _pageWrite(out, lineEnd); c >= 128) return fail(c, Str());
  return kOk;
}

Code PageRun::pour() {
  const std::size_t n = text_.size();
  std::size_t pos = 0;
  while (pos < n) {
    const std::size_t lf = text_.find('\n', pos);
    const std::size_t next = lf == std::string_view::npos ? n : lf + 1;
    std::size_t end = lf == std::string_view::npos ? n : lf;
    if (end > pos && text_[end - 1] == '\r') --end;
    const bool last = next >= n;
    std::string_view line = text_.substr(pos, end - pos);
    pos = next;
    ++line_;
    while (line.size() > kPageChunk) {
      const std::size_t cut = cutPoint(line);
      if (cut == 0) return tooLong();
      if (cut == line.size()) break;
      if (Code c = pourLine(Str::of(line.substr(0, cut)), false)) return c;
      line.remove_prefix(cut);
    }
    if (Code c = pourLine(Str::of(line), !last)) return c;
  }
  return kOk;
}

Code PageRun::run() {
  Mark m = _stackMark();
  trace(0, _strConcat(_strRepeat(" "_s, static_cast<std::size_t>(p_.depth < 0 ? 0 : p_.depth)),
                      _fmtBrackets("ParsePageEx begin: [$]"_s, {p_.page})));
  const bool outermost = pageState().nesting == 0;
  const bool noPrintBefore = _sysFlag(sys::kAuxStat, aux::kNoPrint);
  ++pageState().nesting;
  slot_ = _tabCount(kLineTable);
  Code c = _tabPush(kLineTable, Str());
  if (c == kOk) c = open();
  if (c == kOk) {
    fetch_ = _sysFlag(sys::kAuxStat, aux::kFetch);
    if (fetch_) {
      Str name = _hostOption("fetchContent"_s);
      Str which = name.empty() ? Str() : _strWrap(name, '(');
      begin_ = _fmtBrackets("<!-- Begin fetchContent[$] -->"_s, {which});
      ends_ = _fmtBrackets("<!-- Ends fetchContent[$] -->"_s, {which});
      if (outermost) _sysFlagSet(sys::kAuxStat, aux::kNoPrint, true);
    }
    c = pour();
  }
  if (c < 128 && quiet_) c = kErrQuiet;
  (void)_tabTruncate(kLineTable, slot_);  // back to a count it had: cannot fail
  --pageState().nesting;
  _sysFlagSet(sys::kAuxStat, aux::kNoPrint, outermost ? false : noPrintBefore);
  trace(c, _fmtBrackets("ParsePageEx end: [$]"_s, {statusText(c)}));
  return _stackReturnCode(m, c);
}

}  // namespace

Code ParsePageEx(const PageParams& params) noexcept {
  if (params.page.isError()) return params.page.code();
  StackBalanced bal;
  PageRun run(params);
  return run.run();
}

Code _pageDirectiveDefault(int number, Str args, Str macros, int, void*) noexcept {
  if (number != kPageDirectiveKeyPath) return kErrBadInput;
  if (args.empty()) return kOk;
  StackScope sc;
  Str current = macros;
  const std::uint16_t n = _listCount(args, ',');
  for (std::uint16_t k = 1; k <= n && current.ok(); ++k) {
    Str key = _exprText(_listField(args, ',', k));
    current = key.isError() ? key : _optValue(current, key, opt::kToken);
  }
  if (current.isError()) return sc.retCode(current.code());
  return sc.retCode(_pageWrite(current, false));
}

int _pageIndent() noexcept { return pageState().indent; }

Code _pageWrite(Str piece, bool lineEnd) noexcept {
  if (piece.isError()) return piece.code();
  std::size_t i = 0;
  while (i < piece.size() && blankChar(piece[i])) ++i;
  if (i == piece.size()) return kOk;
  Mark m = _stackMark();
  Str text = _macroEscapes(piece);
  const Code c = lineEnd ? _htmlPrintLine(pageState().indent, text) : _htmlPrint(pageState().indent, text);
  return _stackReturnCode(m, c);
}

}  // namespace wl
