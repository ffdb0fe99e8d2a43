// The generated part of a CSS file: what stands before the marker line is
// the user's and stays; everything from the marker on is rewritten.
#pragma once

#include <string>
#include <string_view>

#include "runtime/str.h"

namespace wl {

inline constexpr std::string_view kCssMarker =
    "/******************* Begin of Generated Text ******************/\n";

// Replaces the file at path with the part of its old content before the
// first marker (all of it when there is none), the marker and text, through
// a temporary file and a rename; a missing folder is created. A marker of 15
// characters or less is refused (163, the path and marker as detail); a
// failed read or write gives its code.
[[nodiscard]] Code _cssWriteSection(const std::string& path, std::string_view marker,
                                    std::string_view text) noexcept;

// A file name of a form or a list made absolute: "\" read as "/", a relative
// name taken from the current folder (the site's configuration folder).
[[nodiscard]] std::string _cssPath(std::string_view name);

}  // namespace wl
