// sitemap.xml: the site's pages for search engines, each page in each build
// language with its language alternates, written when the site has its
// public address (SITEURL$).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/str.h"
#include "site/tree.h"

namespace wl {

inline constexpr const char* kSitemapXmlFile = "sitemap.xml";

// The sitemap of tree for the languages of langMask (0: the pages without
// language, no alternates): one <url> per branch with a label and language,
// in walk order, with its <loc> and, with languages, an xhtml:link per
// language and x-default to the negotiated root. Left out: branches that
// AVOIDPAGES$ lists, a page in the languages AVOIDPAGES$ leaves it out of
// (and from the alternates of its other languages), the not-found page
// (labelled pagenotfound), the branches the menus do not list by MNUAVOID$,
// and branches whose label cannot be a file name.
[[nodiscard]] std::string _sitemapXmlText(const SiteTree& tree, std::string_view base,
                                          std::uint16_t langMask);

// Writes text as siteFolder/sitemap.xml, replaced atomically and only when
// it changed.
[[nodiscard]] Code _sitemapXmlWrite(Str siteFolder, std::string_view text) noexcept;

}  // namespace wl
