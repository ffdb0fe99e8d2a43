// Navigation written into the page: CURBRANCH, the breadcrumb trail.
#include <sys/stat.h>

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
#include "runtime/vars.h"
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

// One breadcrumb link: <a href="target" attributes>text</a>.
std::string anchor(const std::string& target, Str attributes, Str label) {
  // If encoding the href or the translated label fails, the result is empty, so the level shows
  // only its separator.
  Mark m = _stackMark();
  HtmlElement a;
  a.href = _htmlEncode(Str::of(target), henc::kQuotes);
  a.extra = attributes;
  Str open = _htmlElementText(hw::kA, a);
  Str text = _htmlEncode(translate(label));
  std::string out = open.ok() && text.ok() ? open.str() + text.str() + "</a>" : std::string();
  _stackRelease(m);
  return out;
}

// The page-mode target of ancestor level m (1-based): BRANCHTARS$ at the
// place of its label in BRANCHIDS$, else its branch's link item.
std::string pageModeTarget(const DirectiveContext* ctx, const std::vector<std::string>& parts,
                           std::size_t m) {
  Mark mk = _stackMark();
  std::string out;
  // The label's field position in BRANCHIDS$ picks the field at the same position in BRANCHTARS$.
  const Str label = Str::of(parts[m - 1]);
  const std::uint16_t at = _listFind(_varText("BRANCHIDS$"_s), label, ',');
  if (at) out = trimmed(_listField(_varText("BRANCHTARS$"_s), ',', at)).str();
  // If no target is found that way, the label path of the first m parts is built, for example /a/b
  // for m 2, and that node's link item is used.
  if (out.empty() && ctx && ctx->tree) {
    std::string labelPath;
    for (std::size_t k = 0; k < m; ++k) labelPath += "/" + parts[k];
    const int node = ctx->tree->find(Str::of(labelPath)).node;
    if (node >= 0) out = _navLinkItem(*ctx->tree, node).str();
  }
  _stackRelease(mk);
  return out;
}

}  // namespace

// curbranch -> [ separator [ "," levels [ "," attributes [ "," absolute ] ] ] ]
Code curBranch(const DirectiveContext* ctx, Str args) {
  StackScope sc;
  std::vector<Str> a = splitArgs(args);
  auto part = [&](std::size_t k) { return k < a.size() ? a[k] : Str(); };
  Str sep = argValue(part(0));
  if (sep.isError()) return sep.code();
  if (sep.empty()) sep = " | "_s;
  const std::string separator = sep.str();
  Str levelsArg = trimmed(part(1));
  // An empty or non-positive levels value links every ancestor.
  const int limit = levelsArg.empty() ? 0 : _exprInt(levelsArg);
  Str attrs = argValue(part(2));
  if (attrs.isError()) return attrs.code();
  bool absolute = false;
  if (Code c = argTrue(part(3), false, &absolute)) return c;
  const bool pageMode = _sysFlag(sys::kAuxStat, aux::kPageMode);

  // The page path is split at backslashes, so "about\\team" gives about and team; the last part is
  // the page itself.
  std::vector<std::string> parts;
  {
    std::string_view p = pageString(pagestr::kPath).view();
    while (!p.empty()) {
      const std::size_t cut = p.find('\\');
      parts.emplace_back(p.substr(0, cut));
      if (cut == std::string_view::npos) break;
      p.remove_prefix(cut + 1);
    }
  }
  const std::size_t n = parts.size();
  if (n == 0) return kOk;
  // The home label is that of the tree's first node, or "index" when no tree or node is found.
  std::string home = "index";
  if (ctx && ctx->tree) {
    TreePos first = ctx->tree->walkFirst();
    if (first.node >= 0) home = ctx->tree->field(first.node, branch::kLabel).str();
  }
  const std::string index = "index" + pageString(pagestr::kSuffix).str() + ".html";
  // c is 1 for a page without children, which takes one "../" less. For path a\b (n 2), home gets
  // "../index.html", or "../../index.html" when the page has children.
  const std::size_t c = hasChildren(ctx) ? 0 : 1;
  std::size_t linked = n;
  if (limit > 0 && static_cast<std::size_t>(limit) < linked) linked = static_cast<std::size_t>(limit);
  const LeftOutPages leftOut = LeftOutPages::fromSite();
  const int language = currentLanguage();
  std::string out;
  std::string levelPath;  // the page path of level j
  // j 0 is home, and each later j is ancestor parts[j-1]. The page's own part is never linked
  // here; it is written after the loop.
  for (std::size_t j = 0; j < linked; ++j) {
    // In page mode, home and the first ancestor both look up level 1.
    const std::size_t levelM = j == 0 ? 1 : j;
    // levelPath grows as "a", then "a\\b", and is what is checked for being left out.
    if (j > 0) levelPath += (j > 1 ? "\\" : "") + parts[j - 1];
    std::string target;
    if (!pageMode && leftOut.out(j == 0 ? home : levelPath, language)) {
      // An ancestor with no page in this language is named, not linked.
      Str name = _htmlEncode(translate(Str::of(j == 0 ? home : parts[j - 1])));
      if (name.isError()) return name.code();
      out += name.str() + separator;
      continue;
    }
    if (pageMode) {
      target = pageModeTarget(ctx, parts, levelM);
      // A page-mode level with no target is dropped entirely: no name and no separator.
      if (target.empty()) continue;
    } else if (absolute) {
      target = "/";
      // Each of the first j parts is turned into a URL path segment: j 2 gives /a/b/ followed by
      // the index file.
      for (std::size_t k = 0; k < j; ++k) target += _navUrlPath(parts[k]) + "/";
      target += index;
    } else {
      // Relative links climb n-j-c folders before the index file.
      for (std::size_t k = j + c; k < n; ++k) target += "../";
      target += index;
    }
    const std::string label = j == 0 ? home : parts[j - 1];
    out += anchor(target, attrs, Str::of(label)) + separator;
  }
  // The page's own name ends the trail, encoded but not linked, with no separator after it.
  Str last = _htmlEncode(translate(Str::of(parts[n - 1])));
  if (last.isError()) return last.code();
  out += last.view();
  return _pageWrite(Str::of(out), false);
}

}  // namespace wl::dirs
