/*
 * Implements the runtime's own windows: a non-modal progress dialog, a grid of read-only
 * fixed-font panes and a character-cell screen. ProgressWindow keeps the full text and note in
 * full_ and noteFull_ and elides both again on every change and resize, so the labels always fit
 * their current width. Cancel goes through reject, which calls the handler but leaves the dialog
 * open. ScreenWindow addresses cells from 1 and turns key presses into script codes through
 * keyCode.
 */
#include "qt/windows.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace wl::qt {
namespace {

// The bar runs from 0 to 200; setPosition clamps into it, so 250 shows as 200 and -5 as 0.
constexpr int kRange = 200;
// The starting width of the dialog; the text label's minimum is 40 less, 400.
constexpr int kProgressWidth = 440;

}  // namespace

ProgressWindow::ProgressWindow(const QString& caption, const QString& cancel,
                               std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent), onCancel_(std::move(onCancel)) {
  setWindowTitle(caption);
  setModal(false);
  text_ = new QLabel;
  text_->setMinimumWidth(kProgressWidth - 40);
  text_->setTextFormat(Qt::PlainText);
  note_ = new QLabel;
  note_->setTextFormat(Qt::PlainText);
  note_->hide();
  bar_ = new QProgressBar;
  bar_->setRange(0, kRange);
  bar_->setTextVisible(false);
  auto* buttons = new QDialogButtonBox;
  QPushButton* b = buttons->addButton(cancel, QDialogButtonBox::RejectRole);
  b->setObjectName("cancel");
  connect(buttons, &QDialogButtonBox::rejected, this, &ProgressWindow::reject);
  auto* box = new QVBoxLayout(this);
  box->addWidget(text_);
  box->addWidget(note_);
  box->addWidget(bar_);
  box->addWidget(buttons);
  // Taken after every widget is in the layout, so the height fits the text, the bar and the
  // button.
  resize(kProgressWidth, sizeHint().height());
}

bool ProgressWindow::setText(const QString& text) {
  // An unchanged text returns false and leaves repaints_ alone, so repaints counts only real
  // changes.
  if (text == full_) return false;
  full_ = text;
  elide();
  ++repaints_;
  return true;
}

void ProgressWindow::setNote(const QString& note) {
  if (note == noteFull_) return;
  noteFull_ = note;
  // An empty note hides its label and any other shows it, before the text is cut to fit.
  note_->setVisible(!note.isEmpty());
  elide();
}

QString ProgressWindow::shownNote() const {
  return note_->text();
}

// The end of a long text says most (the file being worked on): cut the left.
void ProgressWindow::elide() {
  text_->setText(text_->fontMetrics().elidedText(full_, Qt::ElideLeft, text_->width()));
  QStringList lines = noteFull_.split('\n');
  // Each note line is cut on its own, to the text label's width, so both labels end at the same
  // edge.
  for (QString& l : lines) l = note_->fontMetrics().elidedText(l, Qt::ElideLeft, text_->width());
  note_->setText(lines.join('\n'));
}

void ProgressWindow::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  // The cut depends on the label's width, so a resize works it out again from the full texts.
  elide();
}

void ProgressWindow::setPosition(int position) {
  bar_->setValue(std::clamp(position, 0, kRange));
}

int ProgressWindow::position() const {
  return bar_->value();
}

QString ProgressWindow::shownText() const {
  return text_->text();
}

void ProgressWindow::reject() {
  // The dialog is not closed here, since QDialog::reject is not called; an empty handler leaves
  // only the button and title changes.
  if (onCancel_) onCancel_();
  // Taken at once: the work ends at its next safe point.
  if (auto* b = findChild<QPushButton*>("cancel")) b->setEnabled(false);
  setWindowTitle(tr("Cancelling..."));
}

