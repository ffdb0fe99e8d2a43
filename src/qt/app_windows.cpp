/*
 * Qt widgets that show the program's models: menu bars built from path tables, a plain-text page
 * editor with a line number gutter, a tree pane mirroring a TreeEditor's items, and the tree
 * editor, main and site builder windows. Each window turns menu, key and tree events into command
 * ids for its model and then refreshes itself from the model. The main window hands edited text to
 * the model (syncPane) before any command, selection, activation check or close, and reloads the
 * editor only when the model's pane revision changes. The site builder copies its widgets into the
 * model's settings before each command and back afterwards.
 */
#include "qt/app_windows.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QStyle>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "qt/highlighter.h"
#include "qt/windows.h"
#include "runtime/stack.h"
#include "services/ui.h"

namespace wl::qt {
namespace {

// UTF-8 std::string to QString, for labels and texts from the models.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Gutter beside the editor's text with no state of its own: PageEditor gives its width, places it
// over the left viewport margin and paints it through paintLineNumbers.
class LineNumbers : public QWidget {
 public:
  explicit LineNumbers(PageEditor* editor) : QWidget(editor), editor_(editor) {}
  QSize sizeHint() const override { return {editor_->lineNumberWidth(), 0}; }

 protected:
  void paintEvent(QPaintEvent* e) override { editor_->paintLineNumbers(e); }

