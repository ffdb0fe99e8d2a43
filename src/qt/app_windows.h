// The desktop's own windows: the main window (tree and page pane), the
// tree editor and the build dialog. Each shows its model from src/app and
// forwards command ids to it.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <functional>
#include <string>
#include <vector>

#include "app/build_dialog.h"
#include "app/main_window.h"
#include "app/tree_editor.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace wl::qt {

class QtUi;

// Builds the menus of a command table into bar; each action calls run(id).
void buildMenus(QMenuBar* bar, const std::vector<MenuEntry>& table,
                const std::function<void(int)>& run);

// A plain text editor for page texts: monospace, line numbers, and the
// cursor position told through cursorMoved.
class PageEditor : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit PageEditor(QWidget* parent = nullptr);
  [[nodiscard]] int lineNumberWidth() const;
  void paintLineNumbers(QPaintEvent* e);
  // A text put in with the signals blocked: the numbers follow it.
  void numbersChanged();

 signals:
  void left();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  QWidget* numbers_;
};

// The tree control of a TreeEditor: filled from its items, right-click
// menu, double-click to edit.
class TreePane : public QObject {
  Q_OBJECT
 public:
  TreePane(QTreeWidget* tree, TreeEditor& model, const std::vector<MenuEntry>& popup);
  // Refills when the model's revision changed.
  void refresh(bool force = false);
  [[nodiscard]] int nodeOf(QTreeWidgetItem* item) const;
  [[nodiscard]] QTreeWidgetItem* itemOf(int node) const;

 signals:
  void command(int id);
  void popupCommand(int k);
  void selected(int node, int previous);

 private:
  QTreeWidget* tree_;
  TreeEditor& model_;
  std::vector<MenuEntry> popup_;
  unsigned revision_ = ~0u;
};

// CTreeBuilderDlg as a window of its own.
class TreeEditorWindow : public QDialog {
  Q_OBJECT
 public:
  TreeEditorWindow(TreeEditor& model, QWidget* parent = nullptr);
  void run(int id);

 protected:
  void reject() override;

 private:
  TreeEditor& model_;
  TreePane* pane_;
};

// CWebloomProDlg: the tree left, the page pane right, menu 129.
class MainWindowView : public QDialog {
  Q_OBJECT
 public:
  MainWindowView(MainWindow& model, QWidget* parent = nullptr);
  // After the model's start: the tree, the caption, the saved placement.
  void showModel();
  void run(int id);
  [[nodiscard]] PageEditor* editor() const { return editor_; }
  [[nodiscard]] QTreeWidget* tree() const { return tree_; }
  [[nodiscard]] QLabel* status() const { return status_; }
  void selectNode(int node);
  // While a job runs on a worker: the menus, the tree and the pane take no
  // input, the window still paints and the console stays usable.
  void setBusy(bool busy);

 protected:
  void reject() override;
  void keyPressEvent(QKeyEvent* e) override;
  // Coming back to the window looks whether the tree file changed on disk.
  void changeEvent(QEvent* e) override;

 private:
  void syncPane();
  void refresh();
  void findNext(bool backward);

  MainWindow& model_;
  QMenuBar* bar_;
  QTreeWidget* tree_;
  TreePane* pane_;
  PageEditor* editor_;
  QLineEdit* find_;
  QWidget* findBar_;
  QLabel* status_;
  QSplitter* splitter_;
  unsigned paneRev_ = ~0u;
  bool busy_ = false;
  bool checking_ = false;
};

// CWebloomDlg: the build settings, Start with the progress window, menu 131.
class BuildDialogView : public QDialog {
  Q_OBJECT
 public:
  // start runs the build part of Start (BuildDialog::run) so the window
  // keeps answering; unset, it runs here.
  BuildDialogView(BuildDialog& model, std::function<Code(const std::function<Code()>&)> runLong,
                  QWidget* parent = nullptr);
  void load();
  void store();
  void run(int id);
  [[nodiscard]] QLineEdit* field(int id) const;
  [[nodiscard]] QCheckBox* box(int id) const;

 private:
  BuildDialog& model_;
  std::function<Code(const std::function<Code()>&)> runLong_;
  QLineEdit *frame_, *tree_, *macro_, *max_, *written_, *avoids_;
  std::vector<QCheckBox*> langs_, css_;
  QCheckBox *parse_, *emulation_, *overwrite_, *deletion_, *prune_;
  QComboBox* window_;
};

}  // namespace wl::qt
