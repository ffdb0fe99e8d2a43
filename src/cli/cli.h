// The command-line front end: `webloom <verb> ...`.
#pragma once

#include <iosfwd>
#include <string>

namespace wl::cli {

// Runs one command line; returns the exit code (0, or the error code clamped to 1..255).
// Without a verb and with a display (DISPLAY or WAYLAND_DISPLAY) it starts
// webloom-desktop instead, when that program is found.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The desktop program beside self, else the first on path (a PATH-like
// list); "" when there is none.
[[nodiscard]] std::string desktopProgram(const char* self, const char* path);

}  // namespace wl::cli
