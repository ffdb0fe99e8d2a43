// Pictures of the desktop's windows, for looking at them without a session.
#pragma once

#include <string>
#include <vector>

namespace wl::qt {

class QtUi;

// Opens each dialog of the system in turn and saves a PNG of it into folder;
// returns the number of files that could not be made.
int saveScreenshots(QtUi& ui, const std::string& folder);

// The form descriptions of the system's dialogs: name, caption, description,
// and the statements that give their variables a value first.
struct SystemForm {
  std::string name, caption, form, setup;
};
[[nodiscard]] const std::vector<SystemForm>& systemForms();

}  // namespace wl::qt
