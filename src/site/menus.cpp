/*
 * Writes the navigation menus of a site tree as nested HTML lists, a plain and a touch variant per
 * language, into files in the config folder. _menuFilesWrite captures _menuWrite's output into a
 * string through HtmlOutputScope and replaces each file only when its text changed.
 * MenuWriter::level walks one sibling chain, recursing into children. It stops at an avoided
 * label, skips avoided or left-out branches unless their children are shown, and writes each entry
 * through item or unlinked. The remaining helpers build a page link from RELPATH$, the page path,
 * a language suffix and ".html", or return the branch's own link.
 */
#include "site/menus.h"


#include <string>

#include "runtime/html.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/text.h"
#include "runtime/sysbits.h"
#include "runtime/vars.h"
#include "services/files.h"
#include "services/lang.h"
#include "services/log.h"
#include "services/paths.h"
#include "site/build.h"
#include "site/left_out.h"
#include "site/project.h"

namespace wl {

namespace {

// This default fills both lists when MNUAVOID$ is empty.
constexpr const char* kDefaultAvoid = "pagenotfound,sitemap";

// The label goes through the same _strCase call that _menuAvoid applies to the lists, so both
// sides compare in the same case.
bool inList(const std::string& list, Str label) {
  Mark m = _stackMark();
  Str lower = _strCase(label, 2);
  // The mark and release drop the lowered copy from the stack before returning.
  bool found = lower.ok() && _listFind(Str::of(list), lower, ',') != 0;
  _stackRelease(m);
  return found;
}

struct MenuWriter {
  const SiteTree& tree;
  const MenuOptions& o;
  MenuAvoid avoid;
  LeftOutPages leftOut;

  [[nodiscard]] Code print(int column, std::string_view text) { return _htmlPrint(column / 2, Str::of(text)); }

  // "<li>" and the branch's anchor or checkbox, without a line end.
  [[nodiscard]] Code item(int node, std::string* out) {
    StackScope sc;
    Str label = tree.field(node, branch::kLabel);
    Str text = _htmlEncode(_navLabelText(label, o.translate));
    if (text.isError()) return text.code();
    // In checkbox mode, a branch without a link item gets a checkbox and a label. id and for both
    // use "[treeId$]-" followed by the quote-encoded label.
    if (o.checkbox && _navLinkItem(tree, node).empty()) {
      Str l = _htmlEncode(label, henc::kQuotes);
      *out = "<li><input type=\"checkbox\" id=\"[treeId$]-" + l.str() +
             "\" /><label for=\"[treeId$]-" + l.str() + "\">" + text.str() + "</label>\r\n";
      // l's code is returned, so an encoding failure shows only after the text was built.
      return l.code();
    }
    Str link = _menuLink(tree, node, o.language);
    if (link.isError()) return link.code();
    HtmlElement e;
    // Link items are data: keep them inside the attribute.
    e.href = _htmlEncode(link, henc::kQuotes);
    if (e.href.isError()) return e.href.code();
    Str a = _htmlElementText(hw::kA, e);
    if (a.isError()) return a.code();
    *out = "<li>" + a.str() + text.str() + "</a>";
    return kOk;
  }

  // A branch left out of the menu's language that still leads to its
  // children: its item without a link (a checkbox item has none anyway).
  [[nodiscard]] Code unlinked(int node, std::string* out) {
    if (o.checkbox && _navLinkItem(tree, node).empty()) return item(node, out);
    StackScope sc;
    Str text = _htmlEncode(_navLabelText(tree.field(node, branch::kLabel), o.translate));
    if (text.isError()) return text.code();
    *out = "<li><span>" + text.str() + "</span>";
    return kOk;
  }

