/*
 * Writes the language selector: one flag image per chosen language, linked to the current page in
 * that language. The languages come from LANGSSELECT$, then from the list argument, then from
 * every language in langMask. A page left out of a language links to that language's home page
 * instead, and the flag is dropped when that home page is left out too. In page mode each flag is
 * wrapped in template code that asks HtmlLangSel$ for the target when the page is poured.
 */
#include <cctype>
#include <string>

#include "runtime/html.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/text.h"
#include "runtime/vars.h"
#include "services/lang.h"
#include "site/build.h"
#include "site/left_out.h"
#include "site/menus.h"

namespace wl {

namespace {

// A language index of a list item (digits or a code), -1 when none.
int itemLanguage(Str item) {
  Mark m = _stackMark();
  Str t = _strTrim(item, 3);
  int lang = -1;
  if (!t.empty() && std::isdigit(t[0])) {
    lang = 0;
    for (unsigned char ch : t.view()) {
      // The check comes before each digit is appended, so at most three digits pass: "123" gives
      // 123, while "1234" gives -1; out-of-range results fall to -1 below.
      if (!std::isdigit(ch) || lang > 99) {
        lang = -1;
        break;
      }
      lang = lang * 10 + (ch - '0');
    }
  } else if (t.size() == 2) {
    // Only a two-character item is looked up as a code, such as "es"; anything else stays -1 and
    // is skipped by the caller.
    lang = _langIndex(t);
  }
  _stackRelease(m);
  return lang >= 0 && lang < kLangCount ? lang : -1;
}

// The home page (the first top-level branch) in language, "" when there is
// none to go to.
Str homeLink(const SiteTree* tree, const LeftOutPages& leftOut, int language) {
  Mark m = _stackMark();
  const int home = tree ? tree->walkFirst().node : -1;
  // An empty string, not an error, tells _langSelWrite to drop that language's flag.
  if (home < 0 || leftOut.out(*tree, home, language)) return _stackReturn(m, _strPush(""));
  return _stackReturn(m, _menuLink(*tree, home, language));
}

}  // namespace

Code _langSelWrite(Str list, std::uint16_t langMask, const LangSelPage& page,
                   bool pageMode) noexcept {
  StackScope sc;
  std::string names;
  Str chosen = _varText("LANGSSELECT$"_s);
  if (chosen.empty()) chosen = list;
  if (chosen.empty()) {
    for (int k = 0; k < kLangCount; ++k)
      if (langMask & (1u << k)) {
        if (!names.empty()) names += ',';
        // List fields are counted from 1, so language k is field k + 1 of kLangCodes; the same
        // offset is used for kLangOwnNames below.
        names += _listField(Str::of(kLangCodes), ',', k + 1).str();
      }
    chosen = Str::of(names);
  }
  const LeftOutPages leftOut = LeftOutPages::fromSite();
  for (int k = 1, n = _listCount(chosen, ','); k <= n; ++k) {
    int lang = itemLanguage(_listField(chosen, ',', k));
    if (lang < 0) continue;
    StackScope item;
    Str target;
    // Page mode and the page's own language need no target: the first resolves it at pour time and
    // the second is written unlinked.
    if (!pageMode && lang != page.language) {
      target = leftOut.out(page.pagePath.view(), lang)
                   ? homeLink(page.tree, leftOut, lang)
                   : _navPageLink(page.pagePath, page.hasChildren, lang);
      if (target.isError()) return target.code();
      if (target.empty()) continue;
    }
    std::string src = "/res/img/lang_" + _buildLangSuffix(lang).str().substr(1) + ".gif";
    HtmlElement img;
    img.src = Str::of(src);
    img.width = 20;
    // A flag alone tells a screen reader nothing: name the language in its own words.
    std::string alt = "alt=\"" + _listField(Str::of(kLangOwnNames), ',', lang + 1).str() + "\"";
    img.extra = Str::of(alt);
    Str image = _htmlElementText(hw::kImg, img);
    if (image.isError()) return image.code();
    std::string line;
    if (pageMode) {
      // At pour time _$ holds HtmlLangSel$'s result; the anchor tags are written only when it is
      // not empty, so a flag without a target stays unlinked.
      line = "[chk$((_$=HtmlLangSel$(" + std::to_string(lang) + "))>'';'<a href=\"'+_$+'\">')]" +
             image.str() + "[chk$(_$>'';'</a>')]\n";
    } else if (lang == page.language) {
      line = image.str() + "\n";
    } else {
      HtmlElement a;
      a.href = _htmlEncode(target, henc::kQuotes);
      if (a.href.isError()) return a.href.code();
      Str open = _htmlElementText(hw::kA, a);
      if (open.isError()) return open.code();
      line = open.str() + image.str() + "</a>\n";
    }
    // The first failing print ends the selector, leaving the flags already printed in place.
    Code c = _htmlPrint(kHtmlHere, Str::of(line));
    if (c) return c;
  }
  return kOk;
}

}  // namespace wl