 private:
  PageEditor* editor_;
};

}  // namespace

namespace {

// Theme icons for the common entries, Qt's own where the theme has none.
QIcon menuIcon(const QString& path, QStyle* style) {
  // Keyed by the same "Menu/Entry" paths as the menu tables, so only exactly matching paths get an
  // icon; each pair is a theme icon name and the Qt standard pixmap used when the theme has none.
  static const std::map<QString, std::pair<const char*, QStyle::StandardPixmap>> icons = {
      {"File/New", {"document-new", QStyle::SP_FileIcon}},
      {"File/Open...", {"document-open", QStyle::SP_DialogOpenButton}},
      {"File/Save", {"document-save", QStyle::SP_DialogSaveButton}},
      {"File/Save As...", {"document-save-as", QStyle::SP_DialogSaveButton}},
      {"Branch/Edit", {"document-properties", QStyle::SP_FileDialogDetailedView}},
      {"Branch/Move Up", {"go-up", QStyle::SP_ArrowUp}},
      {"Branch/Move Down", {"go-down", QStyle::SP_ArrowDown}},
      {"Branch/New", {"list-add", QStyle::SP_FileIcon}},
      {"Branch/Delete", {"edit-delete", QStyle::SP_TrashIcon}},
      {"Tools/Preview", {"document-print-preview", QStyle::SP_DesktopIcon}},
      {"Tools/Site Builder", {"system-run", QStyle::SP_MediaPlay}},
      {"Help/On Line Help", {"help-contents", QStyle::SP_DialogHelpButton}},
      {"Help/About", {"help-about", QStyle::SP_MessageBoxInformation}},
  };
  auto it = icons.find(path);
  // Paths not listed get a null icon, which shows nothing.
  if (it == icons.end()) return {};
  return QIcon::fromTheme(it->second.first, style->standardIcon(it->second.second));
}

}  // namespace

void buildMenus(QMenuBar* bar, const std::vector<MenuEntry>& table,
                const std::function<void(int)>& run, const std::map<int, QKeySequence>& keys) {
  // Menus by their full path prefix such as "Branch/", so submenus of the same name under
  // different parents stay apart.
  std::map<QString, QMenu*> menus;
  for (const MenuEntry& e : table) {
    const QStringList parts = QString(e.path).split('/');
    QMenu* menu = nullptr;
    QString key;
    // Every part but the last is a menu level. Example: "File/Open..." gives key "File/"; the
    // first time the bar gets "&File" and "Open..." goes into it, and later File entries find
    // "File/" and reuse that menu.
    for (int k = 0; k + 1 < parts.size(); ++k) {
      key += parts[k] + "/";
      auto it = menus.find(key);
      if (it == menus.end()) {
        // Only top-level menus get the "&" mnemonic prefix; showTreeKeys and addQuit look menus up
        // by these "&" titles.
        QMenu* m = menu ? menu->addMenu(parts[k]) : bar->addMenu("&" + parts[k]);
        it = menus.emplace(key, m).first;
      }
      menu = it->second;
    }
    // A path without "/" names no menu and is skipped.
    if (!menu) continue;
    QAction* a = menu->addAction(parts.last());
    // The id in the action's data lets showTreeKeys find the Branch entries later.
    a->setData(e.id);
    a->setIcon(menuIcon(e.path, bar->style()));
    if (auto k = keys.find(e.id); k != keys.end()) a->setShortcut(k->second);
    const int id = e.id;
    // run is copied into the slot; with the bar as context the connection ends when the bar is
    // deleted.
    QObject::connect(a, &QAction::triggered, bar, [run, id] { run(id); });
  }
}

const std::map<int, QKeySequence>& mainKeys() {
  // Shortcuts of the main window's menu commands, built once on first use.
  static const std::map<int, QKeySequence> keys = {
      {treecmd::kSave, QKeySequence::Save},
      {maincmd::kSiteBuilder, QKeySequence(Qt::CTRL | Qt::Key_B)},
      {maincmd::kPageBuild, QKeySequence(Qt::Key_F5)},
      {maincmd::kPreview, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
  };
  return keys;
}

const std::map<int, QKeySequence>& treeKeys() {
  // Keyed by popup index (a popup entry's id minus kPopupBase), not by command id; popupOf in
  // showTreeKeys gives 1 Edit, 2 Move Up, 3 Move Down, 4 New and 5 Delete.
  static const std::map<int, QKeySequence> keys = {
      {1, QKeySequence(Qt::Key_F2)},
      {2, QKeySequence(Qt::ALT | Qt::Key_Up)},
      {3, QKeySequence(Qt::ALT | Qt::Key_Down)},
      {4, QKeySequence(Qt::Key_Insert)},
      {5, QKeySequence(QKeySequence::Delete)},
  };
  return keys;
}

namespace {

// The tree's keys beside the Branch entries of a menu bar: shown only, as
// the same keys type text while the pane has the focus.
void showTreeKeys(QMenuBar* bar) {
  // From a Branch command id to its index in treeKeys.
  static const std::map<int, int> popupOf = {{treecmd::kEdit, 1},
                                             {treecmd::kMoveUp, 2},
                                             {treecmd::kMoveDown, 3},
                                             {treecmd::kNew, 4},
                                             {treecmd::kDelete, 5}};
  for (QAction* a : bar->findChildren<QAction*>()) {
    auto k = popupOf.find(a->data().toInt());
    // Only entries inside the "&Branch" menu; the same ids elsewhere keep their text.
    if (k == popupOf.end() || !a->parent() || qobject_cast<QMenu*>(a->parent())->title() != "&Branch")
      continue;
    // Text after a tab shows in the menu's shortcut column without binding the key; the working
    // binding is TreePane::bindKeys, limited to the tree.
    a->setText(a->text() + "\t" + treeKeys().at(k->second).toString(QKeySequence::NativeText));
  }
}

// File / Quit, Ctrl+Q: closing the window as its close box does.
void addQuit(QMenuBar* bar, QWidget* window) {
  // Looks for the "&File" top-level menu as buildMenus titled it; the first match gets Quit, and
  // with none nothing is added.
  for (QAction* top : bar->actions()) {
    if (top->menu() && top->menu()->title() == "&File") {
      top->menu()->addSeparator();
      QAction* quit = top->menu()->addAction(
          QIcon::fromTheme("application-exit", window->style()->standardIcon(QStyle::SP_DialogCloseButton)),
          QObject::tr("&Quit"));
      quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
      // QuitRole lets platforms with an application menu show it there.
      quit->setMenuRole(QAction::QuitRole);
      // close() on a QDialog goes through its reject(), so the window's own close check still
      // decides.
      QObject::connect(quit, &QAction::triggered, window, &QWidget::close);
      return;
    }
  }
}

}  // namespace

PageEditor::PageEditor(QWidget* parent)
    : QPlainTextEdit(parent), highlighter(new PageHighlighter(document())), numbers_(new LineNumbers(this)) {
  // System fixed-width font; the tab stop is measured in it as four spaces.
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Prose is one line per paragraph.
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setTabStopDistance(fontMetrics().horizontalAdvance(' ') * 4);
  // More lines can need another digit, so the left margin follows the block count.
  connect(this, &QPlainTextEdit::blockCountChanged, this,
          [this] { setViewportMargins(lineNumberWidth(), 0, 0, 0); });
  // When the viewport scrolled by dy the gutter scrolls by as much; otherwise only the redrawn
  // strip is repainted in the gutter.
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& r, int dy) {
    if (dy) numbers_->scroll(0, dy);
    else numbers_->update(0, r.y(), numbers_->width(), r.height());
  });
  setViewportMargins(lineNumberWidth(), 0, 0, 0);
}

