// Build driver pieces: the page strings of a branch, its output path, the
// write-or-skip decision and the writing of one page. The language loop and
// the page loop are assembled from these.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/page.h"
#include "runtime/pour_record.h"
#include "runtime/str.h"
#include "services/langtexts.h"
#include "services/safety.h"
#include "site/directives.h"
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
[[nodiscard]] Code _buildLanguageSet(int language) noexcept;

// The system string table holding the loaded language texts.
inline constexpr int kBuildLangTable = kLangTextsTable;
// Loads a language's texts: the tree file's text file of that language,
// read with "#include" lines followed, its lines joined (LF) into one
// parameter set pushed on kBuildLangTable. A missing or empty file pushes an
// empty set and gives 124, which is no failure; other read errors, and an
// included file that cannot be read, push nothing and are returned. A line
// without a name and "=" is logged as "file:line: not a name=value line".
[[nodiscard]] Code _buildLangTextsLoad(Str treeFile, int language) noexcept;
// Pops the set pushed by a successful (0 or 124) load.
void _buildLangTextsUnload() noexcept;

// A name of a page path as shown to readers, as HtmlLang$ gives it from the
// loaded texts. Without loaded texts it is the deferred form
// "[HtmlLang$('name')]", resolved when the page is poured (pushed).
Str _buildTranslate(Str name) noexcept;

// Sets page strings 0, 1, 3, 4, 5 and 6 of node from its ancestors' labels.
// A label that could name a file outside its folder gives 163 (see
// _treePagePath) and sets nothing.
[[nodiscard]] Code _buildPageStrings(const SiteTree& tree, int node) noexcept;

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
  std::uint32_t reused = 0;  // of avoids: left alone on the build cache's word, not poured
  std::vector<std::string> pruned = {};  // files pruned (with emulation: that would be)
  // The pages the page loops wrote (not with emulation): what a build that
  // stops early lists in the manifest, without walking every page again.
  std::vector<std::string> pages = {};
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

// What became of one branch of a build's page loop. With Overwrite Deletion
// a removed page counts as written, as it does in Written.
enum class PageDecision : std::uint8_t { kWritten, kUnchanged, kSkipped, kFailed };

// What became of one page poured: written (or due, with emulation),
// unchanged, or failed with code (never 0 then).
struct PageResult {
  PageDecision decision = PageDecision::kWritten;
  Code code = 0;
  bool operator==(const PageResult&) const = default;
};

// Writes one page: logs "Creating File: " and the output path, pours
// params (the frame page and the directive context) into memory and, when
// its bytes differ from the output file's (a missing file differs),
// replaces the output file through a temporary file beside it, so a page is
// never half-written. With emulation the site stays untouched: a page that
// would change is logged and written to _buildEmulationPath instead.
// Written; unchanged, which adds 1 to Avoids; else failed with the pouring's
// error of 128 or more (or 131, 175 for the writing), the output file left
// as it was. A pour that met undefined names (121) counts as written; each
// name of the error detail that is not a variable is logged once as
// "--- Macro: " and the name. Ends with a log line of 32 dots.
// With a cache, a page whose last pour it can vouch for is not poured: its
// logged lines are told again and it counts as unchanged.
class BuildCache;
[[nodiscard]] PageResult _buildPageWrite(const PageParams& params, Str outputPath, bool emulation,
                                         BuildCounts* counts, BuildCache* cache = nullptr,
                                         int language = kBuildNoLanguage) noexcept;

// Sets or clears the build-running flag (bit value 2 of _SYSCOMPAT).
void _buildRunningSet(bool on) noexcept;

// Build initialisation: sets the build-running flag; the frame page must
// exist (164, its path or "FramePage not defined" as detail); *pageInit
// (when given) gets page_init.txt's text; the frame page's folder's parent
// becomes the data folder and, when ctx is given, siteFolder and macros its
// site root and macro list; runs _sdk_assign.txt; and, unless _COUNT shows
// the globals already loaded, reads the site variables and sets _COUNT to 16.
[[nodiscard]] Code _buildInit(Str framePage, Str treeFile, std::string* pageInit,
                              DirectiveContext* ctx = nullptr, Str siteFolder = Str(),
                              Str macros = Str()) noexcept;


// One branch of the page loop, as the loop reports it after the branch.
struct PageEvent {
  std::string path;    // the page path (page string 0); "" when its label was refused
  std::string output;  // the output file; "" when none could be formed
  int language = kBuildNoLanguage;
  PageDecision decision = PageDecision::kSkipped;
  Code code = 0;       // the page's result: 0 written, 1 unchanged, else its error
  std::string reason;  // a failure's detail
  int done = 0, total = 0;  // branches passed so far, of languages x branches
};
using PageStep = std::function<void(const PageEvent&)>;

