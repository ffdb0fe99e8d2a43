// The global variables editor of a site, opened from the main window and
// the build dialog.
#pragma once

#include <string>

#include "runtime/str.h"

namespace wl {

class Ui;

// The global variables editor of the site whose tree file is tree: the
// site's names (with publishing, PUBLISH_AT$ and SSL_MACHINE$ too), those
// of _sdk_vars.txt and those already in the variables file, written back
// into that file when confirmed.
[[nodiscard]] Code _globalVariablesEdit(Ui& ui, const std::string& tree, const std::string& frame,
                                        bool publishing);

}  // namespace wl
