// Files, scripts, macros and the environment: FN#FLEN, EXEC$, READ$, WRITE,
// MACRO$, ENVRON$. Files go through the host (safe access, numbered files).
#include <cstdlib>
#include <string>

#include "runtime/context.h"
#include "runtime/expr.h"
#include "runtime/fn_internal.h"
#include "runtime/format.h"
#include "runtime/hooks.h"
#include "runtime/host.h"
#include "runtime/list.h"
#include "runtime/pour_record.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"

namespace wl::fnlib {
namespace {

// The table where scripts run through the hook leave their result for EXEC$.
constexpr int kResultTable = 30;
// The WRITE offset that saves statements instead of writing bytes.
constexpr std::int64_t kSaveStatements = -3;

bool isSep(unsigned char c) { return c == '/' || c == '\\'; }

// True only when a dot follows the last path separator, so "dir.d/file" counts as having no
// extension.
bool hasExtension(Str name) {
  for (std::size_t i = name.size(); i-- > 0;) {
    if (name[i] == '.') return true;
    if (isSep(name[i])) return false;
  }
  return false;
}

bool hasWildcard(Str s) { return _strFindAny(s, "*?"_s, true) != kNotFound; }

// NUL-separated names as a comma list, without "." and "..".
Str commaList(Str names) {
  // An error from the host listing passes through unchanged.
  if (names.isError()) return names;
  Mark m = _stackMark();
  StackWriter w;
  bool first = true;
  for (int k = 1, n = _listCount(names, '\0'); k <= n; ++k) {
    Str f = _listField(names, '\0', k);
    if (f == "."_s || f == ".."_s) continue;
    if (!first) w.put(',');
    w.put(f);
    first = false;
  }
  return _stackReturn(m, w.finish());
}

// Checks read access first. A wildcard lists the matching names, and a folder lists its entries.
// Otherwise bytes are read from offset, and a negative count reads to the end. A negative offset
// is refused only for plain files.
Str readPath(Str path, std::int64_t offset, int count) {
  StackScope sc;
  Str file = _hostResolve(path);
  if (file.isError()) return sc.ret(file);
  if (Code c = _hostFileAccess(file, false)) return sc.ret(Str::error(c));
  if (hasWildcard(file)) return sc.ret(commaList(_hostFileList(file)));
  HostFileInfo info;
  if (_hostFileInfo(file, &info) == kOk && info.folder) {
    return sc.ret(commaList(_hostFileList(_strConcat(file, "/*"_s))));
  }
  if (offset < 0) return sc.ret(Str::error(kErrBadInput));
  return sc.ret(_hostFileRead(file, offset, count < 0 ? -1 : count));
}

[[nodiscard]] Code writePath(Str path, std::int64_t offset, Str text) {
  StackScope sc;
  Str file = _hostResolve(path);
  if (file.isError()) return file.code();
  Code c = _hostFileAccess(file, true);
  if (c) return c;
  if (offset == kSaveStatements) {
    // The statements file runs again afterwards: keep the names off table 35.
    return _exprFileSave(_strCopy(path), _strCopy(text));
  }
  // Offsets below -3 are bad input; -2 and above go to the host write.
  if (offset < kSaveStatements) return kErrBadInput;
  return _hostFileWrite(file, text, offset);
}

}  // namespace

// Returns the size times the number scale. Folders and failed lookups give 0.
Code fileLength(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 1)) return c;
  Str path;
  if (Code c = _fnArgText(a, 1, &path)) return c;
  Mark m = _stackMark();
  HostFileInfo info;
  Code c = _hostFileInfo(_hostResolve(path), &info);
  _stackRelease(m);
  return pushNum(c == kOk && !info.folder ? info.size * _numScale() : 0);
}

Code execute(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 2)) return c;
  Str name, file;
  if (Code c = _fnArgText(a, 1, &name)) return c;
  if (Code c = _fnArgText(a, 2, &file)) return c;
  StackScope sc;
  // What runs may change table 35, where the arguments live.
  name = _strCopy(name);
  file = _strCopy(file);
  // A name with an extension and no file runs as a statements file. Codes of 128 and up are
  // returned as errors, and anything lower gives empty text.
  if (hasExtension(name) && file.empty()) {
    Code c = _exprFile(name, Str(), 0);
    return c >= 128 ? c : sc.ret(Str()).code();
  }
  auto run = _hookAs<hook::ScriptRunFn>(hook::kScriptRun);
  if (!run) return kErrRemoved;
  // Counting table 30 before the run means only a result pushed by this run is popped; older
  // entries stay.
  const std::size_t results = _tabCount(kResultTable);
  Code c = run(name, file, 2);
  sc.release();
  // Codes above 120 from the hook are returned as errors.
  if (c > 120) return c;
  if (_tabCount(kResultTable) > results) return sc.ret(_tabPopValue(kResultTable)).code();
  return sc.ret(Str()).code();
}

