/*
 * Expands bracket macros. _macroExpandEx runs a macro::Scanner over the text, checks each
 * content's parentheses with split, gets its value from _macroValue and hands it back through
 * replace. _macroValue first tries the macro list, the host's command-line options and the process
 * environment (with kLookup), otherwise evaluates the content as an expression, then trims and
 * optionally quotes the result. All work is pushed on the runtime stack inside StackScope, and
 * each value is released once the scanner has copied it. _macroExpand turns a quiet failure into
 * its error value, _macroEscapes converts escaped brackets, and _macroStart installs _macroExpand
 * as the hook.
 */
#include "runtime/macro.h"

#include <cstdlib>
#include <cstring>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/format.h"
#include "runtime/hooks.h"
#include "runtime/host.h"
#include "runtime/list.h"
#include "runtime/macro_scan.h"
#include "runtime/pour_record.h"
#include "runtime/stack.h"
#include "runtime/text.h"
#include "runtime/vars.h"

namespace wl {
namespace {

// The process environment variable name (pushed; "" when unset). A name
// holding "=" or NUL cannot be one; nor can one that leaves no room for its
// terminating NUL in a text.
Str environment(Str name) {
  // A name of kMaxText bytes or more is refused because the NUL-terminated copy needs one byte
  // more.
  if (name.empty() || name.size() >= kMaxText || std::memchr(name.data(), '=', name.size()) ||
      std::memchr(name.data(), '\0', name.size())) {
    return Str();
  }
  // _pourGetenv takes a C string, so the name is copied onto the stack with a terminator.
  char* z = _stackAllocPtr(name.size() + 1u);
  if (!z) return Str::error(kErrMemory);
  std::memcpy(z, name.data(), name.size());
  z[name.size()] = '\0';
  const char* v = _pourGetenv(z);
  return v ? _strPush(v) : Str();
}

// The looked-up value of content: macro list, command-line option, environment.
Str lookup(Str content, Str macros) {
  // Each source is tried in turn. An error or a non-empty value stops the search, while an empty
  // value falls through, so an empty macro-list entry counts as absent.
  Str v = _optValue(macros, content, opt::kToken);
  if (v.isError() || !v.empty()) return v;
  v = _hostOption(content);
  if (v.isError() || !v.empty()) return v;
  return environment(content);
}

// The value of content as an expression: a text as it is, a number with
// _PRECIS decimals (0 as "0" unless zeroEmpty).
Str evaluate(Str content, bool zeroEmpty) {
  StackScope sc;
  const Code c = _exprEval(content);
  // kExprText leaves the text on top of the stack. Any code other than kExprNumber is returned as
  // the error code.
  if (c == kExprText) return sc.ret(_stackTop());
  if (c != kExprNumber) {
    return Str::error(c);
  }
  const std::int64_t v = _numRead(_stackTop());
  Str t = _numToText(v, _sysInt(sys::kPrecis));
  // When _numToText gives empty text, as it does for 0 per the header, "0" is used unless
  // zeroEmpty.
  if (t.ok() && t.empty() && !zeroEmpty) t = "0"_s;
  return sc.ret(t);
}

// Records code with detail (which may lie on the stack); the caller's scope
// then drops what it pushed.
Str fail(Code code, Str detail) {
  _errorRecord(code, src::kWebloom);
  _errorDetail(code, detail);
  return Str::error(code);
}

}  // namespace

Str _macroValue(Str content, int flags, Str macros) noexcept {
  if (content.isError()) return content;
  StackScope sc;
  Str v;
  if (flags & mf::kLookup) {
    v = lookup(content, macros);
    if (v.isError()) return sc.ret(v);
  }
  // v is empty either because no lookup ran or because nothing was found. A content ending in "%"
  // is never evaluated: without kLookup "50%" is its own value, and with kLookup an unfound one
  // stays empty.
  if (v.empty()) {
    const bool percent = !content.empty() && content[content.size() - 1] == '%';
    if (!percent) {
      v = evaluate(content, flags & mf::kZeroEmpty);
      if (v.isError()) return sc.ret(v);
    } else if (!(flags & mf::kLookup)) {
      v = content;
    }
  }
  if (!(flags & mf::kNoTrim)) v = macro::trimmed(v);
  if ((flags & mf::kRequired) && v.empty()) {
    // The quiet failure carries content as its detail, so _macroExpandEx can replace it by "" and
    // go on.
    return Str::error(_errorDetail(kErrQuiet, content));
  }
  if (flags & mf::kQuote) v = _strQuote(v, (flags & mf::kDoubleQuote) ? '"' : '\'');
  return sc.ret(v);
}

// text -> { char | "[" content "]" }, innermost macros first.
Str _macroExpandEx(Str text, int flags, Str macros, Code* quiet) noexcept {
  if (text.isError()) return text;
  if (macros.isError()) return macros;
  if (quiet) *quiet = kOk;
  StackScope sc;
  macro::Scanner scan((flags & mf::kPlain) ? macro::Quotes::kPlain : macro::Quotes::kAll);
  scan.load(text);
  macro::Found f;
  while (scan.next(&f)) {
    const Str raw = scan.content(f);
    // Only the trimmed content is evaluated. Error 147 from split (a "(" without a later ")") is
    // reported as a syntax failure, with the raw content wrapped back in brackets as the detail.
    const Str content = macro::trimmed(raw);
    macro::Parts parts;
    if (macro::split(content, &parts)) {
      return fail(kErrSyntax, _strWrap(raw, '['));
    }
    // Once replace has copied v into the scanner's buffer, the stack is released back to vm, so
    // pushed values do not pile up across macros.
    Mark vm = _stackMark();
    Str v = _macroValue(content, flags, macros);
    if (v.code() == kErrQuiet) {
      if (quiet) *quiet = kErrQuiet;
      v = Str();
    } else if (v.isError()) {
      return sc.ret(v);
    }
    // A value equal to its own macro, such as "[X]" for content "X", would be found again forever,
    // so it fails at once with the loop error.
    if (macro::reproduces(raw, v)) return fail(kErrLoop, _strWrap(raw, '['));
    if (Code c = scan.replace(f, v, flags & mf::kRescan)) return fail(c, text);
    _stackRelease(vm);
  }
  Str r = scan.out();
  if (flags & mf::kEscapes) r = _macroEscapes(r);
  return sc.ret(r);
}

Str _macroExpand(Str text, int flags, Str macros) noexcept {
  Code quiet = kOk;
  Mark m = _stackMark();
  Str r = _macroExpandEx(text, flags, macros, &quiet);
  // The text expanded fine but a macro failed quietly: the pushed result is dropped and the error
  // value 121 is returned in its place.
  if (r.ok() && quiet) return _stackReturn(m, Str::error(quiet));
  return r;
}

Str _macroEscapes(Str s) noexcept {
  if (s.isError()) return s;
  const char* p = s.data();
  const std::size_t n = s.size();
  const void* first = std::memchr(p, '\\', n);
  if (!first) return s;
  Mark m = _stackMark();
  // The result is never longer than s, because each escape drops its backslash, so n bytes
  // suffice; the top is shrunk to the k bytes written.
  char* out = _stackAllocPtr(n);
  if (!out) return _stackReturn(m, Str::error(kErrMemory));
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    // "\{" becomes "[" and "\}" becomes "]". For "\{{" the doubled check writes "{" and skips one
    // byte, the second "{" is then copied, giving "{{". A backslash followed by anything else is
    // copied as it is.
    if (c == '\\' && i + 1 < n && (p[i + 1] == '{' || p[i + 1] == '}')) {
      const bool doubled = p[i + 1] == '{' && i + 2 < n && p[i + 2] == '{';
      out[k++] = doubled ? '{' : p[i + 1] == '{' ? '[' : ']';
      ++i;
      continue;
    }
    out[k++] = c;
  }
  _stackShrinkTop(static_cast<std::uint16_t>(k));
  return _stackTop();
}

void _macroStart() noexcept {
  // The function is cast first to the hook's typed signature, then to the generic HookFn the hook
  // table stores.
  _hookSet(hook::kMacroExpand, reinterpret_cast<HookFn>(static_cast<hook::MacroExpandFn>(&_macroExpand)));
}

}  // namespace wl
