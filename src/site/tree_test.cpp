#include "site/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/stack.h"
#include "services/form.h"
#include "services/test_support.h"
#include "services/ui.h"

namespace wl {
namespace {

using testing::slurp;
using testing::spit;

// Answers input dialogs with fixed texts (or cancels), remembering the defaults it was shown.
class AnswerUi final : public NullUi {
 public:
  std::vector<std::string> answers, shown;
  std::string title;
  bool cancel = false;

  [[nodiscard]] Code inputDialog(UiForm& form) override {
    title = form.title;
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
      shown.push_back(form.fields[i].value);
      if (i < answers.size()) form.fields[i].value = answers[i];
    }
    return cancel ? kErrCanceled : kOk;
  }
};

class TreeTest : public testing::ServicesTest {
 protected:
  // Loads tree text written into site.txt of the temp folder.
  [[nodiscard]] Code load(const std::string& text) {
    spit(path("site.txt"), text);
    return tree.load(Str::of(path("site.txt")));
  }
  // The walk as lines of tabs and whole texts, LF-ended; also checks the links.
  std::string dump() {
    std::string out;
    int depth = 0;
    for (TreePos p = tree.walkFirst(); p.node >= 0; p = tree.walkNext(p, true)) {
      depth += p.depthChange;
      EXPECT_GE(depth, 0);
      out += std::string(static_cast<std::size_t>(depth), '\t') +
             tree.field(p.node, branch::kWhole).str() + "\n";
      const TreeNode r = tree.node(p.node);
      if (r.next >= 0) {
        EXPECT_EQ(tree.node(r.next).prev, p.node);
      }
      if (r.prev >= 0) {
        EXPECT_EQ(tree.node(r.prev).next, p.node);
      }
      if (r.child >= 0) {
        EXPECT_EQ(tree.node(r.child).parent, p.node);
        EXPECT_EQ(tree.node(r.child).prev, -1);
      }
      if (r.prev < 0 && r.parent >= 0) {
        EXPECT_EQ(tree.node(r.parent).child, p.node);
      }
    }
    return out;
  }
  int at(const char* labelPath) { return tree.find(Str::of(labelPath)).node; }
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  SiteTree tree;
};

TEST_F(TreeTest, DefaultTreeLoadsAndSavesWithCrLfLeavingNoBackupWhenUnchanged) {
  ASSERT_EQ(load(kDefaultTree), kOk);
  EXPECT_FALSE(tree.changed());
  EXPECT_EQ(dump(), kDefaultTree);
  EXPECT_EQ(tree.field(at("/about_us/contact_us"), branch::kLabel).str(), "contact_us");

  namespace fs = std::filesystem;
  fs::permissions(path("site.txt"), fs::perms(0640));
  const std::string crlf = "index\r\nabout_us\r\n\tcontact_us\r\nsitemap\r\npagenotfound\r\n";
  ASSERT_EQ(tree.save(Str::of(path("site.txt"))), kOk);
  EXPECT_EQ(slurp(path("site.txt")), crlf);
  // LF became CR LF: the old bytes are kept as the dated backup.
  std::vector<std::string> after = files();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(after[0].starts_with("site.") && after[0].ends_with(".txt") &&
              after[0].size() == std::string("site.20240131.153045.txt").size())
      << after[0];
  EXPECT_EQ(slurp(path(after[0])), kDefaultTree);
  EXPECT_EQ(fs::status(path("site.txt")).permissions(), fs::perms(0640));  // the file's own mode

  ASSERT_EQ(tree.load(Str::of(path("site.txt"))), kOk);
  ASSERT_EQ(tree.save(Str::of(path("site.txt"))), kOk);
  EXPECT_EQ(slurp(path("site.txt")), crlf);
  EXPECT_EQ(files(), after);  // unchanged: no second backup, no temporary file

  // A second change within the same second keeps both older versions.
  tree.moveDown(at("/sitemap"));
  ASSERT_EQ(tree.save(Str::of(path("site.txt"))), kOk);
  tree.moveUp(at("/sitemap"));
  ASSERT_EQ(tree.save(Str::of(path("site.txt"))), kOk);
  EXPECT_EQ(slurp(path("site.txt")), crlf);
  EXPECT_GE(files().size(), 4u);
}

TEST_F(TreeTest, SaveIntoMissingFolderFailsAndLeavesNothing) {
  ASSERT_EQ(load(kDefaultTree), kOk);
  EXPECT_NE(tree.save(Str::of(path("nowhere/site.txt"))), kOk);
  EXPECT_EQ(files(), std::vector<std::string>{"site.txt"});
}

TEST_F(TreeTest, IncludeLinesAreFollowed) {
  spit(path("part.txt"), "\tcontact_us\n\t\tmap\n");
  ASSERT_EQ(load("index\nabout_us\n#include\t" + path("part.txt") + "\nsitemap\n"), kOk);
  EXPECT_EQ(dump(), "index\nabout_us\n\tcontact_us\n\t\tmap\nsitemap\n");
}

TEST_F(TreeTest, DeepLinesHangFromTheLineAboveAndBlankLinesAreNoBranches) {
  struct Case {
    const char* text;
    const char* tree;  // the walk, one tab per level
  } cases[] = {
      {"index\n\t\tdeep\nnext\n", "index\n\tdeep\nnext\n"},
      {"a\n\tb\n\t\tc\n\t\t\t\td\n\t\t\t\te\n\t\tf\n",
       "a\n\tb\n\t\tc\n\t\t\td\n\t\t\te\n\t\tf\n"},
      // c has no branch at depth 1 on its path: it hangs from c, not from b.
      {"a\n\tb\nc\n\t\td\n", "a\n\tb\nc\n\td\n"},
      // A line between two depths follows the last child of the line above.
      {"a\n\t\tb\n\tc\n", "a\n\tb\n\tc\n"},
      {"\tindex\nabout\n", "index\nabout\n"},
      {"index\n\nabout\n\tcontact\n  \n\t\n\tmap\n\n", "index\nabout\n\tcontact\n\tmap\n"},
      {"a,one.html\n,file.html\na,two.html\n", "a,one.html\n,file.html\na,two.html\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(load(c.text), kOk);
    EXPECT_EQ(dump(), c.tree);
  }
  ASSERT_EQ(load("index\n\nabout\n\t\tcontact\n"), kOk);
  EXPECT_EQ(tree.where(at("/about/contact")), path("site.txt") + ":4");
  EXPECT_EQ(tree.where(tree.addBranch(-1)), "");
}

TEST_F(TreeTest, AByteOrderMarkIsNoTextAndSpacesAreNoIndentation) {
  ASSERT_EQ(load("\xEF\xBB\xBFindex\nabout_us\n\tcontact_us\n"), kOk);
  EXPECT_EQ(dump(), "index\nabout_us\n\tcontact_us\n");
  EXPECT_EQ(at("/index"), tree.walkFirst().node);
  for (const char* text : {"index\nabout_us\n    contact_us\n", "index\nabout_us\n\t contact_us\n"}) {
    EXPECT_EQ(load(text), kErrBadInput) << text;
    EXPECT_EQ(_errorDetailText().str(),
              path("site.txt") + ":3: indented with spaces; a tree is indented with tabs, one per level");
    EXPECT_EQ(tree.walkFirst().node, -1);  // nothing half-loaded
  }
}

TEST_F(TreeTest, DuplicateLabelsAreKept) {
  ASSERT_EQ(load("a,one.html\n,file.html\na,two.html\n"), kOk);
  EXPECT_EQ(tree.field(at("/a"), branch::kFile).str(), "one.html");  // the first match
  EXPECT_EQ(tree.field(tree.walkNext(tree.walkFirst(), true).node, branch::kLabel).str(), "");
  EXPECT_EQ(tree.field(at("/"), branch::kFile).str(), "file.html");  // "" matches the empty label
}

TEST_F(TreeTest, BranchFields) {
  ASSERT_EQ(load("about us  ,frame.html;2,x\nplain\n"), kOk);
  int n = at("/about us");
  EXPECT_EQ(tree.field(n, branch::kWhole).str(), "about us  ,frame.html;2,x");
  EXPECT_EQ(tree.field(n, branch::kLabel).str(), "about us");
  EXPECT_EQ(tree.field(n, branch::kFile).str(), "frame.html;2,x");
  EXPECT_EQ(tree.field(at("/plain"), branch::kFile).str(), "");
}

TEST_F(TreeTest, FindByLabelPath) {
  ASSERT_EQ(load(kDefaultTree), kOk);
  EXPECT_EQ(tree.field(at("\\about_us\\contact_us"), branch::kLabel).str(), "contact_us");
  EXPECT_EQ(at("/contact_us"), -1);  // not a top-level branch
  EXPECT_EQ(at("/about_us/nothing"), -1);
  EXPECT_EQ(at(""), -1);
  // A level's search goes on past the last sibling through the levels above.
  EXPECT_EQ(tree.field(at("/about_us/sitemap"), branch::kLabel).str(), "sitemap");
}

TEST_F(TreeTest, MoveUpAndDown) {
  struct Case {
    const char* tree;
    const char* branch;
    bool up;
    const char* result;  // nullptr: nothing changes
  } cases[] = {
      {"a\nb\n", "/b", true, "b\na\n"},                           // swap with a leaf
      {"a\n\tx\nb\n", "/b", true, "a\n\tx\n\tb\n"},               // into the branch above, last
      {"a\n\tx\n\ty\nb\n", "/a/x", true, "x\na\n\ty\nb\n"},       // first child before its parent
      {"a\nb\n", "/a", true, nullptr},                            // first top-level branch
      {"a\nb\n", "/a", false, "b\na\n"},                          // swap with a leaf
      {"a\nb\n\tx\n", "/a", false, "b\n\ta\n\tx\n"},              // into the branch below, first
      {"a\n\tx\nb\n", "/a", false, "b\na\n\tx\n"},                // moves with its children
      {"a\n\tb\nc\n", "/a/b", false, "a\nb\nc\n"},                // before the parent's next
      {"a\n\tb\n\t\tc\nd\n", "/a/b/c", false, "a\n\tb\nc\nd\n"},  // nearest ancestor's next
      {"a\n\tb\n\t\tc\n", "/a/b/c", false, "a\n\tb\nc\n"},        // last top-level branch
      {"a\nb\n", "/b", false, nullptr},                           // last top-level branch
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.up ? "up " : "down ") + c.branch + " in " + c.tree);
    ASSERT_EQ(load(c.tree), kOk);
    int n = at(c.branch);
    ASSERT_GE(n, 0);
    bool moved = c.up ? tree.moveUp(n) : tree.moveDown(n);
    EXPECT_EQ(moved, c.result != nullptr);
    EXPECT_EQ(tree.changed(), moved);
    EXPECT_EQ(dump(), c.result ? c.result : c.tree);
  }
}

