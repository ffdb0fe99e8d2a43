// The desktop's Ui on the offscreen platform: dialogs from form
// descriptions, keys, choosers, progress and the calls from a worker thread.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <thread>

#include "qt/bridge.h"
#include "qt/form_dialog.h"
#include "qt/qt_ui.h"
#include "qt/windows.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/stack.h"
#include "runtime/vars.h"
#include "services/form.h"
#include "services/messages.h"
#include "services/test_support.h"
#include "services/ui_unattended.h"

namespace wl::qt {

// Takes the addresses the desktop would open.
class OpenedUrls : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls.push_back(url); }
};

namespace {

class QtUiTest : public wl::testing::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    _uiSet(&ui_);
  }
  void TearDown() override {
    _uiSet(nullptr);
    ServicesTest::TearDown();
  }
  // Shows form; act runs on the dialog once it shows (and on any box over it).
  [[nodiscard]] Code show(const char* form, const std::function<void(QWidget*)>& act, int flags = 0) {
    ui_.setShownHook(act);
    Code rc = _inputDialog("Test"_s, Str::of(form), flags, 0);
    ui_.setShownHook(nullptr);
    return rc;
  }
  static std::string text(QWidget* dialog, int field) {
    return controlText(static_cast<FormDialog*>(dialog)->control(field - 1));
  }
  static void key(QWidget* dialog, int field, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyClick(static_cast<FormDialog*>(dialog)->control(field - 1), k, m);
  }
  static void type(QWidget* dialog, int field, const char* s) {
    auto* e = qobject_cast<QLineEdit*>(static_cast<FormDialog*>(dialog)->control(field - 1));
    e->setText(s);
  }
  std::string var(const char* name) { return _varText(Str::of(name)).str(); }

  QtUi ui_;
};

// The label and input of a field: where they stand in the dialog.
QRect placeOf(QWidget* w) {
  return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}
QLabel* labelOf(QWidget* dialog, const char* text) {
  for (QLabel* l : dialog->findChildren<QLabel*>())
    if (l->text() == text) return l;
  return nullptr;
}

TEST_F(QtUiTest, PlacementPrefixAndColumnFollowTheCells) {
  Code rc = show("'Date:':'D8'::'13/12/26','{-1,+12}at ':'T8'::'[$5]','Name:':'A5',"
                 "'T:':'N1':IMGCLASS/COL=12",
                 [](QWidget* d) {
                   auto* f = static_cast<FormDialog*>(d);
                   QRect date = placeOf(f->control(0)), at = placeOf(labelOf(d, "at ")),
                         time = placeOf(f->control(1)), name = placeOf(f->control(2)),
                         col12 = placeOf(f->control(3));
                   // "at " stands on the row of field 1, right of its input, then its input.
                   EXPECT_EQ(at.center().y(), date.center().y());
                   EXPECT_GE(at.left(), date.right());
                   EXPECT_GE(time.left(), at.right());
                   EXPECT_EQ(time.center().y(), date.center().y());
                   // /COL=12 is right of the common input column (6) and on its own row.
                   EXPECT_GT(col12.left(), name.left());
                   EXPECT_GT(col12.top(), name.bottom());
                   EXPECT_EQ(text(d, 1), "13/12/26");
                   static_cast<QDialog*>(d)->reject();
                 });
  EXPECT_EQ(rc, kErrCanceled);
}

// Typing goes into the first field at once, over its value.
TEST_F(QtUiTest, FormOpensWithTheCursorInItsFirstField) {
  Code rc = show("'Label:':'A35'::'New','File:':'A60'", [](QWidget* w) {
    auto* d = static_cast<FormDialog*>(w);
    EXPECT_EQ(d->focusWidget(), d->control(0));
    if (d->focusWidget()) QTest::keyClicks(d->focusWidget(), "wines");
    EXPECT_EQ(text(d, 1), "wines");
    d->reject();
  });
  EXPECT_EQ(rc, kErrCanceled);
}

TEST_F(QtUiTest, AlarmRefusesAndPutsTheCursorBack) {
  std::vector<std::string> boxes;
  int step = 0;
  Code rc = show(
      "'Tipo:':'N1':IMGCLASS:7,'Id:':'A10':ID$ /ALARM$='\"Not above 3\" _SCRF1#<=3'",
      [&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
          boxes.push_back(box->text().toStdString());
          box->accept();
          return;
        }
        auto* d = static_cast<FormDialog*>(w);
        d->control(0)->setFocus();
        key(d, 1, Qt::Key_Return);  // refused: the box shows, the cursor stays
        EXPECT_EQ(d->current(), 0);
        type(d, 1, "2");
        key(d, 1, Qt::Key_Tab);
        EXPECT_EQ(d->current(), 1);
        type(d, 2, "slider");
        key(d, 2, Qt::Key_Return);  // Enter on the last field confirms
        ++step;
      });
  EXPECT_EQ(rc, kOk);
  EXPECT_EQ(step, 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Not above 3"), std::string::npos) << boxes[0];
  EXPECT_EQ(_varNum("IMGCLASS"_s), 2 * _numScale());
  EXPECT_EQ(var("ID$"), "slider");
}

