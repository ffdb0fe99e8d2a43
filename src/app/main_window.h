// The main window (CWebloomProDlg): the tree editor with the page pane of
// the selected branch in the current language, and the commands of menu 129.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/placement.h"
#include "app/tree_editor.h"

namespace wl {

class Site;
class SitePreview;
class Twinfold;

namespace maincmd {
inline constexpr int kDomainConfig = 32793, kHeaderCode = 32794, kMacros = 32795,
                     kVariables = 32796, kSiteHeader = 32797, kGlobalConfig = 32783,
                     kLanguage = 32778, kDictionary = 32784, kSiteBuilder = 32782,
                     kImportTemplate = 32801, kComponents = 32802, kHeaderEdition = 32803,
                     kHtmlEdition = 32779, kPageBuild = 32781, kViewInBrowser = 32780,
                     kCssMenus = 32785, kCssImages = 32786, kCssParser = 32787,
                     kCssManage = 32788, kSyncJs = 32789, kSyncImg = 32790,
                     kBrokenLinks = 32799, kPublish = 32800, kLastLog = 32798, kHelp = 32791,
                     kAbout = 32792, kPreview = 32804;
}

// The languages as the main window names them; index 0 is "no language".
inline constexpr const char* kLanguageNames = "NONE,EN,ES,FR,DE,IT";
// "EN".."IT" for 0..4, "NONE" for any other index.
[[nodiscard]] std::string _languageName(int language);

class MainWindow : public TreeEditor {
 public:
  MainWindow(Ui& ui, std::string startFolder, std::string siteName);

  // Menu 129 and the tree control's pop-up menu (the tree commands, then
  // the six page commands).
  [[nodiscard]] static const std::vector<MenuEntry>& menu();
  [[nodiscard]] static const std::vector<MenuEntry>& popup();

  // Shows the build dialog modally; set by the front end.
  std::function<Code()> buildDialog;
  // Shows Twinfold modally on a started model; set by the front end.
  std::function<Code(Twinfold&)> twinfoldDialog;
  // Runs a long job (a page build, a scan, a publish) so the window keeps
  // answering; the job starts a runtime context of its own. Unset: here.
  std::function<Code(const std::function<Code()>&)> runLong;

  // The start in the site's configuration folder: loads the tree file
  // treeName (a missing one is 164, shown), runs the project check with its
  // repair loop through buildDialog, takes the current language from the
  // site record and the developer URL from the domain settings. 122: the
  // window closes at once.
  [[nodiscard]] Code start(const std::string& treeName);

  // Selecting a branch (-1 none): saves the pane without asking, then shows
  // the branch's page text file. A failed save is shown and keeps the pane
  // (and the selection) as it was.
  [[nodiscard]] Code selectBranch(int node);
  // The pane (paneFile: a name in the configuration folder, or the full
  // path of a text kept with the frames): the text of the file shown, the text being edited, and a
  // counter that changes when the model put new text in.
  [[nodiscard]] const std::string& paneFile() const { return paneFile_; }
  [[nodiscard]] int paneNode() const { return paneNode_; }
  [[nodiscard]] const std::string& paneText() const { return paneText_; }
  [[nodiscard]] unsigned paneRevision() const { return paneRev_; }
  void setPaneText(std::string text) { paneText_ = std::move(text); }
  // Writes the pane into its file when it differs; with confirm, a file on
  // disk at least as long as the text is only overwritten after "Data
  // Change. Please confirm". A failed write is 131 with the file's name.
  [[nodiscard]] Code savePane(bool confirm);
  // The pane holds text its file does not.
  [[nodiscard]] bool paneChanged() const { return paneText_ != paneDisk_; }
  // The file last written by a save (pane or tree) and a counter of saves.
  [[nodiscard]] const std::string& lastSaved() const { return lastSaved_; }
  [[nodiscard]] unsigned saves() const { return saves_; }

  // The page text file of node in the current language (about_us_contact_us_en.txt).
  [[nodiscard]] std::string pageFile(int node) const;
  // The page identifier of node (about_us_contact_us).
  [[nodiscard]] std::string pageId(int node) const;
  [[nodiscard]] std::string labelPath(int node, char sep) const;

  [[nodiscard]] int language() const { return language_; }
  [[nodiscard]] const std::string& developerUrl() const { return url_; }
  [[nodiscard]] const std::string& siteName() const { return siteName_; }
  [[nodiscard]] std::string title() const;
  // The desktop's caption: "<site> — <tree file> (<language>) — Webloom".
  [[nodiscard]] std::string windowCaption() const;

