#include "qt/app_windows.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QFocusEvent>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QTreeWidget>

#include "app/test_support.h"

namespace wl::testing {
namespace {

class AppWindowsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    hotel_ = site("hotel", "main.html\r\nWebloom.txt\r\n\r\n3,128,0,65535,0");
    std::filesystem::current_path(config(hotel_));
  }
  std::string file(const std::string& name) const { return config(hotel_) + "/" + name; }
  std::string hotel_;
};

TEST_F(AppWindowsTest, TheMainWindowShowsAndSavesThePageTexts) {
  spit(file("index_en.txt"), "Welcome\r\n");
  ScriptUi ui;
  MainWindow model(ui, start_, "hotel");
  ASSERT_EQ(model.start("Webloom.txt"), kOk);
  qt::MainWindowView view(model);
  view.showModel();
  QTreeWidget* tree = view.tree();
  ASSERT_EQ(tree->topLevelItemCount(), 4);
  EXPECT_EQ(tree->topLevelItem(1)->child(0)->text(0), "contact_us");
  EXPECT_FALSE(view.editor()->isEnabled());

  tree->setCurrentItem(tree->topLevelItem(0));
  EXPECT_TRUE(view.editor()->isEnabled());
  EXPECT_EQ(view.editor()->toPlainText(), "Welcome\n");
  QTest::keyClicks(view.editor(), "Hello ");
  EXPECT_TRUE(view.windowTitle().contains("(EN)"));

  // Another branch: the text is written without a question, CR LF kept.
  tree->setCurrentItem(tree->topLevelItem(1)->child(0));
  EXPECT_EQ(slurp(file("index_en.txt")), "Hello Welcome\r\n");
  EXPECT_EQ(view.editor()->toPlainText(), "");
  EXPECT_TRUE(ui.boxes.empty());
  view.editor()->document()->undo();  // nothing to undo in a fresh page
  EXPECT_EQ(view.editor()->toPlainText(), "");

  // The menu bar carries menu 129 by id.
  int actions = 0;
  for (QAction* a : view.findChildren<QAction*>())
    if (a->data().toInt() == maincmd::kSiteBuilder) ++actions;
  EXPECT_EQ(actions, 1);
}

// The question takes the focus from the pane: that must not write the
// file before it is answered, so No keeps the file as it was.
TEST_F(AppWindowsTest, ClosingAsksBeforeThePaneIsWrittenAndNoKeepsTheFile) {
  spit(file("index_en.txt"), "A longer text on disk\r\n");
  struct AskingUi : ScriptUi {
    QWidget* editor = nullptr;
    std::string path, atQuestion;
    UiButton messageBox(Str text, Str title, int style, bool modal) override {
      QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
      QApplication::sendEvent(editor, &out);
      atQuestion = slurp(path);
      return ScriptUi::messageBox(text, title, style, modal);
    }
  } ui;
  ui.path = file("index_en.txt");
  MainWindow model(ui, start_, "hotel");
  ASSERT_EQ(model.start("Webloom.txt"), kOk);
  qt::MainWindowView view(model);
  ui.editor = view.editor();
  view.showModel();
  view.tree()->setCurrentItem(view.tree()->topLevelItem(0));
  view.editor()->selectAll();
  QTest::keyClicks(view.editor(), "Short");
  ui.buttons = {UiButton::kNo};
  static_cast<QDialog&>(view).reject();  // the close box
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0], "Data Change. Please confirm");
  EXPECT_EQ(ui.atQuestion, "A longer text on disk\r\n");
  EXPECT_EQ(slurp(file("index_en.txt")), "A longer text on disk\r\n");
}

// A page text of a hundred thousand lines shows in the pane in about the
// time a bare plain-text editor takes to hold it (this build's sanitizers
// make both slower than a release build).
TEST_F(AppWindowsTest, ALongPageTextShowsQuickly) {
  std::string text;
  for (int k = 0; k < 100000; ++k) text += "line " + std::to_string(k) + " of a long page\r\n";
  spit(file("index_en.txt"), text);
  QElapsedTimer clock;
  clock.start();
  {
    QPlainTextEdit bare;
    bare.setPlainText(QString::fromStdString(text));
  }
  const qint64 bare = clock.elapsed();
  ScriptUi ui;
  MainWindow model(ui, start_, "hotel");
  ASSERT_EQ(model.start("Webloom.txt"), kOk);
  qt::MainWindowView view(model);
  view.showModel();
  view.show();
  clock.start();
  view.tree()->setCurrentItem(view.tree()->topLevelItem(0));
  QApplication::processEvents();
  EXPECT_LT(clock.elapsed(), 2 * bare + 500);
  EXPECT_EQ(view.editor()->blockCount(), 100001);
  // The line numbers follow the text shown, narrow again for a short one.
  const int wide = view.editor()->viewport()->x();
  view.tree()->setCurrentItem(view.tree()->topLevelItem(2));
  EXPECT_EQ(view.editor()->blockCount(), 1);
  EXPECT_LT(view.editor()->viewport()->x(), wide);
}

TEST_F(AppWindowsTest, TheBuildDialogBindsItsControlsToTheRecord) {
  ScriptUi ui;
  BuildDialog model(ui);
  model.open();
  qt::BuildDialogView view(model, nullptr);
  EXPECT_EQ(view.field(1001)->text(), "main.html");
  EXPECT_TRUE(view.box(1004)->isChecked());   // EN
  EXPECT_TRUE(view.box(1009)->isChecked());   // ES
  EXPECT_FALSE(view.box(1010)->isChecked());  // FR
  EXPECT_TRUE(view.box(1013)->isChecked());   // Overwrite
  EXPECT_FALSE(view.box(1017)->isChecked());  // Deletion
  EXPECT_FALSE(view.box(1027)->isChecked());  // Prune
  EXPECT_EQ(view.field(1023)->text(), "");
  view.box(1010)->setChecked(true);
  view.box(1025)->setChecked(true);
  view.box(1027)->setChecked(true);
  view.field(1023)->setText("12");
  view.store();
  EXPECT_EQ(model.fields.langMask, 7);
  EXPECT_TRUE(model.fields.emulation);
  EXPECT_TRUE(model.fields.prune);
  EXPECT_EQ(model.fields.maxPages, "12");
  // Start without a frame page: the message, and nothing written.
  view.field(1001)->clear();
  view.run(buildcmd::kStart);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0], "Please set the source files");
  EXPECT_TRUE(view.isEnabled());
}

}  // namespace
}  // namespace wl::testing
