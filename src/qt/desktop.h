// webloom-desktop: the run loop with the site chooser and the main window,
// or a script run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/str.h"

namespace wl::qt {

class QtUi;

// Starts the calling thread's runtime context as the program's: the command
// line's runtime options (args, the program first), the services, and the
// answers file of an unattended run (MODE=TRACK INPUT=FILE).
[[nodiscard]] Code bootContext(const std::vector<std::string>& args);

// Runs job on a worker thread with a runtime context of its own, booted from
// args, and keeps the GUI thread's events going until it ends. job's code, or
// the code the context could not start with.
[[nodiscard]] Code runJob(QtUi& ui, const std::vector<std::string>& args, const std::function<Code()>& job);

// Runs a script with the console window as its output.
[[nodiscard]] Code runScriptInDesktop(QtUi& ui, const std::vector<std::string>& args, const std::string& script);

// The message of code c, as the user reads it.
[[nodiscard]] std::string errorText(Code c);

// The whole program; argv as main receives it.
int desktopMain(int argc, char** argv);

}  // namespace wl::qt