TEST_F(QtUiTest, AssignRefillsAFieldWhenAnotherChanges) {
  Code rc = show(
      "'Tipo:':'N1':IMGCLASS:1,'Id:':'A20':ID$:_SCRF1#*3 "
      "/_SCRF1#$='_SCRF2$':ASSIGN$=',_SCRF1#*3'",
      [&](QWidget* d) {
        EXPECT_EQ(text(d, 2), "3");
        type(d, 1, "2");
        key(d, 1, Qt::Key_Tab);
        EXPECT_EQ(text(d, 2), "6");
        EXPECT_EQ(var("_SCRF2$"), "6");  // the field variables follow
        static_cast<FormDialog*>(d)->confirm();
      });
  EXPECT_EQ(rc, kOk) << _errorDetailText().str();
  EXPECT_EQ(var("ID$"), "6");
}

TEST_F(QtUiTest, AChooserButtonWritesIntoItsField) {
  const std::string file = path("start.html");
  wl::testing::spit(file, "x");
  Code rc = show("'Start file:':'A120'::'','Verbose:':'L1' /FLDBUTTONS$='FILE'", [&](QWidget* w) {
    if (auto* chooser = qobject_cast<QFileDialog*>(w)) {
      chooser->selectFile(QString::fromStdString(file));
      static_cast<QDialog*>(chooser)->done(QDialog::Accepted);
      return;
    }
    auto* d = static_cast<FormDialog*>(w);
    ASSERT_NE(d->chooserButton(0), nullptr);
    EXPECT_EQ(d->chooserButton(1), nullptr);
    d->chooserButton(0)->click();
    EXPECT_EQ(text(d, 1), file);
    d->reject();
  });
  EXPECT_EQ(rc, kErrCanceled);
}

TEST_F(QtUiTest, KeysMoveCancelAndRememberAnswers) {
  const char* form = "'A:':'A5':AV$,'B:':'A5':BV$,'Secret:':'P9':PV$";
  Code rc = show(form, [&](QWidget* w) {
    auto* d = static_cast<FormDialog*>(w);
    type(d, 1, "one");
    key(d, 1, Qt::Key_Tab);
    type(d, 2, "two");
    key(d, 2, Qt::Key_Tab, Qt::ShiftModifier);  // Shift+Tab goes back
    EXPECT_EQ(d->current(), 0);
    EXPECT_EQ(qobject_cast<QLineEdit*>(d->control(2))->echoMode(), QLineEdit::Password);
    type(d, 3, "pw");
    d->confirm();
  });
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(var("AV$"), "one");
  EXPECT_EQ(var("PV$"), "pw");
  // Shown again: the answers come back, the password does not; Escape cancels.
  rc = show(form, [&](QWidget* d) {
    EXPECT_EQ(text(d, 1), "one");
    EXPECT_EQ(text(d, 2), "two");
    EXPECT_EQ(text(d, 3), "");
    key(d, 1, Qt::Key_Escape);
  });
  EXPECT_EQ(rc, kErrCanceled);
}

TEST_F(QtUiTest, ProgressRepaintsOnlyNewTextWrapsAndCancels) {
  ASSERT_EQ(ui_.progressShow("one"_s), kOk);
  ProgressWindow* p = ui_.progressWindow();
  ASSERT_NE(p, nullptr);
  (void)ui_.progressShow("one"_s);
  EXPECT_EQ(p->repaints(), 1);
  ui_.progressSet(201, 200);
  EXPECT_EQ(p->position(), 1);
  ui_.progressSet(50, 100);
  EXPECT_EQ(p->position(), 100);
  QTest::keyClick(p, Qt::Key_Escape);
  EXPECT_TRUE(_ctx().cancel.load());
  EXPECT_EQ(p->windowTitle(), "Cancelling...");
  EXPECT_FALSE(p->findChild<QPushButton*>("cancel")->isEnabled());
  EXPECT_EQ(ui_.progressShow("two"_s), kErrCanceled);
  ui_.progressClose();
  _ctx().cancel = false;
  EXPECT_EQ(ui_.progressWindow(), nullptr);
}

