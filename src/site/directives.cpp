// The page directives: the table of directives and their dispatcher, the
// state they keep between pages and the argument helpers they share.
//
// To add a directive: its name at the end of kDirectiveList and its number
// in directives.h, its name in kNames and its case in _directiveDispatch
// below, and its handler in the file of its group (directives_include.cpp,
// _text, _nav, _script; declared in directives_internal.h). The frames name
// index is in directives_frames.cpp, the page functions in
// directives_functions.cpp.
#include "site/directives.h"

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
#include "services/log.h"
#include "site/build.h"
#include "site/directives_internal.h"
#include "site/hreflang.h"
#include "site/left_out.h"
#include "site/menus.h"

namespace wl::dirs {

DirectiveState& dirState() { return _ctxState<DirectiveState>(); }

bool traceDetail() { return _traceTest(0, trace::kDetail); }

void logText(const std::string& s) { (void)_logLine(Str::of(s)); }  // best effort

Str trimmed(Str s) { return _strTrim(s, 3); }

// The page strings the directives read.
Str pageString(int entry) { return _tabGet(tab::kErr, static_cast<std::size_t>(entry)); }

int currentLanguage() {
  const int k = _listFind("_en,_es,_fr,_de,_it"_s, pageString(pagestr::kSuffix), ',');
  return k ? k - 1 : kBuildNoLanguage;
}

bool hasChildren(const DirectiveContext* ctx) {
  return ctx && ctx->tree && ctx->node >= 0 && ctx->tree->node(ctx->node).child >= 0;
}

// The value of an argument expression as text (pushed); "" for none.
Str argValue(Str arg) {
  StackScope sc;
  Str t = trimmed(arg);
  if (t.isError() || t.empty()) return sc.ret(t.isError() ? t : _strCopy(Str()));
  return sc.ret(_exprText(t));
}

// Whether an argument reads as true; empty counts as def.
Code argTrue(Str arg, bool def, bool* out) {
  StackScope sc;
  Str t = trimmed(arg);
  if (t.empty()) {
    *out = def;
    return kOk;
  }
  const Code c = _exprTest(t);
  if (c > 1) return c;
  *out = c == 1;
  return kOk;
}

std::vector<Str> splitArgs(Str args) { return _listArgs(args, ","); }

Str argsFrom(Str args, std::size_t k) {
  std::vector<Str> parts = splitArgs(args);
  if (k >= parts.size()) return Str();
  return args.drop(static_cast<std::size_t>(parts[k].data() - args.data()));
}

// The translated text of a name, or its deferred form without texts (pushed).
// Written into the page itself, so the deferred form has plain brackets.
Str translate(Str name) { return _buildTranslate(name); }

}  // namespace wl::dirs

namespace wl {

using namespace dirs;

namespace {

constexpr const char* kNames[] = {"MENU", "LANG", "CURBRANCH", "INCLUDE", "LANG_SEL",
                                  "LANG_ID", "TEXT", "SITEMAP", "LOGSTAT", "SCRIPT",
                                  "ACCEPT", "LOCALVARS", "ITER", "UPLOADABLE"};

// Sets the page context of the thread; the opener runs when a page starts.
Str opener(Str page, void* user) {
  if (user) dirState().ctx = static_cast<DirectiveContext*>(user);
  return _hostResolve(page);
}

}  // namespace

PageParams _directiveParams(DirectiveContext* ctx) noexcept {
  dirState().ctx = ctx;
  PageParams p;
  p.macros = ctx ? Str::of(ctx->macros) : Str();
  p.directives = Str::of(kDirectiveList);
  p.handler = _directiveDispatch;
  p.opener = opener;
  p.user = ctx;
  p.includeDirective = directive::kInclude;
  return p;
}

Code _directiveDispatch(int number, Str args, Str macros, int flags, void* user) noexcept {
  if (number < directive::kMenu || number > directive::kUploadable)
    return _pageDirectiveDefault(number, args, macros, flags, user);
  auto* ctx = static_cast<DirectiveContext*>(user);
  if (ctx) dirState().ctx = ctx;
  if (traceDetail()) logText(std::string(kNames[number - 1]) + ": " + args.str());
  StackScope sc;
  Code c = kOk;
  switch (number) {
    case directive::kMenu:
      c = _menuBar(args);
      break;
    case directive::kLang:
      c = lang(args);
      break;
    case directive::kCurBranch:
      c = curBranch(ctx, args);
      break;
    case directive::kInclude:
      c = include(ctx, args, false);
      break;
    case directive::kLangSel: {
      LangSelPage page;
      page.pagePath = pageString(pagestr::kPath);
      page.hasChildren = hasChildren(ctx);
      page.language = currentLanguage();
      page.tree = ctx ? ctx->tree : nullptr;
      Str list = trimmed(args);
      c = _langSelWrite(list, ctx ? ctx->langMask : 0, page, _sysFlag(sys::kAuxStat, aux::kPageMode));
      break;
    }
    case directive::kLangId:
      c = _pageWrite(pageString(pagestr::kSuffix), false);
      break;
    case directive::kText:
      c = text(args);
      break;
    case directive::kSitemap:
      if (!ctx || !ctx->tree) break;
      c = _sitemapWrite(*ctx->tree, args, ctx->node, currentLanguage(), translate);
      break;
    case directive::kLogStat:
      c = kErrRemoved;
      break;
    case directive::kScript:
      c = script(args);
      break;
    case directive::kAccept:
      c = accept(macros, args);
      break;
    case directive::kLocalVars:
      c = localVars(args);
      break;
    case directive::kIter:
      c = iter(ctx, args);
      break;
    case directive::kUploadable:
      c = uploadable(ctx, args);
      break;
  }
  return c;
}

void _directiveReset() noexcept {
  dirState().ctx = nullptr;
  dirState().index.clear();
  dirState().indexRoot.clear();
  dirState().indexed = false;
  dirState().indexStatus = kOk;
  dirState().templates.clear();
  dirState().pagesTree = nullptr;
  dirState().pages.clear();
  dirState().templateBytes = 0;
}

const DirectiveContext* _directiveCurrent() noexcept { return dirState().ctx; }

}  // namespace wl
