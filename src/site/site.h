// A site opened from its folder, and the build operation every front end
// calls: the command line's build and page verbs, the desktop's build window.
// Nothing here asks the user; what the user must learn is in the report.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/str.h"
#include "runtime/workdir.h"
#include "site/build.h"
#include "site/build_warnings.h"
#include "site/project.h"
#include "site/tree.h"

namespace wl {

class Ui;

struct SiteOptions {
  std::string frames;  // the frames folder; "" <site>/templates/frames
};

// A site folder: <site>/config/Webloom holds its record (config.txt), tree,
// variables and macros; the frames folder its frame pages.
class Site {
 public:
  // Resolves the folders and reads the record, and points framePath$ at the
  // frames folder. status(): 164 "not a site folder" without config/Webloom,
  // 164 with the record's name when it is missing, the record's status.
  static Site open(const std::string& folder, const SiteOptions& options = {});

  [[nodiscard]] Code status() const { return status_; }
  [[nodiscard]] const std::string& folder() const { return folder_; }
  [[nodiscard]] const std::string& configFolder() const { return config_; }
  [[nodiscard]] const std::string& framesFolder() const { return frames_; }
  [[nodiscard]] const SiteRecord& record() const { return record_; }
  // The tree file, the variables file beside it and the macro file, absolute.
  [[nodiscard]] const std::string& treeFile() const { return treeFile_; }
  [[nodiscard]] const std::string& varsFile() const { return varsFile_; }
  [[nodiscard]] const std::string& macroFile() const { return macroFile_; }

  // The record as the build dialog's settings, kept out of the record on a
  // build (writeRecord false).
  [[nodiscard]] BuildSettings settings() const;

  // Loads the tree once, confined to the site's folders and allowed; a
  // failure is 131 with the loader's reason (_buildTreeLoadFailure).
  [[nodiscard]] Code loadTree(const std::vector<std::string>& allowed = {});
  [[nodiscard]] const SiteTree& tree() const { return tree_; }
  // The node of a label path ("/about_us/contact_us", the leading "/" may be
  // left out) in the loaded tree; -1 when there is none.
  [[nodiscard]] int branch(const std::string& labelPath) const;

 private:
  Code status_ = 0;
  std::string folder_, config_, frames_, treeFile_, varsFile_, macroFile_;
  SiteRecord record_;
  SiteTree tree_;
  bool treeLoaded_ = false;
};

// The record's fields as build settings: the language mask keeps the five
// languages' bits; an unreadable record has no current language. The record
// is written back (writeRecord) unless the caller says otherwise.
BuildSettings buildSettingsOf(const SiteRecord& rec);

// One run's settings over the record's; what is not set is the record's.
struct BuildOptions {
  std::optional<std::uint16_t> languages;  // language mask; 0 the pass without language
  std::optional<int> window;               // time-window index
  std::optional<bool> overwrite, emulate;
  std::optional<bool> parseCss;  // "Parse CSS when needed"
  bool deletion = false;
  std::optional<std::string> maxPages;  // "" no limit
  std::vector<std::string> allowed;     // folders the pages may also read and write
  bool writeRecord = false;             // keep these settings in the record
  // The one-branch build's language (0..4, kBuildNoLanguage); unset: the record's.
  std::optional<int> language;
  bool cache = true;  // false: pour every page (the cache is left as it was)
  // Delete the files earlier builds wrote that the tree no longer produces
  // (with emulate only list them); never a file they did not write.
  bool prune = false;
  int jobs = 0;       // threads pouring the languages; 0 one per core, 1 one at a time
  // The site CSS update run by "Parse CSS when needed" (the front end's CSS
  // tools); none: a build asked to parse CSS fails.
  CssUpdateFn cssUpdate = nullptr;
};

struct PageFailure {
  std::string page;  // its output file, "" when none was formed
  Code code = 0;
  std::string reason;
};

struct BuildReport {
  Code code = 0;  // 0, 122 when cancelled, or the error that stopped the build
  std::uint32_t written = 0, avoids = 0;
  std::vector<PageFailure> failed;
  std::vector<std::string> pruned;  // removed by prune (with emulate: to be)
  // The pages by what became of them: written (with emulate: would be),
  // unchanged, skipped (kept by the overwrite setting, the time window...).
  std::uint32_t changed = 0, unchanged = 0, skipped = 0;
  // Why a build that wrote nothing wrote nothing, when a setting is the
  // reason ("" otherwise).
  std::string idle;
  BuildWarnings warnings;  // what its log says went wrong without stopping it
  int pagesDone = 0, pagesTotal = 0;  // branches passed, of languages x branches
  bool cancelled = false;
  std::string logPath;  // "" when the build started none
  bool logExists = false;
  // The one-branch build: its output file, what became of it, and the page
  // path when AVOIDPAGES$ lists it (not built; the caller tells the user).
  std::string output;
  PageDecision decision = PageDecision::kSkipped;
  std::string avoided;
  bool noBranch = false;  // the label path named no branch (code 163)
};

struct BuildEvents {
  // After each branch of the page loop; report holds the progress so far.
  std::function<void(const PageEvent&, const BuildReport& report)> page;
};

// Builds the whole site in the configuration folder with ui as the
// progress window. The context's cancel flag (the progress window's Cancel,
// a terminal's Ctrl+C) is polled between pages; set, the build stops with
// 122, each page old or new, and the flag is cleared at the end. An error
// of 128 or more is also written to the build's log.
[[nodiscard]] BuildReport buildSite(Site& site, const BuildOptions& options, Ui& ui,
                      const BuildEvents* events = nullptr);

// Builds the branch at labelPath alone in one language, always writing it
// when it changed. It shows no progress.
[[nodiscard]] BuildReport buildBranch(Site& site, const std::string& labelPath, const BuildOptions& options,
                        const BuildEvents* events = nullptr);

// A starter site in folder that builds as it is, without a warning, in each
// language of the mask (bit 0 EN ... bit 4 IT; none means EN): a dictionary
// and page texts per language, flags for the selector when there are several.
// Nothing is written over (165 when a file of it exists). *created gets the
// site folder.
[[nodiscard]] Code createStarterSite(const std::string& folder, std::string* created = nullptr,
                                     std::uint16_t languages = 1);

}  // namespace wl