  // One level from first on; remaining < 0 means no limit. self, when not
  // empty, is the touch menu's repeated parent, listed first.
  [[nodiscard]] Code level(int first, int column, int remaining, const std::string& self) {
    bool top = column == 0;
    Code c = kOk;
    if (top) c = print(0, o.vertical ? "<div id=\"menuwrapper\">\n<ul>\n" : "<ul id=\"navbar\">\n");
    else c = print(column, "<ul>\n");
    if (!c && !self.empty()) c = print(column + 2, self + "</li>\n");
    // The loop ends at the end of the sibling chain or on the first error.
    for (int n = first; n >= 0 && !c; n = tree.node(n).next) {
      Str label = tree.field(n, branch::kLabel);
      // A label from avoid.all ends this level: neither it nor any sibling after it is written.
      if (inList(avoid.all, label)) break;
      // A branch without a label has no page, as in the page loop.
      int child = tree.node(n).child;
      // remaining counts the levels left: at 1 this is the last level, so children are not
      // written. Starting from -1 it only goes down and never reaches 1.
      bool sub = child >= 0 && remaining != 1;
      const bool out = leftOut.out(tree, n, o.language);
      // A left-out branch is still shown, without a link, when its children are written below it.
      bool shown = !label.empty() && !inList(avoid.items, label) && (!out || sub);
      std::string li;
      if (shown && (c = out ? unlinked(n, &li) : item(n, &li))) return c;
      // A checkbox item already ends its line.
      bool ended = !li.empty() && li.back() == '\n';
      if (shown && sub && !ended) li += '\n';
      if (shown && (c = print(column + 2, li))) return c;
      if (sub) {
        std::string again;
        // In the touch menu, a shown and linked parent's item, without its line end, is repeated
        // as the first entry of its own submenu.
        if (o.touch && shown && !ended && !out) again = li.substr(0, li.size() - 1);
        if ((c = level(child, column + 2, remaining - 1, again))) return c;
      }
      // A skipped item has no element to close.
      if (shown) c = print(sub || ended ? column + 2 : 0, "</li>\n");
    }
    if (c) return c;
    return top ? print(0, o.vertical ? "</ul>\n</div>\n" : "</ul>\n") : print(column, "</Ul>\n");
  }
};

}  // namespace

MenuAvoid _menuAvoid() {
  Mark m = _stackMark();
  MenuAvoid a;
  // MNUAVOID$ holds "all:items"; "news,shop:home" gives all "news,shop" and items "home". Without
  // a colon, items stays empty.
  Str v = _varText("MNUAVOID$"_s);
  if (v.empty()) {
    a.all = a.items = kDefaultAvoid;
  } else {
    Str lower = _strCase(v, 2);
    std::string_view s = lower.view();
    std::size_t colon = s.find(':');
    a.all = std::string(s.substr(0, colon));
    if (colon != std::string_view::npos) a.items = std::string(s.substr(colon + 1));
  }
  _stackRelease(m);
  return a;
}

Str _navPageLink(Str pagePath, bool hasChildren, int language) noexcept {
  Mark m = _stackMark();
  std::string s;
  auto add = [&s](std::string_view part) {
    std::size_t i = 0;
    // Each part is split on either kind of slash and empty levels are dropped, so "a\b/" and
    // "/a/b" both add "/a/b".
    while (i <= part.size()) {
      std::size_t j = part.find_first_of("/\\", i);
      if (j == std::string_view::npos) j = part.size();
      std::string_view level = part.substr(i, j - i);
      if (!level.empty()) (s += '/') += level;
      i = j + 1;
    }
  };
  // If RELPATH$ is "site", the page path is "Rooms\Single" with children and the suffix is "_en",
  // the result is "/site/Rooms/Single/index_en.html".
  add(_varText("RELPATH$"_s).view());
  add(_navUrlPath(pagePath.view()));
  if (hasChildren) s += "/index";
  s += _buildLangSuffix(language).str();
  s += ".html";
  return _stackReturn(m, _strPush(s));
}

Str _menuLink(const SiteTree& tree, int node, int language) noexcept {
  StackScope sc;
  Str item = _navLinkItem(tree, node);
  // A branch's own link item takes precedence over its page path.
  if (!item.empty()) return sc.ret(item);
  Str path = _treePagePath(tree, node);
  if (path.isError()) return sc.ret(path);
  return sc.ret(_navPageLink(path, tree.node(node).child >= 0, language));
}

std::string _navUrlPath(std::string_view labels) {
  std::string out;
  for (char c : labels) {
    // Only "%" is escaped, to "%25"; every other character passes unchanged.
    if (c == '%') out += "%25";
    else out += c;
  }
  return out;
}

Str _navLinkItem(const SiteTree& tree, int node) noexcept {
  return _strPush(_buildFileProperty(tree.field(node, branch::kFile)).link);
}

bool _navInList(const std::string& list, Str label) noexcept { return inList(list, label); }

Str _navLabelText(Str label, NavTranslate translate) noexcept {
  if (translate) return translate(label);
  Mark m = _stackMark();
  // Without a translator, the label is wrapped in a call to HtmlLang$ rather than translated here.
  return _stackReturn(m, _strPush("\\{HtmlLang$('" + label.str() + "')\\}"));
}

Code _navFileReplace(Str file, std::string_view text) noexcept {
  if (file.isError()) return file.code();
  // An unchanged file is left alone: a rebuild without changes writes nothing.
  const std::string target = file.str();
  return _fileHolds(target, text) ? kOk : _fileReplace(target, text);
}

}  // namespace wl

namespace wl {

Code _menuWrite(const SiteTree& tree, const MenuOptions& options) noexcept {
  // An empty tree writes nothing at all, not even the list tags.
  if (tree.empty()) return kOk;
  MenuWriter w{tree, options, _menuAvoid(), LeftOutPages::fromSite()};
  // A depth of 0 or less means no limit and is passed on as -1.
  return w.level(tree.walkFirst().node, 0, options.depth > 0 ? options.depth : -1, std::string());
}

Code _menuFilesWrite(const SiteTree& tree, Str configFolder, Str treeFile, int language,
                     NavTranslate translate) noexcept {
  MenuOptions o;
  o.language = language;
  o.vertical = _varNum("cssmenu_vertical"_s) != 0;
  o.depth = _sysInt(sys::kUser02);
  o.translate = translate;
  // The plain menu comes first, then the touch one, each under its own file name made from the
  // tree file and the language.
  for (bool touch : {false, true}) {
    StackScope sc;
    o.touch = touch;
    Str name = _treeMenuFileName(_pathSplit(treeFile, 12), touch, language);
    Str file = _pathJoin(configFolder, name);
    if (file.isError()) return file.code();
    if (_sysFlag(sys::kTrace, trace::kDetail))
      (void)_logLine(_strConcat("Creating File: "_s, file));  // a trace line: best effort
    std::string text;
    Code c;
    {
      // The inner block ends the capture before the text goes to the file.
      HtmlOutputScope scope(&text);
      c = _menuWrite(tree, o);
    }
    // A menu of a big tree passes 65535 bytes: it is written as it stands.
    if (!c) c = _navFileReplace(file, text);
    if (c) return c;
  }
  return kOk;
}

}  // namespace wl
