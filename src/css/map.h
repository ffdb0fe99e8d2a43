// CSS folder management: rule blocks of style sheets, the map of which
// selectors the files of a folder define (cssMap.txt), and the editor that
// brings one selector's rules in several files into line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/str.h"

namespace wl {

inline constexpr const char* kCssMapFile = "cssMap.txt";

// One rule block: its selector (blanks squeezed, the text before "{") and
// where the whole block and its body lie in the text parsed.
struct CssBlock {
  std::string selector;
  std::size_t start = 0, end = 0;          // the block, selector to closing brace
  std::size_t bodyStart = 0, bodyEnd = 0;  // between the braces
};

// The top-level blocks of text, in order. Blanks, commas and semicolons
// between blocks are skipped, comments are passed over, "{" and "[" nest
// and quoted spans are not looked into; a block without its closing brace
// runs to the end of the text.
[[nodiscard]] std::vector<CssBlock> _cssBlocks(std::string_view text);

// The map of a folder's style sheets.
struct CssMapEntry {
  std::string key;                 // a selector, or an @media header
  std::vector<std::string> files;  // file names, "(n)" after those inside @media block n
};
struct CssMap {
  std::vector<std::string> files;    // the style sheets read
  std::vector<CssMapEntry> media;    // numbered from 1 in order of first appearance
  std::vector<CssMapEntry> entries;  // sorted by selector
  // "selector=a.css,b.css(2)"
  [[nodiscard]] static std::string line(const CssMapEntry& e);
};

// Reads the style sheets of folder (*.css; styles2.css is left out beside
// styles.css) into a map. 164 when the folder has none, a read's error.
[[nodiscard]] Code _cssMapBuild(const std::string& folder, CssMap* map) noexcept;

// cssMap.txt's text: "(n) " and each @media entry, then the map's lines,
// separated by CR LF.
[[nodiscard]] std::string _cssMapText(const CssMap& map);

// The rule of selector in file (inside the @media block of header media
// when it is not empty): the block's text, or false when there is none.
struct CssRule {
  std::string file;
  std::size_t start = 0, end = 0;
  std::string text;
};
[[nodiscard]] bool _cssRuleFind(const std::string& folder, const std::string& file,
                                const std::string& media, const std::string& selector,
                                CssRule* rule);

// Puts text in the rule's place in its file, through a temporary file and a
// rename; 165 when the file changed meanwhile (the rule is no longer there).
[[nodiscard]] Code _cssRuleReplace(const std::string& folder, const CssRule& rule,
                                   const std::string& text) noexcept;

// The folder management (tool kind 5): builds the map, writes cssMap.txt in
// the current folder, then lets the user pick a selector and edit its rules,
// one pane per file, until the selection is cancelled. 122 for no folder.
[[nodiscard]] Code _cssManage(const std::string& folder) noexcept;

}  // namespace wl