// The window names the page and how many of all are done, under the text.
TEST_F(QtUiTest, ProgressShowsItsNoteUnderTheText) {
  ASSERT_EQ(ui_.progressShow("Process in progress....."_s), kOk);
  ProgressWindow* p = ui_.progressWindow();
  ASSERT_NE(p, nullptr);
  ui_.progressNote("/site/rooms_en.html\n12 of 40 pages"_s);
  ui_.progressSet(12, 40);
  EXPECT_EQ(p->shownNote(), "/site/rooms_en.html\n12 of 40 pages");
  EXPECT_EQ(p->position(), 60);
  ui_.progressClose();
}

// The caption does not repeat the text under it.
TEST_F(QtUiTest, ProgressCaptionIsTheProgramNotItsText) {
  Mark m = _stackMark();
  const std::string text = _msgText(16).str();
  _stackRelease(m);
  ASSERT_EQ(text, "Process in progress.....");
  ASSERT_EQ(ui_.progressShow(Str::of(text)), kOk);
  ProgressWindow* p = ui_.progressWindow();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->windowTitle().toStdString(), "Webloom");
  EXPECT_EQ(p->shownText().toStdString(), text);
  ui_.progressClose();
}

// An http address goes to the browser as an address, and a browser that
// does not take it is a failure; a file is opened as a file.
TEST_F(QtUiTest, OpenFileTakesAnAddressAsAnAddress) {
  const std::string got = path("got.txt");
  using wl::testing::spit;
  using wl::testing::slurp;
  spit(path("browser"), "#!/bin/sh\necho \"$1\" > " + got + "\n");
  spit(path("no-browser"), "#!/bin/sh\nexit 3\n");
  for (const char* p : {"browser", "no-browser"})
    std::filesystem::permissions(path(p), std::filesystem::perms::owner_all);
  ui_.setAddressOpener(path("browser"));
  EXPECT_EQ(ui_.openFile("http://127.0.0.1:8080/about_us/contact_us_en.html"_s), kOk);
  EXPECT_EQ(slurp(got), "http://127.0.0.1:8080/about_us/contact_us_en.html\n");
  ui_.setAddressOpener(path("no-browser"));
  EXPECT_EQ(ui_.openFile("http://127.0.0.1:8080/"_s), kErrSysCall);
  ui_.setAddressOpener(path("missing"));
  EXPECT_EQ(ui_.openFile("http://127.0.0.1:8080/"_s), kErrSysCall);
  OpenedUrls opened;
  QDesktopServices::setUrlHandler("file", &opened, "open");
  EXPECT_EQ(ui_.openFile("/tmp/page.html"_s), kOk);
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(opened.urls.size(), 1u);
  EXPECT_EQ(opened.urls[0].toLocalFile(), "/tmp/page.html");
}

// The console belongs to the window that is open (a modal one blocks every
// other window), stands whole on the screen and in front.
TEST_F(QtUiTest, TheConsoleOpensOverItsOwnerAndOnTheScreen) {
  QWidget owner;
  owner.setGeometry(QGuiApplication::primaryScreen()->availableGeometry().adjusted(0, 200, 0, 0));
  owner.show();
  ui_.setOwner(&owner);
  ui_.consoleOpen(0);
  ConsoleWindow* c = ui_.consoleWindow();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->parentWidget(), &owner);
  EXPECT_TRUE(c->isWindow());
  EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(c->geometry()))
      << c->geometry().y() << "+" << c->geometry().height();
  ui_.consoleClose();
  ui_.setOwner(nullptr);
}

// A window that would open off every screen comes onto one; with a key it
// comes back at the size it had when last closed.
TEST_F(QtUiTest, WindowsOpenOnScreenWhereTheyWereLeft) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  {
    QWidget w;
    keepPlaced(&w, "placed-test");
    w.resize(area.width() + 400, 300);
    w.move(area.right() + 1000, area.bottom() + 1000);
    w.show();
    EXPECT_TRUE(area.contains(w.frameGeometry())) << w.x() << "," << w.y() << " " << w.width();
    w.resize(420, 260);
    w.hide();
  }
  QWidget again;
  keepPlaced(&again, "placed-test");
  again.show();
  EXPECT_EQ(again.size(), QSize(420, 260));
}

