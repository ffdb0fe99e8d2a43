/*
 * Implements the Ui calls with Qt widgets: each call does its widget work inside onGuiThread, and
 * the modal dialogs go through run so the shown hook sees them. Form checks are sent back to the
 * calling thread with Bridge::toCaller while the dialog stays on the GUI thread. Progress keeps
 * its latest text, note and position in state_ under a mutex, and a worker posts at most one
 * applyProgress at a time to copy that state into the window. Screen windows are kept by handle in
 * screens_ with one selected for waitKey, and the console is a single window that deletes itself
 * on close.
 */
#include "qt/qt_ui.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>

#include "qt/bridge.h"
#include "qt/choosers.h"
#include "qt/form_dialog.h"
#include "qt/windows.h"
#include "runtime/context.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/workdir.h"
#include "services/errors.h"
#include "services/messages.h"

namespace wl::qt {
namespace {

// The explicit length means the view needs no terminator.
QString q(Str s) {
  return QString::fromUtf8(s.view().data(), static_cast<qsizetype>(s.view().size()));
}
QString q(const std::string& s) {
  return QString::fromStdString(s);
}
// A name as the calling context means it (dialogs run on the GUI thread,
// whose context may have another folder); "" the context's folder.
QString qPath(std::string_view name) {
  // An empty name means the context's folder itself.
  return QString::fromStdString(name.empty() ? _rtFolder() : _rtPath(name));
}

// A text of the message table, read in the calling thread's context.
std::string message(std::uint16_t number, int field = 0) {
  // The text is copied into a std::string before the mark is released, so the result outlives the
  // stack space; a failed lookup gives "".
  Mark m = _stackMark();
  Str t = field ? _msgField(number, field) : _msgText(number);
  std::string s = t.ok() ? t.str() : std::string();
  _stackRelease(m);
  return s;
}

// Message number whose field 1 labels the progress window's cancel button.
constexpr int kCancelWords = 20;
// Console flag bit: closing the console then quits the application loop.
constexpr int kConsoleEndsLoop = 128;

}  // namespace

QtUi::QtUi() = default;

// The QPointers are null for windows already closed, and deleting null does nothing.
QtUi::~QtUi() {
  delete progress_;
  delete console_;
  for (auto& [h, w] : screens_) delete w;
}

void QtUi::setOwner(QWidget* owner) {
  owner_ = owner;
  // Lets messageBox tell an owner that was destroyed (the QPointer cleared) from one never set.
  hadOwner_ = owner != nullptr;
}

QWidget* QtUi::owner() const {
  return owner_;
}

ScreenWindow* QtUi::screenWindow(int handle) const {
  auto it = screens_.find(handle);
  return it == screens_.end() ? nullptr : it->second.data();
}

int QtUi::run(QDialog& d) {
  // The zero timer fires once exec's loop runs, so the hook sees the dialog shown; tied to d, it
  // is dropped if d goes first.
  if (shown_) QTimer::singleShot(0, &d, [this, &d] { shown_(&d); });
  return d.exec();
}

void QtUi::showFor(QWidget& w, int ms) {
  w.show();
  w.raise();
  if (shown_) shown_(&w);
  // A local loop keeps events going for ms milliseconds without returning to the caller.
  QEventLoop wait;
  QTimer::singleShot(ms, &wait, &QEventLoop::quit);
  wait.exec();
  w.close();
}

UiButton QtUi::messageBox(Str text, Str caption, int kind, bool owned) {
  const QString t = q(text), c = q(caption);
  return onGuiThread([&] {
    // An owned box whose owner is gone is not shown at all.
    if (owned && hadOwner_ && !owner_) return UiButton::kOwnerLost;
    QMessageBox box(owned ? owner() : nullptr);
    box.setWindowTitle(c);
    box.setText(t);
    // Messages name addresses and files to open by hand.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    using B = QMessageBox;
    static const struct {
      B::Icon icon;
      B::StandardButtons buttons;
    } kinds[] = {
        {B::Information, B::Ok},          {B::Warning, B::Ok},
        {B::Information, B::Ok | B::Cancel}, {B::Critical, B::Ok},
        {B::Critical, B::Retry | B::Cancel}, {B::Question, B::Yes | B::No},
        {B::Question, B::Yes | B::No | B::Cancel},
    };
    // Kinds outside 0 to 6 get no icon and Ok alone; kind 4, for example, is Critical with Retry
    // and Cancel.
    const bool known = kind >= 0 && kind < static_cast<int>(std::size(kinds));
    box.setIcon(known ? kinds[kind].icon : B::NoIcon);
    box.setStandardButtons(known ? kinds[kind].buttons : B::Ok);
    // QMessageBox sizes to its text alone: a short text cut its title.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
      // The spacer on a new last row spans every column and is as wide as the caption in the
      // title-bar font plus 160 pixels.
      const int wide = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(c) + 160;
      grid->addItem(new QSpacerItem(wide, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                    1, grid->columnCount());
    }
    keepPlaced(&box);
    // Any other result, closing the box included, counts as cancel.
    switch (run(box)) {
      case B::Ok: return UiButton::kOk;
      case B::Yes: return UiButton::kYes;
      case B::No: return UiButton::kNo;
      case B::Retry: return UiButton::kRetry;
      default: return UiButton::kCancel;
    }
  });
}

// The dialog runs on the GUI thread; the form's checks run where the form
// was made, and a refusal is shown from there as any error is.
Code QtUi::form(UiForm& form, QWidget* parent) {
  // The caller is taken before the dialog runs, so every leave check is carried back to it.
  Inbox* caller = Bridge::caller();
  auto leave = [&form, caller](std::size_t i, UiForm& f) {
    Code rc = kOk;
    Bridge::toCaller(caller, [&] {
      // With no leave function every field passes; a refusal is shown in the caller's thread and
      // its code returned so the dialog keeps the cursor.
      rc = form.leave ? form.leave(i, f) : kOk;
      if (rc) _errorShow(rc);
    });
    return rc;
  };
  FormDialog d(form, leave, [this](const std::string& k, std::string* v) {
    return chooseForField(k, v);
  }, parent);
  return run(d) == QDialog::Accepted ? kOk : kErrCanceled;
}

Code QtUi::inputDialog(UiForm& f) {
  return onGuiThread([&] { return form(f, owner()); });
}

// value brings the initial text and receives the answer; any kind other than FILE, PATH or COLOR
// gets the font dialog.
bool QtUi::chooseForField(const std::string& kind, std::string* value) {
  std::unique_ptr<QDialog> d;
  if (kind == "FILE") {
    d.reset(makeFileDialog(false, QString(), qPath(*value), {}, 0, QApplication::activeWindow()));
  } else if (kind == "PATH") {
    d.reset(makeFolderDialog(qPath(*value), QString(), QApplication::activeWindow()));
  } else if (kind == "COLOR") {
    d.reset(makeColourDialog(*value, QApplication::activeWindow()));
  } else {
    d.reset(makeFontDialog(q(*value), QApplication::activeWindow()));
  }
  if (run(*d) != QDialog::Accepted) return false;
  // The result is read by the dialog's type; folder choosers are file dialogs too, so PATH is read
  // here as well, and an empty selection gives "".
  if (auto* f = qobject_cast<QFileDialog*>(d.get())) {
    *value = f->selectedFiles().value(0).toStdString();
  } else if (auto* c = qobject_cast<QColorDialog*>(d.get())) {
    *value = colourText(c->selectedColor());
  } else if (auto* n = qobject_cast<QFontDialog*>(d.get())) {
    *value = n->selectedFont().family().toStdString();
  }
  return true;
}

Code QtUi::chooseItem(Str title, const std::vector<std::string>& items, int flags, int initial,
                      int* index) {
  const QString t = q(title);
  *index = onGuiThread([&] {
    ItemDialog d(t, items, flags, initial, owner());
    // A chosen() of 0, like a rejected dialog, means no choice and becomes kErrCanceled.
    return run(d) == QDialog::Accepted ? d.chosen() : 0;
  });
  return *index ? kOk : kErrCanceled;
}

Code QtUi::chooseFile(bool save, Str title, Str initial, const std::vector<std::string>& filters,
                      int flags, std::vector<std::string>* names) {
  const QString t = q(title), i = qPath(initial.view());
  return onGuiThread([&] {
    std::unique_ptr<QFileDialog> d(makeFileDialog(save, t, i, filters, flags, owner()));
    if (run(*d) != QDialog::Accepted) return kErrCanceled;
    names->clear();
    for (const QString& f : d->selectedFiles()) names->push_back(f.toStdString());
    // Accepted with no files selected still counts as cancelled.
    return names->empty() ? kErrCanceled : kOk;
  });
}

Code QtUi::chooseFolder(Str initial, Str title, std::string* path) {
  const QString t = q(title), i = qPath(initial.view());
  return onGuiThread([&] {
    std::unique_ptr<QFileDialog> d(makeFolderDialog(i, t, owner()));
    if (run(*d) != QDialog::Accepted || d->selectedFiles().isEmpty()) return kErrCanceled;
    *path = d->selectedFiles().value(0).toStdString();
    return kOk;
  });
}

Code QtUi::chooseColour(Str initial, std::string* colour) {
  const std::string i = initial.str();
  return onGuiThread([&] {
    std::unique_ptr<QColorDialog> d(makeColourDialog(i, owner()));
    if (run(*d) != QDialog::Accepted) return kErrCanceled;
    *colour = colourText(d->selectedColor());
    return kOk;
  });
}

Code QtUi::chooseFont(std::string* face) {
  return onGuiThread([&] {
    std::unique_ptr<QFontDialog> d(makeFontDialog(q(*face), owner()));
    if (run(*d) != QDialog::Accepted) return kErrCanceled;
    *face = d->selectedFont().family().toStdString();
    return kOk;
  });
}

// The window follows the latest state; a worker that reports often queues
// one update at a time.
Code QtUi::progressShow(Str text) {
  // The cancel flag of the calling thread's context, set when the window's cancel button is
  // pressed.
  std::atomic<bool>* flag = &_ctx().cancel;
  // Only the first show of a run builds the window; cancelFlag_ is set before it so the cancel
  // callback finds it, and later calls only update the text.
  if (!cancelFlag_.load()) {
    // The program's name as the caption: the text already says what goes on.
    std::string caption = "Webloom", cancel = message(kCancelWords, 1);
    cancelFlag_ = flag;
    onGuiThread([&] {
      if (progress_) return;
      progress_ = new ProgressWindow(q(caption), q(cancel), [this] {
        cancelled_ = true;
        // cancelled_ is what later progressShow calls return; the context flag tells the worker
        // itself.
        if (std::atomic<bool>* f = cancelFlag_.load()) f->store(true);
      }, owner());
      progress_->show();
    });
  }
  {
    std::lock_guard lock(state_.m);
    state_.text = text.str();
  }
  // On the GUI thread the window is updated at once and events pumped so it repaints while that
  // thread is busy; a worker posts one update, and calls made before it runs only change state_,
  // so a thousand progressSet calls end in a single repaint showing the latest position.
  if (Bridge::onGui()) {
    applyProgress();
    pump();
  } else {
    std::lock_guard lock(state_.m);
    if (!state_.pending) {
      state_.pending = true;
      Bridge::post([this] { applyProgress(); });
    }
  }
  return cancelled_ ? kErrCanceled : kOk;
}

void QtUi::progressSet(int position, int range) {
  std::lock_guard lock(state_.m);
  state_.position = position;
  state_.range = range;
  if (Bridge::onGui()) {
    // On the GUI thread the bar is set directly, still under the lock.
    if (progress_) progress_->setPosition(_uiProgressBar(position, range));
  } else if (!state_.pending) {
    state_.pending = true;
    Bridge::post([this] { applyProgress(); });
  }
}

void QtUi::progressNote(Str text) {
  std::lock_guard lock(state_.m);
  state_.note = text.str();
  if (Bridge::onGui()) {
    if (progress_) progress_->setNote(q(state_.note));
  } else if (!state_.pending) {
    state_.pending = true;
    Bridge::post([this] { applyProgress(); });
  }
}

void QtUi::applyProgress() {
  std::lock_guard lock(state_.m);
  // pending is cleared under the lock, so an update arriving after this call posts a new one.
  state_.pending = false;
  if (!progress_) return;
  progress_->setText(q(state_.text));
  progress_->setNote(q(state_.note));
  progress_->setPosition(_uiProgressBar(state_.position, state_.range));
}

// The next progressShow builds a new window bound to its own context's flag; that context flag
// itself is left as it is.
void QtUi::progressClose() {
  onGuiThread([&] {
    delete progress_;
    progress_ = nullptr;
  });
  cancelFlag_ = nullptr;
  cancelled_ = false;
  std::lock_guard lock(state_.m);
  state_.text.clear();
  state_.note.clear();
  state_.position = state_.range = 0;
}

bool QtUi::consoleMayClose() {
  // Close freely when nothing works; the question's Yes means wait, so it refuses the close.
  if (_uiWorkingCount() == 0 && jobs_ == 0) return true;
  QMessageBox box(QMessageBox::Question, QString(), "There are working threads. Press YES to wait",
                  QMessageBox::Yes | QMessageBox::No, console_);
  return run(box) != QMessageBox::Yes;
}

void QtUi::openConsole(int flags) {
  // Only one console: a second open, flags and all, does nothing.
  if (console_) return;
  // A window of the current (modal) one, so that one does not block it.
  QWidget* over = owner();
  console_ = new ConsoleWindow(q(consoleCaption_.empty() ? "Webloom Console" : consoleCaption_), flags,
                               [this] { return consoleMayClose(); }, over);
  console_->setAttribute(Qt::WA_DeleteOnClose);
  if (flags & kConsoleEndsLoop) connect(console_, &ConsoleWindow::closed, qApp, &QApplication::quit);
  // Whole on the screen, over its owner, in front.
  QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    const QRect free = screen->availableGeometry();
    // The size is capped at the free area less 16 by 48 pixels and centred over the owner; with
    // free x from 0 to 1919, an 800 wide console centred at 1800 starts at 1400 and is clamped to
    // 1119, and the top stays 32 pixels below the area's top.
    QRect g(QPoint(), console_->size().boundedTo(free.size() - QSize(16, 48)));
    g.moveCenter(over ? over->frameGeometry().center() : free.center());
    g.moveLeft(std::clamp(g.left(), free.left(), free.right() - g.width()));
    g.moveTop(std::clamp(g.top(), free.top() + 32, free.bottom() - g.height()));
    console_->setGeometry(g);
  }
  console_->show();
  console_->raise();
  console_->activateWindow();
}

