// The main window's placement file: webloomPro.window.<site name> in
// $XDG_CONFIG_HOME/Brume (~/.config/Brume), four 32-bit signed integers
// (left, top, right, bottom) and nothing else.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/str.h"

namespace wl {

struct WindowRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

[[nodiscard]] std::string _placementFile(const std::string& siteName);
// False (rect untouched) when the file is missing or not 16 bytes long.
[[nodiscard]] bool _placementRead(const std::string& siteName, WindowRect* rect);
// Writes the file, creating its folder.
[[nodiscard]] Code _placementWrite(const std::string& siteName, const WindowRect& rect);

}  // namespace wl
