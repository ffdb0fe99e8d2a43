#include "qt/app_windows.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QFocusEvent>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QLabel>
#include <QTreeWidget>

#include "app/test_support.h"
#include "qt/highlighter.h"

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

TEST_F(AppWindowsTest, KeysReachTheMenusAndTheTreeOnlyWhileItHasTheFocus) {
  spit(file("index_en.txt"), "Welcome\r\n");
  ScriptUi ui;
  MainWindow model(ui, start_, "hotel");
  ASSERT_EQ(model.start("Webloom.txt"), kOk);
  int builds = 0;
  model.buildDialog = [&] {
    ++builds;
    return kOk;
  };
  qt::MainWindowView view(model);
  view.showModel();
  view.show();
  QApplication::setActiveWindow(&view);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

  QStringList menus;
  for (QAction* a : view.findChild<QMenuBar*>()->actions()) menus << a->text();
  EXPECT_EQ(menus, QStringList({"&File", "&Branch", "&Language", "&Tools", "&View", "&Help"}));
  auto shortcutOf = [&](int id) {
    for (QAction* a : view.findChildren<QAction*>())
      if (a->data().toInt() == id) return a->shortcut();
    return QKeySequence();
  };
  EXPECT_EQ(shortcutOf(maincmd::kPageBuild), QKeySequence(Qt::Key_F5));
  EXPECT_EQ(shortcutOf(maincmd::kPreview), QKeySequence("Ctrl+Shift+P"));
  // The tree's keys are shown beside the Branch entries, not bound there.
  for (QAction* a : view.findChildren<QAction*>())
    if (a->data().toInt() == treecmd::kEdit) {
      EXPECT_EQ(a->text(), "Edit\tF2");
    }

  QTreeWidget* tree = view.tree();
  auto branches = [&] { return tree->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive).size(); };
  const auto count = branches();
  // In the pane Delete edits the text, the tree stays.
  tree->setCurrentItem(tree->topLevelItem(0));
  view.editor()->setFocus();
  QTest::keyClick(view.editor(), Qt::Key_Delete);
  EXPECT_EQ(view.editor()->toPlainText(), "elcome\n");
  EXPECT_EQ(branches(), count);
  EXPECT_TRUE(view.isWindowModified());
  EXPECT_TRUE(view.windowTitle().startsWith("hotel \u2014 Webloom.txt (EN) \u2014 Webloom"));
  QTest::keyClick(view.editor(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(slurp(file("index_en.txt")), "elcome\r\n");
  EXPECT_FALSE(view.isWindowModified());
  EXPECT_EQ(view.status()->text(), "Saved index_en.txt, Webloom.txt");

  // In the tree the keys move and edit the branch.
  tree->setFocus();
  const QString first = tree->topLevelItem(0)->text(0);
  QTest::keyClick(tree, Qt::Key_Down, Qt::AltModifier);
  EXPECT_NE(tree->topLevelItem(0)->text(0), first);
  QTest::keyClick(tree, Qt::Key_F2);
  ASSERT_EQ(ui.shownForms.size(), 1u);
  EXPECT_EQ(ui.shownForms[0].title, "Branch Properties");

  QTest::keyClick(view.editor(), Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(builds, 1);

  // Quitting asks for the moved branch, then the window goes.
  ui.buttons = {UiButton::kYes};
  QTest::keyClick(view.editor(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(ui.boxes.back(), "Posible loss of data.");
  EXPECT_FALSE(view.isVisible());
}

TEST_F(AppWindowsTest, PageTextsAreHighlightedAsHtmlWithMacrosOrAsMarkdown) {
  qt::PageEditor editor;
  QTextDocument& doc = *editor.document();
  qt::PageHighlighter& h = *editor.highlighter;
  editor.setPageText("<a href=\"x.html\">[SITE_TITLE] [FN$Date(1)]</a> <!-- a\n[NOT] -->[LAST]\n"
                   "# Title with *stress*\n**strong** and [link](x.md)",
                   false);
  struct Format : QTextCharFormat {
    QColor colour() const { return foreground().style() == Qt::NoBrush ? QColor() : foreground().color(); }
  };
  auto formatAt = [&](int block, int column) {
    for (const QTextLayout::FormatRange& r : doc.findBlockByNumber(block).layout()->formats())
      if (column >= r.start && column < r.start + r.length) return Format{r.format};
    return Format{};
  };
  const QString line = doc.findBlockByNumber(0).text();
  const QColor tag = formatAt(0, 1).colour();
  EXPECT_NE(tag, QColor());
  const QColor attribute = formatAt(0, line.indexOf("href")).colour();
  EXPECT_NE(attribute, tag);
  const QColor macro = formatAt(0, line.indexOf("[SITE")).colour();
  EXPECT_NE(macro, tag);
  EXPECT_EQ(formatAt(0, line.indexOf("[FN$") + 6).colour(), macro);
  EXPECT_EQ(formatAt(0, line.indexOf(" [FN$")).colour(), QColor());  // plain text
  // A comment runs on to the next line; what follows it is a macro again.
  const QColor comment = formatAt(0, line.indexOf("<!--")).colour();
  EXPECT_NE(comment, macro);
  EXPECT_EQ(formatAt(1, 1).colour(), comment);
  EXPECT_EQ(formatAt(1, doc.findBlockByNumber(1).text().indexOf("[LAST]")).colour(), macro);
  // Markdown only for .md texts.
  EXPECT_FALSE(formatAt(2, 0).font().bold());
  h.setMarkdown(true);
  EXPECT_TRUE(formatAt(2, 0).font().bold());
  EXPECT_TRUE(formatAt(2, doc.findBlockByNumber(2).text().indexOf("stress")).font().italic());
  EXPECT_TRUE(formatAt(3, 3).font().bold());
  const int link = int(doc.findBlockByNumber(3).text().indexOf("[link]"));
  EXPECT_TRUE(formatAt(3, link + 1).font().underline());
  EXPECT_NE(formatAt(3, link + 1).colour(), macro);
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
  // A check box or a group is named, not asked: no colon after it.
  for (QAbstractButton* b : view.findChildren<QCheckBox*>())
    EXPECT_FALSE(b->text().endsWith(':')) << b->text().toStdString();
  for (QGroupBox* g : view.findChildren<QGroupBox*>())
    EXPECT_FALSE(g->title().endsWith(':')) << g->title().toStdString();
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