void QtUi::consoleOpen(int flags) {
  Mark m = _stackMark();
  // The caption is read in the caller's context and copied before the stack is released.
  consoleCaption_ = _tabGet(tab::kApp, tab::kApDesc).str();
  _stackRelease(m);
  onGuiThread([&] { openConsole(flags); });
}

void QtUi::consoleWrite(Str text, int pane, int flags) {
  const QString t = q(text);
  // The first write opens the console from the calling thread so its caption is read there; the
  // open on the GUI thread only acts if the console closed meanwhile.
  if (!console_) consoleOpen(0);
  onGuiThread([&] {
    openConsole(0);
    console_->write(pane, t, flags & kConsoleAppend, !(flags & kConsoleNoScroll));
    // Processing events lets the text show even while the GUI thread is busy.
    QCoreApplication::processEvents();
  });
}

void QtUi::consoleClose() {
  // data() is null once the console closed and deleted itself.
  onGuiThread([&] { delete console_.data(); });
}

Code QtUi::screenOpen(int columns, int rows, Str caption, int* handle) {
  const QString c = q(caption);
  *handle = onGuiThread([&] {
    auto* w = new ScreenWindow(columns, rows, c);
    w->setAttribute(Qt::WA_DeleteOnClose);
    // Handles start at 1 and are never reused; the newest screen becomes the selected one.
    const int h = nextScreen_++;
    screens_[h] = w;
    selected_ = h;
    w->show();
    return h;
  });
  return kOk;
}

