// Files poured into the page: INCLUDE, ITER, and the page name rule that
// finds a branch's sub-page, script or text.
#include <sys/stat.h>

#include <algorithm>
#include <memory>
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
#include "runtime/workdir.h"
#include "services/errors.h"
#include "services/log.h"
#include "services/paths.h"
#include "site/build.h"
#include "site/directives_internal.h"
#include "site/hreflang.h"
#include "site/left_out.h"
#include "site/markdown.h"
#include "site/menus.h"

namespace wl::dirs {

namespace {

// Whatever _COUNT says, includes never nest deeper than this: a template
// that includes itself must end with 168, not exhaust the thread's stack.
constexpr int kMaxNesting = 64;

// Templates kept for the build stay below this many bytes; past it further
// files are read for each use (a site's own sources rarely come near it).
constexpr std::size_t kTemplateBudget = 64u << 20;

}  // namespace

// A file's text: kept for the build when keep is set (templates poured on
// many pages), read afresh when it changed on disk.
Text fileText(const std::string& path, bool keep, Code* code) {
  _pourRead(path);
  struct stat st {};
  if (::stat(_rtPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *code = kErrFileNotFound;
    return nullptr;
  }
  const std::int64_t size = static_cast<std::int64_t>(st.st_size);
  const std::int64_t mtime =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  auto it = dirState().templates.find(path);
  if (it != dirState().templates.end() && it->second.size == size && it->second.mtime == mtime)
    return it->second.text;
  std::string bytes;
  if (Code c = _hostFileText(path, &bytes)) {
    *code = c == kErrDenied ? c : _errorDetail(c, Str::of(path));
    return nullptr;
  }
  auto text = std::make_shared<const std::string>(std::move(bytes));
  if (it != dirState().templates.end()) {
    dirState().templateBytes -= it->second.text->size();
    dirState().templates.erase(it);
  }
  if (keep && dirState().templateBytes + text->size() <= kTemplateBudget) {
    dirState().templates.emplace(path, Cached{text, mtime, size});
    dirState().templateBytes += text->size();
  }
  return text;
}

// The first argument of the page name rule: a name of its own (*named), or
// the page path ("\\"-separated), cut to its first n levels by BRANCHLEVEL=n.
std::string pageBase(Str value, bool* named) {
  Mark m = _stackMark();
  const bool hasLevel = _optFind(value, "BRANCHLEVEL"_s, 0).offset != kNotFound;
  *named = !value.empty() && !hasLevel;
  std::string out = *named ? value.str() : pageString(pagestr::kPath).str();
  if (hasLevel) {
    const int levels = std::atoi(_optValue(value, "BRANCHLEVEL"_s, opt::kUnquote).str().c_str());
    std::size_t cut = 0;
    for (int k = 0; k < levels && cut != std::string::npos; ++k)
      cut = out.find('\\', k == 0 ? 0 : cut + 1);
    if (levels > 0 && cut != std::string::npos) out.resize(cut);
  }
  _stackRelease(m);
  return out;
}

std::string identifier(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '_');
  return path;
}

// The page name rule: a name of its own, else the page's identifier, cut
// back to each ancestor's in turn, else "default".
Lookup pageFile(Str value, const std::string& ext, bool search, bool addExt) {
  Lookup r;
  bool named = false;
  const std::string base = pageBase(value, &named);
  if (named) {
    r.name = base;
    if (addExt && pathtext::nameOf(base).find('.') == std::string_view::npos) r.name += "." + ext;
    r.path = search ? framesFind(Str::of(r.name)) : pathtext::slashes(r.name);
    if (!search && !fileExists(r.path)) r.path.clear();
    if (r.path.empty()) r.status = kErrFileNotFound;
    return r;
  }
  for (std::size_t cut = base.size(); cut != 0 && cut != std::string::npos;
       cut = base.rfind('\\', cut - 1)) {
    r.name = identifier(base.substr(0, cut)) + "." + ext;
    if (traceDetail()) logText("--- File: " + r.name);
    r.path = framesFind(Str::of(r.name));
    if (!r.path.empty()) return r;
  }
  r.name = "default." + ext;
  r.path = framesFind(Str::of(r.name));
  if (r.path.empty()) r.name.clear();  // no own file and no default: nothing to do
  return r;
}

namespace {

// Pours a file into the page with the directives.
[[nodiscard]] Code pour(DirectiveContext* ctx, const std::string& path, Str directiveList) {
  Code c = kOk;
  const Text text = fileText(path, true, &c);
  if (!text) return c;
  std::string_view view(*text);
  PageParams p = _directiveParams(ctx);
  p.page = Str::of(path);
  if (p.page.isError()) return p.page.code();
  p.directives = directiveList;
  p.depth = dirState().nesting;
  p.text = &view;
  return ParsePageEx(p);
}

}  // namespace

// include -> page [ "," list-variable [ "," sub-page-switch [ "," condition ] ] ]
Code include(DirectiveContext* ctx, Str args, bool missingIsError) {
  StackScope sc;
  if (traceDetail()) {
    logText("_webloomInclude.Begin Include: curdir: " + pathtext::cwd() +
            "   Root: " + _pathRole(role::kData).str() + "   params: " + args.str());
  }
  std::vector<Str> parts = splitArgs(args);
  auto part = [&](std::size_t k) { return k < parts.size() ? parts[k] : Str(); };
  Code c = kOk;
  if (parts.size() > 3) {
    bool go = true;
    c = argTrue(argsFrom(args, 3), true, &go);
    if (c || !go) return c;
  }
  if (_sysFlag(sys::kAuxStat, aux::kNoPrint)) return kOk;
  bool search = true;
  if ((c = argTrue(part(2), true, &search))) return c;
  Str value = argValue(part(0));
  if (value.isError()) return value.code();
  Lookup file = pageFile(value, "sub.html", search, false);
  if (file.status == kOk && file.name.empty()) return kOk;
  if (file.status == kErrFileNotFound) {
    if (search) {
      logText(_hostErrorName(kErrFileNotFound).str() + ". framePath$:" +
              _varText("framePath$"_s).str());
    }
    logText("--- File: " + file.name);
    if (!missingIsError) return kOk;
    return _errorDetail(kErrFileNotFound, Str::of(file.name));
  }
  const int depth = _sysInt(sys::kCount);
  if (depth <= 0 || dirState().nesting >= kMaxNesting) {
    _errorRecord(kErrDataBound, src::kWebloom);
    return _errorDetail(kErrDataBound, _strConcat("INCLUDE"_s, args));
  }
  Str listName = trimmed(part(1));
  Str listValue = listName.empty() ? Str() : _varText(listName);
  const std::string list = listValue.empty() ? std::string(kDirectiveList) : listValue.str();
  // Nothing of this level stays on the string stack while the file is
  // poured: includes nest as deep as _COUNT allows.
  sc.release();
  const std::size_t level = _tabCount(tab::kFnArgs);
  _sysIntSet(sys::kCount, depth - 1);
  ++dirState().nesting;
  c = pour(ctx, file.path, Str::of(list));
  --dirState().nesting;
  _sysIntSet(sys::kCount, depth);
  if (c < 128 && _tabCount(tab::kFnArgs) != level) {
    (void)_tabTruncate(tab::kFnArgs,
                       std::min(level, _tabCount(tab::kFnArgs)));  // shrinks: cannot fail
    c = _errorDetail(kErrBadInput, _strConcat("INCLUDE"_s, _strWrap(args, '[')));
  }
  if (c >= 128 && _traceTest(c, trace::kErrors | trace::kDetail))
    logText("_webloomInclude.: " + _hostErrorName(c).str());
  return c;
}

// iter -> label-path [ "," include-list ]
Code iter(DirectiveContext* ctx, Str args) {
  StackScope sc;
  std::vector<Str> a = splitArgs(args);
  Str path = argValue(a.empty() ? Str() : a[0]);
  if (path.isError()) return path.code();
  Str list = argValue(a.size() > 1 ? a[1] : Str());
  if (list.isError()) return list.code();
  if (!ctx || !ctx->tree || path.empty())
    return _errorDetail(kErrBadInput, _strConcat("ITER "_s, path));
  std::string labelPath = pathtext::slashes(path.view());
  if (labelPath[0] != '/') labelPath.insert(labelPath.begin(), '/');
  const SiteTree& tree = *ctx->tree;
  const int node = tree.find(Str::of(labelPath)).node;
  if (node < 0 || tree.node(node).child < 0)
    return _errorDetail(kErrBadInput, _strConcat("ITER "_s, path));
  const std::string sets = list.str();
  const std::uint16_t count = _listCount(Str::of(sets), ',');
  // Each child is included as the page being built, then the page's own
  // strings come back.
  std::string saved[7];
  for (int k = 0; k < 7; ++k) saved[k] = pageString(k).str();
  const int savedNode = ctx->node;
  Code c = kOk;
  int k = 0;
  const LeftOutPages leftOut = LeftOutPages::fromSite();
  const int language = currentLanguage();
  for (int child = tree.node(node).child; child >= 0 && !c; child = tree.node(child).next) {
    ++k;  // a child keeps its argument set when one before it is left out
    // A child with no page in this language gets no card or link here.
    if (leftOut.out(tree, child, language)) continue;
    StackScope perChild;
    c = _buildPageStrings(tree, child);
    ctx->node = child;
    Str set = count <= 1 ? Str::of(sets) : _listField(Str::of(sets), ',', (k - 1) % count + 1);
    if (!c) c = include(ctx, set, true);
  }
  ctx->node = savedNode;
  for (int e = 0; e < 7; ++e)
    if (e != pagestr::kSuffix)  // back to what they held: they fit then
      (void)_tabSet(tab::kErr, static_cast<std::size_t>(e), Str::of(saved[e]));
  return c;
}

}  // namespace wl::dirs

namespace wl {

using namespace dirs;

std::shared_ptr<const std::string> _directiveTemplate(Str path, Code* code) noexcept {
  Code local = kOk;
  if (!code) code = &local;
  *code = kOk;
  if (path.isError()) {
    *code = path.code();
    return nullptr;
  }
  return fileText(path.str(), true, code);
}

}  // namespace wl