class Ui;

// One language's pass over the tree, drawing its progress in ui.
struct BuildJob {
  explicit BuildJob(Ui& progress) noexcept : ui(&progress) {}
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
  // When set, its node follows the branch being built (page holds its params).
  DirectiveContext* ctx = nullptr;
  // The progress display: position base + k at the k-th branch, out of range
  // (0: not shown). Unused when step is set.
  int progressBase = 0, progressRange = 0;
  // Told of every branch the loop passes (then no progress is drawn).
  PageStep step;
  Ui* ui;  // the progress window's (never null)
  // The progress window's text, shown again before each branch: a window
  // that answers 122 was cancelled and sets the context's cancel flag.
  std::string progressText;
  // The site's own sources (folders and files, links resolved), where no
  // page may be written (see _buildOutputCheck).
  std::vector<std::string> sources;
  BuildCache* cache = nullptr;  // none: every page is poured
  // Besides the context's cancel flag: set, the loop stops as when cancelled.
  const std::atomic<bool>* stop = nullptr;
  // The part of the walk the loop pours, by position in walk order:
  // [walkFrom, walkTo). A language poured in two parts by two threads writes
  // its menu files in the first part only, and tells menusWritten then.
  int walkFrom = 0;
  int walkTo = std::numeric_limits<int>::max();
  std::function<void()> menusWritten;
};

// The files replaced (pages, menu files) and the folders made on this
// thread while a journal scope lives, so that a pass poured ahead of its
// turn can be taken back: each old file is kept as a hidden temporary file
// beside it (which a later build's clean-up removes, should this one be
// killed).
class PageJournal final : public ReplaceJournal {
 public:
  PageJournal() = default;
  ~PageJournal() { commit(); }
  PageJournal(const PageJournal&) = delete;
  PageJournal& operator=(const PageJournal&) = delete;
  // Before the file at real (links resolved) is replaced; once per file is enough.
  void replacing(const std::string& real) override;
  // Before folder is made with its missing parents.
  void making(const std::string& folder);
  // Every file back as it was before its first replacement, and the
  // folders made removed again when empty.
  void undo();
  // Keeps the files and folders as they are now.
  void commit();

 private:
  std::vector<std::pair<std::string, std::string>> saved_;  // file, old file ("" none)
  std::unordered_set<std::string> seen_;
  std::vector<std::string> made_;  // parents first
};

// What the pages poured on this thread read (absolute paths, reused pages'
// recorded reads included), whether a pour did what another page could
// see, and the files replaced whole, while a watch scope lives: passes
// poured at once are the serial build's only when none saw another's work.
struct PassWatch {
  std::vector<std::string> reads;
  std::vector<std::string> wrote;  // real paths
  bool effects = false;
};
struct PageLoopMemo;  // what a page loop looked at of the page being built

// What a build keeps per thread: the journal of a pass poured ahead of its
// turn, the pass's watch, and the page loop's real-folder cache and memo of
// the page being built. Set through BuildThreadScope only.
struct BuildThread {
  PageJournal* journal = nullptr;
  PassWatch* watch = nullptr;
  std::unordered_map<std::string, std::string>* realFolders = nullptr;
  PageLoopMemo* memo = nullptr;
};

// Sets, for its life, the fields of this thread's BuildThread that `with`
// gives (the others stay as they are), then puts back the whole state. A
// journal also receives the files the runtime replaces, and a watch the
// files replaced whole.
class BuildThreadScope {
 public:
  explicit BuildThreadScope(const BuildThread& with) noexcept;
  ~BuildThreadScope();
  BuildThreadScope(const BuildThreadScope&) = delete;
  BuildThreadScope& operator=(const BuildThreadScope&) = delete;

 private:
  BuildThread saved_;
  WriteWatch writes_;
  ReplaceJournalScope replaced_;
};

// 163 when the output file of node falls on one of job's sources (the
// file itself, or anything below a source folder), with the detail
// "branch <page path>: its page <out> would overwrite the site's sources
// (<source>)"; else 0.
[[nodiscard]] Code _buildOutputCheck(const BuildJob& job, const SiteTree& tree, int node,
                                     Str out) noexcept;

// The output file of node in job's site and language, checked by
// _buildOutputCheck before any folder is made; then, unless emulating, the
// folder of a branch with children is created (pushed; the first error).
Str _buildOutputReady(const BuildJob& job, const SiteTree& tree, int node) noexcept;