  [[nodiscard]] Code command(int id) override;
  [[nodiscard]] Code popupCommand(int k) override;
  // Page command k (1..6) on the selected branch.
  [[nodiscard]] Code pageCommand(int k);

  // Closing with the window's rectangle: the pane saved with confirmation,
  // the record rewritten with the current language, the placement saved,
  // then the tree editor's close (false: the window stays open).
  [[nodiscard]] bool close(const WindowRect* rect);

  // The site's folder (two levels above the configuration folder).
  [[nodiscard]] std::string siteFolder() const;

 private:
  [[nodiscard]] Code projectCheck(bool ask);
  // Shows node's page text file in the pane (after the pane was saved).
  void showPane(int node);
  // Where the pane reads and writes the page text file name: the file the
  // build's TEXT takes, else the configuration folder's, else a new one
  // beside the site's texts of the language.
  std::string paneSource(const std::string& name) const;
  // The file of the frames folders the build takes for name ("" none). The
  // index is made again on a miss unless the caller just made it fresh.
  std::string framesFind(const std::string& name, bool indexFresh = false) const;
  // Where a new page text goes: the folder holding most texts of the
  // current language, else texts/<language> in the frames folder.
  std::string newTextPath(const std::string& name) const;
  std::string panePath() const;
  // Branch Properties; a new label takes the texts of the branch and of
  // those below it along to their new names.
  [[nodiscard]] Code editBranch();
  [[nodiscard]] Code domainConfig();
  [[nodiscard]] Code chooseLanguage();
  void setLanguage(int language);
  [[nodiscard]] Code variables();
  [[nodiscard]] Code globalConfig();
  [[nodiscard]] Code dictionary();
  [[nodiscard]] Code openForEdit(const std::string& file, bool createEmpty);
  [[nodiscard]] Code editSubPage(const std::string& suffix);
  // The sub-page the build pours into node's page: its own, an ancestor's
  // or the default ("" none).
  std::string subPageUsed(int node) const;
  // Where a new sub-page name goes: beside used, else beside most sub-pages.
  std::string newSubPagePath(const std::string& name, const std::string& used) const;
  // Where Import Template's chooser starts.
  std::string templatesFolder() const;
  [[nodiscard]] Code importTemplate();
  [[nodiscard]] Code components();
  // The component of file (its keys, .dat values and .html template) for
  // the selected branch.
  [[nodiscard]] Code insertComponent(const std::string& file);
  // name inside the folder above the frame page's folder.
  std::string besideFrames(const std::string& name) const;
  // The file chosen in folder with filter; "" when cancelled.
  std::string chooseIn(const std::string& folder, const char* filter);
  [[nodiscard]] Code pageBuild();
  // A changed tree is offered for saving: the build reads the saved file.
  [[nodiscard]] Code treeSavedFirst();
  [[nodiscard]] Code viewInBrowser();
  // Opens an http address in the browser; when none opens, says so with it.
  [[nodiscard]] Code openAddress(const std::string& programs, const std::string& address);
  // Serves the site on 127.0.0.1 with live rebuilds and opens the browser.
  [[nodiscard]] Code preview();
  [[nodiscard]] Code cssTool(int kind);
  [[nodiscard]] Code syncro(const char* kind);
  std::string scanStart() const;
  [[nodiscard]] Code brokenLinks();
  [[nodiscard]] Code publish();
  [[nodiscard]] Code help();
  [[nodiscard]] Code about();
  std::string framePage() const;
  std::string framesFolder() const;

  std::string startFolder_, siteName_, configFolder_;
  int language_ = 0;
  std::string url_;
  std::string paneFile_, paneText_, paneDisk_;
  int paneNode_ = -1;
  std::string lastSaved_;
  unsigned saves_ = 0;
  unsigned paneRev_ = 0;
  std::shared_ptr<SitePreview> preview_;  // the running preview, until the window closes
};

// Opens arg with the program that programs (shell_open$ or shell_view$)
// names for it: one program for every file ("mousepad", "/usr/bin/kate -n"),
// or one per extension (".html=firefox:.txt=mousepad"); with no programs
// set, or none for an http address, with the user's program through ui.
[[nodiscard]] Code _appLaunch(Ui& ui, const std::string& programs, const std::string& arg);

// The folder of the user guide (WEBLOOM_GUIDE_DIR, else the installed or source one).
[[nodiscard]] std::string _guideFolder();

}  // namespace wl
