// The CSS parser: macro and variables files loaded for a tool, style sheet
// templates substituted into a site's CSS folder, and the site CSS update
// that a build runs first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "css/macros.h"
#include "css/values.h"

namespace wl {

// The fourteen style sheets a site's CSS folder receives when it holds none.
inline constexpr const char* kCssStandardList =
    "styles.css,media.css,appmenu.css,dataManagement.css,imageSelect.css,lateralTree.css,"
    "lists.css,loader.css,panel.css,popup.css,setupserver.css,shop_master.css,tabs.css,"
    "textWindows.css";

// The tool kinds of the CSS tool runner.
namespace csskind {
inline constexpr int kMenu = 1, kImages = 2, kParse = 3, kMacros = 4, kManage = 5;
}

// The most rounds of macro editing one run makes before it gives up (a
// name the editor cannot define, such as an unescaped attribute selector,
// would otherwise ask for ever).
inline constexpr int kCssMaxEditorRounds = 8;

// Loads the macro file (field 6 of kinds 1 and 2, field 1 of the others)
// into table and runs the variables file (field 7, or 2 for kind 3; a
// missing one is skipped); then the error detail and first error are
// cleared, so names recorded afterwards belong to this run.
[[nodiscard]] Code _cssLoadFiles(const CssValues& v, int kind, MacroTable* table) noexcept;

// The CSS file parse (kind 3): the templates chosen in defaults, each
// substituted and written into the CSS folder of field 3 (*written gets
// them). 122 when nothing was chosen. Undefined names open the macro
// editor; once the user saved, the files are loaded again and the same
// template is processed anew, at most kCssMaxEditorRounds times (then 121).
[[nodiscard]] Code _cssFileParse(const CssValues& v, const std::string& defaults,
                                 MacroTable& table, std::vector<std::string>* written,
                                 int* editorRounds = nullptr) noexcept;

// The site CSS update: every CSS file of target (the names matching the
// filter, or the standard list) is refreshed from the first of its
// templates in sources (a comma list of folders) when it is not newer than
// the macro file or that template. siteFolder is where the standard list's
// "\res\css\" names lie. A template with undefined macros fails alone:
// its file is not written and the others are still refreshed. The result is
// the first error that ended the run, else 121 when a template failed, 124
// when one was missing, or 0. updated counts the files written.
struct CssUpdateResult {
  Code code = 0;
  std::uint16_t listed = 0, updated = 0, missing = 0;
  std::vector<std::string> missingNames;  // the files without a template
  // The files not refreshed, each with why: "styles.css: undefined macros
  // in /site/css/defaults/styles.css: BACK, FRONT".
  std::vector<std::string> failures;
};
[[nodiscard]] CssUpdateResult _cssSiteUpdate(const std::string& macroFile,
                                             const std::string& sources,
                                             const std::string& target, const std::string& filter,
                                             const std::string& siteFolder) noexcept;

}  // namespace wl