// The state a page of the loop sets before its frame page is poured, and
// what a pass poured ahead of its turn replays of the page before it:
// node's page mode (from its file property), the directive context's node
// and, when runInit (the page is poured), the error detail cleared and
// job's pageInit run (its error returned; *effects set when it did what
// another page could see).
[[nodiscard]] Code _buildPageEnter(const SiteTree& tree, int node, const BuildJob& job,
                                   bool runInit, bool* effects) noexcept;

// Builds one branch whose page strings are set into out: its page mode, its
// frame page (its own one, looked up in the frames folders, else as a bare
// name in the current folder, else job's; a missing null.html is created
// holding "[INCLUDE]", so the page is its own content), job's pageInit (its
// error is the page's, a failure), then _buildPageWrite.
[[nodiscard]] PageResult _buildPage(const SiteTree& tree, int node, const BuildJob& job,
                                    Str out, BuildCounts* counts) noexcept;

// The page loop of one language, in walk order, while Written is below
// maxPages and the context's cancel flag is clear (set, the loop stops with
// 122 before the next branch, every page either old or new; the progress
// window's Cancel sets it): sets page string 2 and, per branch with a label, the other page
// strings, the output path (folders created unless emulating), the decision
// (a skip logged as "Skipping File:<path> (Overwrite Off)"), AVOIDPAGES$
// (the page's Written count undone) and _buildPage. A missing file (164) is
// remembered and the loop goes on; any other error stops it (and is the
// one returned). A page that fails is not counted in Written. On an error,
// *failedPage (when given) is the output path of the page it came from (""
// when none, a label refused say) and *cause the detail it left.
[[nodiscard]] Code _buildLanguagePages(const SiteTree& tree, const BuildJob& job,
                                       BuildCounts* counts, std::string* failedPage = nullptr,
                                       std::string* cause = nullptr) noexcept;

// The macro list of a macro value file: its text with every CR LF, then
// every LF, turned into ":" (pushed); a file that cannot be read gives "".
Str _buildMacroList(Str file) noexcept;

// Build flags: always kAlways, plus these two.
namespace buildflag {
inline constexpr int kDeletion = 2, kAlways = 4, kEmulation = 32;
}

struct LanguageRunStats;

// The inputs of a whole-site build, showing its progress in ui.
struct SiteBuild {
  explicit SiteBuild(Ui& progress) noexcept : ui(&progress) {}
  std::string framePage;     // the default frame page, resolved
  std::string treeFile;      // relative to configFolder
  std::string siteFolder;    // output pages land here
  std::string configFolder;  // Webloom.log and the menu files ("" the current folder)
  std::string macros;        // the macro list
  std::uint16_t langMask = 0;
  int bits = decide::kMissing;  // decision bits and window of _buildDecide
  int minutes = 0;
  int flags = buildflag::kAlways;
  std::uint8_t cssBits = 0;  // kept with the settings; no page uses them
  std::uint32_t maxPages = 65535;
  // Folders the user lets the pages read and write besides the site's own.
  std::vector<std::string> allowed;
  Ui* ui;         // the progress window's (never null)
  PageStep step;  // as BuildJob's
  // Leave alone the pages the build cache (configFolder/build.cache) can
  // vouch for; the cache is kept up to date. Not with emulation or deletion.
  bool cache = false;
  // Delete the files an earlier build wrote that this one no longer
  // produces (with emulation only list them in BuildCounts::pruned).
  bool prune = false;
  // Threads pouring the languages (see _buildLanguageRuns); 0 one per core.
  int jobs = 1;
  LanguageRunStats* stats = nullptr;  // when given: what became of the languages
};

// The folders a build of the site may reach, and its sources (absolute,
// links resolved), where no page may land: the configuration folder and
// its parent, the frames folder (framePath$ or its default, never the frame
// page's own folder, which the site record may set anywhere) and its
// parent, the SDK folder and the frame page, each when it lies inside the
// site folder. The site and configuration folders and allowed may be read
// and written; the frames folder, the SDK folder of framePage (of the
// frames folder when framePage is "") and the default folder read. To be
// taken before the site's own statements run, as they may change framePath$.
//
// Each of these is judged by its real path: the configuration folder, the
// site's own frames folder (<site>/templates/frames), the frame page and
// the SDK folder must lie in the site folder or an allowed folder. A frames
// folder the user chose elsewhere may lie anywhere, and so may the frame
// page in it and that page's SDK folder. Otherwise refused is 175 with a
// detail naming the first such folder, where it leads and the option that
// would allow it, and the folder is left out of safe.
struct BuildFolders {
  SafeFolders safe;
  std::vector<std::string> sources;
  std::string frames;  // the frames folder, absolute
  Code refused = 0;
};
[[nodiscard]] BuildFolders _buildFolders(const std::string& siteFolder,
                                         const std::string& configFolder,
                                         const std::string& framePage,
                                         const std::vector<std::string>& allowed) noexcept;

