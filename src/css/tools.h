// The CSS tool runner: the one path by which the desktop's menus and the
// command line start the CSS tools (menu generator, image transitions, CSS
// file parse, macro editing, CSS folder management).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "css/macros.h"
#include "css/menu.h"
#include "css/parser.h"
#include "runtime/str.h"

namespace wl {

class Site;

// The settings forms; the first "[$]" takes the macro file, the second the
// variables file.
inline constexpr const char* kCssTitles = "CSS Menu Properties,CSS Image Properties,CSS File Parse";
extern const char* const kCssMenuForm;
extern const char* const kCssImagesForm;
extern const char* const kCssParseForm;
// The form of kind (1..3) with the two names filled in; "" for other kinds.
[[nodiscard]] std::string _cssForm(int kind, const std::string& macroFile,
                                   const std::string& varsFile);

// Form fields given by their variable's name (NAME=value, the name matched
// without regard to case).
using CssGiven = std::vector<std::pair<std::string, std::string>>;

// The dialog of a form filled without asking: the defaults, then the given
// values (a field that others depend on recomputes them first), checked as
// when the user leaves each field. 0 with the value list in *values (the
// caller's mark releases it), or the refusal's code.
[[nodiscard]] Code _cssFormFill(Str caption, Str form, const CssGiven& given, Str* values) noexcept;

// What a run needs from its site; the run takes place in the current
// folder, the site's configuration folder.
struct CssToolSetup {
  std::string macroFile;  // the site record's macro value file
  std::string varsFile;   // the site's variables file
  std::string framePage;  // the frame page, resolved: the defaults folder lies near it
  std::string siteFolder; // where a relative RESFOLDER$ lies
  // When set, the settings form is filled from these and the defaults
  // instead of being shown.
  const CssGiven* given = nullptr;
};

struct CssToolReport {
  Code code = 0;           // 0, or the error of 128 or more that was shown
  bool cancelled = false;  // the user cancelled a form or a chooser
  bool pending = false;    // names were still undefined when the run ended: nothing written
  int editorRounds = 0;    // times the macro editor was opened
  // The names still undefined when the run ended (the editor was cancelled
  // or saved without a further run).
  std::vector<std::string> undefined;
  std::vector<std::string> written;
};

// The defaults folder of a frame page: css/defaults beneath the frame
// page's third parent folder.
[[nodiscard]] std::string _cssDefaultsFolder(const std::string& framePage);

// Runs tool kind 1..5: restarts the log, shows the kind's settings form,
// runs the tool and, while names are undefined, opens the macro editor
// (offering to import the defaults' macro file when there is none) and runs
// the tool again with the same settings. A success is shown as message
// 0005, an error of 128 or more with the error display.
[[nodiscard]] CssToolReport _cssToolRun(int kind, const CssToolSetup& setup) noexcept;

// The run for an opened site: from its configuration folder, after loading
// its variables file, with its record's files.
[[nodiscard]] CssToolReport runCssTool(const Site& site, int kind, const CssGiven* given = nullptr);

// The generators, as the runner calls them with a value list; *written
// gets the files written.
[[nodiscard]] Code _cssMenuGenerate(const CssValues& v, MacroTable& table,
                                    const std::string& resFolder,
                                    std::vector<std::string>* written) noexcept;
[[nodiscard]] Code _cssShowGenerate(const CssValues& v, MacroTable& table,
                                    std::vector<std::string>* written) noexcept;

// The site CSS update as a build runs it first ("Parse CSS when needed"):
// the macro file, the defaults folder of the frame page and the site's
// res/css folder. The front ends pass it to their builds (cssUpdate).
[[nodiscard]] Code _cssBuildUpdate(Str macroFile, Str framePage, Str siteFolder) noexcept;

}  // namespace wl
