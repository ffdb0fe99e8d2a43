/*
 * Compares two folders side by side as two aligned lists, where the last two characters of a
 * pair's line give its relation marker. TwinfoldWindow reads everything from the Twinfold model.
 * showModel refreshes the folder edits, the lines, the goto menu and the menus' enabled state, and
 * run passes each menu, button or key command to the model and then calls showModel. The two lists
 * share one scroll position and one selection row for row, and mirroring_ stops that copying from
 * feeding back. attachTwinfold and runTwinfold show the window modally as owner of its questions,
 * and saveTwinfoldScreenshot builds sample folders for a picture.
 */
#include "qt/twinfold_window.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QAction>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/commands.h"
#include "app/main_window.h"
#include "qt/app_windows.h"
#include "qt/desktop.h"
#include "qt/qt_ui.h"
#include "qt/windows.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/paths.h"
#include "services/ui.h"

namespace wl::qt {
namespace {

// Converts a UTF-8 std::string into a QString.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Loops over kSides handle the left side first; the code uses lists_[0] and edits_[0] as the left
// ones.
constexpr Side kSides[] = {Side::kLeft, Side::kRight};

// The marker's colour: one hue per relation, == in the list's own colour.
QColor markerColour(char last, const QPalette& palette) {
  // Any character not listed falls to the palette's text colour, including the '=' that fillLines
  // passes for an empty marker, so those lines follow the current theme.
  switch (last) {
    case '>': return QColor(0x1f, 0x5f, 0xbf);
    case '<': return QColor(0x1e, 0x7b, 0x34);
    case '#': return QColor(0x8a, 0x3a, 0xb9);
    case '+': return QColor(0xb3, 0x5c, 0x00);
    case 'X': return QColor(0xc0, 0x39, 0x2b);
    default: return palette.color(QPalette::Text);
  }
}

// The marker of a pair: the last two characters of whichever line it has.
std::string markerOf(const std::string& left, const std::string& right) {
  // The left line decides whenever it is not empty. A pair with both lines empty, or with a line
  // shorter than two characters, gets an empty marker.
  const std::string& any = left.empty() ? right : left;
  return any.size() >= 2 ? any.substr(any.size() - 2) : std::string();
}

}  // namespace

// Builds the menus from _twinMenu, then one column per side with a folder edit, a browse button
// and a list, then the command buttons and a status line. Buttons carry their command id in the
// "command" property and menu actions carry it in their data, which is how button() and action()
// find them later.
TwinfoldWindow::TwinfoldWindow(Twinfold& model, RunLong runLong, QWidget* parent)
    : QDialog(parent, Qt::Window), model_(model), runLong_(std::move(runLong)) {
  setWindowTitle("Twinfold");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 4, 6, 6);
  bar_ = new QMenuBar(this);
  layout->setMenuBar(bar_);
  std::vector<MenuEntry> table;
  for (const TwinMenuEntry& e : _twinMenu()) table.push_back({e.id, e.path});
  buildMenus(bar_, table, [this](int id) { run(id); });
  // The goto menu is whichever menu holds the exit action, and fillGoto inserts entries above
  // exit. Without an exit action both stay null and fillGoto does nothing.
  exit_ = action(twcmd::kExit);
  goto_ = exit_ ? qobject_cast<QMenu*>(exit_->parent()) : nullptr;
  const std::pair<int, QKeySequence> keys[] = {
      {twcmd::kExit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
      {twcmd::kAllRight, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right)},
      {twcmd::kAllLeft, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left)},
      {twcmd::kFullTreeCompare, QKeySequence(Qt::CTRL | Qt::Key_T)},
      {twcmd::kHelp, QKeySequence(QKeySequence::HelpContents)},
  };
  // Only actions present in the menu table get a shortcut; a missing id is skipped.
  for (const auto& [id, key] : keys)
    if (QAction* a = action(id)) a->setShortcut(key);

  body_ = new QWidget(this);
  auto* grid = new QGridLayout(body_);
  grid->setContentsMargins(0, 0, 0, 0);
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  for (Side side : kSides) {
    const int s = index(side);
    auto* edit = new QLineEdit(body_);
    auto* browse = new QPushButton("...", body_);
    browse->setFixedWidth(32);
    // Not an auto-default button, so Return in the edit does not press it.
    browse->setAutoDefault(false);
    const int browseId = side == Side::kLeft ? twcmd::kBrowseLeft : twcmd::kBrowseRight;
    browse->setProperty("command", browseId);
    browse->setToolTip(side == Side::kLeft ? tr("Choose the left folder")
                                           : tr("Choose the right folder"));
    connect(browse, &QPushButton::clicked, this, [this, browseId] { run(browseId); });
    // editingFinished fires on Return and when focus leaves the edit; folderEdited ignores
    // unchanged text.
    connect(edit, &QLineEdit::editingFinished, this, [this, side] { folderEdited(side); });
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(browse);
    grid->addLayout(row, 0, s);

    auto* list = new QListWidget(body_);
    list->setFont(fixed);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setUniformItemSizes(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(list, &QListWidget::itemSelectionChanged, this, [this, side] { mirrorSelection(side); });
    // A double click opens that row's file on that side, and the result code goes to _appShow.
    connect(list, &QListWidget::itemDoubleClicked, this, [this, side, list](QListWidgetItem* item) {
      Code c = model_.openLine(side, list->row(item));
      (void)_appShow(_ui(), c);
    });
    // The filter lets eventFilter turn Delete on either list into that side's delete command.
    list->installEventFilter(this);
    grid->addWidget(list, 1, s);
    edits_[s] = edit;
    lists_[s] = list;
  }
  // The two lists scroll as one.
  QScrollBar* lv = lists_[0]->verticalScrollBar();
  QScrollBar* rv = lists_[1]->verticalScrollBar();
  // Each bar sets the other. setValue emits nothing when the value is already the same, so the
  // pair settles after one round.
  connect(lv, &QScrollBar::valueChanged, rv, &QScrollBar::setValue);
  connect(rv, &QScrollBar::valueChanged, lv, &QScrollBar::setValue);

  // Makes a button for command id; when a key is given, the tooltip ends with it, such as
  // "(Ctrl+D)" for Compare.
  auto button = [this](int id, const QString& text, const QString& tip, const QKeySequence& key) {
    auto* b = new QPushButton(text, body_);
    b->setAutoDefault(false);
    b->setProperty("command", id);
    b->setToolTip(key.isEmpty() ? tip : tip + " (" + key.toString(QKeySequence::NativeText) + ")");
    if (!key.isEmpty()) b->setShortcut(key);
    connect(b, &QPushButton::clicked, this, [this, id] { run(id); });
    return b;
  };
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(button(twcmd::kDeleteLeft, tr("Delete"), tr("Delete the selected left files"),
                            QKeySequence()));
  buttons->addStretch(1);
  buttons->addWidget(button(twcmd::kCompare, tr("&Compare"),
                            tr("Show the differences of the selected pair"),
                            QKeySequence(Qt::CTRL | Qt::Key_D)));
  buttons->addWidget(button(twcmd::kCopyRight, ">>", tr("Copy the selected left files to the right"),
                            QKeySequence(Qt::CTRL | Qt::Key_Right)));
  buttons->addWidget(button(twcmd::kCopyLeft, "<<", tr("Copy the selected right files to the left"),
                            QKeySequence(Qt::CTRL | Qt::Key_Left)));
  buttons->addStretch(1);
  buttons->addWidget(button(twcmd::kDeleteRight, tr("Delete"),
                            tr("Delete the selected right files"), QKeySequence()));
  // The buttons span both columns; row 1, the lists, takes all the extra height.
  grid->addLayout(buttons, 2, 0, 1, 2);
  status_ = new QLabel(body_);
  status_->setFont(fixed);
  grid->addWidget(status_, 3, 0, 1, 2);
  grid->setRowStretch(1, 1);
  layout->addWidget(body_);
  // F5 compares the two folders again.
  auto* again = new QShortcut(QKeySequence::Refresh, this);
  // Refresh re-reads both folders the model already holds, ignoring the result code, and redraws.
  connect(again, &QShortcut::activated, this, [this] {
    (void)model_.compareFolders(model_.folder(Side::kLeft), model_.folder(Side::kRight));
    showModel();
  });
  resize(900, 520);
}