TEST_F(QtUiTest, MessageBoxKindsAnswer) {
  struct {
    int kind;
    QMessageBox::StandardButton press;
    UiButton answer;
  } cases[] = {{0, QMessageBox::Ok, UiButton::kOk},        {2, QMessageBox::Cancel, UiButton::kCancel},
               {4, QMessageBox::Retry, UiButton::kRetry},  {5, QMessageBox::No, UiButton::kNo},
               {6, QMessageBox::Yes, UiButton::kYes}};
  for (auto& c : cases) {
    ui_.setShownHook([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->windowTitle(), "Caption");
      // An address or a path in the text can be copied.
      EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByMouse);
      box->button(c.press)->click();
    });
    EXPECT_EQ(ui_.messageBox("Text"_s, "Caption"_s, c.kind, true), c.answer) << c.kind;
  }
  ui_.setShownHook(nullptr);
}

// A box sized to a short text would cut its caption in the frame.
TEST_F(QtUiTest, AMessageBoxIsWideEnoughForItsCaption) {
  const QString caption = "Information about the site that was chosen, its folders and the files it builds";
  int width = 0;
  ui_.setShownHook([&](QWidget* w) {
    width = w->width();
    qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
  });
  (void)ui_.messageBox("Done"_s, Str::of(caption.toStdString()), 0, true);
  ui_.setShownHook(nullptr);
  // Qt leaves 50 pixels beside the title: too few for the icon and three
  // frame buttons.
  EXPECT_GE(width, QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(caption) + 120);
}

TEST_F(QtUiTest, ConsolePanesAppendAndReplace) {
  ui_.consoleOpen(0x1100);  // two columns, two rows
  ConsoleWindow* c = ui_.consoleWindow();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->panes(), 4);
  ui_.consoleWrite("a\n"_s, 1, kConsoleAppend);
  ui_.consoleWrite("b\n"_s, 1, kConsoleAppend);
  EXPECT_EQ(c->pane(1)->toPlainText(), "a\nb\n");
  ui_.consoleWrite("c"_s, 1, 0);
  EXPECT_EQ(c->pane(1)->toPlainText(), "c");
  EXPECT_EQ(c->pane(0)->toPlainText(), "");
  ui_.consoleClose();
  EXPECT_EQ(ui_.consoleWindow(), nullptr);
}

// A worker with its own runtime context shows a dialog: the window lives on
// the GUI thread, the form's checks run in the worker's context.
TEST_F(QtUiTest, AWorkerThreadsDialogChecksInItsOwnContext) {
  _rtEnableThreads(true);
  Code rc = 1;
  std::string id, mainId = var("ID$");
  std::string box;
  ui_.setShownHook([&](QWidget* w) {
    if (auto* b = qobject_cast<QMessageBox*>(w)) {
      box = b->text().toStdString();
      b->accept();
      return;
    }
    auto* d = static_cast<FormDialog*>(w);
    type(d, 1, "1");
    key(d, 1, Qt::Key_Tab);
    EXPECT_EQ(text(d, 2), "7");
    d->confirm();
  });
  bool done = false;
  std::thread worker([&] {
    if (_rtThreadRegister() == kOk) {
      rc = _inputDialog("Worker"_s,
                        "'Tipo:':'N1':IMGCLASS:0,'Id:':'A20':ID$:'' /_SCRF1#$='_SCRF2$':"
                        "ASSIGN$=',_SCRF1#*7'"_s,
                        0, 0);
      id = _varText("ID$"_s).str();
      _rtThreadUnregister();
    }
    Bridge::post([&] { done = true; });
  });
  QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
  worker.join();
  _rtEnableThreads(false);
  ui_.setShownHook(nullptr);
  EXPECT_EQ(rc, kOk);
  EXPECT_EQ(box, "");
  EXPECT_EQ(id, "7");
  EXPECT_EQ(var("ID$"), mainId);  // the GUI thread's own variables are untouched
}

TEST_F(QtUiTest, UnattendedAnswersShowInTheirDialog) {
  UnattendedUi unattended(&ui_);
  wl::testing::spit(path("answers"), "ana\n1\n");
  ASSERT_EQ(_uiAnswersOpen(Str::of(path("answers"))), kOk);
  _uiReplayDelay(0);
  std::vector<std::string> seen;
  ui_.setShownHook([&](QWidget* w) {
    if (auto* d = qobject_cast<FormDialog*>(w)) seen.push_back(text(d, 1) + "|" + text(d, 2));
  });
  UiForm f;
  f.fields.resize(2);
  f.fields[0].label = "User:";
  f.fields[1].type = 'L';
  f.fields[1].label = "Keep:";
  EXPECT_EQ(unattended.inputDialog(f), kOk);
  ui_.setShownHook(nullptr);
  _uiReplayDelay(1000);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "ana|1");
  EXPECT_EQ(f.fields[0].value, "ana");
}

}  // namespace
}  // namespace wl::qt

#include "qt_ui_test.moc"
