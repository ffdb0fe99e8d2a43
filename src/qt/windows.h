// The runtime's own windows: the progress window, the console window, the
// screen windows of the scripts and the notice that goes away by itself.
#pragma once

#include <QDialog>
#include <QWidget>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPlainTextEdit;
class QGridLayout;

namespace wl::qt {

// Caption message 0016, a text line cut from the left, a bar of range 200
// and Cancel; Cancel and Escape call the cancel handler.
class ProgressWindow : public QDialog {
  Q_OBJECT
 public:
  ProgressWindow(const QString& caption, const QString& cancel, std::function<void()> onCancel,
                 QWidget* parent = nullptr);
  // False when the text is the one shown (nothing is repainted).
  bool setText(const QString& text);
  // The line under the text (several lines with "\n"); "" hides it.
  void setNote(const QString& note);
  [[nodiscard]] QString shownNote() const;
  void setPosition(int position);  // 0..200
  [[nodiscard]] int position() const;
  [[nodiscard]] QString shownText() const;
  [[nodiscard]] int repaints() const { return repaints_; }

 protected:
  void reject() override;  // Escape and the close box cancel
  void resizeEvent(QResizeEvent* e) override;

 private:
  void elide();
  QLabel* text_;
  QLabel* note_;
  QProgressBar* bar_;
  QString full_, noteFull_;
  std::function<void()> onCancel_;
  int repaints_ = 0;
};

// A grid of read-only text panes.
class ConsoleWindow : public QWidget {
  Q_OBJECT
 public:
  // close: asked when the user closes the window; false keeps it open.
  ConsoleWindow(const QString& caption, int flags, std::function<bool()> mayClose,
                QWidget* parent = nullptr);
  void write(int pane, const QString& text, bool append, bool scroll);
  [[nodiscard]] QPlainTextEdit* pane(int n) const;
  [[nodiscard]] int panes() const { return static_cast<int>(panes_.size()); }

 signals:
  void closed();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  std::vector<QPlainTextEdit*> panes_;
  std::function<bool()> mayClose_;
};

// A screen of columns x rows character cells in a fixed-pitch font.
class ScreenWindow : public QWidget {
  Q_OBJECT
 public:
  ScreenWindow(int columns, int rows, const QString& caption, QWidget* parent = nullptr);
  // Text drawn from the 1-based cell on; false when the cell is off the screen.
  bool put(int row, int column, const QString& text);
  [[nodiscard]] QString line(int row) const;
  [[nodiscard]] QSize sizeHint() const override;

 signals:
  void key(int code);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  int columns_, rows_;
  std::vector<QString> lines_;
};

// The key code a script sees for a key event (0 for none).
int keyCode(const QKeyEvent& e);

}  // namespace wl::qt
