/*
 * Implements the tree editor's commands over a SiteTree: loading and saving the tree file, editing
 * the selected branch's properties, and moving, adding and deleting branches. A file chooser opens
 * when no usable file name is given. Each content change goes through refill, which records the
 * node to expand and increments the revision that tells the window to refill its control. disk_
 * holds the file's size and write time as last loaded or saved, and told_ the stamp last asked
 * about, so outside edits are raised once each. Failures are shown through _appShow, and the
 * caption becomes "Error in file".
 */
#include "app/tree_editor.h"

#include <filesystem>

#include "runtime/stack.h"
#include "runtime/workdir.h"
#include "services/choose.h"
#include "services/form.h"
#include "services/paths.h"
#include "services/ui.h"

namespace wl {
namespace {

constexpr const char* kErrorInFile = "Error in file";

// With an empty name the chooser opens in the current folder; otherwise it opens in the folder of
// the file's absolute path.
std::string folderOfOrCwd(const std::string& file) {
  return file.empty() ? pathtext::cwd() : pathtext::folderOf(pathtext::absolute(file));
}

}  // namespace

const std::vector<MenuEntry>& TreeEditor::menu() {
  static const std::vector<MenuEntry> m = {
      {treecmd::kClear, "File/New"},         {treecmd::kOpen, "File/Open..."},
      {treecmd::kSave, "File/Save"},         {treecmd::kSaveAs, "File/Save As..."},
      {treecmd::kEdit, "Branch/Edit"},       {treecmd::kMoveUp, "Branch/Move Up"},
      {treecmd::kMoveDown, "Branch/Move Down"}, {treecmd::kNew, "Branch/New"},
      {treecmd::kDelete, "Branch/Delete"},
  };
  return m;
}

const std::vector<MenuEntry>& TreeEditor::popup() {
  static const std::vector<MenuEntry> m = {
      {kPopupBase + 1, "Edit"}, {kPopupBase + 2, "Move Up"}, {kPopupBase + 3, "Move Down"},
      {kPopupBase + 4, "New"},  {kPopupBase + 5, "Delete"},
  };
  return m;
}

Code TreeEditor::load(const std::string& name) {
  std::string file = name;
  std::error_code ec;
  // A name that does not exist, or whose existence check errors, falls back to the chooser opened
  // beside it.
  if (file.empty() || !std::filesystem::exists(_rtFsPath(file), ec)) {
    std::vector<std::string> names;
    Mark m = _stackMark();
    Code c = _chooseFile(false, Str(), Str::of(folderOfOrCwd(file)), "*_index.txt"_s, 0, &names);
    _stackRelease(m);
    // A cancel or an empty choice returns before the tree or selection is touched.
    if (c || names.empty()) return kErrCanceled;
    file = names[0];
  }
  Mark m = _stackMark();
  Code c = tree_.load(Str::of(file));
  _stackRelease(m);
  // The selection is reset before c is checked, so a failed load also leaves nothing selected.
  selected_ = -1;
  refill(-1);
  if (c) {
    tree_.clear();
    caption_ = kErrorInFile;
    return _appShow(ui_, c);
  }
  file_ = pathtext::absolute(file);
  caption_ = file_;
  // Both stamps start equal to the file on disk, so a freshly loaded file is not reported as
  // changed.
  disk_ = told_ = stampOf(file_);
  return kOk;
}

TreeEditor::DiskStamp TreeEditor::stampOf(const std::string& file) {
  std::error_code ec;
  DiskStamp s;
  const auto size = std::filesystem::file_size(_rtFsPath(file), ec);
  // On any error the stamp stays {size -1, mtime 0}; a file deleted after loading therefore
  // differs from disk_ and is reported.
  if (ec) return s;
  const auto time = std::filesystem::last_write_time(_rtFsPath(file), ec);
  if (ec) return s;
  s.size = static_cast<std::int64_t>(size);
  s.mtime = static_cast<std::int64_t>(time.time_since_epoch().count());
  return s;
}

Code TreeEditor::checkDisk(bool saving, bool* reloaded) {
  if (reloaded) *reloaded = false;
  if (file_.empty()) return kOk;
  const DiskStamp now = stampOf(file_);
  // A file unchanged since load or save needs nothing. A change already asked about is skipped
  // unless saving, so a declined reload is raised again before writing over it.
  if (now == disk_ || (!saving && now == told_)) return kOk;
  // The stamp is recorded before asking, so declining is not repeated by the next check that is
  // not a save.
  told_ = now;
  const std::string lost = tree_.changed() ? " (the changes made here are lost)" : "";
  if (_appAsk(ui_, file_ + " was changed outside this window.\nReload it" + lost + "?")) {
    Code c = load(file_);
    if (reloaded) *reloaded = c == kOk;
    return c;
  }
  if (!saving) return kOk;
  return _appAsk(ui_, "Save the tree over the change made outside?") ? kOk : kErrCanceled;
}

Code TreeEditor::save(bool ask) {
  if (!ask && !file_.empty()) {
    // Another program's edit is never dropped without a word.
    bool reloaded = false;
    // After a reload the tree matches the disk, so the save stops rather than writing it back; an
    // error or cancel also stops it.
    if (Code c = checkDisk(true, &reloaded); c || reloaded) return c;
  }
  std::string file = file_;
  if (ask || file.empty()) {
    std::vector<std::string> names;
    Mark m = _stackMark();
    // Save As opens at the current file; with no file, it opens in the current folder.
    Code c = _chooseFile(true, Str(), Str::of(file.empty() ? folderOfOrCwd(file) : file),
                         "*_index.txt"_s, 0, &names);
    _stackRelease(m);
    if (c || names.empty()) return kErrCanceled;
    file = names[0];
  }
  Mark m = _stackMark();
  Code c = tree_.save(Str::of(file));
  _stackRelease(m);
  if (c) {
    caption_ = kErrorInFile;
    return _appShow(ui_, c);
  }
  file_ = pathtext::absolute(file);
  caption_ = file_;
  disk_ = told_ = stampOf(file_);
  return kOk;
}

Code TreeEditor::edit() {
  if (selected_ < 0) return kOk;
  Mark m = _stackMark();
  Str form = tree_.propertiesForm(selected_);
  Str values;
  Code c = form.ok() ? _inputDialogWith(ui_, "Branch Properties"_s, form,
                                        formflag::kSystem | formflag::kNoRemember, 0, &values)
                     : form.code();
  if (c == kOk) c = tree_.setProperties(selected_, values);
  _stackRelease(m);
  refill(selected_);
  // Codes at or above kErrType are shown to the user; lower ones are returned as they are.
  return c >= kErrType ? _appShow(ui_, c) : c;
}

Code TreeEditor::command(int id) {
  switch (id) {
    case treecmd::kClear:
      tree_.clear();
      selected_ = -1;
      file_.clear();
      caption_.clear();
      refill(-1);
      return kOk;
    case treecmd::kOpen: {
      std::vector<std::string> names;
      Mark m = _stackMark();
      Code c = _chooseFile(false, Str(), Str::of(folderOfOrCwd(file_)), "*_index.txt"_s, 0,
                           &names);
      _stackRelease(m);
      if (c || names.empty()) return kErrCanceled;
      return load(names[0]);
    }
    case treecmd::kSave:
      return save(false);
    case treecmd::kSaveAs:
      return save(true);
    case treecmd::kEdit:
      return edit();
    case treecmd::kMoveUp:
      if (selected_ >= 0 && tree_.moveUp(selected_)) refill(selected_);
      return kOk;
    case treecmd::kMoveDown:
      if (selected_ >= 0 && tree_.moveDown(selected_)) refill(selected_);
      return kOk;
    case treecmd::kNew: {
      Code c = kOk;
      // The new branch goes under the selection (which may be -1); a negative result means failure
      // with c set, otherwise the new branch becomes selected.
      int n = tree_.addBranch(selected_, &c);
      if (n < 0) return _appShow(ui_, c);
      selected_ = n;
      refill(n);
      return kOk;
    }
    case treecmd::kDelete: {
      if (selected_ < 0) return kOk;
      if (Code c = tree_.remove(selected_)) return _appShow(ui_, c);
      selected_ = -1;
      refill(-1);
      return kOk;
    }
    default:
      return kErrBadInput;
  }
}

Code TreeEditor::popupCommand(int k) {
  static const int ids[] = {treecmd::kEdit, treecmd::kMoveUp, treecmd::kMoveDown, treecmd::kNew,
                            treecmd::kDelete};
  // k maps to commands in pop-up order, so k = 3 runs kMoveDown; 0 or 6 gives kErrBadInput.
  return k >= 1 && k <= 5 ? command(ids[k - 1]) : kErrBadInput;
}

std::vector<TreeEditor::Item> TreeEditor::items() const {
  std::vector<Item> out;
  for (TreePos p = tree_.walkFirst(); p.node >= 0; p = tree_.walkNext(p, true))
    out.push_back({p.node, p.rec.parent, tree_.field(p.node, branch::kLabel).str()});
  return out;
}

std::vector<int> TreeEditor::pathTo(int node) const {
  std::vector<int> path;
  // The path is built top-down, so node 7 under node 3 at top level gives {3, 7}. The size bound
  // stops the walk after nodeCount + 1 steps even if parent links never reach -1.
  for (int n = node; n >= 0 && path.size() <= tree_.nodeCount(); n = tree_.node(n).parent)
    path.insert(path.begin(), n);
  return path;
}

bool TreeEditor::close() {
  if (tree_.close()) return true;
  SiteTree::Question q = SiteTree::closeQuestion();
  // Only a Yes answer lets close(true) drop the unsaved changes and clear the tree.
  if (ui_.messageBox(Str::of(q.text), Str::of(q.caption), 5, true) != UiButton::kYes)
    return false;
  return tree_.close(true);
}

}  // namespace wl