void QtUi::screenClose(int handle) {
  onGuiThread([&] {
    if (ScreenWindow* w = screenWindow(handle)) delete w;
    screens_.erase(handle);
    // Closing the selected screen selects the highest handle left, or 0 when none is left.
    if (selected_ == handle) selected_ = screens_.empty() ? 0 : screens_.rbegin()->first;
  });
}

void QtUi::screenSelect(int handle) {
  onGuiThread([&] {
    if (ScreenWindow* w = screenWindow(handle)) {
      selected_ = handle;
      w->raise();
      w->activateWindow();
    }
  });
}

Code QtUi::screenText(int handle, int row, int column, Str text) {
  const QString t = q(text);
  return onGuiThread([&] {
    ScreenWindow* w = screenWindow(handle);
    // An unknown handle or a position put refuses gives kErrBadInput.
    return w && w->put(row, column, t) ? kOk : kErrBadInput;
  });
}

Code QtUi::screenForm(int handle, UiForm& f) {
  return onGuiThread([&] {
    ScreenWindow* w = screenWindow(handle);
    return w ? form(f, w) : kErrBadInput;
  });
}

int QtUi::waitKey() {
  return onGuiThread([&] {
    ScreenWindow* w = screenWindow(selected_);
    if (!w) return 0;
    int code = 0;
    QEventLoop wait;
    // The wait ends with the selected screen's next key, or with 0 if that window is destroyed
    // first.
    auto c = connect(w, &ScreenWindow::key, &wait, [&](int k) {
      code = k;
      wait.quit();
    });
    connect(w, &QObject::destroyed, &wait, &QEventLoop::quit);
    w->activateWindow();
    w->setFocus();
    wait.exec();
    disconnect(c);
    return code;
  });
}

