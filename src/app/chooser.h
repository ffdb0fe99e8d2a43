// The site chooser of the run loop: the known sites of historic.txt, the
// folder browser behind "Browse or Create", and the opening of a site folder.
#pragma once

#include <string>
#include <vector>

#include "runtime/str.h"

namespace wl {

class Ui;

// One line of historic.txt as the chooser reads it: the folder is the first
// comma field, the name the trimmed second one, the entry shown the last.
struct HistoricLine {
  std::string folder, name, shown;
};
[[nodiscard]] HistoricLine _historicLine(const std::string& line);
// The non-empty lines of historic.txt in folder (a missing file has none).
[[nodiscard]] std::vector<std::string> _historicLines(const std::string& folder);

// Opens a site folder: with the tree file treeName in its configuration
// folder (<folder>/config/Webloom) that folder becomes the current one (0xFFFF
// when it cannot); without one the user is asked "No Tree found. Create?"
// (No: 122) and Yes writes the default tree there, leaving the current
// folder as it is.
[[nodiscard]] Code _siteOpen(Ui& ui, const std::string& folder, const std::string& treeName);

// What the chooser opened.
struct ChosenSite {
  std::string folder, name;
  std::string start;  // the start folder the chooser ran in
};

// The site chooser, run in the start folder. *selection is the 1-based
// entry picked last (-1 before the first pass) and gets the new pick.
// 0 with *out set when a site was opened; 121 when the chosen folder is
// shorter than two characters or could not be opened (a code above 122 was
// shown as 131 with the folder); 122 when the user cancelled.
[[nodiscard]] Code _siteChoose(Ui& ui, int* selection, ChosenSite* out);

}  // namespace wl
