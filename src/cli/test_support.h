// Runs the command line in-process for the CLI tests.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace wl::cli::testing {

struct Result {
  int rc;
  std::string out, err;
};

// `webloom` and args, its output and error streams captured.
inline Result runCli(std::vector<const char*> args) {
  setenv("WEBLOOM_LANG", "en", 1);  // the program's own texts in English whatever the machine's locale
  args.insert(args.begin(), "webloom");
  std::ostringstream out, err;
  int rc = run(static_cast<int>(args.size()), args.data(), out, err);
  return {rc, out.str(), err.str()};
}

}  // namespace wl::cli::testing