void PageEditor::setPageText(const QString& text, bool markdown) {
  // Colours cost a pass over every line at once: a text this long shows plain.
  constexpr int kColouredLines = 20000;
  // The highlighter is detached while the text is set, so setPlainText colours nothing as it goes;
  // it is attached again only for texts of at most 20000 lines, and rehighlight then colours them
  // once.
  highlighter->setDocument(nullptr);
  highlighter->setMarkdown(markdown);
  setPlainText(text);
  if (blockCount() <= kColouredLines) {
    highlighter->setDocument(document());
    highlighter->rehighlight();
  }
  // A new text can change the number of digits and so the margin.
  numbersChanged();
}

int PageEditor::lineNumberWidth() const {
  // Example: 1234 lines give 4 digits, so the width is 10 + 4 widths of "9"; below 100 lines three
  // digits are still reserved, so the margin does not jump while the first lines are written.
  int digits = QString::number(qMax(1, blockCount())).size();
  return 10 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * qMax(3, digits);
}

void PageEditor::numbersChanged() {
  setViewportMargins(lineNumberWidth(), 0, 0, 0);
  numbers_->update();
}

void PageEditor::resizeEvent(QResizeEvent* e) {
  QPlainTextEdit::resizeEvent(e);
  QRect cr = contentsRect();
  // The gutter covers the left strip of the contents rectangle, as tall as it.
  numbers_->setGeometry(QRect(cr.left(), cr.top(), lineNumberWidth(), cr.height()));
}

void PageEditor::focusOutEvent(QFocusEvent* e) {
  QPlainTextEdit::focusOutEvent(e);
  // Focus taken by the program's own question, dialog or menu is no leaving:
  // the text must wait for the answer ("Data Change. Please confirm").
  if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
  // Focus now in a widget of another window does not count either; when no widget has the focus or
  // it moved within this window, left() is emitted, which MainWindowView uses to save the pane.
  if (QWidget* now = QApplication::focusWidget(); now && now->window() != window()) return;
  emit left();
}

void PageEditor::paintLineNumbers(QPaintEvent* e) {
  // Paints into the gutter, not the editor; LineNumbers::paintEvent calls it.
  QPainter p(numbers_);
  p.fillRect(e->rect(), palette().color(QPalette::AlternateBase));
  p.setPen(palette().color(QPalette::PlaceholderText));
  QTextBlock block = firstVisibleBlock();
  // Top of the first visible line in viewport coordinates; each line's bottom becomes the next
  // top, and the walk stops below the dirty rectangle.
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  while (block.isValid() && top <= e->rect().bottom()) {
    int bottom = top + qRound(blockBoundingRect(block).height());
    // Block numbers count from 0, so the shown number is one more; it is right-aligned 5 pixels
    // from the gutter's edge.
    if (block.isVisible() && bottom >= e->rect().top())
      p.drawText(0, top, numbers_->width() - 5, fontMetrics().height(), Qt::AlignRight,
                 QString::number(block.blockNumber() + 1));
    block = block.next();
    top = bottom;
  }
}

TreePane::TreePane(QTreeWidget* tree, TreeEditor& model, const std::vector<MenuEntry>& popup)
    : QObject(tree), tree_(tree), model_(model), popup_(popup) {
  tree_->setHeaderHidden(true);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
            // Nodes come from each item's UserRole data; -1 stands for no item on either side.
            emit selected(nodeOf(now), nodeOf(before));
          });
  bindKeys();
  connect(tree_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem*, int) { emit command(treecmd::kEdit); });
  connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // A right click first makes the branch under the cursor current, so the popup command acts on
    // it; on empty space the current branch stays.
    if (QTreeWidgetItem* item = tree_->itemAt(at)) tree_->setCurrentItem(item);
    QMenu menu(tree_);
    for (const MenuEntry& e : popup_) {
      QString text = e.path;
      // Popup ids are kPopupBase plus the index used in treeKeys, so the popup and the keys emit
      // the same index.
      if (auto k = treeKeys().find(e.id - kPopupBase); k != treeKeys().end())
        text += "\t" + k->second.toString(QKeySequence::NativeText);
      menu.addAction(text)->setData(e.id);
    }
    // exec blocks until the menu closes; a dismissed menu returns null and emits nothing.
    if (QAction* a = menu.exec(tree_->viewport()->mapToGlobal(at)))
      emit popupCommand(a->data().toInt() - kPopupBase);
  });
}

