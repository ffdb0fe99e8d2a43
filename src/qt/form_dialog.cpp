/*
 * Builds a Qt dialog from a UiForm laid out in character cells: headers, then each field's control
 * (check box, editable combo, rich text or line edit) and its label, placed on a grid whose
 * columns are the distinct cells where something starts, inside a scroll area sized to the screen.
 * Values go into the controls through fillControls and back into the form through readControls.
 * Leaving a field forwards (Tab, Enter, a click on a later field, OK) calls the leave callback
 * with that field's index; the callback may change the form and, by failing, keep the focus on the
 * field. current_ tracks the field being edited, and checking_ stops focus changes from being
 * handled while a check or a programmatic move runs.
 */
#include "qt/form_dialog.h"
#include "qt/windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "services/form.h"
#include "services/ui_unattended.h"

namespace wl::qt {
namespace {

// Inputs wider than this many cells take no more room at first; the dialog
// is resizable and they grow with it.
constexpr int kWidestCells = 48;
constexpr int kRichLines = 4;

bool numeric(char type) {
  // Any type letter not in "ABCDFPS" is numeric and gets right-aligned text.
  return std::strchr("ABCDFPS", type) == nullptr;
}

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

// One control or label placed on the grid: its row, its first grid column
// and how many grid columns it spans.
struct Place {
  int row, column, span;
};

// The character-cell columns that start something, in order: each becomes
// a grid column, so what starts at the same cell lines up.
class Columns {
 public:
  // starts_ gathers every field column and every non-empty label's column; rows_ records, for each
  // cell row, which cells start there.
  explicit Columns(const UiForm& f) {
    for (const UiField& x : f.fields) {
      if (!x.label.empty()) starts_.insert(x.labelColumn);
      starts_.insert(x.column);
      rows_[x.labelRow].insert(x.labelColumn);
      rows_[x.row].insert(x.column);
    }
  }
  int count() const { return static_cast<int>(starts_.size()); }
  int index(int cell) const {
    return static_cast<int>(std::distance(starts_.begin(), starts_.find(cell)));
  }
  // From cell up to the next thing that starts on the same row.
  Place place(int row, int cell) const {
    const std::set<int>& used = rows_.at(row);
    auto next = used.upper_bound(cell);
    int end = next == used.end() ? count() : index(*next);
    return {row, index(cell), std::max(1, end - index(cell))};
  }

