// Project files: the program configuration of the start folder, the site
// record and the names derived from the tree file name in the site
// configuration folder, and the SDK folder beside the frame pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/str.h"

namespace wl {

inline constexpr const char* kConfigFile = "config.txt";
inline constexpr const char* kDefaultTreeFile = "Webloom.txt";
// The five program configuration variables, in the order they are written.
inline constexpr const char* kConfigVars =
    "framePath$,shell_open$,shell_view$,tree_file$,temp_edit";
// The site's global variables, always offered by the global variables editor.
inline constexpr const char* kSiteVars =
    "add_new,RELPATH$,RESFOLDER$,AVOIDPAGES$,MNUAVOID$,BRANCHIDS$,BRANCHTARS$,LOGINPARMS$,"
    "LANGSSELECT$";
// The publishing variables, offered from the main window only.
inline constexpr const char* kPublishVars = "PUBLISH_AT$,SSL_MACHINE$";
inline constexpr std::uint8_t kLangNone = 254;

// A known site: one line of historic.txt.
struct KnownSite {
  std::string folder, name;
};
// The lines "<site folder>,<site name>" of historic.txt (split at the last
// comma, so a folder may hold commas); a missing file has none.
[[nodiscard]] Code _historicRead(Str file, std::vector<KnownSite>* sites) noexcept;
// Appends "<folder>,<name>" and CR LF.
[[nodiscard]] Code _historicAppend(Str file, Str folder, Str name) noexcept;
// lastfolder.txt: the folder alone, without line end; "" when missing (pushed).
Str _lastFolderRead(Str file) noexcept;
[[nodiscard]] Code _lastFolderWrite(Str file, Str folder) noexcept;
// The domain settings file <site name>.txt in startFolder: the current
// language's code ("NONE" for 254) and the developer URL, trimmed, each
// ended by CR LF. The site name must be usable as a file name (163).
[[nodiscard]] Code _domainSettingsWrite(Str startFolder, Str siteName, int language,
                                        Str url) noexcept;

// Runs a variables file: the name expanded (%NAME%), looked for as given,
// then under its file name in each folder of the data-folder list. A missing
// file and results below 128 are no error.
[[nodiscard]] Code _varsFileRun(Str name) noexcept;

// Program configuration: read from file (missing counts as empty); written
// with the five variables first, then every other assignment of the old
// file in its old order, all on one line. A variable never assigned is
// written empty. A text holding both kinds of quotes cannot be written: 163.
[[nodiscard]] Code _configRead(Str file) noexcept;
[[nodiscard]] Code _configWrite(Str file) noexcept;

// The tree file name: tree_file$, or "Webloom.txt" when empty (pushed).
Str _treeFileName() noexcept;
// name without extension + suffix + "." + extension: ("site.txt", "Vars")
// gives "siteVars.txt" (pushed).
Str _treeDerivedName(Str treeFile, Str suffix) noexcept;
// The site's text file of a language: the suffix "_en".."_it" before the
// first extension; for no language (254) every ".txt" becomes "_none.txt"
// (pushed). 163 for another index.
Str _treeLangFileName(Str treeFile, int language) noexcept;
// A menu file (touch: the touch variant) of a language (254: none) (pushed).
Str _treeMenuFileName(Str treeFile, bool touch, int language) noexcept;

// A number of the site record: digits between blanks, at most 65535.
// False (out untouched) for anything else, an empty text included.
bool _recordNumber(std::string_view s, std::uint16_t* out) noexcept;

// The site record, the site configuration folder's config.txt.
struct SiteRecord {
  Code status = 0;
  std::string framePage, treeFile, macroFile;
  std::uint16_t langMask = 0;
  std::uint8_t options = 0;  // bit 0 CSS menus ... bit 6 emulation, bit 7 overwrite
  std::uint16_t window = 0;  // time-window index 0..10
  std::uint16_t maxPages = 0;
  std::uint8_t language = 0;  // current language: 0..4, 254 none
};

// Reads the record and stores its option bits and current language in
// _USER01 (low byte, high byte). The file's lines are joined with "," and
// the fields taken by position: the three names, then the five numbers, so
// numbers may stand on lines of their own, and missing fields read as ""
// or 0. A missing file gives the read's code as status; a number that is
// not one from 0 to 65535 gives status 163 ("file: number k is not ...")
// with every number 0 and the names kept.
SiteRecord _siteRecordRead(Str file) noexcept;
// Writes the record: three lines ended by CR LF and the numbers without a
// line end. A name holding a comma or a line break would not read back: 163. When rec.framePage resolves to the frame page the file already
// names, the stored text is kept (a relative name stays relative).
[[nodiscard]] Code _siteRecordWrite(Str file, const SiteRecord& rec) noexcept;

// The frame page as a path: unchanged when it has a drive or starts with a
// separator, else joined to framePath$, or to %USERPROFILE%/Documents/<code>/frames
// with <code> the application code (pushed).
Str _framePageResolve(Str name) noexcept;

// The SDK folder of a frame page: "sdk" in the folder two levels above the
// frame page's folder (X/Y/frames/main.html gives X/sdk) (pushed).
Str _sdkFolder(Str framePage) noexcept;
// An SDK file name resolved against that folder; absolute names unchanged (pushed).
Str _sdkPath(Str framePage, Str name) noexcept;

// The SDK files of a frame page's SDK folder. Missing files count as empty.
// _sdk_vars.txt: extra global variable names, one a line, as a comma list (pushed).
Str _sdkVarNames(Str framePage) noexcept;
// page_init.txt: its lines joined with ";" (pushed).
Str _sdkPageInit(Str framePage) noexcept;
// _sdk_assign.txt: run as a variables file.
[[nodiscard]] Code _sdkAssignRun(Str framePage) noexcept;

// Sets every global variable of the site (kSiteVars, the publishing names,
// SITEURL$ and those of _sdk_vars.txt) to empty, then runs the site variables file
// beside treeFile (<tree name>Vars.<ext>). A line of _sdk_vars.txt that is
// not a plain name (letters, digits, "_", then "$" or "#" or nothing) gives
// 157 with "file:line: ..." as detail.
[[nodiscard]] Code _siteVarsRead(Str treeFile, Str framePage) noexcept;

}  // namespace wl