void TreePane::bindKeys() {
  for (const auto& [k, keys] : treeKeys()) {
    auto* a = new QAction(tree_);
    a->setShortcut(keys);
    // WidgetShortcut: the keys act only while the tree has the focus, so they do not take F2,
    // Insert or Delete from other widgets.
    a->setShortcutContext(Qt::WidgetShortcut);
    tree_->addAction(a);
    const int index = k;
    // A key sends the same popupCommand index as the popup menu entry.
    connect(a, &QAction::triggered, this, [this, index] { emit popupCommand(index); });
  }
}

int TreePane::nodeOf(QTreeWidgetItem* item) const {
  // The node number that refresh stored in UserRole; -1 for no item.
  return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

QTreeWidgetItem* TreePane::itemOf(int node) const {
  // Linear walk over every item; null when no item shows that node.
  for (QTreeWidgetItemIterator it(tree_); *it; ++it)
    if (nodeOf(*it) == node) return *it;
  return nullptr;
}

void TreePane::refresh(bool force) {
  // Rebuilds only when the model's revision differs from the one shown, unless forced.
  if (!force && revision_ == model_.revision()) return;
  revision_ = model_.revision();
  {
    // Signals are held while the tree is cleared and filled, so these changes of current item are
    // not reported as selections.
    QSignalBlocker block(tree_);
    tree_->clear();
    std::map<int, QTreeWidgetItem*> items;
    for (const TreeEditor::Item& i : model_.items()) {
      // A parent must come earlier in items() to be found; an item whose parent has no item yet
      // lands at the top level.
      auto parent = items.find(i.parent);
      auto* item = parent == items.end() ? new QTreeWidgetItem(tree_)
                                         : new QTreeWidgetItem(parent->second);
      item->setText(0, q(i.label));
      item->setData(0, Qt::UserRole, i.node);
      items[i.node] = item;
    }
    // Every node on the path to the model's key is expanded, so the key's item is visible.
    for (int n : model_.pathTo(model_.key())) {
      auto it = items.find(n);
      if (it != items.end()) it->second->setExpanded(true);
    }
  }
  // Outside the blocker: making the key's item current is announced through currentItemChanged.
  if (QTreeWidgetItem* item = itemOf(model_.key())) tree_->setCurrentItem(item);
}

TreeEditorWindow::TreeEditorWindow(TreeEditor& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QMenuBar(this);
  layout->setMenuBar(bar);
  // Menu commands go to run; New, Open and Save get the standard keys.
  buildMenus(bar, TreeEditor::menu(), [this](int id) { run(id); },
             {{treecmd::kClear, QKeySequence::New},
              {treecmd::kOpen, QKeySequence::Open},
              {treecmd::kSave, QKeySequence::Save}});
  showTreeKeys(bar);
  addQuit(bar, this);
  auto* tree = new QTreeWidget(this);
  layout->addWidget(tree);
  pane_ = new TreePane(tree, model_, TreeEditor::popup());
  connect(pane_, &TreePane::command, this, [this](int id) { run(id); });
  // A popup command or tree key goes to the model's popupCommand, then run(0) refreshes without a
  // further command.
  connect(pane_, &TreePane::popupCommand, this, [this](int k) {
    (void)model_.popupCommand(k);
    run(0);
  });
  // Selecting in the tree moves the model's current node.
  connect(pane_, &TreePane::selected, this, [this](int node, int) { model_.select(node); });
  resize(360, 480);
  keepPlaced(this, "tree-editor");
  // run(0) runs no command: it fills the tree and caption from the model.
  run(0);
}

void TreeEditorWindow::run(int id) {
  // Id 0 means refresh only.
  if (id) (void)model_.command(id);
  pane_->refresh();
  setWindowTitle(q(model_.caption()));
}

void TreeEditorWindow::reject() {
  // When model_.close() returns false the dialog stays open; Escape, the close box and Quit all
  // end here.
  if (model_.close()) QDialog::reject();
}

MainWindowView::MainWindowView(MainWindow& model, QWidget* parent)
    : QDialog(parent, Qt::Window), model_(model) {
  setWindowTitle("Webloom");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  bar_ = new QMenuBar(this);
  layout->setMenuBar(bar_);
  buildMenus(bar_, MainWindow::menu(), [this](int id) { run(id); }, mainKeys());
  showTreeKeys(bar_);
  addQuit(bar_, this);

  splitter_ = new QSplitter(this);
  tree_ = new QTreeWidget(splitter_);
  pane_ = new TreePane(tree_, model_, MainWindow::popup());
  auto* right = new QWidget(splitter_);
  auto* rl = new QVBoxLayout(right);
  rl->setContentsMargins(0, 0, 0, 0);
  editor_ = new PageEditor(right);
  // No page can be edited until the model has a pane node; refresh enables the editor then.
  editor_->setEnabled(false);
  rl->addWidget(editor_);
  findBar_ = new QWidget(right);
  auto* fl = new QHBoxLayout(findBar_);
  fl->setContentsMargins(0, 0, 0, 0);
  auto* findLabel = new QLabel(tr("Fi&nd:"), findBar_);
  find_ = new QLineEdit(findBar_);
  findLabel->setBuddy(find_);
  auto* next = new QPushButton(tr("Next"), findBar_);
  auto* prev = new QPushButton(tr("Previous"), findBar_);
  fl->addWidget(findLabel);
  fl->addWidget(find_, 1);
  fl->addWidget(prev);
  fl->addWidget(next);
  // The find bar stays hidden until the Find key (keyPressEvent).
  findBar_->hide();
  rl->addWidget(findBar_);
  status_ = new QLabel(right);
  rl->addWidget(status_);
  splitter_->addWidget(tree_);
  splitter_->addWidget(right);
  // Extra space goes 1:3 to tree and page, starting at 240 and 720 pixels.
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 3);
  layout->addWidget(splitter_);
  resize(960, 640);
  splitter_->setSizes({240, 720});
  keepPlaced(this);

  connect(find_, &QLineEdit::returnPressed, this, [this] { findNext(false); });
  connect(next, &QPushButton::clicked, this, [this] { findNext(false); });
  connect(prev, &QPushButton::clicked, this, [this] { findNext(true); });
  connect(editor_, &QPlainTextEdit::cursorPositionChanged, this, [this] {
    QTextCursor c = editor_->textCursor();
    // Line and column count from 1; the pane's file name follows them.
    status_->setText(tr("Line %1, Column %2  %3")
                         .arg(c.blockNumber() + 1)
                         .arg(c.positionInBlock() + 1)
                         .arg(q(model_.paneFile())));
  });
  connect(editor_->document(), &QTextDocument::modificationChanged, this,
          [this] { setWindowModified(editor_->document()->isModified() || model_.paneChanged()); });
  connect(editor_, &PageEditor::left, this, [this] {
    // Leaving the editor hands its text to the model, has the model save the pane with
    // savePane(false), then shows the result.
    syncPane();
    (void)model_.savePane(false);
    refresh();
  });
  connect(pane_, &TreePane::command, this, [this](int id) { run(id); });
  connect(pane_, &TreePane::popupCommand, this, [this](int k) {
    // Edits reach the model before the popup command, so it acts on the current text.
    syncPane();
    (void)model_.popupCommand(k);
    refresh();
  });
  connect(pane_, &TreePane::selected, this, [this](int node, int previous) {
    // Text reaches the model before the branch changes, so selectBranch deals with the old
    // branch's latest edits.
    syncPane();
    if (model_.selectBranch(node) != kOk) {
      // The pane could not be saved: it stays with its branch.
      QSignalBlocker block(tree_);
      // The old item becomes current again with signals held, so putting it back is not taken for
      // another selection.
      tree_->setCurrentItem(pane_->itemOf(previous));
    }
    refresh();
  });
}

