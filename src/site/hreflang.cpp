/*
 * Builds the alternate-language link lines that tell search engines where each page lives in every
 * built language, and registers HREFLANG$() to write them while a page is poured. The function
 * reads the current directive context and takes the public address from SITEURL$. It drops the
 * languages AVOIDPAGES$ leaves the page out of and hands the rest to _hreflangLinks. Each URL is
 * base plus the menus' own site-absolute link, percent-encoded, then HTML-encoded for the
 * attribute.
 */
#include "site/hreflang.h"

#include <string>

#include "runtime/fn.h"
#include "runtime/html.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"
#include "services/errors.h"
#include "services/log.h"
#include "site/build.h"
#include "site/directives.h"
#include "site/left_out.h"
#include "site/menus.h"

namespace wl {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

std::string percentEncoded(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      ((out += '%') += kHex[c >> 4]) += kHex[c & 15];
    }
  }
  return out;
}

std::string attribute(std::string_view s) {
  StackScope sc;
  return _htmlEncode(Str::of(s), henc::kQuotes).str();
}

std::string linkLine(std::string_view code, std::string_view url) {
  return "<link rel=\"alternate\" hreflang=\"" + std::string(code) + "\" href=\"" +
         attribute(url) + "\">";
}

}  // namespace

std::string _hreflangBase() {
  StackScope sc;
  std::string base = _strTrim(_varText(Str::of(kSiteUrlVar)), 3).str();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string _hreflangCode(int language) {
  StackScope sc;
  std::string suffix = _buildLangSuffix(language).str();
  // Drops the suffix's first character, the separator before the code in page names such as
  // contact_us_en.html.
  return suffix.empty() ? suffix : suffix.substr(1);
}

std::string _hreflangPageUrl(std::string_view base, std::string_view pagePath, bool hasChildren,
                             int language) {
  StackScope sc;
  Str link = _navPageLink(Str::of(pagePath), hasChildren, language);
  return std::string(base) + percentEncoded(link.view());
}

std::string _hreflangRootUrl(std::string_view base) {
  StackScope sc;
  // The root's link is the home page's with its last level taken off.
  std::string link = _navPageLink("x"_s, false, kBuildNoLanguage).str();
  // With RELPATH$ "shop/" the home link "/shop/x.html" loses six characters and becomes "/shop/";
  // without RELPATH$ it becomes "/".
  link.resize(link.size() - std::string_view("x.html").size());
  return std::string(base) + percentEncoded(link);
}

std::string _hreflangLinks(std::string_view base, std::string_view pagePath, bool hasChildren,
                           std::uint16_t langMask) {
  if (langMask == 0) return {};
  std::string out;
  for (int k = 0; k < 5; ++k) {
    if (!(langMask & (1 << k))) continue;
    out += linkLine(_hreflangCode(k), _hreflangPageUrl(base, pagePath, hasChildren, k));
    out += '\n';
  }
  // x-default comes last and has no trailing newline; a mask of 0 has already returned "", so no
  // lone x-default line is written.
  return out + linkLine("x-default", _hreflangRootUrl(base));
}

namespace {

// HREFLANG$()
[[nodiscard]] Code fnHreflang(FnArgs& a) {
  if (Code c = _fnArgRange(a, 0, 0)) return c;
  const DirectiveContext* ctx = _directiveCurrent();
  // Outside a build, off a tree node, or in a build without languages, the call yields "" rather
  // than an error.
  if (!ctx || !ctx->tree || ctx->node < 0 || ctx->langMask == 0) return _strPush("").code();
  const std::string base = _hreflangBase();
  if (base.empty()) {
    // The expression's failure names the call; the log says what is missing.
    (void)_logLine(
        "HREFLANG$: the site variable SITEURL$ (the site's public address) is not set"_s);
    return kErrBadInput;
  }
  StackScope sc;
  const std::string path = _tabGet(tab::kErr, pagestr::kPath).str();
  // A node with a child is linked as its folder's index page, which changes the last level of
  // every URL.
  const bool children = ctx->tree->node(ctx->node).child >= 0;
  // No alternate names a language the page is left out of.
  const auto langs =
      static_cast<std::uint16_t>(ctx->langMask & ~LeftOutPages::fromSite().langs(path));
  return sc.ret(_strPush(_hreflangLinks(base, path, children, langs))).code();
}

}  // namespace

Code _hreflangRegister() noexcept {
  Code c = _fnRegister("HREFLANG$"_s, fnHreflang, kFnArgsAll, FnTouch::kNone);
  return c == kErrUndef ? kOk : c;
}

}  // namespace wl