// Searches every descendant button for this id in its "command" property; returns nullptr if none
// matches.
QPushButton* TwinfoldWindow::button(int id) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->property("command").toInt() == id) return b;
  return nullptr;
}

QAction* TwinfoldWindow::action(int id) const {
  // Actions with no data are skipped, so they never match an id such as 0. Goto entries match too,
  // because fillGoto sets their data.
  for (QAction* a : bar_->findChildren<QAction*>())
    if (a->data().isValid() && a->data().toInt() == id) return a;
  return nullptr;
}

// Each folder is written back with the edit's signals blocked. Lines come before the goto menu,
// and widen comes last, because it measures the lines just set.
void TwinfoldWindow::showModel() {
  for (Side side : kSides) {
    QSignalBlocker block(edits_[index(side)]);
    edits_[index(side)]->setText(q(model_.folder(side)));
  }
  fillLines();
  fillGoto();
  for (QAction* a : bar_->findChildren<QAction*>()) a->setEnabled(model_.menusEnabled());
  widen();
}

// n comes from the left side and also indexes the right lines, so both sides are expected to have
// the same number of lines.
void TwinfoldWindow::fillLines() {
  const auto& left = model_.lines(Side::kLeft);
  const auto& right = model_.lines(Side::kRight);
  const int n = static_cast<int>(left.size());
  // Signals are blocked and mirroring_ is set, so rebuilding the items does not run
  // mirrorSelection.
  QSignalBlocker b0(lists_[0]), b1(lists_[1]);
  mirroring_ = true;
  for (Side side : kSides) {
    QListWidget* list = lists_[index(side)];
    const auto& lines = model_.lines(side);
    // Same count: the texts change in place, keeping selection and scroll.
    if (list->count() != n) {
      // When the count differs, the list is rebuilt with n empty items, which drops its selection
      // and scroll position.
      list->clear();
      for (int i = 0; i < n; ++i) list->addItem(QString());
    }
    for (int i = 0; i < n; ++i) {
      const std::string& line = lines[static_cast<std::size_t>(i)];
      QListWidgetItem* item = list->item(i);
      item->setText(q(line));
      const std::string m = markerOf(left[static_cast<std::size_t>(i)],
                                     right[static_cast<std::size_t>(i)]);
      // Both columns of a row get the colour of the pair's marker; an empty marker is coloured as
      // '='.
      item->setForeground(markerColour(m.empty() ? '=' : m.back(), list->palette()));
    }
  }
  mirroring_ = false;
  // Counts per marker, in the order of the markers.
  const std::string markers = kTwinMarkers;
  // Six counters, one per marker. kTwinMarkers places markers every three characters, so the
  // position of a match divided by 3 picks the counter; a match at position 6 goes to counts[2].
  int counts[6] = {};
  for (int i = 0; i < n; ++i) {
    const std::string m = markerOf(left[static_cast<std::size_t>(i)],
                                   right[static_cast<std::size_t>(i)]);
    std::size_t at = markers.find(m);
    // Rows with no marker, or with one not in kTwinMarkers, are not counted.
    if (!m.empty() && at != std::string::npos) ++counts[at / 3];
  }
  QString text = n == 1 ? tr("1 pair") : tr("%1 pairs").arg(n);
  for (int k = 0; k < 6; ++k)
    text += QString("   %1 %2").arg(q(markers.substr(static_cast<std::size_t>(k) * 3, 2))).arg(counts[k]);
  status_->setText(text);
}

