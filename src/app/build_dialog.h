// The build dialog (CWebloomDlg): the site record's build settings as the
// dialog's controls hold them, Start, the file buttons and menu 131.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "site/site.h"

namespace wl {

class Ui;

namespace buildcmd {
inline constexpr int kFrameButton = 1002, kTreeButton = 1006, kMacroButton = 1008,
                     kStart = 1003;
inline constexpr int kMacros = 32773, kVariables = 32774, kMainTree = 32779,
                     kLanguagesDicc = 32782, kCssMenus = 32775, kCssImages = 32776,
                     kCssParser = 32777, kAbout = 32772, kHelp = 32771;
}

class BuildDialog {
 public:
  explicit BuildDialog(Ui& ui) : ui_(ui) {}

  [[nodiscard]] static const std::vector<MenuEntry>& menu();
  // "All Files,2 Min.,...,7 Days".
  [[nodiscard]] static std::vector<std::string> windowNames();

  // Opening in the site's configuration folder (the current one): the
  // controls from the site record; Overwrite Deletion and Prune off; the counters
  // kept from the last Start of this dialog.
  void open();

  // The controls. maxPages is the field's text ("" no limit); prune starts
  // off at each opening, as Overwrite Deletion does.
  BuildSettings fields;
  std::uint32_t written = 0, avoids = 0, deleted = 0;
  // Pages of earlier builds that the last one no longer produced.
  std::vector<std::string> orphans;

  // Start in three steps, so a front end can run the middle one on a worker
  // thread: prepare checks the fields ("Please set the source files"
  // shown) and keeps them in the record; run builds through buildSite, as
  // `webloom build` does, with ui's progress window (its Cancel stops the
  // build between pages); finish shows the result and takes the counters.
  // A deletion (Deletion on, Emulation off) asks "Delete N pages?" in
  // prepare and reports what it removed as deleted, not written. run shows
  // the page, the pages done of all and the bar in ui's progress window,
  // and after a whole build lists the pages of earlier builds that the tree
  // no longer produces, which finish offers to prune.
  [[nodiscard]] Code prepare();
  [[nodiscard]] BuildReport run(Ui& ui, const BuildEvents* events = nullptr);
  [[nodiscard]] Code finish(const BuildReport& report);
  // All three here.
  [[nodiscard]] Code start();

  // The buttons and the entries of menu 131.
  [[nodiscard]] Code command(int id);

  // Folders the build runs in: the configuration folder (the one current
  // at open) and the site folder two levels above.
  [[nodiscard]] const std::string& configFolder() const { return config_; }
  [[nodiscard]] std::string siteFolder() const;
  std::function<Code()> help, about;

 private:
  [[nodiscard]] Code chooseInto(std::string* field, bool save, const char* filter, bool createTree);
  [[nodiscard]] Code cssTool(int kind);
  // The pages a deletion with the fields would remove.
  std::uint32_t deletionCount();
  // Deletes the orphans that the manifest lists (a link is not followed).
  [[nodiscard]] Code prune();

  Ui& ui_;
  std::string config_, frames_;
  bool deleting_ = false;
  std::uint16_t limit_ = 65535;
};

}  // namespace wl
