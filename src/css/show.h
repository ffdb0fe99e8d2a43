// The image transitions generator: pure-CSS picture shows (cross-fade,
// horizontal slider, counter-moving strips, vertical slider) and a sample
// of their markup.
#pragma once

#include <cstdint>
#include <string>

#include "css/macros.h"
#include "css/menu.h"

namespace wl {

struct ShowSettings {
  int type = 0;  // 0 transition, 1 slider, 2 crossimg, 3 vslider
  std::string id;
  long images = 4;   // n
  long delay = 4;    // s, seconds each picture is shown
  long transit = 40; // t, share of a picture's time spent changing, in percent
};
[[nodiscard]] ShowSettings _cssShowSettings(const CssValues& v);

// a / b rounded: 0 when b is 0; the truncated quotient grows by one in
// magnitude when the remainder is at least b div 2 (and that is above 0).
[[nodiscard]] long _cssRoundDiv(long a, long b);

// The style sheet of a show: 163 for a type above 3, 121 when the base CSS
// or the media rule names an undefined macro.
[[nodiscard]] CssText _cssShowCss(const ShowSettings& s, MacroTable& table);
// The markup sample.
[[nodiscard]] std::string _cssShowHtml(const ShowSettings& s);

}  // namespace wl