// A tree file that does not load as a build error: 131 recorded with the
// loader's reason and line kept after the tree file's name.
[[nodiscard]] Code _buildTreeLoadFailure(Code c, const std::string& treeFile) noexcept;

// The build log of configFolder: Webloom.log there or, with emulation,
// where emulation puts its copies (_buildEmulationPath), so an emulated
// build leaves the site alone (pushed).
Str _buildLogPath(Str configFolder, bool emulation) noexcept;

// The site build: removes the temporary files that killed builds left in
// the site folder (unless emulating); confines the file access of what the
// pages run to the site folder, the configuration, frames and SDK folders,
// the default folder (reading only) and the allowed folders, for the whole
// build (SafetyConfinement); starts the build log (_buildLogPath); loads tree from
// treeFile when it is empty (131 with the file's name, or the loader's
// "file:line: reason", as detail), and clears it at the end; shows progress
// over languages x branches; runs the build initialisation; then for each
// language of langMask in order (one pass without language when it is 0)
// makes it current, loads its texts, writes its menu files (and, for a real
// language, the home page's type map, unless emulating) and runs its page
// loop. Stops at the first error but a missing file (164); the error is
// recorded with the last output path, then its cause, as detail. tree may
// be null. A page whose output file falls on the site's sources stops the
// build (_buildOutputCheck). With emulation the menu files go where the
// emulated pages go, and the site keeps its own.
[[nodiscard]] Code _buildSite(const SiteBuild& in, SiteTree* tree, BuildCounts* counts) noexcept;

// The inputs of a one-branch build (Page Build).
struct BranchBuild {
  std::string framePage;  // resolved
  std::string treeFile;   // relative to configFolder
  std::string siteFolder;
  std::string configFolder;
  std::string macroFile;  // read into the macro list
  std::uint16_t langMask = 0;  // the site's build languages (language selectors)
  int language = kBuildNoLanguage;
  int flags = buildflag::kAlways;
  std::vector<std::string> allowed;  // as SiteBuild's
};

// Builds node of tree alone in one language: the build initialisation, the
// language's texts, the page strings and output path, then the page. A page
// listed in AVOIDPAGES$ is shown as "Listed in AVOIDPAGES$" with its path
// and not built (0): the caller tells the user *avoided (that path), or
// nobody when avoided is null. Returns 0, 1 (unchanged) or the error,
// recorded with the output path as detail. File access is confined as in
// _buildSite.
[[nodiscard]] Code _buildBranch(const BranchBuild& in, const SiteTree& tree, int node,
                                BuildCounts* counts, std::string* avoided = nullptr) noexcept;

// "Parse CSS when needed": the site CSS update that runs before a build,
// with the macro file (resolved), the frame page (resolved) and the site
// folder. The front end passes the CSS tools' one; this library cannot call
// them itself.
using CssUpdateFn = Code (*)(Str macroFile, Str framePage, Str siteFolder);

// The build dialog's settings, as its fields and boxes hold them.
struct BuildSettings {
  std::string framePage, treeFile, macroFile;
  std::uint16_t langMask = 0;
  std::uint8_t cssBits = 0;  // Menu, Transitions, Slider, Cross, V.slider as bits 0..4
  bool parseCss = false, emulation = false, overwrite = false, deletion = false;
  int window = 0;        // time-window index
  std::string maxPages;  // "" no limit
  std::uint8_t language = kBuildNoLanguage;  // the current language, kept in the record
  bool writeRecord = true;  // false: settings for this build only
  std::vector<std::string> allowed;  // as SiteBuild's; not kept in the record
  bool cache = true;                 // as SiteBuild's
  bool prune = false;                // as SiteBuild's; not kept in the record
  int jobs = 0;                      // as SiteBuild's
  CssUpdateFn cssUpdate = nullptr;   // run with parseCss; none: parseCss fails
};


// Start: forms the decision bits and option bits, reads the macro list,
// writes the site record (configFolder/config.txt) and runs the site build
// for the site folder two levels above configFolder. An empty frame page or
// tree file field gives 163 "Please set the source files" and writes
// nothing; a Max.pages that is not a number from 0 to 65535 gives 163.
// Relative file fields are taken against configFolder; the frame page is
// resolved against the frames folder. With "Parse CSS when needed" the site
// CSS update runs after the record is written: a result above 124 stops
// there (163 when no update is installed). ui and step are passed to the
// site build.
[[nodiscard]] Code _buildStart(const BuildSettings& s, Str configFolder, BuildCounts* counts,
                               Ui& ui, PageStep step = {}) noexcept;

}  // namespace wl
