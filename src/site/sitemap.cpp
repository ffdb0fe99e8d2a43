/*
 * Writes the HTML sitemap as one anchor line per branch, indented two tabs per level.
 * _sitemapWrite walks the tree in order, optionally only below the current branch when SUBLEVEL is
 * set, and skips branches that are excluded by label or template or are left out for the language.
 * line builds each anchor from the branch's link item or its page path and prints it through
 * _htmlPrint.
 */
#include <cstdlib>
#include <string>

#include "runtime/html.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "site/build.h"
#include "site/left_out.h"
#include "site/menus.h"

namespace wl {

namespace {

// The listed branch's anchor line: its link item or its page relative to
// the site folder (folders, label, "/index" for a branch with children, the
// suffix and ".html"), which RELPATH$ has no part in.
[[nodiscard]] Code line(const SiteTree& tree, int node, int depth, int language, NavTranslate translate) {
  StackScope sc;
  Str target = _navLinkItem(tree, node);
  if (target.empty()) {
    Str path = _treePagePath(tree, node);
    if (path.isError()) return path.code();
    std::string rel = _navUrlPath(path.view());
    // A first level holding ":" would read as a URL scheme.
    if (rel.substr(0, rel.find('/')).find(':') != std::string::npos) rel.insert(0, "./");
    // A branch with children links to its folder's index page: a branch whose path is about_us and
    // that has children gives about_us/index, then the suffix and .html.
    if (tree.node(node).child >= 0) rel += "/index";
    rel += _buildLangSuffix(language).view();
    rel += ".html";
    target = _strPush(rel);
  }
  HtmlElement a;
  a.href = _htmlEncode(target, henc::kQuotes);
  Str open = _htmlElementText(hw::kA, a);
  Str text = _htmlEncode(_navLabelText(tree.field(node, branch::kLabel), translate));
  if (open.isError()) return open.code();
  if (text.isError()) return text.code();
  std::string out;
  for (int k = 0; k < depth; ++k) out += "\t\t";
  out += open.str() + text.str() + "</a>\r\n";
  return _htmlPrint(0, Str::of(out));
}

}  // namespace

Code _sitemapWrite(const SiteTree& tree, Str options, int current, int language,
                   NavTranslate translate) noexcept {
  if (tree.empty()) return kOk;
  Mark m = _stackMark();
  int sublevel = std::atoi(_optValue(options, "SUBLEVEL"_s, opt::kUnquote).str().c_str());
  std::string excluded = _optValue(options, "EXCLUDELIST"_s, opt::kUnquote).str();
  Str templates = _optValue(options, "EXCLUDETEMPLATES"_s, opt::kUnquote);
  MenuAvoid avoid = _menuAvoid();
  const LeftOutPages leftOut = LeftOutPages::fromSite();

  TreePos pos = tree.walkFirst();
  int depth = 0, floor = 0;
  // SUBLEVEL counts only when the current branch has children. The walk looks for a branch at
  // depth sublevel-1 that has the current branch's label and has children, then lists only what
  // lies below it.
  if (sublevel > 0 && current >= 0 && tree.node(current).child >= 0) {
    Str label = tree.field(current, branch::kLabel);
    for (; pos.node >= 0; pos = tree.walkNext(pos, true)) {
      depth += pos.depthChange;
      if (depth == sublevel - 1 && tree.field(pos.node, branch::kLabel) == label &&
          tree.node(pos.node).child >= 0)
        break;
    }
    if (pos.node >= 0) {
      pos = tree.walkNext(pos, true);
      depth += pos.depthChange;
      // With floor at sublevel, the main loop stops once the walk climbs back out of the found
      // branch's children.
      floor = sublevel;
    } else {
      // No match: the whole tree is listed from the top, as without SUBLEVEL.
      pos = tree.walkFirst();
      depth = 0;
    }
  }
  while (pos.node >= 0 && depth >= floor) {
    Str label = tree.field(pos.node, branch::kLabel);
    // A label in avoid.all ends the whole listing, not just its level.
    if (_navInList(avoid.all, label)) break;
    // _listFind is nonzero when the label or file is in the comma list. A branch with an empty
    // label gets no line.
    bool skip = label.empty() || _listFind(Str::of(excluded), label, ',') != 0 ||
                (!templates.empty() &&
                 _listFind(templates, tree.field(pos.node, branch::kFile), ',') != 0) ||
                leftOut.out(tree, pos.node, language);
    if (!skip) {
      if (Code c = line(tree, pos.node, depth, language, translate)) return _stackReturnCode(m, c);
    }
    pos = tree.walkNext(pos, true);
    depth += pos.depthChange;
  }
  return _stackReturnCode(m, kOk);
}

}  // namespace wl