TEST_F(TreeTest, NewBranch) {
  EXPECT_EQ(tree.addBranch(-1), 0);  // empty tree: the first top-level branch
  EXPECT_EQ(dump(), "New\n");
  ASSERT_EQ(load("a\n\tx\nb\n"), kOk);
  tree.addBranch(-1);        // no selection: after the last top-level branch
  tree.addBranch(at("/b"));  // a leaf: its first child
  tree.addBranch(at("/a"));  // with children: after the last child
  EXPECT_EQ(dump(), "a\n\tx\n\tNew\nb\n\tNew\nNew\n");
  EXPECT_TRUE(tree.changed());
}

TEST_F(TreeTest, Delete) {
  ASSERT_EQ(load("a\n\tx\nb\nc\n"), kOk);
  EXPECT_EQ(tree.remove(at("/a")), kErrBadInput);  // has children
  EXPECT_FALSE(tree.changed());
  EXPECT_EQ(dump(), "a\n\tx\nb\nc\n");
  EXPECT_EQ(tree.remove(at("/a/x")), kOk);
  EXPECT_EQ(tree.remove(at("/a")), kOk);  // the first top-level branch
  EXPECT_EQ(dump(), "b\nc\n");
  int n = tree.addBranch(-1);
  EXPECT_EQ(static_cast<std::size_t>(n), tree.nodeCount() - 1);  // records are not reused
  EXPECT_EQ(tree.remove(at("/c")), kOk);
  EXPECT_EQ(dump(), "b\nNew\n");
  ASSERT_EQ(load("only\n"), kOk);
  EXPECT_EQ(tree.remove(at("/only")), kOk);
  EXPECT_TRUE(tree.empty());
  EXPECT_TRUE(tree.changed());
}