Code QtUi::openFile(Str path) {
  QString p = q(path);
  // An address is opened as one, a file as a file.
  if (p.startsWith("http://") || p.startsWith("https://"))
    return onGuiThread([&] { return openAddress(p); });
  // "page.html#part" opens the page at that part when the page exists.
  p = qPath(path.view());
  QUrl url = QUrl::fromLocalFile(p);
  const qsizetype hash = p.lastIndexOf('#');
  // The '#' splits only when the whole path is no file but the part before it is:
  // "/site/a.html#top" opens /site/a.html at "top".
  if (hash > 0 && !QFileInfo::exists(p) && QFileInfo::exists(p.left(hash))) {
    url = QUrl::fromLocalFile(p.left(hash));
    url.setFragment(p.mid(hash + 1));
  }
  return onGuiThread([&] { return QDesktopServices::openUrl(url) ? kOk : kErrSysCall; });
}

// The opener's exit says whether a browser took the address; one still
// running after a while has started the browser and is left to it.
Code QtUi::openAddress(const QString& address) {
  // Parented to the application so it can outlive this call; its exit, an error or 2000 ms ends
  // the wait.
  auto* opener = new QProcess(qApp);
  opener->setProcessChannelMode(QProcess::ForwardedChannels);
  QEventLoop wait;
  QObject::connect(opener, &QProcess::finished, &wait, &QEventLoop::quit);
  QObject::connect(opener, &QProcess::errorOccurred, &wait, &QEventLoop::quit);
  QTimer::singleShot(2000, &wait, &QEventLoop::quit);
  opener->start(q(addressOpener_), {address});
  // A start that failed at once needs no waiting.
  if (opener->state() != QProcess::NotRunning) wait.exec();
  // Still running after the wait counts as taken, and the process is deleted when it ends.
  if (opener->state() != QProcess::NotRunning) {
    QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
    return kOk;
  }
  // Taken only with no error, a normal exit and code 0; a missing program fails here.
  const bool taken = opener->error() == QProcess::UnknownError &&
                     opener->exitStatus() == QProcess::NormalExit && opener->exitCode() == 0;
  delete opener;
  return taken ? kOk : kErrSysCall;
}

