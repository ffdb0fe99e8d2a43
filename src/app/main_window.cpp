/*
 * Runs the main window of an opened site: a tree editor whose selected branch feeds a text pane,
 * plus the menu and pop-up commands that edit, build, preview and publish the site. start() must
 * run in the site's configuration folder, because configFolder_ is taken from the working folder
 * and most other paths derive from it. The pane holds one text file at a time, and savePane writes
 * it before commands that read the disk or change the branch or the language. Look-ups go through
 * the build's frames index under a temporary framePath$, so they find the files a build would.
 * close() saves the pane, the language and the window placement.
 */
#include "app/main_window.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "app/app_text.h"
#include "app/global_vars.h"
#include "app/preview.h"
#include "css/tools.h"
#include "publish/process.h"
#include "publish/publisher.h"
#include "publish/runner.h"
#include "publish/scanner.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/stack.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "serve/live.h"
#include "services/choose.h"
#include "services/errors.h"
#include "services/files.h"
#include "services/form.h"
#include "services/log.h"
#include "services/messages.h"
#include "services/paths.h"
#include "services/program.h"
#include "services/ui.h"
#include "site/build.h"
#include "site/directives.h"
#include "site/project.h"
#include "site/site.h"
#include "twinfold/twinfold.h"

namespace wl {

using namespace apptext;

namespace {

// domainConfig replaces [1] and [2] with the quoted language name and URL. The MENU$ list puts
// NONE before the five languages in the order languageIndex uses.
constexpr const char* kDomainForm =
    "'Current Language':'S10'::'[1]','Enter Developer URL':'A60'::'[2]' "
    "/MENU$=\"'NONE,EN,ES,FR,DE,IT'\"";
// The fields are bound to framePath$, shell_open$, shell_view$, tree_file$ and temp_edit, the
// variables that frame look-ups, _appLaunch and DB Components read.
constexpr const char* kGlobalConfigForm =
    "'Frames Path:':'A255':framePath$:framePath$,'Edit Programs:':'A255':shell_open$:"
    "shell_open$,'View Programs:':'A255':shell_view$:shell_view$,'Tree File Name:':'A40':"
    "tree_file$:tree_file$,'DBComp Temp. edit:':'L1':temp_edit:temp_edit "
    "/HELP$=\"Edit Programs and View Programs: one program for every file (mousepad, or "
    "/usr/bin/kate -n), or one per extension (.html=firefox:.txt=mousepad). Empty: the "
    "desktop program for the file.\"";

// Doubles each single quote so that the value can stand inside the form's quoted defaults: "it's"
// becomes "it''s".
std::string quoteValue(const std::string& v) {
  std::string out;
  for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out;
}

// framePath$ points at folder while it lives, as a build of the site has it.
class FramesPathScope {
 public:
  // The old value is read before the new one is set, so the destructor puts back exactly what was
  // there, even when it was empty. Copying is deleted so that the restore happens only once.
  explicit FramesPathScope(const std::string& folder) : saved_(varText("framePath$")) {
    set(folder);
  }
  ~FramesPathScope() { set(saved_); }
  FramesPathScope(const FramesPathScope&) = delete;
  FramesPathScope& operator=(const FramesPathScope&) = delete;