ConsoleWindow::ConsoleWindow(const QString& caption, int flags, std::function<bool()> mayClose,
                             QWidget* parent)
    // With an owner: a window kept above it (a dialog's place), yet one that
    // can be sized, minimised and closed as any.
    : QWidget(parent, parent ? Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint
                             : Qt::Window),
      mayClose_(std::move(mayClose)) {
  setWindowTitle(caption);
  // Bits 8 to 11 hold columns minus one and bits 12 to 15 rows minus one, so each is 1 to 16;
  // flags 0x1200 gives 3 columns and 2 rows.
  const int columns = ((flags >> 8) & 15) + 1, rows = ((flags >> 12) & 15) + 1;
  auto* grid = new QGridLayout(this);
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      auto* p = new QPlainTextEdit;
      p->setReadOnly(true);
      p->setFont(fixed);
      p->setLineWrapMode(QPlainTextEdit::NoWrap);
      // Panes are made row by row, so pane N is also panes_[N].
      p->setObjectName(QStringLiteral("pane%1").arg(panes_.size()));
      grid->addWidget(p, r, c);
      panes_.push_back(p);
    }
  }
  const QFontMetrics fm(fixed);
  // About 100 average characters wide, but at least 640 pixels, and 30 lines high.
  resize(std::max(fm.averageCharWidth() * 100, 640), fm.lineSpacing() * 30);
}

QPlainTextEdit* ConsoleWindow::pane(int n) const {
  return n >= 0 && n < panes() ? panes_[n] : nullptr;
}

void ConsoleWindow::write(int pane, const QString& text, bool append, bool scroll) {
  QPlainTextEdit* p = this->pane(pane);
  if (!p) p = panes_[0];  // a thread without a pane of its own shares the first
  QScrollBar* bar = p->verticalScrollBar();
  // Read before the text changes, so a write without scroll can put the view back where it was.
  const int kept = bar->value();
  if (append) {
    QTextCursor end(p->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
  } else {
    p->setPlainText(text);
  }
  if (scroll) {
    p->moveCursor(QTextCursor::End);
    bar->setValue(bar->maximum());
  } else {
    bar->setValue(kept);
  }
}

void ConsoleWindow::closeEvent(QCloseEvent* e) {
  // Without mayClose_ the window always closes; a false answer ignores the event and closed is not
  // emitted.
  if (mayClose_ && !mayClose_()) {
    e->ignore();
    return;
  }
  e->accept();
  emit closed();
}

ScreenWindow::ScreenWindow(int columns, int rows, const QString& caption, QWidget* parent)
    : QWidget(parent, Qt::Window), columns_(std::max(columns, 1)), rows_(std::max(rows, 1)),
      lines_(rows_, QString(columns_, QLatin1Char(' '))) {
  setWindowTitle(caption);
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(sizeHint());
}

QSize ScreenWindow::sizeHint() const {
  const QFontMetrics fm(font());
  // The 8 extra pixels are the 4-pixel margin on each side that paintEvent draws within.
  return {fm.horizontalAdvance(QLatin1Char('M')) * columns_ + 8, fm.lineSpacing() * rows_ + 8};
}

bool ScreenWindow::put(int row, int column, const QString& text) {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return false;
  QString& line = lines_[row - 1];
  // Text past the right edge is dropped and the line keeps its length: with 80 columns, "hello" at
  // column 78 writes "hel".
  const int n = std::min<int>(text.size(), columns_ - column + 1);
  line.replace(column - 1, n, text.left(n));
  update();
  return true;
}

QString ScreenWindow::line(int row) const {
  return row >= 1 && row <= rows_ ? lines_[row - 1] : QString();
}

void ScreenWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().base());
  p.setPen(palette().text().color());
  const QFontMetrics fm(font());
  // The base is filled first because WA_OpaquePaintEvent means nothing is cleared beforehand.
  for (int r = 0; r < rows_; ++r) p.drawText(4, 4 + r * fm.lineSpacing() + fm.ascent(), lines_[r]);
}

void ScreenWindow::keyPressEvent(QKeyEvent* e) {
  // A non-zero code is emitted and the event ends here; keys with no text, such as arrows, go on
  // to QWidget.
  if (int code = keyCode(*e)) {
    emit key(code);
    return;
  }
  QWidget::keyPressEvent(e);
}

int keyCode(const QKeyEvent& e) {
  switch (e.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Escape:
      return 27;
    case Qt::Key_Tab:
      return 9;
    case Qt::Key_Backspace:
      return 8;
    default:
      break;
  }
  const QString t = e.text();
  // Any other key gives the first UTF-16 unit of its text.
  return t.isEmpty() ? 0 : t.at(0).unicode();
}

}  // namespace wl::qt