void TwinfoldWindow::fillGoto() {
  // Removes every earlier entry except exit. deleteLater keeps an action alive until control
  // returns to the event loop, which matters when that very action's trigger led here.
  if (!goto_ || !exit_) return;
  for (QAction* a : goto_->actions())
    if (a != exit_) {
      goto_->removeAction(a);
      a->deleteLater();
    }
  const std::vector<std::string> entries = model_.gotoMenu();
  const int current = _sysInt(sys::kUser01);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const int id = twcmd::kGotoFirst + static_cast<int>(k);
    // Ampersands are doubled so Qt shows them instead of taking them as mnemonics.
    auto* a = new QAction(q(entries[k]).replace('&', "&&"), goto_);
    a->setData(id);
    a->setCheckable(true);
    // Entry k runs command kGotoFirst + k and is checked when _sysInt(sys::kUser01) equals k + 1,
    // so that value counts from 1 and 0 checks none.
    a->setChecked(static_cast<int>(k) + 1 == current);
    connect(a, &QAction::triggered, this, [this, id] { run(id); });
    goto_->insertAction(exit_, a);
  }
  // The separator only appears when there are entries; the removal loop takes it away on the next
  // call, since separators are actions too.
  if (!entries.empty()) goto_->insertSeparator(exit_);
}

