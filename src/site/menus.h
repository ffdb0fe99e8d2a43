// Generated navigation: the menu files, the sitemap, the language selector
// and the home page's content-negotiation type map, all derived from the
// site tree. Menu and selector links are site-absolute; sitemap links are
// relative to the site folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/str.h"
#include "site/tree.h"

namespace wl {

// Translates a label for link texts (pushed). Null: no language texts are
// loaded, and the deferred form \{HtmlLang$('label')\} is written instead.
using NavTranslate = Str (*)(Str label);

// The two avoid lists of MNUAVOID$ ("all:items"); both
// "pagenotfound,sitemap" when it is empty. Compared in lower case.
struct MenuAvoid {
  std::string all, items;
};
[[nodiscard]] MenuAvoid _menuAvoid();

// The site-absolute link of a branch (pushed): its link item (a file
// property item holding "/", the last one), else "/" RELPATH$ / folders / label, "/index"
// for a branch with children, the suffix and ".html". 163 for a label that
// cannot be a file name.
Str _menuLink(const SiteTree& tree, int node, int language) noexcept;

// "/" RELPATH$ and the levels of pagePath ("\\" or "/" separated, as
// _navUrlPath) joined with "/" (empty levels left out), "/index" when
// hasChildren, the suffix and ".html" (pushed).
Str _navPageLink(Str pagePath, bool hasChildren, int language) noexcept;
// A label (or a path of labels) as it stands in a link: "%" written "%25",
// or a server would read what follows it as an escape and miss the page's
// file. Nothing else of a label needs it: "?" and "#" are refused in
// labels, and browsers escape blanks and the like themselves.
[[nodiscard]] std::string _navUrlPath(std::string_view labels);
// The branch's link item, "" when none (pushed).
Str _navLinkItem(const SiteTree& tree, int node) noexcept;
// label, in lower case, is an item of the comma list.
[[nodiscard]] bool _navInList(const std::string& list, Str label) noexcept;

// The link text of a label (pushed, not yet encoded).
Str _navLabelText(Str label, NavTranslate translate) noexcept;

struct MenuOptions {
  int language = 254;  // 0..4, 254 none
  bool touch = false;  // a parent repeats itself first in its child list
  bool checkbox = false;  // checkbox tree items instead of links
  bool vertical = false;  // cssmenu_vertical
  int depth = 0;          // levels listed, 0 no limit (_USER02)
  NavTranslate translate = nullptr;
};

// Writes the menu (opening text, nested lists, closing text) through
// _htmlPrint to the current HTML output.
[[nodiscard]] Code _menuWrite(const SiteTree& tree, const MenuOptions& options) noexcept;

// Writes <tree name>_menu<suffix>.<ext>, then (only when that succeeded)
// the touch variant, into configFolder, each replaced atomically. Depth
// and style come from _USER02 and cssmenu_vertical.
[[nodiscard]] Code _menuFilesWrite(const SiteTree& tree, Str configFolder, Str treeFile,
                                   int language, NavTranslate translate = nullptr) noexcept;

// Replaces file with text through a temporary file in the same folder;
// a file that already holds text is not touched.
[[nodiscard]] Code _navFileReplace(Str file, std::string_view text) noexcept;

// The sitemap of the SITEMAP directive, written through _htmlPrint. options
// holds SUBLEVEL=n, EXCLUDELIST=labels, EXCLUDETEMPLATES=file properties;
// current is the page's branch (-1: none).
[[nodiscard]] Code _sitemapWrite(const SiteTree& tree, Str options, int current, int language,
                                 NavTranslate translate = nullptr) noexcept;

// The language selector of the LANG_SEL directive, written through
// _htmlPrint. list: the directive's argument; langMask: the site's build
// languages (bit k for language k); pagePath: the current page's path;
// pageMode: dynamic pages, which resolve the links when served. A language
// the page is left out of (AVOIDPAGES$) links to that language's home page,
// or shows no flag when the home page is left out too or tree is null.
struct LangSelPage {
  Str pagePath;
  bool hasChildren = false;
  int language = 254;  // the current one
  const SiteTree* tree = nullptr;
};
[[nodiscard]] Code _langSelWrite(Str list, std::uint16_t langMask, const LangSelPage& page,
                                 bool pageMode) noexcept;

// The type map index.html.var of a site folder, in steps, so that a build
// over several languages writes the file once, and only when its text
// changed: the file's text ("" when missing), that text with language's
// record (0..4; others change nothing) moved to its end, the home page being
// the first top-level branch, and the write.
Str _typeMapRead(Str siteFolder) noexcept;
Str _typeMapApplied(const SiteTree& tree, Str old, int language) noexcept;
[[nodiscard]] Code _typeMapWrite(Str siteFolder, Str text) noexcept;

}  // namespace wl