TEST_F(TreeTest, ClosingAChangedTreeLeavesTheQuestionToTheCaller) {
  testing::FakeUi ui;
  _uiSet(&ui);
  ASSERT_EQ(load(kDefaultTree), kOk);
  EXPECT_TRUE(tree.close());  // unchanged
  EXPECT_TRUE(tree.empty());

  ASSERT_EQ(load(kDefaultTree), kOk);
  tree.moveDown(at("/index"));
  EXPECT_FALSE(tree.close());  // unsaved changes: kept
  EXPECT_FALSE(tree.empty());
  EXPECT_TRUE(ui.boxes.empty());  // the model asks nobody
  SiteTree::Question q = SiteTree::closeQuestion();
  EXPECT_EQ(q.text, "Posible loss of data.");
  EXPECT_EQ(q.caption, "Please Confirm");
  EXPECT_TRUE(tree.close(true));
  EXPECT_TRUE(tree.empty());
}

// The caller's side of Branch Properties: the model's form in the input dialog.
[[nodiscard]] Code editProperties(SiteTree& tree, int node) {
  Mark m = _stackMark();
  Str form = tree.propertiesForm(node);
  if (form.isError()) return _stackReturnCode(m, form.code());
  Str values;
  Code rc = _inputDialog("Branch Properties"_s, form, formflag::kSystem | formflag::kNoRemember, 0,
                         &values);
  if (!rc) rc = tree.setProperties(node, values);
  return _stackReturnCode(m, rc);
}

