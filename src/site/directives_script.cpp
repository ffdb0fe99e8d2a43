// Scripts and forms: SCRIPT runs a page script, LOCALVARS binds its
// arguments, ACCEPT writes a form.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/fn.h"
#include "runtime/format.h"
#include "runtime/host.h"
#include "runtime/hooks.h"
#include "runtime/html.h"
#include "runtime/list.h"
#include "runtime/menubar.h"
#include "runtime/pour_record.h"
#include "runtime/script.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"
#include "services/errors.h"
#include "services/form_html.h"
#include "services/log.h"
#include "services/paths.h"
#include "site/build.h"
#include "site/directives_internal.h"
#include "site/left_out.h"
#include "site/markdown.h"
#include "site/menus.h"

namespace wl::dirs {

namespace {

// This is the print hook while a page script runs; it writes the text into the page.
[[nodiscard]] Code printIntoPage(Str text) {
  return _pageWrite(text, false);
}

// While a page's script runs, what it PRINTs goes into the page; other
// threads' scripts print where they did.
class PrintIntoPage {
 public:
  // The constructor saves the thread's previous print hook and the destructor puts it back, so
  // PRINT goes into the page only for the lifetime of this object.
  PrintIntoPage()
      : saved_(_hookSetLocal(hook::kPrint, reinterpret_cast<HookFn>(&printIntoPage))) {}
  ~PrintIntoPage() { (void)_hookSetLocal(hook::kPrint, saved_); }
  PrintIntoPage(const PrintIntoPage&) = delete;
  PrintIntoPage& operator=(const PrintIntoPage&) = delete;