void MainWindowView::showModel() {
  // Forced: the tree is rebuilt even when the revision looks unchanged.
  pane_->refresh(true);
  refresh();
  WindowRect r;
  // A stored place for the site's name is used only when it has a positive width and height.
  if (_placementRead(model_.siteName(), &r) && r.right > r.left && r.bottom > r.top)
    setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void MainWindowView::syncPane() {
  // Only an edited document is sent; clearing the modified flag afterwards keeps the same text
  // from being sent twice.
  if (!editor_->document()->isModified()) return;
  model_.setPaneText(editor_->toPlainText().toStdString());
  editor_->document()->setModified(false);
}

void MainWindowView::refresh() {
  pane_->refresh();
  // The editor is reloaded only when the model's pane changed, so other refreshes keep the text
  // being typed.
  if (paneRev_ != model_.paneRevision()) {
    paneRev_ = model_.paneRevision();
    // The editor's own signals are held while its text is replaced.
    QSignalBlocker block(editor_);
    // A pane file ending in ".md" is coloured as Markdown.
    editor_->setPageText(q(model_.paneText()), QString::fromStdString(model_.paneFile()).endsWith(".md"));
    // The freshly loaded text counts as unmodified, so syncPane does not send it back.
    editor_->document()->setModified(false);
    editor_->setEnabled(model_.paneNode() >= 0);
    status_->setText(q(model_.paneFile()));
  }
  // A new save puts "Saved" and the file in the status line, over the file name set above.
  if (saves_ != model_.saves()) {
    saves_ = model_.saves();
    status_->setText(tr("Saved %1").arg(q(model_.lastSaved())));
  }
  // "[*]" is Qt's placeholder where setWindowModified shows its marker.
  setWindowTitle(q(model_.windowCaption()) + "[*]");
  setWindowModified(editor_->document()->isModified() || model_.paneChanged());
}

void MainWindowView::selectNode(int node) {
  if (QTreeWidgetItem* item = pane_->itemOf(node)) tree_->setCurrentItem(item);
}

void MainWindowView::setBusy(bool busy) {
  // While busy, the menus and both panes are disabled; reject and changeEvent check busy_ as well.
  busy_ = busy;
  bar_->setEnabled(!busy);
  splitter_->setEnabled(!busy);
}

void MainWindowView::run(int id) {
  // Edits reach the model before any menu command.
  syncPane();
  (void)model_.command(id);
  refresh();
}

void MainWindowView::findNext(bool backward) {
  const QString text = find_->text();
  // An empty search does nothing.
  if (text.isEmpty()) return;
  QTextDocument::FindFlags flags;
  if (backward) flags |= QTextDocument::FindBackward;
  // No match from the cursor to the end (or the start, backward): the cursor moves to the start
  // (or the end) and the search runs once more; if that fails too, the cursor stays there.
  if (!editor_->find(text, flags)) {
    // Wrap around once.
    QTextCursor c = editor_->textCursor();
    c.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
    editor_->setTextCursor(c);
    editor_->find(text, flags);
  }
}

void MainWindowView::keyPressEvent(QKeyEvent* e) {
  // The Find key shows the bar and selects its old text, so typing replaces it.
  if (e->matches(QKeySequence::Find)) {
    findBar_->show();
    find_->setFocus();
    find_->selectAll();
    return;
  }
  // Escape first closes a visible find bar; otherwise it goes to QDialog, which rejects the
  // dialog.
  if (e->key() == Qt::Key_Escape && findBar_->isVisible()) {
    findBar_->hide();
    editor_->setFocus();
    return;
  }
  QDialog::keyPressEvent(e);
}

void MainWindowView::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // Each time the window becomes active, edits reach the model and it checks the files on disk;
  // not while a job runs, and checking_ keeps an activation change during checkDisk from starting
  // a second check inside the first.
  if (e->type() != QEvent::ActivationChange || !isActiveWindow() || busy_ || checking_) return;
  checking_ = true;
  syncPane();
  (void)model_.checkDisk(false);
  checking_ = false;
  refresh();
}

