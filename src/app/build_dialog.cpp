/*
 * Implements the build dialog. open loads the controls from the site record in the current folder,
 * start runs prepare, run and finish in turn, and command routes the buttons and menu entries to
 * file choosers, CSS tools, editors and launches. prepare validates the fields, writes them back
 * to the record and, for a deletion, counts the pages and asks before going on. run drives
 * buildSite with a progress window and collects leftover pages from the manifest, and finish turns
 * the report into counters and message boxes and may call prune. Calls share config_ (the folder
 * current at open), frames_, and limit_ and deleting_, which prepare sets and finish reads.
 */
#include "app/build_dialog.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/global_vars.h"
#include "app/main_window.h"
#include "css/tools.h"
#include "runtime/error.h"
#include "runtime/stack.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/choose.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/paths.h"
#include "services/ui.h"
#include "site/manifest.h"
#include "site/project.h"

namespace wl {

// Built once on the first call; each entry pairs a command id with its menu path, and command
// dispatches on the same ids.
const std::vector<MenuEntry>& BuildDialog::menu() {
  using namespace buildcmd;
  static const std::vector<MenuEntry> m = {
      {kMacros, "File/Macros"},
      {kVariables, "File/Variables"},
      {kMainTree, "File/Main Tree"},
      {kLanguagesDicc, "File/Languages Dicc"},
      {kCssMenus, "CSS Utils/CSS Menus"},
      {kCssImages, "CSS Utils/CSS Images"},
      {kCssParser, "CSS Utils/CSS Parser"},
      {kAbout, "Help/About"},
      {kHelp, "Help/On Line Help"},
  };
  return m;
}

// One name per window index from 0 to kBuildWindowCount - 1, each turned into a std::string with
// str() before the mark is released.
std::vector<std::string> BuildDialog::windowNames() {
  std::vector<std::string> names;
  Mark m = _stackMark();
  for (int k = 0; k < kBuildWindowCount; ++k) names.push_back(_buildWindowName(k).str());
  _stackRelease(m);
  return names;
}

// Two levels above the configuration folder: a config_ of "/s/config/Webloom" gives "/s".
std::string BuildDialog::siteFolder() const {
  return pathtext::folderOf(pathtext::folderOf(config_));
}

void BuildDialog::open() {
  // Taken once here; every later path in the dialog is resolved against it, even if the current
  // folder changes afterwards.
  config_ = pathtext::cwd();
  Mark m = _stackMark();
  // Kept so Site::open can get it and later commands can set framePath$ back to it with
  // _varSetText.
  Str frames = _varText("framePath$"_s);
  frames_ = frames.ok() ? frames.str() : std::string();
  SiteRecord rec = _siteRecordRead(Str::of(pathtext::join(config_, kConfigFile)));
  _stackRelease(m);
  BuildSettings s = buildSettingsOf(rec);
  // Deletion is forced off at every opening, whatever the record holds, so a reopened dialog never
  // starts in delete mode.
  s.deletion = false;
  // The window list has only its entries to select.
  if (rec.window >= kBuildWindowCount) s.window = 0;
  fields = s;
}

// Returns kErrQuiet when the source files are missing, kErrBadInput after showing a bad Max.pages,
// a shown write error, kErrQuiet when a deletion finds nothing, or kErrCanceled when the user
// declines it.
Code BuildDialog::prepare() {
  if (fields.framePage.empty() || fields.treeFile.empty()) {
    (void)ui_.messageBox("Please set the source files"_s, Str(), box::kWarning, true);
    return kErrQuiet;
  }
  // 65535 stands for no limit: an empty field keeps it, and finish gives the Max.pages warning
  // only for other values. Only spaces are trimmed, so " 3 " becomes 3 while "5x" fails
  // _recordNumber.
  std::uint16_t max = 65535;
  std::string trimmed = fields.maxPages;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(0, 1);
  Mark m = _stackMark();
  if (!trimmed.empty() && !_recordNumber(trimmed, &max)) {
    (void)_errorDetail(kErrBadInput, Str::of("Max.pages: not a number from 0 to 65535: " + trimmed));
    _stackRelease(m);
    return _appShow(ui_, kErrBadInput);
  }
  SiteRecord rec;
  rec.framePage = fields.framePage;
  rec.treeFile = fields.treeFile;
  rec.macroFile = fields.macroFile;
  rec.langMask = fields.langMask;
  // The low five bits hold cssBits, then one bit each for parseCss, emulation and overwrite:
  // cssBits 3 with parseCss on gives 0x23.
  rec.options = static_cast<std::uint8_t>((fields.cssBits & 0x1F) | (fields.parseCss ? 0x20 : 0) |
                                          (fields.emulation ? 0x40 : 0) |
                                          (fields.overwrite ? 0x80 : 0));
  rec.window = static_cast<std::uint16_t>(fields.window);
  rec.maxPages = max;
  rec.language = fields.language;
  // The record is written before any deletion count, so the settings stay stored even if the user
  // then declines or nothing is found to delete.
  Code c = _siteRecordWrite(Str::of(pathtext::join(config_, kConfigFile)), rec);
  _stackRelease(m);
  if (c) return _appShow(ui_, c);
  // Set only after a successful write; deletionCount caps its count with it and finish compares
  // the pages written against it.
  limit_ = max;
  // With Emulation on, a deletion is run as a plain build here: no question, and finish counts its
  // pages as written.
  deleting_ = fields.deletion && !fields.emulation;
  if (!deleting_) return kOk;
  const std::uint32_t n = deletionCount();
  if (n == 0) {
    (void)ui_.messageBox("No pages to delete."_s, Str(), box::kInfo, true);
    return kErrQuiet;
  }
  // "Delete 1 page?" for one page, "Delete 7 pages?" for seven.
  return _appAsk(ui_, "Delete " + std::to_string(n) + (n == 1 ? " page?" : " pages?")) ? kOk
                                                                                      : kErrCanceled;
}

// Walks the tree once for each language in the low five bits of langMask (kBuildNoLanguage when
// none is set). For each labelled node it asks _buildDecide, with the decision bits and window a
// build would use, whether the page would be written. langMask 0b101 walks languages 0 and 2.
std::uint32_t BuildDialog::deletionCount() {
  Site site = Site::open(siteFolder(), SiteOptions{frames_});
  Mark m = _stackMark();
  (void)_varSetText("framePath$"_s, Str::of(frames_));
  BuildCounts counts;
  if (!site.status() && site.loadTree() == kOk) {
    const SiteTree& tree = site.tree();
    const int bits = _buildDecisionBits(fields.overwrite, true, false, fields.window);
    const int minutes = _buildWindowMinutes(fields.window);
    std::vector<int> langs;
    for (int k = 0; k < 5; ++k)
      if (fields.langMask & (1 << k)) langs.push_back(k);
    if (langs.empty()) langs.push_back(kBuildNoLanguage);
    for (int lang : langs) {
      for (TreePos pos = tree.walkFirst(); pos.node >= 0; pos = tree.walkNext(pos, true)) {
        // A node with an empty label yields no page.
        if (tree.field(pos.node, branch::kLabel).empty()) continue;
        // A mark per page keeps the stack from growing over the whole walk.
        Mark page = _stackMark();
        Str out = _buildOutputPath(tree, pos.node, Str::of(site.folder()), lang, false);
        if (out.ok()) (void)_buildDecide(out, bits, minutes, &counts);
        _stackRelease(page);
      }
    }
  }
  _stackRelease(m);
  // Capped like the build itself: 40 pages with Max.pages 10 asks about 10.
  return std::min<std::uint32_t>(counts.written, limit_);
}

// Copies the fields into BuildOptions (maxPages as its text) and builds the site found two levels
// above config_.
BuildReport BuildDialog::run(Ui& ui, const BuildEvents* events) {
  Site site = Site::open(siteFolder(), SiteOptions{frames_});
  BuildOptions o;
  o.languages = fields.langMask;
  o.window = fields.window;
  o.overwrite = fields.overwrite;
  o.emulate = fields.emulation;
  o.parseCss = fields.parseCss;
  o.cssUpdate = _cssBuildUpdate;
  o.deletion = fields.deletion;
  o.prune = fields.prune;
  o.maxPages = fields.maxPages;
  o.writeRecord = true;
  // The window tells which page and how far; the pages this build produces
  // tell which of the earlier ones are left over.
  std::set<std::string> produced;
  BuildEvents shown;
  // Captures produced and ui by reference, so it can only be used while buildSite runs. It records
  // each output path, updates the bar once the total is known and then passes the event on to the
  // caller's handler.
  shown.page = [&](const PageEvent& e, const BuildReport& r) {
    if (!e.output.empty()) produced.insert(e.output);
    if (r.pagesTotal > 0) {
      ui.progressSet(r.pagesDone, r.pagesTotal);
      ui.progressNote(Str::of(e.output + "\n" + std::to_string(r.pagesDone) + " of " +
                              std::to_string(r.pagesTotal) + " pages"));
    }
    if (events && events->page) events->page(e, r);
  };
  BuildReport r = buildSite(site, o, ui, &shown);
  // The window goes with the build, and its Cancel with it.
  ui.progressClose();
  // The error's text is this thread's: taken along for whoever shows it.
  if (r.code && r.code != kErrCanceled) r.failed.push_back({std::string(), r.code, _appErrorText(r.code)});
  // Reset on every run, so a list from an earlier build is never offered again.
  orphans.clear();
  // Leftovers are looked for only after a real build that succeeded and did every page. Emulation,
  // deletion, prune or a stop at Max.pages produce only some pages, so the manifest would list
  // pages the tree still makes.
  if (r.code == kOk && !fields.emulation && !fields.deletion && !fields.prune &&
      r.pagesDone == r.pagesTotal) {
    BuildManifest manifest;
    manifest.open(pathtext::join(site.configFolder(), BuildManifest::kFileName), site.folder());
    // Keeps only names that end in ".html" with at least one character before it and that this run
    // did not produce.
    for (const std::string& file : manifest.orphans())
      if (file.size() > 5 && file.compare(file.size() - 5, 5, ".html") == 0 && !produced.count(file))
        orphans.push_back(file);
  }
  return r;
}

// Removes each orphan through the manifest, counting those removed and keeping the first error. It
// saves the manifest even after a failure, then shows either that error or "Pruned: N".
Code BuildDialog::prune() {
  Site site = Site::open(siteFolder(), SiteOptions{frames_});
  Mark m = _stackMark();
  (void)_varSetText("framePath$"_s, Str::of(frames_));
  _stackRelease(m);
  BuildManifest manifest;
  manifest.open(pathtext::join(site.configFolder(), BuildManifest::kFileName), site.folder());
  Code first = kOk;
  std::uint32_t gone = 0;
  for (const std::string& file : orphans) {
    Code c = manifest.remove(file);
    if (c == kOk) ++gone;
    else if (!first) first = c;
  }
  // A save error is reported only when no removal failed before it.
  if (Code c = manifest.save(); c && !first) first = c;
  orphans.clear();
  if (first) return _appShow(ui_, first);
  (void)ui_.messageBox(Str::of("Pruned: " + std::to_string(gone)), Str(), box::kInfo, true);
  return kOk;
}

// Takes the counters, then shows any error, pruned pages, deletion count or Max.pages stop, and
// finally offers to prune orphans.
Code BuildDialog::finish(const BuildReport& report) {
  written = report.written;
  avoids = report.avoids;
  deleted = 0;
  if (deleting_) {
    // A deletion counts its pages where a build counts those it wrote.
    deleted = written;
    written = 0;
    deleting_ = false;
  }
  Code c = report.code;
  // A cancel shows nothing. Any other error lists one "page: reason" line per failure, falls back
  // to the code's text when there are none, and clears the error detail afterwards.
  if (c && c != kErrCanceled) {
    std::string text;
    for (const PageFailure& f : report.failed) {
      if (!text.empty()) text += "\n";
      text += (f.page.empty() ? "" : f.page + ": ") + (f.reason.empty() ? _appErrorText(f.code) : f.reason);
    }
    if (text.empty()) text = _appErrorText(c);
    (void)ui_.messageBox(Str::of(text), Str(), box::kError, true);
    _errorDetailClear();
  }
  if (!report.pruned.empty()) {
    // report.pruned comes from the Prune option; with Emulation on it only lists what would go.
    std::string text = fields.emulation ? "Prune would delete:" : "Pruned:";
    for (const std::string& file : report.pruned) text += "\n" + file;
    (void)ui_.messageBox(Str::of(text), Str(), box::kInfo, true);
  }
  if (c == kOk && fields.deletion && !fields.emulation) {
    (void)ui_.messageBox(Str::of("Deleted: " + std::to_string(deleted)), Str(), box::kInfo, true);
  } else if (c == kOk && limit_ != 65535 && report.written >= limit_ &&
             !(report.pagesTotal > 0 && report.pagesDone >= report.pagesTotal)) {
    (void)ui_.messageBox(Str::of("The build stopped at Max.pages: " + std::to_string(limit_) +
                                 (limit_ == 1 ? " page" : " pages") +
                                 " written. Leave Max.pages empty for no limit."),
                         Str(), box::kWarning, true);
  }
  // Shows at most ten names and then "...". If prune fails it has already shown its error, so
  // kErrQuiet is returned; declining just drops the list.
  if (!orphans.empty()) {
    std::string text = std::to_string(orphans.size()) +
                       (orphans.size() == 1 ? " page" : " pages") +
                       " of earlier builds that the tree no longer produces:";
    for (std::size_t k = 0; k < orphans.size() && k < 10; ++k) text += "\n" + orphans[k];
    if (orphans.size() > 10) text += "\n...";
    if (_appAsk(ui_, text + "\nPrune them?")) return prune() ? kErrQuiet : c;
    orphans.clear();
  }
  return c;
}

// Stops at the first failure of prepare; run and finish use the dialog's own ui_.
Code BuildDialog::start() {
  if (Code c = prepare()) return c;
  return finish(run(ui_));
}

// The chooser opens at the field's path resolved against config_, or at config_ (the default tree
// file there for the tree button) when the field is empty. Any chooser failure or empty choice is
// kErrCanceled and leaves the field as it was.
Code BuildDialog::chooseInto(std::string* field, bool save, const char* filter, bool createTree) {
  std::string initial = field->empty() ? (createTree ? pathtext::join(config_, kDefaultTreeFile)
                                                     : config_)
                                       : pathtext::resolve(config_, *field);
  std::vector<std::string> names;
  Mark m = _stackMark();
  // The tree file chosen is kept when it exists, so nothing is replaced.
  Code c = _chooseFile(save, _msgText(msg::kChoose), Str::of(initial), Str::of(filter),
                       createTree ? kChooseKeepExisting : 0, &names);
  _stackRelease(m);
  if (c || names.empty()) return kErrCanceled;
  std::error_code ec;
  // With an error_code, exists does not throw; an error counts as a missing file, so a save is
  // tried.
  if (createTree && !std::filesystem::exists(_rtFsPath(names[0]), ec)) {
    m = _stackMark();
    // A tree name that does not exist yet is created with the default tree; if that fails the
    // field stays unchanged.
    c = _fileSave(Str::of(names[0]), Str::of(kDefaultTree));
    _stackRelease(m);
    if (c) return _appShow(ui_, c);
  }
  *field = names[0];
  return kOk;
}

// The tool runs only if the site opened; framePath$ is set back either way. A tool failure is
// returned as kErrQuiet with nothing shown here.
Code BuildDialog::cssTool(int kind) {
  Site site = Site::open(siteFolder(), SiteOptions{frames_});
  CssToolReport r;
  if (!site.status()) r = runCssTool(site, kind);
  Mark m = _stackMark();
  (void)_varSetText("framePath$"_s, Str::of(frames_));
  _stackRelease(m);
  if (site.status()) return _appShow(ui_, site.status());
  return r.cancelled ? kErrCanceled : r.code ? kErrQuiet : kOk;
}

Code BuildDialog::command(int id) {
  using namespace buildcmd;
  switch (id) {
    case kFrameButton: return chooseInto(&fields.framePage, false, "html", false);
    case kTreeButton: return chooseInto(&fields.treeFile, true, "txt", true);
    case kMacroButton: return chooseInto(&fields.macroFile, false, "txt", false);
    case kStart: return start();
    case kMacros: return cssTool(4);
    case kVariables:
      // Without the publishing names: they belong to the main window's editor.
      return _globalVariablesEdit(ui_, pathtext::resolve(config_, fields.treeFile.empty()
                                                             ? kDefaultTreeFile
                                                             : fields.treeFile),
                                  fields.framePage, false);
    case kMainTree:
      return _appShow(ui_, _appLaunch(ui_, std::string(), pathtext::resolve(config_, fields.treeFile)));
    case kLanguagesDicc: {
      Mark m = _stackMark();
      Str en = _treeLangFileName(Str::of(pathtext::resolve(config_, fields.treeFile.empty()
                                                                        ? kDefaultTreeFile
                                                                        : fields.treeFile)),
                                 0);
      std::string start = en.ok() ? en.str() : config_;
      std::size_t p = start.rfind("_en.");
      if (p != std::string::npos) start.replace(p, 4, "_??.");
      std::vector<std::string> names;
      Code c = _chooseFile(false, _msgText(msg::kChoose), Str::of(start), "*.txt"_s, 0, &names);
      _stackRelease(m);
      if (c || names.empty()) return kErrCanceled;
      return _appShow(ui_, _appLaunch(ui_, std::string(), names[0]));
    }
    case kCssMenus: return cssTool(1);
    case kCssImages: return cssTool(2);
    case kCssParser: return cssTool(3);
    // help and about are optional callbacks; without one the command does nothing and succeeds.
    case kAbout: return about ? about() : kOk;
    case kHelp: return help ? help() : kOk;
    default: return kErrBadInput;
  }
}

}  // namespace wl
