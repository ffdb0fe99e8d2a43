#include "app/tree_editor.h"

#include "app/test_support.h"

namespace wl::testing {
namespace {

class TreeEditorTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    spit(path("Webloom.txt"), kDefaultTree);
  }
  int node(const TreeEditor& e, const char* labelPath) {
    Mark m = _stackMark();
    int n = e.tree().find(Str::of(labelPath)).node;
    _stackRelease(m);
    return n;
  }
  static std::string labels(const TreeEditor& e) {
    std::string s;
    for (const TreeEditor::Item& i : e.items())
      s += (i.parent >= 0 ? "  " : "") + i.label + ";";
    return s;
  }
};

// Another program's edit of the tree file is offered for reloading, when
// the window comes back (once per change) and before a save; it is never
// written over without a question.
TEST_F(TreeEditorTest, ATreeChangedOnDiskIsOfferedForReloadAndNotDroppedBySave) {
  ScriptUi ui;
  TreeEditor e(ui);
  ASSERT_EQ(e.load(path("Webloom.txt")), kOk);
  e.select(node(e, "/index"));
  ASSERT_EQ(e.command(treecmd::kNew), kOk);  // a change of our own
  EXPECT_EQ(e.checkDisk(false), kOk);
  EXPECT_TRUE(ui.boxes.empty());
  const std::string outside = std::string(kDefaultTree) + "news\n";
  spit(path("Webloom.txt"), outside);

  // Back in the window: asked once; No keeps the tree as it is here.
  ui.buttons = {UiButton::kNo};
  EXPECT_EQ(e.checkDisk(false), kOk);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0], path("Webloom.txt") +
                             " was changed outside this window.\nReload it (the changes made "
                             "here are lost)?");
  EXPECT_EQ(e.checkDisk(false), kOk);
  EXPECT_EQ(ui.boxes.size(), 1u);

  // Save asks again, then whether to write over: No keeps the file.
  ui.buttons = {UiButton::kNo, UiButton::kNo};
  EXPECT_EQ(e.command(treecmd::kSave), kErrCanceled);
  EXPECT_EQ(ui.boxes.back(), "Save the tree over the change made outside?");
  EXPECT_EQ(slurp(path("Webloom.txt")), outside);
  // Yes to reloading takes the file's tree and saves nothing.
  ui.buttons = {UiButton::kYes};
  EXPECT_EQ(e.command(treecmd::kSave), kOk);
  EXPECT_EQ(labels(e), "index;about_us;  contact_us;sitemap;pagenotfound;news;");
  EXPECT_EQ(slurp(path("Webloom.txt")), outside);
  // In step again: a save asks nothing.
  const std::size_t asked = ui.boxes.size();
  EXPECT_EQ(e.command(treecmd::kSave), kOk);
  EXPECT_EQ(ui.boxes.size(), asked);
}

TEST_F(TreeEditorTest, MovesNewDeleteAndSave) {
  ScriptUi ui;
  TreeEditor e(ui);
  ASSERT_EQ(e.load(path("Webloom.txt")), kOk);
  EXPECT_EQ(e.caption(), path("Webloom.txt"));
  EXPECT_EQ(labels(e), "index;about_us;  contact_us;sitemap;pagenotfound;");

  // Move Up on a first child makes it its parent's previous sibling.
  e.select(node(e, "/about_us/contact_us"));
  unsigned rev = e.revision();
  EXPECT_EQ(e.command(treecmd::kMoveUp), kOk);
  EXPECT_EQ(labels(e), "index;contact_us;about_us;sitemap;pagenotfound;");
  EXPECT_NE(e.revision(), rev);
  EXPECT_EQ(e.key(), e.selected());
  // The first top-level branch does not move up.
  e.select(node(e, "/index"));
  EXPECT_EQ(e.command(treecmd::kMoveUp), kOk);
  EXPECT_EQ(labels(e), "index;contact_us;about_us;sitemap;pagenotfound;");

  // New under a branch without children; Delete through the pop-up menu.
  e.select(node(e, "/sitemap"));
  EXPECT_EQ(e.command(treecmd::kNew), kOk);
  EXPECT_EQ(labels(e), "index;contact_us;about_us;sitemap;  New;pagenotfound;");
  EXPECT_EQ(e.pathTo(e.key()).size(), 2u);
  EXPECT_EQ(e.popupCommand(5), kOk);
  EXPECT_EQ(labels(e), "index;contact_us;about_us;sitemap;pagenotfound;");
  EXPECT_EQ(e.key(), -1);

  // A branch with children is kept, with error 163 shown.
  spit(path("Webloom.txt"), kDefaultTree);
  ASSERT_EQ(e.load(path("Webloom.txt")), kOk);
  e.select(node(e, "/about_us"));
  EXPECT_EQ(e.command(treecmd::kDelete), kErrBadInput);
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_NE(ui.boxes.back().find("Bad input data"), std::string::npos) << ui.boxes.back();
  EXPECT_EQ(labels(e), "index;about_us;  contact_us;sitemap;pagenotfound;");

  e.select(node(e, "/sitemap"));
  EXPECT_EQ(e.command(treecmd::kMoveDown), kOk);
  EXPECT_EQ(e.command(treecmd::kSave), kOk);
  EXPECT_EQ(slurp(path("Webloom.txt")),
            "index\r\nabout_us\r\n\tcontact_us\r\npagenotfound\r\nsitemap\r\n");
}

TEST_F(TreeEditorTest, EditTakesTheFormAnswersWithoutQuotesAndDoubleClickMeansEdit) {
  answers("O'Brien's\nabout/x\n");
  TreeEditor e(_ui());
  ASSERT_EQ(e.load(path("Webloom.txt")), kOk);
  e.select(node(e, "/about_us"));
  EXPECT_EQ(e.popupCommand(1), kOk);
  EXPECT_EQ(labels(e), "index;OBriens;  contact_us;sitemap;pagenotfound;");
  EXPECT_EQ(e.tree().field(e.selected(), branch::kFile).str(), "about/x");
  EXPECT_TRUE(e.tree().changed());
}

TEST_F(TreeEditorTest, CloseAsksOnlyAboutAChangedTree) {
  ScriptUi ui;
  TreeEditor e(ui);
  ASSERT_EQ(e.load(path("Webloom.txt")), kOk);
  EXPECT_TRUE(e.close());
  EXPECT_TRUE(ui.boxes.empty());
  ASSERT_EQ(e.load(path("Webloom.txt")), kOk);
  EXPECT_EQ(e.command(treecmd::kNew), kOk);
  ui.buttons = {UiButton::kNo, UiButton::kYes};
  EXPECT_FALSE(e.close());
  EXPECT_FALSE(e.tree().empty());
  EXPECT_TRUE(e.close());
  EXPECT_TRUE(e.tree().empty());
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0], SiteTree::closeQuestion().text);
}

TEST_F(TreeEditorTest, ALoadErrorEmptiesTheTreeAndSaysSoInTheCaption) {
  ScriptUi ui;
  TreeEditor e(ui);
  std::filesystem::create_directories(path("adir"));
  EXPECT_NE(e.load(path("adir")), kOk);
  EXPECT_EQ(e.caption(), "Error in file");
  EXPECT_TRUE(e.tree().empty());
  EXPECT_EQ(ui.boxes.size(), 1u);
  // A missing file asks for one; cancelled, nothing changes.
  EXPECT_EQ(e.load(path("missing.txt")), kErrCanceled);
}

}  // namespace
}  // namespace wl::testing
