// Content negotiation over a type map (index.html.var): the variant a
// browser's Accept-Language asks for, chosen as a web server with type maps
// chooses it, except that no acceptable variant gives the first one, never
// "406 Not Acceptable": a preview always shows a page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wl::serve {

// One record of a type map: "URI: index_en.html", "Content-type: text/html",
// "Content-language: en". Names are matched without regard to case.
struct Variant {
  std::string uri, type, language;
};

// The records of a type map that name a variant: those with a type or a
// language. The map's own record ("URI: index") has neither and is left out.
[[nodiscard]] std::vector<Variant> parseTypeMap(std::string_view text);

struct LanguageRange {
  std::string tag;  // lower case; "*" any
  double q = 1;
};

// accept-language -> range [ ";" "q" "=" qvalue ] { "," range ... }
// Ranges in header order; a malformed q counts as 0 (not acceptable).
[[nodiscard]] std::vector<LanguageRange> parseAcceptLanguage(std::string_view header);

// The index of the variant to serve (-1 when there is none). Each variant
// takes the q of the longest range matching its language ("en" matches
// en and en-gb; "*" any language no other range names); a variant of
// "en" asked for as "en-gb" only is a poor match at q / 1000. The best q
// wins; a tie goes to the range named first, then to the earlier variant.
// No header, or nothing acceptable: the first variant.
[[nodiscard]] int chooseVariant(const std::vector<Variant>& variants,
                                std::string_view acceptLanguage);

}  // namespace wl::serve