void TwinfoldWindow::widen() {
  // The lists grow with the longest line (at least 67 characters), as far
  // as the screen allows.
  int longest = 67;
  for (Side side : kSides)
    for (const std::string& l : model_.lines(side)) longest = std::max(longest, static_cast<int>(l.size()));
  const QFontMetrics fm(lists_[0]->font());
  // Both frame edges, the vertical scroll bar and 8 pixels of slack.
  const int chrome = 2 * lists_[0]->frameWidth() + lists_[0]->verticalScrollBar()->sizeHint().width() + 8;
  // Width of longest '0' characters in the fixed font, plus the chrome.
  int box = fm.horizontalAdvance(QString(longest, '0')) + chrome;
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const int room = screen ? screen->availableGeometry().width() : 1280;
  // Each list is capped at half the screen less 30 pixels, but never below 200; with the 1280
  // fallback the cap is 610.
  box = std::min(box, std::max(200, room / 2 - 30));
  for (QListWidget* l : lists_) l->setMinimumWidth(box);
  layout()->activate();
  // The window only grows, and at most to the screen width, when its new minimum is wider than the
  // window.
  if (width() < minimumSizeHint().width()) resize(std::min(room, minimumSizeHint().width()), height());
}

// Copies the selection of one list onto the other by row ranges and moves the current row there
// without selecting it. The model then gets the current row if it is selected, otherwise the
// lowest selected row, or -1 for none. mirroring_ stops the other list's selection signal from
// copying back.
void TwinfoldWindow::mirrorSelection(Side from) {
  if (mirroring_) return;
  mirroring_ = true;
  QListWidget* src = lists_[index(from)];
  QListWidget* dst = lists_[1 - index(from)];
  QItemSelection mapped;
  for (const QItemSelectionRange& r : src->selectionModel()->selection())
    mapped.select(dst->model()->index(r.top(), 0), dst->model()->index(r.bottom(), 0));
  dst->selectionModel()->select(mapped, QItemSelectionModel::ClearAndSelect);
  const int current = src->currentRow();
  if (current >= 0) dst->selectionModel()->setCurrentIndex(dst->model()->index(current, 0),
                                                           QItemSelectionModel::NoUpdate);
  const std::vector<int> rows = selectedRows();
  if (current >= 0 && src->item(current)->isSelected()) model_.select(current);
  else model_.select(rows.empty() ? -1 : rows.front());
  mirroring_ = false;
}

