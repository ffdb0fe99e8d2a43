// The command-line front end: `webloom <verb> ...`.
#pragma once

#include <iosfwd>

namespace wl::cli {

// Runs one command line; returns the exit code (0, or the error code clamped to 1..255).
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace wl::cli