 private:
  std::set<int> starts_;
  std::map<int, std::set<int>> rows_;
};

}  // namespace

std::string controlText(QWidget* c) {
  if (auto* e = qobject_cast<QLineEdit*>(c)) return e->text().toStdString();
  if (auto* b = qobject_cast<QCheckBox*>(c)) return b->isChecked() ? "1" : "0";
  if (auto* m = qobject_cast<QComboBox*>(c)) return m->currentText().toStdString();
  if (auto* t = qobject_cast<QTextEdit*>(c)) return t->toPlainText().toStdString();
  return std::string();
}

void setControlText(QWidget* c, const std::string& text) {
  if (auto* e = qobject_cast<QLineEdit*>(c)) {
    if (e->text() != q(text)) e->setText(q(text));
  } else if (auto* b = qobject_cast<QCheckBox*>(c)) {
    b->setChecked(UnattendedUi::isYes(Str::of(text)));
  } else if (auto* m = qobject_cast<QComboBox*>(c)) {
    m->setCurrentText(q(text));
  } else if (auto* t = qobject_cast<QTextEdit*>(c)) {
    if (t->toPlainText() != q(text)) t->setPlainText(q(text));
  }
}

FormDialog::FormDialog(UiForm& form, Leave leave, Chooser chooser, QWidget* parent)
    : QDialog(parent), form_(form), leave_(std::move(leave)), chooser_(std::move(chooser)) {
  const bool maintenance = form.flags & formflag::kMaintenance;
  if (maintenance) setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
  setWindowTitle(q(form.title));
  setSizeGripEnabled(true);
  build();
  fillControls();
  keepPlaced(this);
  connect(qApp, &QApplication::focusChanged, this, &FormDialog::focusChanged);
}

// The focus moves while the widgets go: this part must hear of it no more.
FormDialog::~FormDialog() {
  // Disconnected first, because destroying the children moves the focus and focusChanged would
  // reach a dialog that is being torn down.
  disconnect(qApp, nullptr, this, nullptr);
}

QWidget* FormDialog::makeControl(const UiField& f) {
  // Width is clamped to 1..48 cells: width 0 gives 1 and width 80 gives 48.
  const int cells = std::min(std::max(f.width, 1), kWidestCells);
  const QFontMetrics fm(font());
  const int cellWidth = fm.averageCharWidth();
  QWidget* w = nullptr;
  // 'L' becomes a check box only when the form asks for check boxes; otherwise it is a line edit
  // of one character.
  if (f.type == 'L' && form_.checkBoxes) {
    w = new QCheckBox;
  } else if (f.type == 'S') {
    auto* m = new QComboBox;
    m->setEditable(true);
    for (const std::string& c : f.choices) m->addItem(q(c));
    if (f.width > 0) m->lineEdit()->setMaxLength(f.width);
    m->setMinimumContentsLength(std::max(cells, 4));
    m->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    w = m;
  } else if (f.type == 'R') {
    auto* t = new QTextEdit;
    t->setAcceptRichText(true);
    t->setTabChangesFocus(true);
    t->setMinimumHeight(fm.lineSpacing() * kRichLines);
    t->setMinimumWidth(cellWidth * std::max(int(f.label.size()), 20));
    w = t;
  } else {
    auto* e = new QLineEdit;
    if (f.width > 0) e->setMaxLength(f.type == 'L' ? 1 : f.width);
    if (f.type == 'P') e->setEchoMode(QLineEdit::Password);
    if (numeric(f.type)) e->setAlignment(Qt::AlignRight);
    // Room for the cells plus the frame; a one-cell field still shows a digit well.
    const int shown = f.type == 'L' ? 3 : std::max(cells, 3) + 1;
    e->setMinimumWidth(cellWidth * shown + fm.height() / 2);
    if (f.type == 'L' || cells < kWidestCells / 2) e->setMaximumWidth(cellWidth * (shown + 4) + 16);
    w = e;
  }
  // Each control is filtered so that eventFilter sees its keys.
  w->installEventFilter(this);
  return w;
}

void FormDialog::build() {
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(style()->layoutSpacing(QSizePolicy::Label, QSizePolicy::LineEdit,
                                                    Qt::Horizontal));
  int top = 0;
  for (const std::string& h : form_.headers) {
    auto* l = new QLabel(q(h));
    l->setWordWrap(true);
    grid->addWidget(l, top++, 0, 1, -1);
  }
  // Headers are followed by a gap of half a line.
  if (top) grid->setRowMinimumHeight(top++, QFontMetrics(font()).height() / 2);
  const Columns cols(form_);
  // Cell rows are shifted so the topmost field or label row lands just below the headers: with
  // first row 3 and top 2, cell row 3 goes to grid row 2.
  int firstRow = 1 << 30;
  for (const UiField& f : form_.fields) firstRow = std::min({firstRow, f.row, f.labelRow});
  auto rowOf = [&](int cellRow) { return top + cellRow - firstRow; };
  for (std::size_t i = 0; i < form_.fields.size(); ++i) {
    const UiField& f = form_.fields[i];
    QWidget* c = makeControl(f);
    // Object names are 1-based: the first field is field1.
    c->setObjectName(QStringLiteral("field%1").arg(i + 1));
    controls_.push_back(c);
    QAbstractButton* button = nullptr;
    QWidget* cell = c;
    if (!f.chooser.empty()) {
      auto* box = new QWidget;
      auto* h = new QHBoxLayout(box);
      h->setContentsMargins(0, 0, 0, 0);
      h->addWidget(c, 1);
      auto* b = new QToolButton;
      b->setText(QStringLiteral("…"));
      b->setToolTip(q(f.chooser == "PATH" ? "Choose a folder" : f.chooser == "FILE" ? "Choose a file"
                      : f.chooser == "COLOR" ? "Choose a colour" : "Choose a font"));
      // The button takes no focus, so a click on it does not move the focus out of a field;
      // choose() then puts the focus on field i itself.
      b->setFocusPolicy(Qt::NoFocus);
      connect(b, &QToolButton::clicked, this, [this, i] { choose(i); });
      h->addWidget(b);
      button = b;
      cell = box;
    }
    // buttons_ runs parallel to controls_, holding nullptr for fields without a chooser.
    buttons_.push_back(button);
    Place p = cols.place(f.row, f.column);
    grid->addWidget(cell, rowOf(p.row), p.column, 1, p.span);
    grid->setColumnStretch(p.column, 1);
    if (f.label.empty()) continue;
    auto* l = new QLabel(q(f.label));
    // The buddy sends the label's shortcut focus to the control.
    l->setBuddy(c);
    // A label that ends where its input starts reads as that input's label.
    const bool beside = f.labelRow == f.row && f.labelColumn < f.column;
    l->setAlignment((beside ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    Place lp = cols.place(f.labelRow, f.labelColumn);
    grid->addWidget(l, rowOf(lp.row), lp.column, 1, lp.span);
  }
  auto* inner = new QWidget;
  auto* innerBox = new QVBoxLayout(inner);
  innerBox->addLayout(grid);
  innerBox->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setWidget(inner);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  if (!form_.help.empty()) buttons->addButton(QDialogButtonBox::Help);
  // OK does not act as default; Enter in a field is handled by eventFilter as a move forward.
  buttons->button(QDialogButtonBox::Ok)->setAutoDefault(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &FormDialog::confirm);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, &FormDialog::showHelp);
  auto* outer = new QVBoxLayout(this);
  outer->addWidget(scroll, 1);
  outer->addWidget(buttons);
  // As large as the fields need, but never past the screen: then it scrolls.
  inner->adjustSize();
  QRect screen = (parentWidget() ? parentWidget()->screen() : QApplication::primaryScreen())
                     ->availableGeometry();
  // The bound is 90% of the available screen width and 80% of its height.
  const QSize bound(screen.width() * 9 / 10, screen.height() * 8 / 10);
  const QSize need = inner->sizeHint();
  if (need.width() <= bound.width()) scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A vertical bar takes its width from the inputs unless the area grows by it.
  const int bar = need.height() > bound.height() ? scroll->verticalScrollBar()->sizeHint().width() : 0;
  scroll->setMinimumSize(std::min(bound.width(), need.width() + bar),
                         std::min(bound.height(), need.height()));
}

void FormDialog::readControls() {
  // controls_ and form_.fields match index for index.
  for (std::size_t i = 0; i < controls_.size(); ++i) form_.fields[i].value = controlText(controls_[i]);
}

void FormDialog::fillControls() {
  for (std::size_t i = 0; i < controls_.size(); ++i) setControlText(controls_[i], form_.fields[i].value);
}

bool FormDialog::leaveCurrent() {
  // With no callback or no controls, leaving always succeeds. The refill shows whatever the
  // callback changed, and checking_ makes focusChanged ignore focus moves made during the check; a
  // failed check moves the focus back to the field.
  if (!leave_ || controls_.empty()) return true;
  checking_ = true;
  readControls();
  Code rc = leave_(static_cast<std::size_t>(current_), form_);
  fillControls();
  checking_ = false;
  if (rc == kOk) return true;
  moveTo(current_);
  return false;
}

void FormDialog::moveTo(int i) {
  current_ = i;
  QWidget* c = controls_[i];
  const bool was = checking_;
  // Raising checking_ keeps the focus change from running the check again; the earlier value is
  // restored, because moveTo also runs inside leaveCurrent.
  checking_ = true;  // the move was checked already
  c->setFocus(Qt::TabFocusReason);
  checking_ = was;
  if (auto* e = qobject_cast<QLineEdit*>(c)) e->selectAll();
  if (auto* m = qobject_cast<QComboBox*>(c)) m->lineEdit()->selectAll();
}

void FormDialog::forward() {
  if (!leaveCurrent()) return;
  // Moving forward from the last field confirms the dialog.
  if (current_ + 1 < static_cast<int>(controls_.size())) {
    moveTo(current_ + 1);
  } else {
    confirm();
  }
}

void FormDialog::confirm() {
  // A confirm that arrives during a check is ignored; the check decides first.
  if (checking_) return;
  if (!leaveCurrent()) return;
  accept();
}

void FormDialog::done(int result) {
  // The values stay in the form whichever way it closed.
  readControls();
  QDialog::done(result);
}

// A dialog focuses none of its children by itself: typing would go nowhere.
void FormDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // On first show the focus goes to the field that current_ names.
  if (!controls_.empty() && !focusWidget()) moveTo(current_);
}

void FormDialog::showHelp() {
  QMessageBox::information(this, windowTitle(), q(form_.help));
}

void FormDialog::choose(std::size_t i) {
  std::string value = controlText(controls_[i]);
  // The chooser receives the field's chooser name and its current text; a false answer or an empty
  // value leaves the field unchanged, and the focus then returns to the field.
  if (chooser_ && chooser_(form_.fields[i].chooser, &value) && !value.empty())
    setControlText(controls_[i], value);
  moveTo(static_cast<int>(i));
}

void FormDialog::focusChanged(QWidget* old, QWidget* now) {
  // Ignored during a check, or while another window such as a chooser or message box is active.
  if (checking_ || !isActiveWindow()) return;
  auto at = [&](QWidget* w) {
    for (std::size_t k = 0; k < controls_.size(); ++k) {
      if (w && (w == controls_[k] || controls_[k]->isAncestorOf(w))) return static_cast<int>(k);
    }
    return -1;
  };
  // at maps a widget to the control that is or contains it, such as a combo's line edit. A click
  // from field 1 to field 3 checks only field 1; if that fails, leaveCurrent has already moved the
  // focus back and current_ stays at 1.
  int from = at(old), to = at(now);
  if (from < 0 || to < 0 || from == to) return;
  // A click elsewhere leaves the field as Tab does; Shift+Tab backwards does not check.
  current_ = from;
  if (to > from && !leaveCurrent()) return;
  current_ = to;
}

bool FormDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto* k = static_cast<QKeyEvent*>(event);
  int i = -1;
  for (std::size_t n = 0; n < controls_.size(); ++n) {
    if (controls_[n] == watched) i = static_cast<int>(n);
  }
  if (i < 0) return QDialog::eventFilter(watched, event);
  // Enter in rich text inserts a line unless Ctrl is held. Enter and Tab move forward, and either
  // one with Shift moves back one field, staying put on the first. All of these keys are consumed.
  const bool rich = qobject_cast<QTextEdit*>(controls_[i]) != nullptr;
  switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (rich && !(k->modifiers() & Qt::ControlModifier)) break;
      [[fallthrough]];
    case Qt::Key_Tab:
      if (!(k->modifiers() & Qt::ShiftModifier)) {
        current_ = i;
        forward();
        return true;
      }
      [[fallthrough]];
    case Qt::Key_Backtab:
      if (i > 0) moveTo(i - 1);
      return true;
    case Qt::Key_F1:
      showHelp();
      return true;
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace wl::qt
