// webloom-desktop: the run loop with the site chooser and the main window,
// a script run, or a screenshot of each of the system's dialogs.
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
Code runJob(QtUi& ui, const std::vector<std::string>& args, const std::function<Code()>& job);

// Runs a script with the console window as its output.
Code runScriptInDesktop(QtUi& ui, const std::vector<std::string>& args, const std::string& script);
// Opens each dialog of the system in turn and saves a PNG of it into folder;
// returns the number of files that could not be made.
int saveScreenshots(QtUi& ui, const std::string& folder);

// The form descriptions of the system's dialogs: name, caption, description,
// and the statements that give their variables a value first.
struct SystemForm {
  std::string name, caption, form, setup;
};
[[nodiscard]] const std::vector<SystemForm>& systemForms();

// The whole program; argv as main receives it.
int desktopMain(int argc, char** argv);

}  // namespace wl::qt
