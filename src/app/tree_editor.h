// The tree editor (CTreeBuilderDlg): the site tree with a selection, its
// file, and the editing commands a window forwards by id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/commands.h"
#include "site/tree.h"

namespace wl {

class Ui;

namespace treecmd {
inline constexpr int kClear = 57600, kOpen = 57601, kSave = 57603, kSaveAs = 32773,
                     kEdit = 32774, kMoveUp = 32775, kMoveDown = 32776, kNew = 32777,
                     kDelete = 32778;
}
inline constexpr int kPopupBase = 1699;

class TreeEditor {
 public:
  explicit TreeEditor(Ui& ui) : ui_(ui) {}
  virtual ~TreeEditor() = default;

  // The menus of the editor window and the tree control's pop-up menu
  // ("Edit,Move Up,Move Down,New,Delete").
  [[nodiscard]] static const std::vector<MenuEntry>& menu();
  [[nodiscard]] static const std::vector<MenuEntry>& popup();

  // Loads file; a missing file or an empty name opens the file chooser
  // (cancelled: 122, nothing changes). Errors are shown and leave the tree
  // empty with "Error in file" as caption.
  [[nodiscard]] Code load(const std::string& file);
  // Runs a command of the table; the result was shown already.
  [[nodiscard]] virtual Code command(int id);
  // Runs entry k (1-based) of the pop-up menu, whose id is kPopupBase + k.
  [[nodiscard]] virtual Code popupCommand(int k);

  [[nodiscard]] const SiteTree& tree() const { return tree_; }
  [[nodiscard]] int selected() const { return selected_; }
  void select(int node) { selected_ = node; }
  // The tree file, or "Error in file" after a failed load or save.
  [[nodiscard]] const std::string& caption() const { return caption_; }
  [[nodiscard]] const std::string& file() const { return file_; }
  // The node whose path the control expands after a refill (-1 none), and
  // a counter that changes whenever the control must be refilled.
  [[nodiscard]] int key() const { return key_; }
  [[nodiscard]] unsigned revision() const { return revision_; }

  // One item of the tree control, in walk order, under its parent's item
  // (parent -1 top level).
  struct Item {
    int node, parent;
    std::string label;
  };
  [[nodiscard]] std::vector<Item> items() const;
  // The nodes from the top-level branch down to node.
  [[nodiscard]] std::vector<int> pathTo(int node) const;

  // The tree file changed on disk since it was loaded or saved (by another
  // program): asks whether to reload it, once per change unless saving;
  // saving then asks whether to write over the change (No: 122). *reloaded
  // tells that the tree was read again.
  [[nodiscard]] Code checkDisk(bool saving, bool* reloaded = nullptr);

  // Closing: true when the tree may go (unchanged, or the user accepts the
  // loss); the tree is cleared then.
  [[nodiscard]] bool close();

 protected:
  [[nodiscard]] Code edit();
  [[nodiscard]] Code save(bool ask);
  void refill(int key) {
    key_ = key;
    ++revision_;
  }

  Ui& ui_;
  SiteTree tree_;
  int selected_ = -1;
  std::string file_, caption_;
  int key_ = -1;
  unsigned revision_ = 0;

 private:
  struct DiskStamp {
    std::int64_t size = -1, mtime = 0;
    bool operator==(const DiskStamp&) const = default;
  };
  static DiskStamp stampOf(const std::string& file);
  DiskStamp disk_, told_;  // as loaded or saved; as last asked about
};

}  // namespace wl
