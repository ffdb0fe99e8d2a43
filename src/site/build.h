// Build driver pieces: the page strings of a branch, its output path, the
// write-or-skip decision and the writing of one page. The language loop and
// the page loop are assembled from these.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/page.h"
#include "runtime/str.h"
#include "site/tree.h"

namespace wl {

// The language index of a pass without language.
inline constexpr int kBuildNoLanguage = 254;

// Entries of system string table 9 that describe the page being built.
namespace pagestr {
inline constexpr int kPath = 0, kPathText = 1, kSuffix = 2, kLabel = 3, kFolders = 4,
                     kFileProperty = 5, kId = 6;
}

// "_en", "_es", "_fr", "_de", "_it" for 0..4, "" for any other index (static).
[[nodiscard]] Str _buildLangSuffix(int language) noexcept;
// Sets page string 2 for language.
Code _buildLanguageSet(int language) noexcept;

// The system string table holding the loaded language texts.
inline constexpr int kBuildLangTable = 31;
// Loads a language's texts: the tree file's text file of that language,
// read with "#include" lines followed, its lines joined (LF) into one
// parameter set pushed on kBuildLangTable. A missing or empty file pushes an
// empty set and gives 124, which is no failure; other read errors push
// nothing and are returned.
Code _buildLangTextsLoad(Str treeFile, int language) noexcept;
// Pops the set pushed by a successful (0 or 124) load.
void _buildLangTextsUnload() noexcept;

// A name of a page path as shown to readers, as HtmlLang$ gives it from the
// loaded texts. Without loaded texts it is the deferred form
// "[HtmlLang$('name')]", resolved when the page is poured (pushed).
Str _buildTranslate(Str name) noexcept;

// Sets page strings 0, 1, 3, 4, 5 and 6 of node from its ancestors' labels.
// A label that could name a file outside its folder gives 163 (see
// _treePagePath) and sets nothing.
Code _buildPageStrings(const SiteTree& tree, int node) noexcept;

// The output file of node: <site>/<folder>/<label><suffix>.html, or
// <site>/<folder>/<label>/index<suffix>.html for a branch with children,
// whose folder (with missing parents) is created when create is set. The
// folder levels are the ancestors' labels, checked as by _treePagePath
// (pushed; 163 for an unusable label, the folder creation's error).
Str _buildOutputPath(const SiteTree& tree, int node, Str siteFolder, int language,
                     bool create) noexcept;

// The items of a branch's file property (";"-separated, one level of quotes
// removed from each).
struct FileProperty {
  int digit = 0;      // 1..9 sets the page mode flag, 0 clears it
  std::string link;   // the last item holding "/": the menus' link target
  std::string frame;  // the last other item: this branch's frame page
};
[[nodiscard]] FileProperty _buildFileProperty(Str property) noexcept;
// Sets or clears the page mode flag (0x4000 of _AUXSTAT) from prop's digit.
void _buildPageMode(const FileProperty& prop) noexcept;

// Decision bits: 1 write existing files, 2 write missing files, 32 write an
// existing file only while it is younger than the time window.
namespace decide {
inline constexpr int kExisting = 1, kMissing = 2, kWindow = 32, kWindowBits = 0x29;
}

// The time-window list of the build dialog: 11 entries, "All Files" first.
inline constexpr int kBuildWindowCount = 11;
// The entry text (static; "" out of range) and its minutes (-1 out of range).
[[nodiscard]] Str _buildWindowName(int index) noexcept;
[[nodiscard]] int _buildWindowMinutes(int index) noexcept;

// The decision bits of the build dialog's check boxes and time-window index.
[[nodiscard]] int _buildDecisionBits(bool overwrite, bool overwriteDeletion, bool emulation,
                                     int windowIndex) noexcept;

struct BuildCounts {
  std::uint32_t written = 0;
  std::uint32_t avoids = 0;
};

// Whether the output file is to be written; counts the answer into Written
// (write) or Avoids (skip). now: seconds since the epoch (the clock when 0).
bool _buildDecide(Str outputPath, int bits, int minutes, BuildCounts* counts,
                  std::int64_t now = 0) noexcept;

// True when pagePath (page string 0 form) is an exact item of AVOIDPAGES$.
[[nodiscard]] bool _buildAvoidListed(Str pagePath) noexcept;

// Where Emulation puts a page that would change: the temporary folder, the
// output path's folders, name and extension joined with "_" (pushed).
Str _buildEmulationPath(Str outputPath) noexcept;

// Writes one page: logs "Creating File: " and the output path, pours
// params (the frame page and the directive context) into a temporary file
// beside the output file and, when its bytes differ from the output file's
// (a missing file differs), renames it over the output file, so a page is
// never half-written. With emulation the site stays untouched: a page that
// would change is logged and copied to _buildEmulationPath instead.
// 0 written (or due, with emulation); 1 unchanged, which adds 1 to Avoids;
// else the pouring's error of 128 or more, the output file left as it was.
// 121 (undefined names met) counts as written. Ends with a log line of 32 dots.
Code _buildPageWrite(const PageParams& params, Str outputPath, bool emulation,
                     BuildCounts* counts) noexcept;

// Sets or clears the build-running flag (bit value 2 of _SYSCOMPAT).
void _buildRunningSet(bool on) noexcept;

// Build initialisation, without the runtime's macro string, data folder and
// site root: sets the build-running flag; the frame page must exist (164,
// its path or "FramePage not defined" as detail); *pageInit (when given)
// gets page_init.txt's text; runs _sdk_assign.txt; and, unless _COUNT shows
// the globals already loaded, reads the site variables and sets _COUNT to 16.
Code _buildInit(Str framePage, Str treeFile, std::string* pageInit) noexcept;

// One language's pass over the tree.
struct BuildJob {
  Str siteFolder;
  Str framePage;    // the default frame page, resolved
  PageParams page;  // the directive context; its page is set per branch
  Str pageInit;     // assignments run before each page (page_init.txt's text)
  int language = kBuildNoLanguage;
  int bits = decide::kMissing;
  int minutes = 0;
  bool emulation = false;
  bool deletion = false;  // Overwrite Deletion: remove the pages due instead
  std::uint32_t maxPages = 65535;
};

// The page loop of one language, in walk order, while Written is below
// maxPages: sets page string 2 and, per branch with a label, the other page
// strings, the output path (folders created unless emulating), the decision
// (a skip logged as "Skipping File:<path> (Overwrite Off)"), AVOIDPAGES$
// (the page's Written count undone), pageInit (its error is the page's) and
// the page, through the branch's own frame page when its file property names
// one; a missing frame page named null.html is created holding "[INCLUDE]",
// so the page is its own content. A missing file (164) is
// remembered and the loop goes on; any other error stops it. Returns the
// first error; *lastOutput (when given) is the last output path reached.
Code _buildLanguagePages(const SiteTree& tree, const BuildJob& job, BuildCounts* counts,
                         std::string* lastOutput = nullptr) noexcept;

}  // namespace wl
