// Search-engine hints of a multilingual site: the absolute address of every
// page in every built language, from the site's public address SITEURL$
// (a site variable: the developer URL of the domain settings names the
// developer's own machine, not where readers find the site).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/str.h"

namespace wl {

inline constexpr const char* kSiteUrlVar = "SITEURL$";

// SITEURL$ trimmed, without trailing "/"; "" when it is not set.
[[nodiscard]] std::string _hreflangBase();

// The language code of a build language ("en" for 0); "" for none.
[[nodiscard]] std::string _hreflangCode(int language);

// base and the page's site-absolute link (as the menus form it, RELPATH$
// first), each byte of the link outside letters, digits, "-._~/"
// percent-encoded. pagePath: "\\" or "/" separated labels.
[[nodiscard]] std::string _hreflangPageUrl(std::string_view base, std::string_view pagePath,
                                           bool hasChildren, int language);

// The negotiated root: base, RELPATH$'s levels and "/", where the server
// answers from the home page's type map by the reader's languages.
[[nodiscard]] std::string _hreflangRootUrl(std::string_view base);

// One <link rel="alternate" hreflang="xx" href="..."> line per language of
// langMask (bit k: language k), then the x-default line to the root; lines
// joined with "\n", attribute values HTML-encoded. "" when langMask is 0.
[[nodiscard]] std::string _hreflangLinks(std::string_view base, std::string_view pagePath,
                                         bool hasChildren, std::uint16_t langMask);

// Registers HREFLANG$() in the function library: the links of the page being
// poured, for the build's languages. 163 when SITEURL$ is not set (the
// build log says why); "" outside a build or in a build without languages.
[[nodiscard]] Code _hreflangRegister() noexcept;

}  // namespace wl
