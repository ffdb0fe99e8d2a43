// Pages left out of some languages. An AVOIDPAGES$ item that names a page
// path, a ":" and language codes (news:IT, about_us\team:ES+FR; codes joined
// by "+" or blanks, any case) says the page does not exist in those
// languages: it is not written there, and nothing generated links to it.
// An item without codes keeps its older meaning (the page is never written,
// as for a page kept by hand) and is not read here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/str.h"
#include "site/tree.h"

namespace wl {

class LeftOutPages {
 public:
  // The entries of AVOIDPAGES$ as it stands now.
  [[nodiscard]] static LeftOutPages fromSite();
  // The entries of list (AVOIDPAGES$ form).
  [[nodiscard]] static LeftOutPages parse(std::string_view list);

  // The languages (bit k: language k) pagePath is left out of; pagePath in
  // page string 0 form, "/" taken as "\\".
  [[nodiscard]] std::uint16_t langs(std::string_view pagePath) const;
  [[nodiscard]] bool out(std::string_view pagePath, int language) const;
  [[nodiscard]] bool out(const SiteTree& tree, int node, int language) const;
  [[nodiscard]] bool empty() const { return entries_.empty(); }

 private:
  std::vector<std::pair<std::string, std::uint16_t>> entries_;
};

// The items of AVOIDPAGES$ that name no branch of tree, with or without
// language codes (a mistyped path or code would otherwise do nothing).
[[nodiscard]] std::vector<std::string> _navAvoidUnknown(const SiteTree& tree);

// pagePath is left out of language by AVOIDPAGES$ (a language of 0..4).
[[nodiscard]] bool _navLeftOut(Str pagePath, int language) noexcept;

}  // namespace wl
