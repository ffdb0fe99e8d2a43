// CTwinfoldDlg: two folders side by side, file against file, with the
// buttons of dialog 104 and menu 130. The window shows a Twinfold model and
// forwards command ids to it; the commands that walk many files run through
// runLong so the window keeps painting meanwhile.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <string>

#include "twinfold/twinfold.h"

namespace wl {
class MainWindow;
}

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;

namespace wl::qt {

class QtUi;

class TwinfoldWindow : public QDialog {
  Q_OBJECT
 public:
  using RunLong = std::function<Code(const std::function<Code()>&)>;

  // runLong unset: long commands run here.
  TwinfoldWindow(Twinfold& model, RunLong runLong, QWidget* parent = nullptr);

  // Refills the folders, the lines and the Go to menu from the model.
  void showModel();
  // Runs command id: the pair buttons act on every selected line in turn.
  void run(int id);

  [[nodiscard]] QListWidget* list(Side side) const { return lists_[index(side)]; }
  [[nodiscard]] QLineEdit* folderEdit(Side side) const { return edits_[index(side)]; }
  [[nodiscard]] QPushButton* button(int id) const;
  [[nodiscard]] QAction* action(int id) const;
  [[nodiscard]] QLabel* status() const { return status_; }
  [[nodiscard]] bool busy() const { return busy_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;  // Delete on a list
  void keyPressEvent(QKeyEvent* e) override;               // Enter does nothing
  void reject() override;                     // not while a command works

 private:
  static int index(Side side) { return static_cast<int>(side); }
  void fillLines();
  void fillGoto();
  void widen();
  void mirrorSelection(Side from);
  void folderEdited(Side side);
  [[nodiscard]] std::vector<int> selectedRows() const;

  Twinfold& model_;
  RunLong runLong_;
  QMenuBar* bar_;
  QMenu* goto_ = nullptr;
  QAction* exit_ = nullptr;
  QWidget* body_;
  std::array<QLineEdit*, 2> edits_{};
  std::array<QListWidget*, 2> lists_{};
  QLabel* status_;
  bool busy_ = false, mirroring_ = false, editing_ = false;
};

// Makes the main window's Syncro entries show Twinfold over owner (the
// main window's view).
void attachTwinfold(MainWindow& model, QtUi& ui, QWidget* owner, TwinfoldWindow::RunLong runLong);

// Opens Twinfold as a program of its own: with DPATH its two folders,
// else the Go to list of historic.txt in the current folder.
[[nodiscard]] Code runTwinfold(QtUi& ui, const std::vector<std::string>& args);

// The window on two small folders with every marker, saved as
// folder/twinfold.png; the number of files not made.
int saveTwinfoldScreenshot(const std::string& folder);

}  // namespace wl::qt
