// The Twinfold window on two small folders, offscreen: its lines, the
// commands it forwards, a bulk command on a worker answered from the
// answers file, and its start from the main window's Syncro entry.
#include "qt/twinfold_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/main_window.h"
#include "app/run_loop.h"
#include "qt/app_windows.h"
#include "qt/desktop.h"
#include "qt/qt_ui.h"
#include "qt/windows.h"
#include "runtime/context.h"
#include "runtime/host.h"
#include "runtime/tables.h"
#include "runtime/workdir.h"
#include "services/cmdline.h"
#include "twinfold/test_support.h"

namespace wl::testing {

// Takes the URLs the desktop would open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls.push_back(url); }
};

namespace {

class TwinfoldWindowTest : public TwinTest {
 protected:
  void SetUp() override {
    TwinTest::SetUp();
    ASSERT_EQ(_appStart({"webloom-desktop"}), kOk);
    _uiSet(&ui_);
    put("L/a.txt", "new a", 5000);  // >>
    put("R/a.txt", "old a", 0);
    put("L/b.txt", "b", 0);  // ==
    put("R/b.txt", "b", 300);
    put("R/c.txt", "c", 0);  // XX
  }
  void TearDown() override {
    _uiSet(nullptr);
    TwinTest::TearDown();
  }
  static std::vector<std::string> texts(QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
  }

  qt::QtUi ui_;
  Twinfold model_;
};

TEST_F(TwinfoldWindowTest, ShowsTheLinesAndForwardsThePairCommands) {
  ASSERT_EQ(model_.compareFolders(path("L"), path("R")), kOk);
  qt::TwinfoldWindow w(model_, nullptr);
  w.showModel();
  w.show();
  QListWidget* left = w.list(Side::kLeft);
  QListWidget* right = w.list(Side::kRight);
  EXPECT_EQ(texts(left), model_.lines(Side::kLeft));
  EXPECT_EQ(texts(right), model_.lines(Side::kRight));
  ASSERT_EQ(left->count(), 3);
  EXPECT_TRUE(left->item(0)->text().endsWith(">>"));
  EXPECT_EQ(left->item(2)->text(), "");
  const QFontMetrics fm(left->font());
  EXPECT_EQ(fm.horizontalAdvance("iiii"), fm.horizontalAdvance("WWWW"));  // monospace
  EXPECT_EQ(w.folderEdit(Side::kRight)->text().toStdString(), path("R"));
  EXPECT_TRUE(w.status()->text().contains("== 1   >> 1   << 0   ## 0   ++ 0   XX 1"));

  // A line selected on one side is selected on the other; >> copies it.
  left->setCurrentRow(0);
  EXPECT_TRUE(right->item(0)->isSelected());
  EXPECT_EQ(model_.selected(), 0);
  QTest::mouseClick(w.button(twcmd::kCopyRight), Qt::LeftButton);
  EXPECT_EQ(read("R/a.txt"), "new a");
  EXPECT_TRUE(right->item(0)->text().endsWith("=="));
  EXPECT_TRUE(left->item(0)->text().endsWith("=="));

  // Several lines at once; Delete on the right list deletes that side's
  // files and passes over the line that has none there.
  right->clearSelection();
  right->item(1)->setSelected(true);
  right->item(2)->setSelected(true);
  EXPECT_TRUE(left->item(2)->isSelected());
  right->setFocus();
  QTest::keyClick(right, Qt::Key_Delete);
  EXPECT_FALSE(exists("R/b.txt"));
  EXPECT_FALSE(exists("R/c.txt"));
  EXPECT_EQ(right->item(1)->text(), "");
  EXPECT_TRUE(left->item(1)->text().endsWith("++"));
  // c.txt had no left file: its row is gone from the list and the count.
  EXPECT_EQ(left->count(), 2);
  EXPECT_EQ(right->count(), 2);
  EXPECT_TRUE(w.status()->text().startsWith("2 pairs")) << w.status()->text().toStdString();

  // A folder typed into an edit field: a missing one is refused with
  // 164, an existing one compared.
  std::vector<std::string> boxes;
  ui_.setShownHook([&](QWidget* box) {
    if (auto* b = qobject_cast<QMessageBox*>(box)) boxes.push_back(b->text().toStdString());
    QTimer::singleShot(0, box, [box] { box->close(); });
  });
  QLineEdit* edit = w.folderEdit(Side::kLeft);
  edit->setText(QString::fromStdString(path("nowhere")));
  emit edit->editingFinished();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("nowhere"), std::string::npos) << boxes[0];
  EXPECT_EQ(model_.folder(Side::kLeft), path("L"));
  std::filesystem::create_directories(path("M"));
  put("M/m.txt", "m");
  edit->setText(QString::fromStdString(path("M")));
  emit edit->editingFinished();
  ui_.setShownHook(nullptr);
  EXPECT_EQ(model_.folder(Side::kLeft), path("M"));
  EXPECT_EQ(texts(left), model_.lines(Side::kLeft));
  EXPECT_TRUE(left->item(1)->text().startsWith(" m.txt"));