void QtUi::pump() {
  // Off the GUI thread this does nothing.
  if (Bridge::onGui()) QCoreApplication::processEvents();
}

void QtUi::notify(Str text, int ms) {
  const QString t = q(text);
  onGuiThread([&] {
    QLabel tip(t, nullptr, Qt::ToolTip | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    tip.setMargin(12);
    tip.setFrameShape(QFrame::Box);
    tip.adjustSize();
    // Centred over the owner when there is one; otherwise the label keeps its default place.
    if (QWidget* o = owner()) tip.move(o->geometry().center() - tip.rect().center());
    showFor(tip, ms);
  });
}

Code QtUi::clipboardSet(Str text) {
  const QString t = q(text);
  onGuiThread([&] { QGuiApplication::clipboard()->setText(t); });
  return kOk;
}

void QtUi::replay(const UiReplay& r, int ms) {
  onGuiThread([&] {
    std::unique_ptr<QDialog> d;
    UiForm shown;
    switch (r.kind) {
      case UiReplay::Kind::kForm:
        // A copy without its leave, and a dialog without leave or chooser, so a replay runs no
        // checks.
        shown = *r.form;
        shown.leave = nullptr;
        d = std::make_unique<FormDialog>(shown, nullptr, nullptr, owner());
        break;
      case UiReplay::Kind::kItem:
        d = std::make_unique<ItemDialog>(q(r.title), *r.items, 0, r.index, owner());
        break;
      case UiReplay::Kind::kFile:
        d.reset(makeFileDialog(false, q(r.title), q(r.answer), {}, 0, owner()));
        break;
      case UiReplay::Kind::kFolder:
        d.reset(makeFolderDialog(q(r.answer), q(r.title), owner()));
        break;
      case UiReplay::Kind::kColour:
        d.reset(makeColourDialog(r.answer, owner()));
        break;
      case UiReplay::Kind::kFont:
        d.reset(makeFontDialog(q(r.answer), owner()));
        break;
    }
    // Each replayed dialog is only shown for ms milliseconds and closed; nothing is read back from
    // it.
    showFor(*d, ms);
  });
}

}  // namespace wl::qt
