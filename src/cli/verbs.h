// Verbs of the command-line front end kept outside cli.cpp. Each takes the
// words after the verb (runtime options already removed), writes to out and
// err, and returns the exit code: 0, or the error code clamped to 1..255.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace wl::cli {

// webloom run SCRIPT [PROC]: runs the script file (from its first statement,
// or the procedure PROC) and prints its result, the value of the last
// expression statement, when it is not empty. Commands that need a screen
// fail with their code, as no console command module is installed here.
int runScriptVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

}  // namespace wl::cli