TEST_F(TreeTest, PropertiesQuoteTheLabelAsDataAndRemoveQuotes) {
  AnswerUi ui;
  _uiSet(&ui);
  ASSERT_EQ(load("Date$(1),frame.html\nit's\n"), kOk);
  ui.answers = {"it's new", "x.html"};
  ASSERT_EQ(editProperties(tree, at("/Date$(1)")), kOk);
  EXPECT_EQ(ui.title, "Branch Properties");
  EXPECT_EQ(ui.shown, (std::vector<std::string>{"Date$(1)", "frame.html"}));
  EXPECT_EQ(tree.field(at("/its new"), branch::kWhole).str(), "its new,x.html");
  EXPECT_TRUE(tree.changed());

  ui.shown.clear();
  ui.cancel = true;
  EXPECT_EQ(editProperties(tree, at("/it's")), kErrCanceled);
  EXPECT_EQ(ui.shown, (std::vector<std::string>{"it's", ""}));
  EXPECT_NE(at("/it's"), -1);
  EXPECT_EQ(tree.propertiesForm(999).code(), kErrOutBound);
}

TEST_F(TreeTest, BranchTextsThatWouldChangeTheFileAreRefused) {
  ASSERT_EQ(load("a\n"), kOk);
  EXPECT_EQ(tree.setText(0, "x\r\ny"_s), kErrBadInput);
  EXPECT_EQ(tree.setText(0, "\tx"_s), kErrBadInput);
  EXPECT_EQ(tree.field(0, branch::kWhole).str(), "a");
}

TEST_F(TreeTest, PagePathsStayInsideTheSiteFolderAndRefusalsNameTheLine) {
  ASSERT_EQ(load("about_us\n\tcontact_us  ,f.html\n..\n\tx\na\\b\nC:\nq?\n"), kOk);
  EXPECT_EQ(testing::text(_treePagePath(tree, at("/about_us/contact_us"))), "about_us/contact_us");
  struct Case {
    const char* branch;
    const char* detail;
  } refused[] = {
      {"/../x", ":3: branch label \"..\" names a folder, not a page"},
      {"/a\\b", ":5: branch label \"a\\b\" holds a folder separator"},
      {"/C:", ":6: branch label \"C:\" starts like a drive (a letter and \":\")"},
      {"/q?", ":7: branch label \"q?\" holds \"?\" or \"#\", which would end its link"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(testing::text(_treePagePath(tree, at(c.branch))), "#163") << c.branch;
    EXPECT_EQ(_errorDetailText().str(), path("site.txt") + c.detail);
  }
  // A branch made by an edit has no line: its path tells which it is.
  int edited = tree.addBranch(at("/about_us/contact_us"));
  ASSERT_EQ(tree.setText(edited, "a#b"_s), kOk);
  EXPECT_EQ(testing::text(_treePagePath(tree, edited)), "#163");
  EXPECT_EQ(_errorDetailText().str(),
            "branch about_us/contact_us/a#b: branch label \"a#b\" holds \"?\" or \"#\", which "
            "would end its link");

  const std::string longest(247, 'x'), tooLong(248, 'x');
  const Str bad[] = {""_s,   "."_s,   ".."_s,   "a/b"_s, "a\\b"_s, "a?"_s,
                     "a#b"_s, testing::bytes("a\0b"), "a\nb"_s, "a\x7f"_s,
                     Str::of(tooLong), "C:"_s, "d:x"_s};
  for (Str label : bad) EXPECT_EQ(_treeLabelCheck(label), kErrBadInput) << label.str();
  for (Str label : {"index"_s, "about us"_s, "a.b"_s, "..a"_s, "caf\xc3\xa9"_s, "CD:"_s, "a*"_s,
                    "a|b"_s, "<a>"_s, "\"a\""_s, "R&D"_s, Str::of(longest)})
    EXPECT_EQ(_treeLabelCheck(label), kOk) << label.str();
}

}  // namespace
}  // namespace wl