  // Enter does nothing; the menus carry menu 130 by id.
  QTest::keyClick(&w, Qt::Key_Return);
  EXPECT_TRUE(w.isVisible());
  for (int id : {twcmd::kAllRight, twcmd::kFullSyncro, twcmd::kFullTreeCompare, twcmd::kRpcConfig,
                 twcmd::kHelp, twcmd::kExit})
    EXPECT_NE(w.action(id), nullptr) << id;
}

// A bulk command runs on a worker thread whose runtime context takes the
// question's answer from the answers file.
TEST_F(TwinfoldWindowTest, BulkCopyOnAWorkerAnsweredFromTheAnswersFile) {
  ASSERT_EQ(model_.compareFolders(path("L"), path("R")), kOk);
  spit(path("answers.txt"), "Y\n");
  const std::vector<std::string> args{"webloom-desktop", "MODE=TRACK",
                                      "INPUT=" + path("answers.txt")};
  _uiReplayDelay(0);
  _rtEnableThreads(true);
  int jobs = 0;
  qt::TwinfoldWindow w(model_, [&](const std::function<Code()>& job) {
    ++jobs;
    EXPECT_TRUE(w.busy());
    return qt::runJob(ui_, args, job);
  });
  w.showModel();
  w.run(twcmd::kAllRight);
  _rtEnableThreads(false);
  EXPECT_EQ(jobs, 1);
  EXPECT_FALSE(w.busy());
  EXPECT_EQ(read("R/a.txt"), "new a");
  EXPECT_EQ(read("R/b.txt"), "b");  // equal already
  EXPECT_TRUE(w.list(Side::kRight)->item(0)->text().endsWith("=="));
  EXPECT_TRUE(w.isEnabled());
}

// A job works in the folder of the thread that started it (the site's
// configuration folder, for the main window), not the process's.
TEST_F(TwinfoldWindowTest, AJobWorksInTheFolderOfTheThreadThatStartedIt) {
  _rtEnableThreads(true);
  std::string seen;
  {
    WorkingFolder here(path("R"));
    ASSERT_TRUE(here.ok());
    ASSERT_EQ(qt::runJob(ui_, {"webloom-desktop"}, [&]() -> Code {
      seen = _rtFolder();
      return _hostFileWrite("made.txt"_s, "by the job"_s, -2);
    }), kOk);
  }
  _rtEnableThreads(false);
  EXPECT_EQ(seen, path("R"));
  EXPECT_EQ(read("R/made.txt"), "by the job");
  EXPECT_FALSE(std::filesystem::exists(path("made.txt")));
}

// On Line Help opens the guide's page at its Twinfold section.
TEST_F(TwinfoldWindowTest, OnLineHelpOpensTheGuideAtItsSection) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  put("guide/index.html", "<html></html>");
  model_.guide = path("guide/index.html");
  qt::TwinfoldWindow w(model_, nullptr);
  w.showModel();
  w.action(twcmd::kHelp)->trigger();
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(catcher.urls.size(), 1u);
  EXPECT_EQ(catcher.urls[0].toLocalFile().toStdString(), path("guide/index.html"));
  EXPECT_EQ(catcher.urls[0].fragment(), "twinfold");
}

TEST_F(TwinfoldWindowTest, TheSyncroEntryOpensItOnTheResourceFolders) {
  const std::string site = path("hotel");
  std::filesystem::create_directories(site + "/config/Webloom");
  spit(site + "/config/Webloom/Webloom.txt", kDefaultTree);
  spit(site + "/config/Webloom/config.txt",
       path("lib/frames/main.html") + "\r\nWebloom.txt\r\n\r\n1,0,0,65535,0");
  put("lib/frames/main.html", "<html></html>");
  put("lib/js/app.js", "js");
  std::filesystem::current_path(site + "/config/Webloom");
  _cmdSetLine("webloom-desktop TRACE=0"_s);
  MainWindow model(_ui(), dir_, "hotel");
  ASSERT_EQ(model.start("Webloom.txt"), kOk);
  qt::MainWindowView view(model);
  qt::attachTwinfold(model, ui_, &view, nullptr);
  std::vector<std::string> seen;
  QTimer::singleShot(0, [&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* tw = qobject_cast<qt::TwinfoldWindow*>(top); tw && tw->isVisible()) {
        seen = {tw->folderEdit(Side::kLeft)->text().toStdString(),
                tw->folderEdit(Side::kRight)->text().toStdString(),
                tw->list(Side::kLeft)->item(0)->text().toStdString()};
        EXPECT_FALSE(tw->action(twcmd::kAllRight)->isEnabled());
        tw->close();
      }
  });
  view.run(maincmd::kSyncJs);
  std::filesystem::current_path(dir_);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], path("lib/js"));
  EXPECT_EQ(seen[1], site + "/res/js");
  EXPECT_EQ(_twinLineName(seen[2]), "app.js");
  EXPECT_EQ(_tabGet(tab::kApp, tab::kCmdLine).str(), "webloom-desktop TRACE=0");
}

}  // namespace
}  // namespace wl::testing

#include "twinfold_window_test.moc"