 private:
  static void set(const std::string& value) {
    Mark m = _stackMark();
    (void)_varSetText("framePath$"_s, Str::of(value));
    _stackRelease(m);
  }
  std::string saved_;
};

// The reverse of _languageName: "EN" gives 0 through "IT" 4, and anything else, "NONE" included,
// gives kLangNone.
int languageIndex(const std::string& name) {
  static const char* names[] = {"EN", "ES", "FR", "DE", "IT"};
  for (int k = 0; k < 5; ++k)
    if (name == names[k]) return k;
  return kLangNone;
}

}  // namespace

// Indexes 0 to 4 give their code; any other value, kLangNone included, gives "NONE".
std::string _languageName(int language) {
  static const char* names[] = {"EN", "ES", "FR", "DE", "IT"};
  return language >= 0 && language < 5 ? names[language] : "NONE";
}

// The choice rests on the trimmed programs text. When it is empty, the desktop opener takes the
// file. When it does not start with '.', it is one command line, split into words with arg
// appended and run detached. When it starts with '.', it is an extension list such as
// ".html=firefox:.txt=mousepad".
Code _appLaunch(Ui& ui, const std::string& programs, const std::string& arg) {
  Mark m = _stackMark();
  Code c;
  const std::string trimmedPrograms = trimmed(programs);
  if (!trimmedPrograms.empty() && trimmedPrograms[0] != '.') {
    // A plain program (with its options) is the program for every file.
    std::vector<std::string> argv = _cmdWords(trimmedPrograms);
    argv.push_back(arg);
    c = _runDetached(argv);
  } else if (trimmedPrograms.empty()) {
    c = ui.openFile(Str::of(arg));
  } else {
    c = _runOpenFile(Str::of(arg), Str::of(trimmedPrograms));
  }
  _stackRelease(m);
  return c;
}

// A non-empty WEBLOOM_GUIDE_DIR takes the place of the installed guide folder.
std::string _guideFolder() {
  const char* env = std::getenv("WEBLOOM_GUIDE_DIR");
  if (env && *env) return env;
  return _resourceFolder(Resource::kGuide);
}

MainWindow::MainWindow(Ui& ui, std::string startFolder, std::string siteName)
    : TreeEditor(ui), startFolder_(std::move(startFolder)), siteName_(std::move(siteName)) {}

const std::vector<MenuEntry>& MainWindow::menu() {
  using namespace maincmd;
  static const std::vector<MenuEntry> m = {
      {treecmd::kSave, "File/Save"},
      {kDomainConfig, "File/Site Config/Domain Config"},
      {kHeaderCode, "File/Site Config/Edit Site header code"},
      {kMacros, "File/Site Config/Macros"},
      {kVariables, "File/Site Config/Variables"},
      {kSiteHeader, "File/Site Config/Site Header"},
      {kGlobalConfig, "File/Global Config"},
      {treecmd::kEdit, "Branch/Edit"},
      {treecmd::kMoveUp, "Branch/Move Up"},
      {treecmd::kMoveDown, "Branch/Move Down"},
      {treecmd::kNew, "Branch/New"},
      {kLanguage, "Language/Selection"},
      {kDictionary, "Language/Dictionary"},
      {kSiteBuilder, "Tools/Site Builder"},
      {kPreview, "Tools/Preview"},
      {kImportTemplate, "Tools/Page Utils/Import Template"},
      {kComponents, "Tools/Page Utils/DB.Components"},
      {kHeaderEdition, "Tools/Page Utils/Header Edition"},
      {kHtmlEdition, "Tools/Page Utils/Html Edition"},
      {kPageBuild, "Tools/Page Utils/Page Build"},
      {kViewInBrowser, "Tools/Page Utils/View in Browser"},
      {kCssMenus, "Tools/CSS Utils/CSS Menus"},
      {kCssImages, "Tools/CSS Utils/CSS Images"},
      {kCssParser, "Tools/CSS Utils/CSS Parser"},
      {kCssManage, "Tools/CSS Utils/CSS Manage"},
      {kSyncJs, "Tools/Syncro/JS scripts"},
      {kSyncImg, "Tools/Syncro/Resource Images"},
      {kBrokenLinks, "Tools/Broken Links"},
      {kPublish, "Tools/Publish"},
      {kLastLog, "View/Last Log"},
      {kHelp, "Help/On Line Help"},
      {kAbout, "Help/About"},
  };
  return m;
}

const std::vector<MenuEntry>& MainWindow::popup() {
  using namespace maincmd;
  static const std::vector<MenuEntry> m = [] {
    std::vector<MenuEntry> v = TreeEditor::popup();
    for (const char* label : {"Import Template", "DB Components", "Header Edition",
                              " Html Edition", "Html Create", "View in Browser"})
      v.push_back({kPopupBase + static_cast<int>(v.size()) + 1, label});
    return v;
  }();
  return m;
}

// With a configuration folder of <site>/config/Webloom, the two folderOf steps give <site>.
std::string MainWindow::siteFolder() const {
  return pathtext::folderOf(pathtext::folderOf(configFolder_));
}

// Joins the labels along pathTo(node). For branches about_us and contact_us, '_' gives
// "about_us_contact_us" and '/' gives "about_us/contact_us".
std::string MainWindow::labelPath(int node, char sep) const {
  std::string path;
  for (int n : pathTo(node)) {
    if (!path.empty()) path += sep;
    path += tree_.field(n, branch::kLabel).str();
  }
  return path;
}

std::string MainWindow::pageId(int node) const { return labelPath(node, '_'); }

// The page id, then the language suffix, then ".txt", as in "about_us_en.txt". The suffix is
// copied out before the mark is released.
std::string MainWindow::pageFile(int node) const {
  Mark m = _stackMark();
  std::string suffix = _buildLangSuffix(language_).str();
  _stackRelease(m);
  return pageId(node) + suffix + ".txt";
}

std::string MainWindow::title() const {
  return caption_ + " (" + _languageName(language_) + ") - " + pathtext::cwd();
}

std::string MainWindow::windowCaption() const {
  std::string s = siteName_.empty() ? std::string() : siteName_ + " \u2014 ";
  if (!caption_.empty()) s += std::string(pathtext::nameOf(caption_)) + " ";
  return s + "(" + _languageName(language_) + ") \u2014 Webloom";
}

// configFolder_ comes from the working folder, so the chooser must already have moved there. A
// missing tree file is shown and the window still opens, with the caption "Error in file".
Code MainWindow::start(const std::string& treeName) {
  configFolder_ = pathtext::cwd();
  const std::string treeFile = pathtext::join(configFolder_, treeName);
  std::error_code ec;
  if (!std::filesystem::exists(_rtFsPath(treeFile), ec)) {
    caption_ = "Error in file";
    Mark m = _stackMark();
    (void)_errorDetail(kErrFileNotFound, Str::of(treeFile));
    _stackRelease(m);
    (void)_appShow(ui_, kErrFileNotFound);
  } else {
    (void)load(treeFile);
  }
  // Yes (1) to "Retry?" goes round again; No (122) closes the window.
  for (Code c = projectCheck(false); c;) {
    // While the site record lacks its frame page or tree file, the Site Builder opens and the
    // question is asked again. Yes keeps the loop going, and No makes start return 122.
    if (buildDialog) (void)buildDialog();
    c = projectCheck(true);
    if (c == kErrCanceled) return c;
  }
  Mark m = _stackMark();
  SiteRecord rec = _siteRecordRead(Str::of(pathtext::join(configFolder_, kConfigFile)));
  _stackRelease(m);
  setLanguage(rec.status ? kLangNone : rec.language);
  // The domain settings kept when the site was last closed.
  bool exists = false;
  // The file <start>/<site>.txt holds the language on its first line and the URL on its second.
  // Only the text after the first newline is kept, with its trailing line ends removed. Without a
  // site name nothing is read.
  std::string settings = readText(pathtext::join(startFolder_, siteName_ + ".txt"), &exists);
  if (exists && !siteName_.empty()) {
    std::size_t nl = settings.find('\n');
    if (nl != std::string::npos) {
      std::string url = settings.substr(nl + 1);
      while (!url.empty() && (url.back() == '\n' || url.back() == '\r')) url.pop_back();
      url_ = url;
    }
  }
  // The pane is emptied, so no text of an earlier site stays in it. A new paneRev_ marks the
  // change of content.
  paneFile_.clear();
  paneText_.clear();
  paneNode_ = -1;
  ++paneRev_;
  return kOk;
}

// The missing fields are listed as "FrameFile", "TreeFile" or "FrameFile,TreeFile". Without ask, a
// gap gives 122 at once. With ask, the out-of-data error name, that list and a plain sentence are
// shown, and Yes gives 1.
Code MainWindow::projectCheck(bool ask) {
  Mark m = _stackMark();
  SiteRecord rec = _siteRecordRead(Str::of(pathtext::join(configFolder_, kConfigFile)));
  std::string missing;
  if (rec.framePage.empty()) missing = "FrameFile";
  if (rec.treeFile.empty()) missing += missing.empty() ? "TreeFile" : ",TreeFile";
  std::string name = _errorName(kErrOutOfData).str();
  _stackRelease(m);
  if (missing.empty()) return kOk;
  if (!ask) return kErrCanceled;
  const std::string what = rec.framePage.empty() && rec.treeFile.empty()
                               ? "name neither the default frame page nor the tree file"
                           : rec.framePage.empty() ? "do not name the default frame page"
                                                   : "do not name the tree file";
  const std::string plain = "The site's settings (" + pathtext::join(configFolder_, kConfigFile) +
                            ") " + what + "; set them in the Site Builder.";
  return _appAsk(ui_, name + ":" + missing + "\r\n" + plain + "\r\nRetry?") ? Code{1} : kErrCanceled;
}

// The language is kept in bits 8 to 15 of sys::kUser01 and the low byte is left alone. For
// example, a user value of 0x1234 with language 2 becomes 0x0234.
void MainWindow::setLanguage(int language) {
  language_ = language;
  const int user = _sysInt(sys::kUser01);
  _sysIntSet(sys::kUser01, (user & 0xFF) | ((language & 0xFF) << 8));
}

Code MainWindow::savePane(bool confirm) {
  // There is nothing to write when no file is open or the text equals what was last read or
  // written.
  if (paneFile_.empty() || paneText_ == paneDisk_) return kOk;
  const std::string path = panePath();
  bool exists = false;
  const std::string disk = readText(path, &exists);
  // The question is asked only when confirming, as on close, and only when the disk copy is at
  // least as long as the pane text. No returns 0 without writing, so closing goes ahead.
  if (confirm && disk.size() >= paneText_.size()) {
    Mark m = _stackMark();
    std::string q = _msgField(msg::kWarnings, 8).str();
    _stackRelease(m);
    if (!_appAsk(ui_, q)) return kOk;
  }
  // The file keeps its line ends.
  std::string text = paneText_;
  // When the disk copy has any CRLF, the whole text gets CRLF. It is first folded to LF so that no
  // line ends up with CRCRLF.
  if (disk.find("\r\n") != std::string::npos) text = replaceAll(replaceAll(text, "\r\n", "\n"), "\n", "\r\n");
  std::error_code ec;
  // Folders are created only for a file that did not exist yet.
  if (!exists) std::filesystem::create_directories(_rtFsPath(pathtext::folderOf(path)), ec);
  std::ofstream out(_rtFsPath(path), std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return _appShow(ui_, fileIoError(path));
  // After a successful write, the disk copy, the name of the last saved file and the save count
  // are updated.
  paneDisk_ = paneText_;
  lastSaved_ = paneFile_;
  ++saves_;
  return kOk;
}

Code MainWindow::selectBranch(int node) {
  // A failed save keeps the old branch selected and its text in the pane.
  if (Code c = savePane(false)) return c;
  selected_ = node;
  showPane(node);
  return kOk;
}

std::string MainWindow::panePath() const {
  // A relative paneFile_ is a text kept in the configuration folder, which paneSource returns as a
  // bare name.
  return pathtext::isAbsolute(paneFile_) ? paneFile_ : pathtext::join(configFolder_, paneFile_);
}

namespace {

// The folder below root holding the most files that match (the first in
// name order on a tie); "" when none does. Links to folders are not followed.
std::string busiestFolder(const std::string& root,
                          const std::function<bool(const std::string&)>& match) {
  namespace fs = std::filesystem;
  // counts maps each parent folder to its number of matches. std::map keeps the folders in name
  // order, so the strict '>' keeps the first folder on a tie. The walk stops at its first error.
  std::map<std::string, int> counts;
  std::error_code ec;
  for (fs::recursive_directory_iterator
           it(_rtFsPath(root), fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    std::error_code te;
    if (it->is_regular_file(te) && !it->is_symlink(te) && match(it->path().filename().string()))
      ++counts[it->path().parent_path().string()];
  }
  std::string best;
  int most = 0;
  for (const auto& [folder, n] : counts)
    if (n > most) best = folder, most = n;
  return best;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string MainWindow::framesFind(const std::string& name, bool indexFresh) const {
  namespace fs = std::filesystem;
  FramesPathScope frames(framesFolder());
  Mark m = _stackMark();
  Str p = _directiveFramesFind(Str::of(name));
  std::error_code ec;
  // Without indexFresh, a miss or a hit that is no longer a regular file resets the index and
  // looks again. With it, the caller has just reset the index and a second look would find nothing
  // new.
  if (!indexFresh && (!p.ok() || !fs::is_regular_file(_rtFsPath(p.str()), ec))) {
    // The index is kept between look-ups: files made or removed since
    // count only after a fresh one.
    _directiveReset();
    p = _directiveFramesFind(Str::of(name));
  }
  std::string found = p.ok() ? p.str() : std::string();
  _stackRelease(m);
  return found;
}

// The texts are gathered before the edit, because only the old page ids find them. Afterwards,
// each one is renamed to the new id in its own folder.
Code MainWindow::editBranch() {
  const int branch = selected_;
  if (branch < 0) return TreeEditor::command(treecmd::kEdit);
  // Every text of the branch and of those below it, in any language, as the
  // build finds it now; a Markdown text and a plain one alike.
  struct Text {
    int node;
    std::string suffix, from;
  };
  std::vector<Text> texts;
  _directiveReset();  // one fresh index for all the look-ups below, most of which miss
  for (TreePos p = tree_.walkFirst(); p.node >= 0; p = tree_.walkNext(p, true)) {
    const std::vector<int> path = pathTo(p.node);
    // Only the branch itself and the nodes below it have the branch on their path.
    if (std::find(path.begin(), path.end(), branch) == path.end()) continue;
    // Language -1 stands for the text without a language; each language is tried with both .txt
    // and .md.
    for (int language = -1; language < 5; ++language) {
      Mark m = _stackMark();
      const std::string lang = _buildLangSuffix(language).str();
      _stackRelease(m);
      for (const char* ext : {".txt", ".md"}) {
        std::string found = framesFind(pageId(p.node) + lang + ext, true);
        if (!found.empty()) texts.push_back({p.node, lang + ext, found});
      }
    }
  }
  const std::string before = pageId(branch);
  if (Code c = TreeEditor::command(treecmd::kEdit)) return c;
  // When the edit kept the page id, nothing is renamed.
  if (pageId(branch) == before) return kOk;
  const std::string pane = panePath();
  std::string kept;
  for (const Text& t : texts) {
    const std::string to = pathtext::join(pathtext::folderOf(t.from), pageId(t.node) + t.suffix);
    std::error_code ec;
    // symlink_status also sees a dangling link, so no existing name is ever overwritten. Such
    // texts keep their old names and are listed for the user.
    if (std::filesystem::exists(std::filesystem::symlink_status(_rtFsPath(to), ec))) {
      kept += "\n" + to;
      continue;
    }
    std::filesystem::rename(_rtFsPath(t.from), _rtFsPath(to), ec);
    // The first failed rename stops the rest and is shown; the texts renamed before it keep their
    // new names.
    if (ec) return _appShow(ui_, fileIoError(t.from));
    if (t.from == pane) paneFile_ = to;  // what is typed and not saved goes with it
  }
  _directiveReset();  // the names the build finds changed
  if (!kept.empty())
    (void)ui_.messageBox(Str::of("Texts of the new names are already there; the old texts keep "
                                 "their names:" + kept),
                         "Branch Properties"_s, box::kInfo, true);
  return kOk;
}

// New texts go to the folder already holding the most texts of the current language. For French,
// that is the busiest folder of *_fr.txt files, else frames/texts/fr. Without a language, the
// busiest folder of .txt files without a language suffix is used, else frames/texts.
std::string MainWindow::newTextPath(const std::string& name) const {
  const std::string frames = framesFolder();
  static const char* suffixes[] = {"_en.txt", "_es.txt", "_fr.txt", "_de.txt", "_it.txt"};
  const bool none = language_ < 0 || language_ > 4;
  const std::string tail = none ? std::string(".txt") : suffixes[language_];
  std::string folder = busiestFolder(frames, [&](const std::string& file) {
    if (!endsWith(file, tail)) return false;
    if (!none) return true;
    for (const char* s : suffixes)
      if (endsWith(file, s)) return false;
    return true;
  });
  if (folder.empty()) {
    Mark m = _stackMark();
    const std::string code = none ? std::string() : _buildLangSuffix(language_).str().substr(1);
    _stackRelease(m);
    folder = pathtext::join(frames, none ? std::string("texts") : "texts/" + code);
  }
  return pathtext::join(folder, name);
}

// The order is a Markdown twin, then the frames index, then the bare name in the configuration
// folder, and last a new path.
std::string MainWindow::paneSource(const std::string& name) const {
  // A Markdown text wins over a plain one of the same name, as in the build.
  if (endsWith(name, ".txt")) {
    std::string markdown = framesFind(name.substr(0, name.size() - 4) + ".md");
    if (!markdown.empty()) return markdown;
  }
  std::string found = framesFind(name);
  if (!found.empty()) return found;
  // A text an older version kept in the configuration folder stays there.
  std::error_code ec;
  if (std::filesystem::is_regular_file(_rtFsPath(pathtext::join(configFolder_, name)), ec))
    return name;
  return newTextPath(name);
}

void MainWindow::showPane(int node) {
  paneNode_ = node;
  // Node -1 empties the pane. A file that cannot be read shows as empty text.
  paneFile_ = node >= 0 ? paneSource(pageFile(node)) : std::string();
  std::string text = paneFile_.empty() ? std::string() : readText(panePath());
  // The editor shows LF line ends; the file keeps its own when written.
  text = replaceAll(text, "\r\n", "\n");
  paneText_ = text;
  // With paneDisk_ equal to the text, nothing is written until the text is edited.
  paneDisk_ = text;
  ++paneRev_;
}

std::string MainWindow::framePage() const {
  // Resolved as the build does, against the site's frames folder.
  FramesPathScope frames(framesFolder());
  Mark m = _stackMark();
  SiteRecord rec = _siteRecordRead(Str::of(pathtext::join(configFolder_, kConfigFile)));
  // A record without a frame page, or with one that cannot be resolved, gives "".
  Str f = rec.framePage.empty() ? Str() : _framePageResolve(Str::of(rec.framePage));
  std::string s = f.ok() ? f.str() : std::string();
  _stackRelease(m);
  return s;
}

std::string MainWindow::framesFolder() const {
  // As a build opens the site: framePath$ when set, else the site's own.
  std::string f = varText("framePath$");
  // A relative framePath$ is made absolute, so the value does not rest on the working folder at a
  // later time.
  return f.empty() ? siteFolder() + "/templates/frames" : pathtext::absolute(f);
}

Code MainWindow::openForEdit(const std::string& file, bool createEmpty) {
  std::error_code ec;
  // With createEmpty, missing folders and an empty file are made only when the file is absent, so
  // an existing file is never truncated.
  if (createEmpty && !std::filesystem::exists(_rtFsPath(file), ec)) {
    std::filesystem::create_directories(_rtFsPath(pathtext::folderOf(file)), ec);
    std::ofstream out(_rtFsPath(file), std::ios::binary);
    if (!out) return _appShow(ui_, fileIoError(file));
  }
  return _appShow(ui_, _appLaunch(ui_, varText("shell_open$"), file));
}

// Builds the page strings of node and asks IncludeFile$('') for the sub-page the build would pour
// into it. The result is "" when building fails or the file named is not a regular file.
std::string MainWindow::subPageUsed(int node) const {
  FramesPathScope frames(framesFolder());
  Mark m = _stackMark();
  _directiveReset();
  std::string found;
  if (_buildPageStrings(tree_, node) == kOk) {
    Str p = _exprText("IncludeFile$('')"_s);
    std::error_code ec;
    if (p.ok() && std::filesystem::is_regular_file(_rtFsPath(p.str()), ec)) found = p.str();
  }
  _stackRelease(m);
  return found;
}

std::string MainWindow::newSubPagePath(const std::string& name, const std::string& used) const {
  // A new sub-page goes beside the one in use, else into the busiest folder of .sub.html files,
  // else into frames/pages.
  std::string folder = used.empty() ? busiestFolder(framesFolder(), [](const std::string& file) {
    return endsWith(file, ".sub.html");
  }) : pathtext::folderOf(used);
  if (folder.empty()) folder = pathtext::join(framesFolder(), "pages");
  return pathtext::join(folder, name);
}

Code MainWindow::editSubPage(const std::string& suffix) {
  if (selected_ < 0) return kOk;
  const std::string own = pageId(selected_) + suffix + ".sub.html";
  std::string file = framesFind(own);
  if (!file.empty()) return openForEdit(file, false);
  // A page without a sub-page of its own pours an ancestor's or the default.
  const std::string used = suffix.empty() ? subPageUsed(selected_) : std::string();
  file = newSubPagePath(own, used);
  if (!used.empty()) {
    // With a sub-page in use, Yes creates the page's own and No opens the one in use. Without one,
    // No returns 122.
    if (!_appAsk(ui_, "Create New?. Choosing No will open down File " + used))
      return openForEdit(used, false);
  } else if (!_appAsk(ui_, "Create New? " + file)) {
    return kErrCanceled;
  }
  return openForEdit(file, true);
}

std::string MainWindow::besideFrames(const std::string& name) const {
  const std::string frame = framePage();
  // Without a frame page, the "/x" makes folderOf return the frames folder itself. A frame of
  // /s/templates/frames/main.html gives /s/templates, so besideFrames("DBComp") is
  // /s/templates/DBComp.
  const std::string frames = pathtext::folderOf(frame.empty() ? framesFolder() + "/x" : frame);
  return pathtext::join(pathtext::folderOf(frames), name);
}

std::string MainWindow::chooseIn(const std::string& folder, const char* filter) {
  std::vector<std::string> names;
  Mark m = _stackMark();
  Code c = ui_.chooseFile(false, _msgText(85), Str::of(folder + "/"),
                          _chooseFilters(Str::of(filter)), 0, &names);
  _stackRelease(m);
  // The first file picked, or "" on any failure or an empty pick.
  return c || names.empty() ? std::string() : names[0];
}

// The templates folder beside the frames folder when it exists, else the folder that holds the
// frames folder.
std::string MainWindow::templatesFolder() const {
  std::error_code ec;
  const std::string beside = besideFrames("templates");
  if (std::filesystem::is_directory(_rtFsPath(beside), ec)) return beside;
  // The usual layout: the frames folder itself lies in templates.
  return pathtext::folderOf(besideFrames("x"));
}

Code MainWindow::importTemplate() {
  if (selected_ < 0) return kOk;
  const std::string chosen = chooseIn(templatesFolder(), "html");
  if (chosen.empty()) return kErrCanceled;
  const std::string own = pageId(selected_) + ".sub.html";
  std::string target = framesFind(own);
  if (target.empty()) {
    target = newSubPagePath(own, subPageUsed(selected_));
    if (!_appAsk(ui_, "Create New? " + target)) return kErrCanceled;
  }
  std::error_code ec;
  std::filesystem::create_directories(_rtFsPath(pathtext::folderOf(target)), ec);
  // The chosen HTML replaces the page's own sub-page. When there is none, the user is first asked
  // to create it where newSubPagePath places it.
  std::filesystem::copy_file(_rtFsPath(chosen), _rtFsPath(target),
                             std::filesystem::copy_options::overwrite_existing, ec);
  return ec ? _appShow(ui_, fileIoError(target)) : kOk;
}

Code MainWindow::treeSavedFirst() {
  if (!tree_.changed() || file_.empty()) return kOk;
  // No still lets the command go on with the tree as saved; only a failed save stops it.
  if (!_appAsk(ui_, "The tree has changes that are not saved, and the build reads the saved "
                    "tree.\nSave the tree first?"))
    return kOk;
  return save(false);
}

Code MainWindow::pageBuild() {
  if (selected_ < 0) return kOk;
  if (Code c = savePane(false)) return c;
  if (Code c = treeSavedFirst()) return c;
  // The branch's site path, as in "/about_us/contact_us". A language above 4, kLangNone included,
  // builds without a language.
  const std::string path = "/" + labelPath(selected_, '/');
  SiteOptions options;
  options.frames = varText("framePath$");
  BuildReport report;
  const std::string folder = siteFolder();
  const int language = language_;
  auto job = [&]() -> Code {
    Site site = Site::open(folder, options);
    BuildOptions o;
    o.language = language <= 4 ? language : kBuildNoLanguage;
    report = buildBranch(site, path, o);
    // The job always adds a last entry carrying the text of its own code, read where the build
    // ran, so failed.back() holds the overall reason.
    report.failed.push_back({std::string(), report.code, _appErrorText(report.code)});
    return report.code;
  };
  Code c = runLong ? runLong(job) : job();
  if (c == kOk && !report.avoided.empty()) {
    (void)ui_.messageBox(Str::of("Listed in AVOIDPAGES$: " + report.avoided), Str(), box::kInfo,
                         true);
    return kOk;
  }
  // A code above 1 asks whether to open Webloom.log and then ends quietly. Otherwise the short
  // text of 0 is shown for a second.
  if (c > 1) {
    const std::string text = report.failed.empty() ? _appErrorText(c) : report.failed.back().reason;
    Mark m = _stackMark();
    std::string q = text + ". " + _msgText(40).str();
    _stackRelease(m);
    if (_appAsk(ui_, q))
      (void)_appLaunch(ui_, std::string(), pathtext::join(configFolder_, "Webloom.log"));
    _errorDetailClear();
    return kErrQuiet;
  }
  Mark m = _stackMark();
  ui_.notify(_errorShortText(0), 1000);
  _stackRelease(m);
  return kOk;
}

Code MainWindow::viewInBrowser() {
  if (selected_ < 0) return kOk;
  // Without a URL, Domain Config is opened, and a URL still empty afterwards gives 122.
  if (url_.empty()) {
    if (Code c = domainConfig()) return c;
    if (url_.empty()) return kErrCanceled;
  }
  Mark m = _stackMark();
  std::string suffix = _buildLangSuffix(language_).str();
  _stackRelease(m);
  const std::string address = "http://" + url_ + "/" + labelPath(selected_, '/') + suffix + ".html";
  return openAddress(varText("shell_view$"), address);
}

Code MainWindow::openAddress(const std::string& programs, const std::string& address) {
  Code c = _appLaunch(ui_, programs, address);
  // A cancel counts as success. Any other failure shows the address for the user to open by hand
  // and returns quietly.
  if (c == kOk || c == kErrCanceled) return kOk;
  _errorDetailClear();
  (void)ui_.messageBox(Str::of("No browser could be opened. Open this address in a browser:\n" +
                               address),
                       Str(), box::kWarning, true);
  return kErrQuiet;
}

Code MainWindow::preview() {
  // The preview server is made once and kept until the window closes.
  if (!preview_) preview_ = std::make_shared<SitePreview>();
  std::string url;
  if (Code c = preview_->start(siteFolder(), varText("framePath$"), serve::kDefaultPort, &url))
    return _appShow(ui_, c);
  // The selected branch's page in the current language, else the home page.
  if (selected_ >= 0) {
    Mark m = _stackMark();
    Str out = _buildOutputPath(tree_, selected_, Str::of(siteFolder()),
                               language_ <= 4 ? language_ : kBuildNoLanguage, false);
    const std::string page = out.ok() ? out.str() : std::string();
    _stackRelease(m);
    const std::string root = siteFolder() + "/";
    // Only a page inside the site folder is added to the URL, with a '/' only when the URL lacks
    // one; otherwise the home page stays.
    if (page.rfind(root, 0) == 0) url = url + (url.back() == '/' ? "" : "/") + page.substr(root.size());
  }
  return openAddress(varText("shell_view$"), url);
}

Code MainWindow::domainConfig() {
  std::string form = replaceAll(kDomainForm, "[1]", quoteValue(_languageName(language_)));
  // The defaults are the current language and the URL, or the site name while there is no URL.
  form = replaceAll(form, "[2]", quoteValue(url_.empty() ? siteName_ : url_));
  Mark m = _stackMark();
  Str values;
  Code c = _inputDialogWith(ui_, "Domain config"_s, Str::of(form),
                            formflag::kSystem | formflag::kNoRemember, 0, &values);
  std::string list = c == kOk ? values.str() : std::string();
  _stackRelease(m);
  if (c) return c >= kErrType ? _appShow(ui_, c) : c;
  std::vector<std::string> v = formValues(list);
  // With fewer than two values nothing changes. The pane is saved before the language changes and
  // then reloaded for the new one.
  if (v.size() >= 2) {
    if (Code s = savePane(false)) return s;
    setLanguage(languageIndex(v[0]));
    url_ = v[1];
    showPane(paneNode_);
  }
  return kOk;
}

Code MainWindow::chooseLanguage() {
  if (Code c = savePane(false)) return c;
  const std::vector<std::string> items{"NONE", "EN", "ES", "FR", "DE", "IT"};
  int index = 0;
  // The items are 1-based: NONE is 1 and EN is 2, so French (2) is offered as 4. The flag value 11
  // is passed as it stands.
  const int current = language_ <= 4 ? language_ + 2 : 1;
  if (ui_.chooseItem("Language Selection"_s, items, 11, current, &index) != kOk || index < 1)
    return kErrCanceled;
  if (index != current) {
    setLanguage(index == 1 ? kLangNone : index - 2);
    showPane(paneNode_);
  }
  return kOk;
}

Code MainWindow::globalConfig() {
  Mark m = _stackMark();
  Code c = _inputDialogWith(ui_, "Global Config."_s, Str::of(kGlobalConfigForm),
                            formflag::kSystem | formflag::kNoRemember, 0);
  _stackRelease(m);
  // Cancels and quiet codes below kErrType return unshown.
  return c >= kErrType ? _appShow(ui_, c) : c;
}

Code MainWindow::variables() {
  // Without a tree file, the default tree name in the configuration folder is used.
  return _globalVariablesEdit(
      ui_, file_.empty() ? pathtext::join(configFolder_, kDefaultTreeFile) : file_, framePage(),
      true);
}

Code MainWindow::dictionary() {
  Mark m = _stackMark();
  const std::string tree = file_.empty() ? pathtext::join(configFolder_, kDefaultTreeFile) : file_;
  Str name = _treeLangFileName(Str::of(tree), language_);
  std::string file = name.ok() ? name.str() : std::string();
  _stackRelease(m);
  if (file.empty()) return _appShow(ui_, kErrBadInput);
  std::error_code ec;
  // A missing dictionary is created with a single Site_title line holding the site name.
  if (!std::filesystem::exists(_rtFsPath(file), ec)) {
    std::ofstream out(_rtFsPath(file), std::ios::binary);
    out << "Site_title=" << siteName_ << "\r\n";
    out.close();
    if (!out) return _appShow(ui_, fileIoError(file));
  }
  return openForEdit(file, false);
}

Code MainWindow::cssTool(int kind) {
  // Opening the site points framePath$ at its frames; the program's own
  // setting is what config.txt keeps.
  const std::string frames = varText("framePath$");
  Site site = Site::open(siteFolder(), SiteOptions{frames});
  CssToolReport r;
  if (!site.status()) r = runCssTool(site, kind);
  Mark m = _stackMark();
  (void)_varSetText("framePath$"_s, Str::of(frames));
  _stackRelease(m);
  if (site.status()) return _appShow(ui_, site.status());
  // A cancelled tool gives 122 and a failed one ends quietly; only a failure to open the site is
  // shown here.
  return r.cancelled ? kErrCanceled : r.code ? kErrQuiet : kOk;
}

Code MainWindow::syncro(const char* kind) {
  const std::string frame = framePage();
  if (frame.empty()) {
    Mark m = _stackMark();
    Code c = _errorDetail(kErrFileNotFound, "Frame page"_s);
    _stackRelease(m);
    return _appShow(ui_, c);
  }
  // Every line of a missing folder would read XX: say why first.
  const std::string left = pathtext::join(pathtext::folderOf(pathtext::folderOf(frame)), kind);
  std::error_code ec;
  if (!std::filesystem::is_directory(_rtFsPath(left), ec) &&
      !_appAsk(ui_, "The folder " + left + " does not exist, so every file will show as " +
                        "missing there.\nCompare anyway?"))
    return kErrCanceled;
  // Twinfold shows its own failures.
  return _twinfoldResource(kind, frame, [this](Twinfold& t) {
    t.guide = pathtext::join(_guideFolder(), "tools.html");
    return twinfoldDialog ? twinfoldDialog(t) : kOk;
  });
}

// The start page lies two levels above the documents folder, as the site
// lies above its configuration folder.
std::string MainWindow::scanStart() const {
  Mark m = _stackMark();
  Str start = _pathResolve(_pathRole(role::kDocs), "../../index.html.var"_s);
  std::string s = start.ok() ? start.str() : std::string();
  _stackRelease(m);
  return s;
}

Code MainWindow::brokenLinks() {
  if (Code c = savePane(false)) return c;
  const std::string start = scanStart();
  Ui& ui = ui_;
  auto job = [&ui, &start]() -> Code {
    Mark m = _stackMark();
    Code c = _scanRun(ui, Str::of(start), Str());
    _stackRelease(m);
    return c;
  };
  // The scan shows its own failures in the console.
  Code c = runLong ? runLong(job) : job();
  // Every failure except a cancel returns quietly.
  return c && c != kErrCanceled ? kErrQuiet : c;
}

Code MainWindow::publish() {
  if (Code c = savePane(false)) return c;
  const std::string folder = siteFolder();
  SiteOptions options;
  options.frames = varText("framePath$");
  Ui& ui = ui_;
  // Shown where it happened: the error's detail belongs to that thread.
  auto job = [&ui, &folder, &options]() -> Code {
    Site site = Site::open(folder, options);
    Code c = site.status() ? site.status() : _publishSite(ui, site, pubmode::kAsk);
    // A cancel returns unshown.
    return c == kErrCanceled ? c : _appShow(ui, c);
  };
  return runLong ? runLong(job) : job();
}

Code MainWindow::help() {
  const std::string index = pathtext::join(_guideFolder(), "index.html");
  std::error_code ec;
  if (!std::filesystem::exists(_rtFsPath(index), ec)) return _appShow(ui_, fileIoError(index));
  Mark m = _stackMark();
  Code c = ui_.openFile(Str::of(index));
  _stackRelease(m);
  return _appShow(ui_, c);
}

Code MainWindow::about() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // The version line begins with the command's name; the box names the program.
  std::string version = _programVersion();
  // The "webloom " prefix is removed once, so the box does not name the program twice.
  if (version.rfind("webloom ", 0) == 0) version.erase(0, 8);
  std::string text = "Webloom " + version +
                     "\nBuilds multilingual static web sites from a tree, a frame page and texts."
                     "\n\nStart folder: " + startFolder_ +
                     "\nSite folder: " + siteFolder() +
                     "\nConfiguration folder: " + configFolder_ +
                     "\nFrames folder: " + framesFolder() +
                     "\nWindow placement: " +
                     (xdg && *xdg ? std::string(xdg) : std::string("~/.config")) + "/Brume" +
                     "\nUser guide: " + _guideFolder();
  (void)ui_.messageBox(Str::of(text), "About Webloom"_s, box::kInfo, true);
  return kOk;
}

Code MainWindow::popupCommand(int k) {
  // Entries above 5 are the window's own, with k - 5 as the page command; the lower ones go to the
  // tree editor.
  return k > 5 ? pageCommand(k - 5) : TreeEditor::popupCommand(k);
}

Code MainWindow::pageCommand(int k) {
  switch (k) {
    case 1: return importTemplate();
    case 2: return components();
    case 3: return editSubPage("_header");
    case 4: return editSubPage("");
    case 5: return pageBuild();
    case 6: return viewInBrowser();
    default: return kErrBadInput;
  }
}

Code MainWindow::command(int id) {
  using namespace maincmd;
  switch (id) {
    case treecmd::kSave: {
      // Save keeps all the work: the page text as well as the tree.
      const unsigned before = saves_;
      if (Code c = savePane(false)) return c;
      if (Code c = TreeEditor::command(id)) return c;
      const std::string tree(pathtext::nameOf(caption_));
      // When the pane was also saved, both names are listed, as in "about_us_en.txt, Webloom.txt".
      lastSaved_ = saves_ != before ? lastSaved_ + ", " + tree : tree;
      ++saves_;
      return kOk;
    }
    case treecmd::kEdit: return editBranch();
    case kDomainConfig: return domainConfig();
    case kHeaderCode:
    // Both entries open the same header.sub.html in the configuration folder, creating it empty
    // when it is absent.
    case kSiteHeader: return openForEdit(pathtext::join(configFolder_, "header.sub.html"), true);
    case kMacros: return cssTool(4);
    case kVariables: return variables();
    case kGlobalConfig: return globalConfig();
    case kLanguage: return chooseLanguage();
    case kDictionary: return dictionary();
    case kSiteBuilder: {
      if (Code c = savePane(false)) return c;
      if (Code c = treeSavedFirst()) return c;
      return buildDialog ? buildDialog() : kOk;
    }
    case kPreview: return preview();
    case kImportTemplate: return pageCommand(1);
    case kComponents: return pageCommand(2);
    case kHeaderEdition: return pageCommand(3);
    case kHtmlEdition: return pageCommand(4);
    case kPageBuild: return pageCommand(5);
    case kViewInBrowser: return pageCommand(6);
    case kCssMenus: return cssTool(1);
    case kCssImages: return cssTool(2);
    case kCssParser: return cssTool(3);
    case kCssManage: return cssTool(5);
    case kSyncJs: return syncro("js");
    case kSyncImg: return syncro("img");
    case kBrokenLinks: return brokenLinks();
    case kPublish: return publish();
    case kLastLog:
      return _appShow(ui_, _appLaunch(ui_, std::string(), pathtext::join(configFolder_, "Webloom.log")));
    case kHelp: return help();
    case kAbout: return about();
    default:
      return TreeEditor::command(id);
  }
}

bool MainWindow::close(const WindowRect* rect) {
  // Only a failed pane save keeps the window open; a No to the question closes it without writing.
  if (savePane(true)) return false;
  Mark m = _stackMark();
  const std::string recFile = pathtext::join(configFolder_, kConfigFile);
  SiteRecord rec = _siteRecordRead(Str::of(recFile));
  // The language is written into the site record only when the record was read and its language
  // differs.
  if (rec.status == kOk && rec.language != language_) {
    rec.language = static_cast<std::uint8_t>(language_);
    (void)_appShow(ui_, _siteRecordWrite(Str::of(recFile), rec));
  }
  _stackRelease(m);
  if (rect) (void)_placementWrite(siteName_, *rect);
  // The preview stops only once the tree editor has agreed to close.
  if (!TreeEditor::close()) return false;
  preview_.reset();  // the site's preview ends with its window
  return true;
}

}  // namespace wl