std::vector<int> TwinfoldWindow::selectedRows() const {
  std::vector<int> rows;
  // Rows come from the left list alone, since mirrorSelection keeps both lists equal; they are
  // sorted so the lowest row comes first.
  for (const QModelIndex& i : lists_[0]->selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TwinfoldWindow::folderEdited(Side side) {
  const std::string text = edits_[index(side)]->text().toStdString();
  // The error box takes the focus: that is no second edit.
  if (editing_ || text == model_.folder(side)) return;
  // editing_ ignores the editingFinished caused when the model's error box takes focus. On
  // failure, showModel is skipped and the edit keeps the typed text.
  editing_ = true;
  if (model_.setFolder(side, text) == kOk) showModel();
  editing_ = false;
}

void TwinfoldWindow::run(int id) {
  // busy_ drops every command while a long one runs, exit included.
  if (busy_) return;
  if (id == twcmd::kExit) {
    reject();
    return;
  }
  const bool pairCommand = id == twcmd::kCopyRight || id == twcmd::kCopyLeft ||
                           id == twcmd::kDeleteLeft || id == twcmd::kDeleteRight;
  if (pairCommand) {
    // A line without a file on the acting side is passed over.
    const Side acting = id == twcmd::kCopyRight || id == twcmd::kDeleteLeft ? Side::kLeft : Side::kRight;
    const std::vector<int> rows = selectedRows();
    // Each selected row is selected in the model and run on its own; a code not below kErrCanceled
    // stops the remaining rows.
    for (int row : rows) {
      if (model_.lines(acting)[static_cast<std::size_t>(row)].empty()) continue;
      model_.select(row);
      if (model_.command(id) >= kErrCanceled) break;
    }
    // Afterwards the model's selection goes back to the first selected row.
    if (!rows.empty()) model_.select(rows.front());
    // A row whose only file was deleted holds nothing: compare again so it
    // leaves the list and the count.
    const auto& left = model_.lines(Side::kLeft);
    const auto& right = model_.lines(Side::kRight);
    // One compare clears every empty row, so the loop stops at the first one it finds.
    for (std::size_t k = 0; k < left.size() && k < right.size(); ++k) {
      if (left[k].empty() && right[k].empty()) {
        (void)model_.compareFolders(model_.folder(Side::kLeft), model_.folder(Side::kRight));
        break;
      }
    }
  } else if (Twinfold::isLong(id) && runLong_) {
    // Long commands run through runLong_ with the body and menus disabled and busy_ set, so no
    // click and no reject acts until it returns. Without runLong_, long commands run directly
    // below.
    busy_ = true;
    body_->setEnabled(false);
    bar_->setEnabled(false);
    (void)runLong_([this, id] { return model_.command(id); });
    bar_->setEnabled(true);
    body_->setEnabled(true);
    busy_ = false;
  } else {
    (void)model_.command(id);
  }
  // Every path except exit redraws, since any command may change folders, lines or menus.
  showModel();
}

bool TwinfoldWindow::eventFilter(QObject* watched, QEvent* e) {
  // Delete on a list deletes that side's selected files.
  if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
    // Only the two lists are handled; returning true keeps the Delete key from reaching the list.
    if (watched == lists_[0] || watched == lists_[1]) {
      run(watched == lists_[0] ? twcmd::kDeleteLeft : twcmd::kDeleteRight);
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

void TwinfoldWindow::keyPressEvent(QKeyEvent* e) {
  // Return and Enter are swallowed so that QDialog never presses a default button with them.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(e);
}

void TwinfoldWindow::reject() {
  // Escape, closing the window and kExit all end here; while busy_ is set the window stays open.
  if (!busy_) QDialog::reject();
}

namespace {

// Shows window modally; the questions its commands ask belong to it.
[[nodiscard]] Code showOwning(QtUi& ui, TwinfoldWindow& window) {
  // The previous owner comes back after exec returns; the result is always kOk.
  QWidget* previous = ui.owner();
  ui.setOwner(&window);
  window.showModel();
  window.exec();
  ui.setOwner(previous);
  return kOk;
}

}  // namespace

void attachTwinfold(MainWindow& model, QtUi& ui, QWidget* owner, TwinfoldWindow::RunLong runLong) {
  // The hook keeps a reference to ui, so ui must outlive the model's use of twinfoldDialog; each
  // call builds a fresh window on the given twinfold.
  model.twinfoldDialog = [&ui, owner, runLong](Twinfold& twinfold) -> Code {
    TwinfoldWindow window(twinfold, runLong, owner);
    return showOwning(ui, window);
  };
}

Code runTwinfold(QtUi& ui, const std::vector<std::string>& args) {
  Twinfold model;
  model.guide = pathtext::join(_guideFolder(), "tools.html");
  // A failing start returns its code before any window is made.
  if (Code c = model.start(); c) return c;
  // Long commands go through runJob with ui and args, both captured by reference; the window ends
  // before this function returns.
  TwinfoldWindow window(model, [&ui, &args](const std::function<Code()>& job) {
    return runJob(ui, args, job);
  });
  return showOwning(ui, window);
}

namespace {

// Writes a file whose modification time is base plus ms milliseconds.
bool put(const std::string& file, const std::string& text, std::time_t base, long ms) {
  // Parent folders are made first. Access and modification times are both set to base plus ms:
  // 7200000 gives base + 7200 s, and 400 gives base + 0 s and 400000000 ns.
  std::filesystem::create_directories(_rtFsPath(std::filesystem::path(file).parent_path()));
  std::ofstream(_rtFsPath(file), std::ios::binary) << text;
  struct timespec t[2];
  t[0].tv_sec = t[1].tv_sec = base + ms / 1000;
  t[0].tv_nsec = t[1].tv_nsec = (ms % 1000) * 1000000L;
  // The result reports only whether the times were set.
  return utimensat(AT_FDCWD, _rtPath(file).c_str(), t, 0) == 0;
}

}  // namespace

// Builds a left and a right folder under a temporary root, with one pair per marker as the
// comments beside them name. It then compares them and grabs the window with the fourth row
// current.
int saveTwinfoldScreenshot(const std::string& folder) {
  char tmpl[] = "/tmp/wl-twin-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string root = tmpl, left = root + "/library/js", right = root + "/site/res/js";
  // A day before now; the millisecond offsets decide which side of each pair is newer.
  const std::time_t base = std::time(nullptr) - 86400;
  bool ok = true;
  ok &= put(left + "/menu.js", "menu", base, 0);  // ==
  ok &= put(right + "/menu.js", "menu", base, 400);
  ok &= put(left + "/slider.js", "new slider", base, 7200000);  // >>
  ok &= put(right + "/slider.js", "slider", base, 0);
  ok &= put(left + "/forms.js", "forms", base, 0);  // <<
  ok &= put(right + "/forms.js", "newer forms", base, 3600000);
  ok &= put(left + "/analytics.js", "generic", base, 5000000);  // ##
  ok &= put(right + "/analytics.js", "site's own", base, 0);
  // A second copy of analytics.js, in an adap subfolder on the right only.
  ok &= put(right + "/adap/analytics.js", "site's own", base, 0);
  // A long name and 48213 bytes of 'x', on the left only.
  ok &= put(left + "/lightbox-gallery-with-thumbnails-and-captions.js", std::string(48213, 'x'),
            base, 0);  // ++
  ok &= put(right + "/old-ie-fixes.js", "legacy", base, 0);  // XX
  int failed = ok ? 0 : 1;
  {
    Twinfold model;
    // A failed compare is counted, but the window is still shown and grabbed.
    if (model.compareFolders(left, right) != kOk) ++failed;
    // No runLong, so any long command would run directly.
    TwinfoldWindow window(model, nullptr);
    window.showModel();
    window.show();
    // Makes the fourth row current and selected, which mirrorSelection copies to the right list.
    window.list(Side::kLeft)->setCurrentRow(3);
    QEventLoop wait;
    QTimer::singleShot(200, &wait, &QEventLoop::quit);
    wait.exec();
    // grab() paints the window itself, so this picture has no frame.
    if (!window.grab().save(q(folder + "/twinfold.png"))) ++failed;
    window.hide();
  }
  std::error_code ec;
  // Removal errors go to ec and do not change the count.
  std::filesystem::remove_all(root, ec);
  return failed;
}

}  // namespace wl::qt
