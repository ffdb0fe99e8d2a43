/*
 * Reads the AVOIDPAGES$ items of the form path:codes into a list of normalized page paths, each
 * with a language bit mask, and answers whether a page is left out of a language. Paths are
 * compared in page string 0 form, so "/", a leading separator and surrounding blanks do not
 * matter. Items without valid codes are ignored here. _navAvoidUnknown reads the same variable
 * against the tree to report items that match no page, whether or not they carry codes. fromSite
 * and _navLeftOut parse the variable again on each call.
 */
#include "site/left_out.h"

#include <algorithm>
#include <unordered_set>

#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/text.h"
#include "runtime/vars.h"
#include "services/lang.h"

namespace wl {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "\\"-separated, without a leading separator: the form of page string 0.
std::string pageForm(std::string_view path) {
  std::string p(trim(path));
  std::replace(p.begin(), p.end(), '/', '\\');
  if (!p.empty() && p.front() == '\\') p.erase(0, 1);
  return p;
}

// The mask of codes such as "ES+FR" or "es fr"; 0 when any word is not a
// language code, so that a label holding ":" is not misread.
std::uint16_t codesMask(std::string_view codes) {
  std::uint16_t mask = 0;
  std::size_t i = 0;
  while (i < codes.size()) {
    // Blanks and "+" both separate words, and empty words are skipped, so " es + fr " yields ES
    // and FR.
    std::size_t j = codes.find_first_of("+ \t", i);
    if (j == std::string_view::npos) j = codes.size();
    std::string_view word = codes.substr(i, j - i);
    i = j + 1;
    if (word.empty()) continue;
    StackScope sc;
    const int lang = _langIndex(Str::of(word));
    // A single unknown word rejects the whole item: "news:XX" gives 0 and is not read as a
    // language entry.
    if (lang < 0) return 0;
    mask |= static_cast<std::uint16_t>(1u << lang);
  }
  return mask;
}

}  // namespace

LeftOutPages LeftOutPages::fromSite() {
  StackScope sc;
  return parse(_varText("AVOIDPAGES$"_s).view());
}

LeftOutPages LeftOutPages::parse(std::string_view list) {
  LeftOutPages pages;
  // A list with no ":" anywhere holds only plain items, so parsing is skipped.
  if (list.find(':') == std::string_view::npos) return pages;
  StackScope sc;
  const Str all = _strPush(list);
  for (std::uint16_t k = 1, n = _listCount(all, ','); k <= n; ++k) {
    StackScope item;
    const std::string_view entry = _listField(all, ',', k).view();
    // The last ":" starts the codes, so "a:b:IT" leaves the page "a:b" out of Italian.
    const std::size_t colon = entry.rfind(':');
    if (colon == std::string_view::npos) continue;
    const std::uint16_t mask = codesMask(entry.substr(colon + 1));
    std::string path = pageForm(entry.substr(0, colon));
    if (mask == 0 || path.empty()) continue;
    pages.entries_.emplace_back(std::move(path), mask);
  }
  return pages;
}

std::uint16_t LeftOutPages::langs(std::string_view pagePath) const {
  if (entries_.empty()) return 0;
  const std::string p = pageForm(pagePath);
  std::uint16_t mask = 0;
  // Paths must match exactly: "news:IT" does not cover "news\today" or "new". Several entries for
  // one page combine, as in "news:IT,news:ES".
  for (const auto& [path, langs] : entries_)
    if (path == p) mask |= langs;
  return mask;
}

bool LeftOutPages::out(std::string_view pagePath, int language) const {
  return language >= 0 && language < kLangCount && (langs(pagePath) & (1u << language));
}

bool LeftOutPages::out(const SiteTree& tree, int node, int language) const {
  if (entries_.empty() || language < 0 || language >= kLangCount) return false;
  StackScope sc;
  // A node whose path cannot be formed counts as not left out.
  const Str path = _treePagePath(tree, node);
  return path.ok() && out(path.view(), language);
}

std::vector<std::string> _navAvoidUnknown(const SiteTree& tree) {
  StackScope sc;
  const Str all = _varText("AVOIDPAGES$"_s);
  std::vector<std::string> unknown;
  if (all.empty()) return unknown;
  std::unordered_set<std::string> paths;
  for (TreePos pos = tree.walkFirst(); pos.node >= 0; pos = tree.walkNext(pos, true)) {
    StackScope page;
    const Str path = _treePagePath(tree, pos.node);
    if (path.ok()) paths.insert(pageForm(path.view()));
  }
  for (std::uint16_t k = 1, n = _listCount(all, ','); k <= n; ++k) {
    StackScope item;
    const std::string_view entry = trim(_listField(all, ',', k).view());
    // A whole item that names a page is a plain item and is known; with "about_us/team" the "/" is
    // normalized before the lookup.
    if (entry.empty() || paths.count(pageForm(entry))) continue;
    const std::size_t colon = entry.rfind(':');
    // A coded item is known only when its codes are valid and its path names a page; "news:XX" and
    // "about_us\teem:IT" are both reported.
    if (colon != std::string_view::npos && codesMask(entry.substr(colon + 1)) != 0 &&
        paths.count(pageForm(entry.substr(0, colon))))
      continue;
    unknown.emplace_back(entry);
  }
  return unknown;
}

bool _navLeftOut(Str pagePath, int language) noexcept {
  if (language < 0 || language >= kLangCount) return false;
  return LeftOutPages::fromSite().out(pagePath.view(), language);
}

}  // namespace wl
