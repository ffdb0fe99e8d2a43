#include "site/sitemap_xml.h"

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/html.h"
#include "runtime/stack.h"
#include "services/paths.h"
#include "site/build.h"
#include "site/hreflang.h"
#include "site/left_out.h"
#include "site/menus.h"

namespace wl {
namespace {

constexpr const char* kNotFoundLabel = "pagenotfound";

std::string escaped(std::string_view s) {
  StackScope sc;
  return _htmlEncode(Str::of(s), henc::kQuotes).str();
}

void alternate(std::string* out, std::string_view code, std::string_view url) {
  *out += "    <xhtml:link rel=\"alternate\" hreflang=\"" + std::string(code) + "\" href=\"" +
          escaped(url) + "\"/>\n";
}

// Marks the branches from first on (one level and below) that the menus
// list: a label of the first MNUAVOID$ list ends its level, one of the
// second is not listed itself but its children are. The not-found page is
// never listed: it answers for missing pages and is no page to find.
void menuListed(const SiteTree& tree, int first, const MenuAvoid& avoid,
                std::vector<char>* listed) {
  for (int n = first; n >= 0; n = tree.node(n).next) {
    StackScope sc;
    Str label = tree.field(n, branch::kLabel);
    if (_navInList(avoid.all, label)) break;
    (*listed)[static_cast<std::size_t>(n)] =
        !_navInList(avoid.items, label) && !_navInList(kNotFoundLabel, label);
    menuListed(tree, tree.node(n).child, avoid, listed);
  }
}

}  // namespace

std::string _sitemapXmlText(const SiteTree& tree, std::string_view base, std::uint16_t langMask) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\" "
      "xmlns:xhtml=\"http://www.w3.org/1999/xhtml\">\n";
  std::vector<int> langs;
  for (int k = 0; k < 5; ++k)
    if (langMask & (1 << k)) langs.push_back(k);
  const std::string root = _hreflangRootUrl(base);
  std::vector<char> inMenus(tree.nodeCount(), 0);
  if (!tree.empty()) menuListed(tree, tree.walkFirst().node, _menuAvoid(), &inMenus);
  const LeftOutPages leftOut = LeftOutPages::fromSite();
  for (TreePos pos = tree.walkFirst(); pos.node >= 0; pos = tree.walkNext(pos, true)) {
    StackScope sc;
    if (!inMenus[static_cast<std::size_t>(pos.node)]) continue;
    if (tree.field(pos.node, branch::kLabel).empty()) continue;
    Str path = _treePagePath(tree, pos.node);
    if (path.isError()) continue;
    const std::string p = path.str();
    std::string listed = p;  // AVOIDPAGES$ names pages as page string 0 does
    std::replace(listed.begin(), listed.end(), '/', '\\');
    if (_buildAvoidListed(Str::of(listed))) continue;
    const bool children = tree.node(pos.node).child >= 0;
    const std::uint16_t gone = leftOut.langs(listed);
    std::vector<int> here;  // the languages the page is written in
    for (int lang : langs)
      if (!(gone & (1u << lang))) here.push_back(lang);
    if (!langs.empty() && here.empty()) continue;
    if (langs.empty()) {
      out += "  <url>\n    <loc>" +
             escaped(_hreflangPageUrl(base, p, children, kBuildNoLanguage)) + "</loc>\n  </url>\n";
      continue;
    }
    for (int lang : here) {
      out += "  <url>\n    <loc>" + escaped(_hreflangPageUrl(base, p, children, lang)) +
             "</loc>\n";
      for (int alt : here)
        alternate(&out, _hreflangCode(alt), _hreflangPageUrl(base, p, children, alt));
      alternate(&out, "x-default", root);
      out += "  </url>\n";
    }
  }
  return out + "</urlset>\n";
}

Code _sitemapXmlWrite(Str siteFolder, std::string_view text) noexcept {
  StackScope sc;
  Str file = _pathJoin(siteFolder, Str::of(kSitemapXmlFile));
  if (file.isError()) return file.code();
  return _navFileReplace(file, text);
}

}  // namespace wl
