// The menu generator: the CSS of a drop-down navigation bar (#navbar with
// nested ul/li lists), its values taken from named macros.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "css/macros.h"
#include "css/values.h"
#include "runtime/str.h"

namespace wl {

// The menu settings of the form's values.
struct MenuSettings {
  bool vertical = false;
  std::uint16_t levels = 1;
  std::uint16_t width = 0, height = 0;  // read, used by no rule
  std::int8_t step = 0;                 // the derived colour step
};
[[nodiscard]] MenuSettings _cssMenuSettings(const CssValues& v);

// The derived step's reading: from the last character to the first, hex
// digits of rising weight; a "-" negates the sum so far; the walk stops
// after the first character that is no hex digit.
[[nodiscard]] long _cssHexBackwards(std::string_view text);

// Levels 1-2 are depth 1, 3-4 depth 2 and so on.
[[nodiscard]] inline int _cssDepth(int level) { return (level + 1) / 2; }

// "#" and the colour's last six characters as three hex components, each
// moved by step (a negative step only moves a component above its size),
// written in lower case. 168 when one passes ff, 163 for no colour.
[[nodiscard]] CssText _cssDerivedColour(const CssText& colour, int step);

// The selector words of a level: flag 1 hovers every li, flag 2 adds the
// ".ie" form after a comma.
inline constexpr int kSelHover = 1, kSelIe = 2;
[[nodiscard]] std::string _cssMenuSelector(int level, int flags);

// The value of pattern (a macro name, "%s" standing for the depth suffix)
// at level: a bracketed reference when step is 0, the macro's value, or a
// colour derived from the depth-1 value.
[[nodiscard]] CssText _cssMenuValue(std::string_view pattern, int level, int step,
                                    MacroTable& table);

// The CSS of one level; the result carries 121 when a name was undefined.
[[nodiscard]] CssText _cssMenuLevel(const MenuSettings& s, int level, MacroTable& table);

// The whole generated text: every level, then menucode.css of resFolder
// (substituted when step is not 0).
[[nodiscard]] CssText _cssMenuText(const MenuSettings& s, MacroTable& table,
                                   const std::string& resFolder);

}  // namespace wl