Code readFile(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 3)) return c;
  std::int64_t offset;
  int count;
  if (Code c = _fnArgWhole(a, 2, &offset, 0)) return c;
  if (Code c = _fnArgInt(a, 3, &count, -1)) return c;
  if (_fnArgKind(a, 1) == ArgKind::Number) {
    std::int64_t n;
    if (Code c = _fnArgWhole(a, 1, &n, 0)) return c;
    // Handles outside 0..65535 are passed to the host as -1.
    const int handle = n < 0 || n > 65535 ? -1 : static_cast<int>(n);
    // A count of 0 is an end-of-file test. It gives "\x1A" when offset is at or past the size,
    // empty text before that, and 151 when the handle has no size.
    if (count == 0) {
      std::int64_t size = _hostHandleSize(handle);
      if (size < 0) return 151;
      return pushText(offset >= size ? "\x1A"_s : Str());
    }
    return _hostHandleRead(handle, offset, count < 0 ? -1 : count).code();
  }
  Str path;
  if (Code c = _fnArgText(a, 1, &path)) return c;
  if (path.empty()) return kErrBadInput;
  return readPath(path, offset, count).code();
}

// Returns the status as a number. An empty path sends the text to the host log instead of a file.
Code writeFile(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 3)) return c;
  std::int64_t offset;
  Str text;
  if (Code c = _fnArgWhole(a, 2, &offset, 0)) return c;
  if (Code c = _fnArgText(a, 3, &text)) return c;
  Code status;
  Str path;
  if (_fnArgKind(a, 1) == ArgKind::Number) {
    std::int64_t n;
    if (Code c = _fnArgWhole(a, 1, &n, 0)) return c;
    status = _hostHandleWrite(n < 0 || n > 65535 ? -1 : static_cast<int>(n), text, offset);
  } else {
    if (Code c = _fnArgText(a, 1, &path)) return c;
    if (path.empty()) {
      _hostLog(text);
      status = kOk;
    } else {
      status = writePath(path, offset, text);
    }
  }
  // Failures of 128 and up are also logged, with the error name and the quoted path.
  if (status >= 128) {
    Mark m = _stackMark();
    _hostLog(_fmtBrackets("[$] [$]"_s, {_hostErrorName(status), _strQuote(path, '"')}));
    _stackRelease(m);
  }
  return pushNum(std::int64_t{status} * _numScale());
}

Code macro(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 3)) return c;
  Str text, macros;
  int mode;
  if (Code c = _fnArgText(a, 1, &text)) return c;
  if (Code c = _fnArgInt(a, 2, &mode, 0)) return c;
  if (Code c = _fnArgText(a, 3, &macros)) return c;
  auto expandFn = _hookAs<hook::MacroExpandFn>(hook::kMacroExpand);
  if (!expandFn) return kErrRemoved;
  Mark m = _stackMark();
  text = _strCopy(text);
  macros = _strCopy(macros);
  // When macros text is given, the hook receives mode 21 in place of the caller's mode.
  Str r = expandFn(text, macros.empty() ? mode : 21, macros);
  // Bit 8 trims the expansion and evaluates it as an expression.
  if (r.ok() && (mode & 8)) r = _exprText(_strTrim(r, 3));
  return _stackReturn(m, r).code();
}

Code environment(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 3)) return c;
  Str name;
  int t, e;
  if (Code c = _fnArgText(a, 1, &name)) return c;
  if (Code c = _fnArgInt(a, 2, &t, 0)) return c;
  if (Code c = _fnArgInt(a, 3, &e, 0)) return c;
  if (name.empty()) return kErrBadInput;
  // With a second argument, name is looked up as a token option in entry e of table t.
  if (a.count >= 2) {
    if (t < 0 || e < 0) return kErrOutBound;
    return _optValue(_tabGet(t, static_cast<std::size_t>(e)), name, opt::kToken).code();
  }
  // A name that starts with A to Z and contains "_" reads the process environment. Any other name
  // goes to the host options.
  if (name[0] >= 'A' && name[0] <= 'Z' && _strFindChar(name, '_', true) != kNotFound) {
    const char* v = _pourGetenv(name.str().c_str());
    return _strPush(v ? std::string_view(v) : std::string_view()).code();
  }
  return _hostOption(name).code();
}

}  // namespace wl::fnlib