void MainWindowView::reject() {
  // The job's model and windows outlive it only while the window stays.
  if (busy_) return;
  syncPane();
  const QRect g = geometry();
  // The model gets the window's edges: at 100,50 with a size of 960x640, right is 1060 and bottom
  // 690.
  WindowRect r{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  // If the model refuses to close, the window stays and shows the model's state.
  if (model_.close(&r)) QDialog::reject();
  else refresh();
}

BuildDialogView::BuildDialogView(BuildDialog& model,
                                 std::function<Code(const std::function<Code()>&)> runLong,
                                 QWidget* parent)
    : QDialog(parent), model_(model), runLong_(std::move(runLong)) {
  setWindowTitle(tr("Webloom Site Builder"));
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QMenuBar(this);
  layout->setMenuBar(bar);
  buildMenus(bar, BuildDialog::menu(), [this](int id) { run(id); });

  auto* files = new QGridLayout;
  // One row per file: a label, a line edit and a "..." button that runs the given command; the
  // edit is returned to become a field.
  auto fileRow = [&](int row, const QString& label, int button) {
    auto* l = new QLabel(label, this);
    auto* e = new QLineEdit(this);
    l->setBuddy(e);
    auto* b = new QPushButton("...", this);
    b->setFixedWidth(32);
    connect(b, &QPushButton::clicked, this, [this, button] { run(button); });
    files->addWidget(l, row, 0);
    files->addWidget(e, row, 1);
    files->addWidget(b, row, 2);
    return e;
  };
  frame_ = fileRow(0, tr("Default &Frame Page:"), buildcmd::kFrameButton);
  tree_ = fileRow(1, tr("&Tree File:"), buildcmd::kTreeButton);
  macro_ = fileRow(2, tr("&Macro Value File:"), buildcmd::kMacroButton);
  layout->addLayout(files);

  auto* boxes = new QHBoxLayout;
  auto* langBox = new QGroupBox(tr("Languages"), this);
  auto* ll = new QHBoxLayout(langBox);
  // The order of the boxes is the bit order: bit k of the language mask and of the CSS bits
  // belongs to box k (see load and store).
  for (const char* n : {"EN", "ES", "FR", "DE", "IT"}) {
    langs_.push_back(new QCheckBox(n, langBox));
    ll->addWidget(langs_.back());
  }
  auto* cssBox = new QGroupBox(tr("CSS Files"), this);
  auto* cl = new QHBoxLayout(cssBox);
  for (const char* n : {"Menu", "Transitions", "Slider", "Cross", "V.slider"}) {
    css_.push_back(new QCheckBox(n, cssBox));
    cl->addWidget(css_.back());
  }
  boxes->addWidget(langBox);
  boxes->addWidget(cssBox);
  layout->addLayout(boxes);

  auto* options = new QGridLayout;
  parse_ = new QCheckBox(tr("Parse CSS when needed"), this);
  emulation_ = new QCheckBox(tr("Emulation"), this);
  overwrite_ = new QCheckBox(tr("Overwrite"), this);
  // Filled with the window names in load.
  window_ = new QComboBox(this);
  deletion_ = new QCheckBox(tr("Deletion"), this);
  prune_ = new QCheckBox(tr("Prune"), this);
  prune_->setToolTip(tr("Delete the pages and menu files that earlier builds wrote and the "
                        "tree no longer produces (with Emulation: list them)"));
  max_ = new QLineEdit(this);
  max_->setMaximumWidth(80);
  auto* maxLabel = new QLabel(tr("Max.&pages:"), this);
  maxLabel->setBuddy(max_);
  options->addWidget(parse_, 0, 0);
  options->addWidget(emulation_, 0, 1);
  options->addWidget(overwrite_, 1, 0);
  options->addWidget(window_, 1, 1);
  options->addWidget(deletion_, 1, 2);
  auto* maxRow = new QHBoxLayout;
  maxRow->addWidget(maxLabel);
  maxRow->addWidget(max_);
  maxRow->addStretch(1);
  options->addLayout(maxRow, 2, 0, 1, 2);
  options->addWidget(prune_, 2, 2);
  layout->addLayout(options);

  auto* bottom = new QHBoxLayout;
  written_ = new QLineEdit(this);
  avoids_ = new QLineEdit(this);
  // Counters of the last build, for reading only.
  for (QLineEdit* e : {written_, avoids_}) {
    e->setReadOnly(true);
    e->setMaximumWidth(90);
  }
  bottom->addWidget(new QLabel(tr("Written:"), this));
  bottom->addWidget(written_);
  bottom->addWidget(new QLabel(tr("Avoids:"), this));
  bottom->addWidget(avoids_);
  bottom->addStretch(1);
  auto* start = new QPushButton(tr("&Start"), this);
  start->setDefault(true);
  connect(start, &QPushButton::clicked, this, [this] { run(buildcmd::kStart); });
  auto* close = new QPushButton(tr("Close"), this);
  // Close rejects the dialog as Escape does.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  bottom->addWidget(start);
  bottom->addWidget(close);
  layout->addLayout(bottom);
  keepPlaced(this, "site-builder");
  load();
}

QLineEdit* BuildDialogView::field(int id) const {
  switch (id) {
    // Maps the dialog's numeric control ids to its line edits; any other id gives null.
    case 1001: return frame_;
    case 1005: return tree_;
    case 1007: return macro_;
    case 1023: return max_;
    case 1015: return written_;
    case 1016: return avoids_;
    default: return nullptr;
  }
}

QCheckBox* BuildDialogView::box(int id) const {
  static const int langIds[] = {1004, 1009, 1010, 1011, 1012};
  // Language ids are found by their position in langIds and CSS ids run on from 1018: 1020 is 1018
  // + 2, the third CSS box, "Slider".
  for (int k = 0; k < 5; ++k) {
    if (langIds[k] == id) return langs_[static_cast<std::size_t>(k)];
    if (1018 + k == id) return css_[static_cast<std::size_t>(k)];
  }
  switch (id) {
    case 1026: return parse_;
    case 1025: return emulation_;
    case 1013: return overwrite_;
    case 1017: return deletion_;
    case 1027: return prune_;
    default: return nullptr;
  }
}

void BuildDialogView::load() {
  // Copies the model's settings and counters into the widgets; run calls it after every command to
  // show what that command changed.
  const BuildSettings& f = model_.fields;
  frame_->setText(q(f.framePage));
  tree_->setText(q(f.treeFile));
  macro_->setText(q(f.macroFile));
  for (int k = 0; k < 5; ++k) {
    // Example: a language mask of 5 (bits 0 and 2) checks EN and FR.
    langs_[static_cast<std::size_t>(k)]->setChecked(f.langMask & (1 << k));
    css_[static_cast<std::size_t>(k)]->setChecked(f.cssBits & (1 << k));
  }
  parse_->setChecked(f.parseCss);
  emulation_->setChecked(f.emulation);
  overwrite_->setChecked(f.overwrite);
  deletion_->setChecked(f.deletion);
  prune_->setChecked(f.prune);
  // The combo is refilled every time, before its index is set.
  window_->clear();
  for (const std::string& n : BuildDialog::windowNames()) window_->addItem(q(n));
  window_->setCurrentIndex(f.window);
  max_->setText(q(f.maxPages));
  written_->setText(QString::number(model_.written));
  avoids_->setText(QString::number(model_.avoids));
}

void BuildDialogView::store() {
  BuildSettings& f = model_.fields;
  f.framePage = frame_->text().toStdString();
  f.treeFile = tree_->text().toStdString();
  f.macroFile = macro_->text().toStdString();
  // Both masks are rebuilt from zero, so unchecked boxes clear their bits.
  f.langMask = 0;
  f.cssBits = 0;
  for (int k = 0; k < 5; ++k) {
    if (langs_[static_cast<std::size_t>(k)]->isChecked()) f.langMask |= static_cast<std::uint16_t>(1 << k);
    if (css_[static_cast<std::size_t>(k)]->isChecked()) f.cssBits |= static_cast<std::uint8_t>(1 << k);
  }
  f.parseCss = parse_->isChecked();
  f.emulation = emulation_->isChecked();
  f.overwrite = overwrite_->isChecked();
  f.deletion = deletion_->isChecked();
  f.prune = prune_->isChecked();
  // currentIndex is -1 when the combo has no current item; 0 is stored then.
  f.window = qMax(0, window_->currentIndex());
  f.maxPages = max_->text().toStdString();
}

void BuildDialogView::run(int id) {
  // Widgets are copied to the model first, so every command sees what is on screen.
  store();
  if (id == buildcmd::kStart) {
    // The whole dialog is disabled during the build, so nothing in it changes meanwhile.
    setEnabled(false);
    // Nothing runs unless prepare succeeds; the dialog is enabled again either way.
    if (model_.prepare() == kOk) {
      BuildReport report;
      // The job fills report by reference; after runLong_ (or the job itself) returns, finish gets
      // the report whatever its code.
      auto job = [&]() -> Code {
        report = model_.run(_ui());
        return report.code;
      };
      (void)(runLong_ ? runLong_(job) : job());
      (void)model_.finish(report);
    }
    setEnabled(true);
  } else {
    (void)model_.command(id);
  }
  // Back from the model: the counters and any settings the command changed.
  load();
}

}  // namespace wl::qt