 private:
  HookFn saved_;
};

}  // namespace

// script -> name { "," argument }
Code script(Str args) {
  StackScope sc;
  std::vector<Str> a = splitArgs(args);
  Str value = argValue(a.empty() ? Str() : a[0]);
  if (value.isError()) return value.code();
  // The script is found by the page name rule with extension prx, searched in the frames index; a
  // name of its own with no dot gets .prx added.
  Lookup file = pageFile(value, "prx", true, true);
  if (file.path.empty()) {
    // The message names the last file name tried, or the argument itself when no name was tried.
    Str detail = _fmtBrackets("Script [$] not found in [$]"_s,
                              {Str::of(file.name.empty() ? value.str() : file.name),
                               _varText("framePath$"_s)});
    _errorRecord(kErrFileNotFound, src::kWebloom);
    _errorDetail(kErrFileNotFound, detail);
    if (_traceTest(kErrFileNotFound, trace::kErrors)) (void)_logLine(detail);  // best effort
    return kErrFileNotFound;
  }
  const std::size_t base = _tabCount(tab::kFnArgs);
  std::vector<long> slots;
  Code c = kOk;
  // Only arguments after the name are pushed, up to kFnMaxArgs; any beyond that are ignored.
  for (std::size_t k = 1; k < a.size() && k <= kFnMaxArgs && !c; ++k) {
    Str v = argValue(a[k]);
    if (v.isError()) {
      c = v.code();
      break;
    }
    slots.push_back(static_cast<long>(_tabCount(tab::kFnArgs)));
    c = _tabPush(tab::kFnArgs, v);
  }
  if (!c) {
    // Both scopes end before the truncate below, so LOCALVARS can bind the frame only while the
    // script runs.
    FrameScope frame(slots);
    PrintIntoPage print;
    c = _scriptCall(Str(), Str::of(file.path), 0, slots.size());
  }
  const std::size_t after = _tabCount(tab::kFnArgs);
  (void)_tabTruncate(tab::kFnArgs, std::min(base, after));  // shrinks: cannot fail
  // If the table now holds fewer entries than before the pushes, the script removed entries below
  // its frame; this is reported as an internal error only when nothing else failed.
  if (!c && after < base) {
    _errorRecord(kErrInternal, src::kWebloom);
    c = _errorDetail(kErrInternal, "SCRIPT"_s);
  }
  return c;
}

// localvars -> name { "," name }
Code localVars(Str args) {
  StackScope sc;
  std::vector<Str> names;
  for (Str n : splitArgs(args)) names.push_back(trimmed(n));
  // A frame is used only when it is the innermost one and nothing has been pushed above it since
  // the call was made.
  const ArgFrame* frame =
      dirState().frames.empty() || dirState().frames.back().top != _tabCount(tab::kFnArgs)
          ? nullptr
          : &dirState().frames.back();
  // The number of names must equal the number of arguments. With two arguments and LOCALVARS a$,
  // the call fails and the message gives 1, the number of names.
  if (!frame || frame->slots.size() != names.size()) {
    Str detail = _fmtBrackets("Localvars: [$], [%n] parameters expected"_s,
                              {_strWrap(trimmed(args), '['), static_cast<long long>(names.size())});
    _errorRecord(kErrBadInput, src::kWebloom);
    return _errorDetail(kErrBadInput, detail);
  }
  for (std::size_t k = 0; k < names.size(); ++k) {
    StackScope perName;
    Str value = _strCopy(_tabGet(tab::kFnArgs, static_cast<std::size_t>(frame->slots[k])));
    // Text variables take the value as it is. Others parse it as an integer: empty gives 0, and
    // text that does not parse fails with kErrType naming the variable.
    const bool isText = _varType(names[k]) == VarType::Text;
    Code c;
    if (isText) {
      c = _varSetText(names[k], value);
    } else {
      std::int64_t num = 0;
      c = value.empty() || _numParseChecked(value, &num) ? _varSetNum(names[k], num)
                                                         : _errorDetail(kErrType, names[k]);
    }
    if (c) return c;
  }
  return kOk;
}

namespace {

// Lines written while an ACCEPT form is poured start at the directive's column.
struct Indented {
  HtmlOutput next;
  std::string prefix;
  bool lineStart = true;
};
[[nodiscard]] Code indentedWrite(void* user, Str bytes) {
  auto* s = static_cast<Indented*>(user);
  std::string out;
  // The prefix goes only before a chunk that starts a line and does not begin with a newline.
  // Newlines inside a chunk get no prefix; only the chunk's last byte decides whether the next
  // chunk starts a line.
  if (s->lineStart && !bytes.empty() && bytes[0] != '\n') out = s->prefix;
  out.append(bytes.view());
  s->lineStart = !bytes.empty() && bytes[bytes.size() - 1] == '\n';
  return s->next.write(s->next.user, Str::of(out));
}

}  // namespace

// accept -> kind { "," argument }
Code accept(Str macros, Str args) {
  StackScope sc;
  std::vector<Str> a = splitArgs(args);
  auto part = [&](std::size_t k) { return k < a.size() ? a[k] : Str(); };
  const Str kindText = _strCase(trimmed(part(0)), 1);
  // The kind is the argument's position in this list, compared with the kFormHtml constants. An
  // unknown kind writes the form with no values and all arguments as its description.
  const int kind = _listFind("MACROS,FILE,CUSTOM,FLOAT"_s, kindText, ',');
  Str values, description = args;
  int n = 0;
  switch (kind) {
    case kFormHtmlMacros: {
      Str col = trimmed(part(1));
      // A positive column takes that field of each ':'-separated macro entry, with fields split at
      // '='; otherwise every entry is kept and ':' becomes ','.
      const int column = col.empty() ? 0 : _exprInt(col);
      values = column > 0 ? _listColumn(macros, ':', '=', column, 65535)
                          : _strReplace(macros, ":"_s, ","_s, true);
      description = argsFrom(args, 2);
      break;
    }
    case kFormHtmlFile: {
      Str name = argValue(part(1));
      if (name.isError()) return name.code();
      Str body = _hostFileLoad(_hostResolve(name));
      if (body.isError()) return _errorDetail(body.code(), name);
      Str col = trimmed(part(2));
      const int column = col.empty() ? 1 : _exprInt(col);
      std::string lines(body.view());
      // Carriage returns are removed so a file with CRLF line ends splits at '\n' in the same way;
      // the column defaults to 1.
      lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
      values = _listColumn(Str::of(lines), '\n', ',', column, 65535);
      description = argsFrom(args, 3);
      break;
    }
    case kFormHtmlCustom:
      values = argValue(part(1));
      description = argsFrom(args, 2);
      break;
    case kFormHtmlFloat: {
      Str spec = trimmed(part(1));
      // The spec is "n;values": "3;a,b" gives n 3 with values a,b, and with no ';' the whole spec
      // is n and there are no values.
      const std::uint16_t semi = _strFind(spec, ";"_s, true);
      Str num = semi == kNotFound ? spec : spec.take(semi);
      n = num.empty() ? 0 : _exprInt(num);
      values = semi == kNotFound ? Str() : argValue(spec.drop(semi + 1u));
      description = argsFrom(args, 2);
      break;
    }
    default:
      break;
  }
  if (values.isError()) return values.code();
  // The form writer indents by its own element depth; the page's column is
  // put in front of every line it writes.
  Indented state;
  state.next = _htmlGetOutput();
  const int column = _pageIndent();
  // The prefix is one tab for each 4 columns and two spaces for each remaining column, so column
  // 10 gives two tabs and four spaces.
  state.prefix = std::string(static_cast<std::size_t>(column / 4), '\t') +
                 std::string(static_cast<std::size_t>(column % 4) * 2, ' ');
  Code c;
  // Output is wrapped only when there is a writer and the column is positive; otherwise the form
  // is written unchanged.
  if (state.next.write && column > 0) {
    HtmlOutputScope scope(indentedWrite, &state);
    c = _formHtml(description, values, kind, n);
  } else {
    c = _formHtml(description, values, kind, n);
  }
  return c;
}

}  // namespace wl::dirs
