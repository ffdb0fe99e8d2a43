// The page functions usable in bracketed expressions: Include,
// IncludeFile$, cgiName$, LoginLink$ (and HREFLANG$, registered from
// hreflang.cpp).
#include <fnmatch.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/expr.h"
#include "runtime/fn.h"
#include "runtime/format.h"
#include "runtime/host.h"
#include "runtime/hooks.h"
#include "runtime/html.h"
#include "runtime/list.h"
#include "runtime/menubar.h"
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
#include "site/hreflang.h"
#include "site/left_out.h"
#include "site/markdown.h"
#include "site/menus.h"

namespace wl {

using namespace dirs;

namespace {

// Include(page; list; switch; condition): INCLUDE in the page being poured,
// its arguments forming the call's frame for LOCALVARS.
[[nodiscard]] Code fnInclude(FnArgs& a) {
  // Each argument is kept in two forms: joined, a comma list where text arguments are wrapped in
  // single quotes, which becomes INCLUDE's argument text, and values, the plain texts that become
  // the call's frame. For example, Include("a"; 2) gives joined 'a',2 and values a and 2.
  std::string joined;
  std::vector<std::string> values;
  for (int k = 1; k <= a.count; ++k) {
    StackScope sc;
    if (k > 1) joined += ',';
    Str t;
    const ArgKind kind = _fnArgKind(a, k);
    if (Code c = _fnArgTextOf(a, k, &t)) return c;
    // An empty number argument counts as 0 in both forms.
    if (kind == ArgKind::Number && t.empty()) t = "0"_s;
    values.push_back(t.str());
    Str shown = kind == ArgKind::Text ? _strQuote(_strCopy(t), '\'') : t;
    if (shown.isError()) return shown.code();
    joined += shown.view();
  }
  // The values as texts form the frame that LOCALVARS binds.
  const std::size_t base = _tabCount(tab::kFnArgs);
  // Each slot is that value's index on table kFnArgs, so LOCALVARS can read the arguments by
  // position.
  std::vector<long> slots;
  Code c = kOk;
  for (const std::string& v : values) {
    slots.push_back(static_cast<long>(_tabCount(tab::kFnArgs)));
    // A failed push ends the loop and skips the include, but the truncate below still removes
    // whatever was pushed.
    if ((c = _tabPush(tab::kFnArgs, Str::of(v)))) break;
  }
  if (!c) {
    // FrameScope records the table count after the pushes; LOCALVARS binds only while the count is
    // still that.
    FrameScope frame(slots);
    c = include(dirState().ctx, Str::of(joined), false);
  }
  (void)_tabTruncate(tab::kFnArgs,
                     std::min(base, _tabCount(tab::kFnArgs)));  // shrinks: cannot fail
  // Codes of 128 and above are passed on as errors. A smaller result is pushed as a number scaled
  // by the precision setting: with kPrecis 2, a result of 3 becomes 300.
  if (c >= 128) return c;
  std::int64_t scaled = c;
  for (int k = _sysInt(sys::kPrecis); k > 0; --k) scaled *= 10;
  return _numPush(scaled).code();
}

[[nodiscard]] Code fnIncludeFile(FnArgs& a) {
  if (Code c = _fnArgRange(a, 0, 1)) return c;
  StackScope sc;
  Str page;
  if (Code c = _fnArgTextOf(a, 1, &page)) return c;
  page = _strCopy(page);
  // The page name rule with extension sub.html, searched in the frames index, with no extension
  // added to a name of its own.
  Lookup file = pageFile(page, "sub.html", true, false);
  if (!file.path.empty()) return sc.ret(_strPush(file.path)).code();
  // When nothing is found, the result is the error's name as text, not an error code, so the
  // expression goes on.
  return sc.ret(_strCopy(_hostErrorName(kErrFileNotFound))).code();
}

[[nodiscard]] Code fnCgiName(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 1)) return c;
  StackScope sc;
  Str path;
  if (Code c = _fnArgTextOf(a, 1, &path)) return c;
  return sc.ret(_strPush(pathtext::slashes(path.view()))).code();
}

// LoginLink$(format; pattern; format; pattern; ...)
[[nodiscard]] Code fnLoginLink(FnArgs& a) {
  StackScope sc;
  // The patterns are matched against the page path, with "\\index" added for a page that has
  // children.
  std::string page = pageString(pagestr::kPath).str();
  if (hasChildren(dirState().ctx)) page += "\\index";
  // code is the page suffix without its first character; an empty suffix gives empty.
  const std::string code = pageString(pagestr::kSuffix).str().substr(
      pageString(pagestr::kSuffix).empty() ? 0 : 1);
  // Arguments are read as format/pattern pairs, and an unpaired last argument is ignored. The
  // first pattern that matches, with case folded and backslash not an escape, decides the result.
  for (int k = 1; k + 1 <= a.count; k += 2) {
    Str format, pattern;
    if (Code c = _fnArgTextOf(a, k, &format)) return c;
    const std::string f = format.str();
    if (Code c = _fnArgTextOf(a, k + 1, &pattern)) return c;
    const std::string p = pattern.str();
    if (::fnmatch(p.c_str(), page.c_str(), FNM_NOESCAPE | FNM_CASEFOLD) != 0) continue;
    // A matching pair whose format is empty or starts with '(' ends the search with empty text.
    if (f.empty() || f[0] == '(') break;
    // The format comes from the page: the runtime's own formatter reads only
    // the one argument given.
    Str out = _fmtPrintf(kMaxText, Str::of(f), {Str::of(code)});
    return sc.ret(out).code();
  }
  return sc.ret(_strCopy(Str())).code();
}

}  // namespace

Code _directiveFunctionsRegister() noexcept {
  struct Entry {
    Str name;
    FnHandler handler;
    FnTouch touch;
  };
  const Entry entries[] = {
      {"cgiName$"_s, fnCgiName, FnTouch::kTold},
      {"Include"_s, fnInclude, FnTouch::kTold},
      {"IncludeFile$"_s, fnIncludeFile, FnTouch::kTold},
      {"LoginLink$"_s, fnLoginLink, FnTouch::kTold},
  };
  for (const Entry& e : entries) {
    Code c = _fnRegister(e.name, e.handler, kFnArgsAll, e.touch);
    // kErrUndef does not stop registration; any other error returns before HREFLANG$ is
    // registered.
    if (c && c != kErrUndef) return c;
  }
  return _hreflangRegister();
}

}  // namespace wl
