// The desktop's run loop: passes of runtime start, site chooser, main window
// and close, until the chooser is cancelled.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/chooser.h"
#include "runtime/str.h"

namespace wl {

class Ui;

inline constexpr const char* kAppTitle = "Webloom";

// Starts the calling thread's runtime for a pass: the command line (args,
// the program first), the services under the identity (APNAME or the
// default, TRACE), the site-generation names, the CSS update and, with
// MODE=TRACK INPUT=FILE and answers set, the answers file. A failure to
// register the names is returned.
[[nodiscard]] Code _appStart(const std::vector<std::string>& args, bool answers = true);

// Closing a site: back to startFolder, the five program variables into its
// config.txt, the domain settings into <site name>.txt there.
[[nodiscard]] Code _siteClose(const std::string& startFolder, const std::string& siteName,
                              int language, const std::string& url);

struct RunLoop {
  std::vector<std::string> args;  // the command line, the program first
  // The site to open without the chooser in the first pass ("" none).
  std::string site;
  // Runs the main window on the opened site (the current folder is its
  // configuration folder) with the tree file name; its end closes the site.
  // *language and *url get the domain settings to save.
  std::function<void(const ChosenSite&, const std::string& treeName, int* language,
                     std::string* url)>
      mainWindow;
  Ui* ui = nullptr;  // nullptr: _ui() of each pass
  int passes = 0;

  // The passes; the last pass's code (122 after a cancel) or the start's
  // failure.
  [[nodiscard]] Code run();
  // One pass; *selection lives across passes.
  [[nodiscard]] Code pass(int* selection);
};

}  // namespace wl
