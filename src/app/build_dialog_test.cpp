/*
 * Tests BuildDialog against a fresh copy of the demo site for each test, with the copy's
 * configuration folder made current, as open expects. ScriptUi records message boxes and gives
 * scripted answers, and CancelUi cancels at the progress window's n-th showing. The tests check
 * the record that prepare writes, input checks, the Max.pages warning, the deletion question and
 * counters, the offer to prune orphans and the Prune option, the tree chooser's flags, and that a
 * cancelled build leaves each page with either its old or its new text.
 */
#include "app/build_dialog.h"

#include <map>

#include "app/test_support.h"
#include "services/choose.h"

namespace wl::testing {
namespace {

// The source tree comes from WEBLOOM_SOURCE_DIR, else from the current folder.
std::string demoSource() {
  const char* src = std::getenv("WEBLOOM_SOURCE_DIR");
  return std::string(src ? src : ".") + "/examples/demo-site";
}

class BuildDialogTest : public AppTest {
 protected:
  // A copy of the demo site; the current folder its configuration folder.
  std::string demo(const std::string& name) {
    const std::string folder = path(name);
    std::filesystem::copy(demoSource(), folder, std::filesystem::copy_options::recursive);
    // BuildDialog::open takes the current folder as the configuration folder, so each copy is
    // entered here.
    std::filesystem::current_path(config(folder));
    return folder;
  }
  // The site's English pages built once by d, with no question asked.
  static void buildEnglish(BuildDialog& d, const ScriptUi& ui) {
    d.open();
    d.fields.langMask = 1;
    ASSERT_EQ(d.start(), kOk);
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0];
  }
  // Maps each built page, keyed by its path without the folder prefix, to its text, leaving out
  // the config and templates folders, so two site copies compare page by page.
  static std::map<std::string, std::string> pages(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
      const std::string p = e.path().string();
      if (e.is_regular_file() && e.path().extension() == ".html" &&
          p.find("/config/") == std::string::npos && p.find("/templates/") == std::string::npos)
        out[p.substr(folder.size())] = slurp(p);
    }
    return out;
  }
};

// Cancels at the progress window's n-th showing, as a user's click would.
class CancelUi final : public NullUi {
 public:
  explicit CancelUi(int n) : n_(n) {}
  // Counts every showing; from the n-th one on each returns kErrCanceled, so CancelUi(30) lets 29
  // pass.
  [[nodiscard]] Code progressShow(Str) override { return ++shown_ >= n_ ? kErrCanceled : kOk; }
  // Records each box and answers OK, so nothing is ever confirmed or declined.
  UiButton messageBox(Str text, Str, int, bool) override {
    boxes.push_back(text.str());
    return UiButton::kOk;
  }
  std::vector<std::string> boxes;

 private:
  int n_, shown_ = 0;
};

// Deletion before anything is built finds 0 pages, shows "No pages to delete." and returns
// kErrQuiet, yet prepare has already written the record. A second dialog reads the stored settings
// back, and Max.pages is then checked with a bad and a padded value.
TEST_F(BuildDialogTest, StartWithAnEmptyMaxPagesStoresNoLimit) {
  const std::string site = demo("demo");
  ScriptUi ui;
  BuildDialog d(ui);
  d.open();
  EXPECT_EQ(d.fields.framePage, "main.html");
  EXPECT_EQ(d.fields.langMask, 31);
  d.fields.maxPages = "";
  d.fields.langMask = 1;
  d.fields.window = 4;
  d.fields.deletion = true;
  // Overwrite Deletion finds nothing to remove: nothing was built yet.
  EXPECT_EQ(d.start(), kErrQuiet);
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes.back(), "No pages to delete.");
  // Compares the last line of config.txt, the text after its final line end, with the record
  // written.
  EXPECT_EQ(slurp(config(site) + "/config.txt").substr(slurp(config(site) + "/config.txt").rfind('\n') + 1),
            "1,128,4,65535,0");
  EXPECT_EQ(d.written, 0u);
  BuildDialog again(ui);
  again.open();
  EXPECT_EQ(again.fields.maxPages, "");
  EXPECT_EQ(again.fields.window, 4);
  EXPECT_FALSE(again.fields.deletion);  // off at every opening

  again.fields.maxPages = "5x";
  // "5x" fails as a number, so start stops with kErrBadInput and writes nothing.
  EXPECT_EQ(again.start(), kErrBadInput);
  again.fields.maxPages = " 3 ";
  EXPECT_EQ(again.start(), kOk);
  EXPECT_EQ(again.written, 3u);
}

// A build that the page limit stopped says so, also when it wrote nothing.
TEST_F(BuildDialogTest, ABuildStoppedByMaxPagesSaysSo) {
  demo("demo");
  ScriptUi ui;
  BuildDialog d(ui);
  d.open();
  d.fields.langMask = 1;
  for (const auto& [max, text] : std::vector<std::pair<std::string, std::string>>{
           {"0", "The build stopped at Max.pages: 0 pages written. Leave Max.pages empty for no limit."},
           {"2", "The build stopped at Max.pages: 2 pages written. Leave Max.pages empty for no limit."}}) {
    d.fields.maxPages = max;
    ui.boxes.clear();
    EXPECT_EQ(d.start(), kOk);
    ASSERT_EQ(ui.boxes.size(), 1u) << max;
    EXPECT_EQ(ui.boxes[0], text);
  }
  d.fields.maxPages = "";
  d.fields.overwrite = true;
  ui.boxes.clear();
  EXPECT_EQ(d.start(), kOk);
  EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0];
}

// Deletion asks first with the number of pages, and reports them as deleted.
TEST_F(BuildDialogTest, DeletionAsksAndReportsTheDeletedPages) {
  const std::string site = demo("demo");
  ScriptUi ui;
  BuildDialog d(ui);
  buildEnglish(d, ui);
  std::size_t english = 0;
  // Counts the English pages the first build made, which is what the deletion should ask about and
  // remove.
  for (const auto& [page, text] : pages(site)) english += page.find("_en.html") != std::string::npos;
  ASSERT_GT(english, 10u);
  d.fields.deletion = true;
  d.fields.overwrite = true;
  // Declining returns kErrCanceled before any build, so the page is still there; accepting deletes
  // it.
  ui.buttons = {UiButton::kNo};
  EXPECT_EQ(d.start(), kErrCanceled);
  EXPECT_EQ(ui.boxes.back(), "Delete " + std::to_string(english) + " pages?");
  EXPECT_TRUE(std::filesystem::exists(site + "/dining_en.html"));
  ui.buttons = {UiButton::kYes};
  EXPECT_EQ(d.start(), kOk);
  EXPECT_FALSE(std::filesystem::exists(site + "/dining_en.html"));
  EXPECT_EQ(ui.boxes.back(), "Deleted: " + std::to_string(english));
  // finish moves the pages a deletion handled from written to deleted.
  EXPECT_EQ(d.written, 0u);
  EXPECT_EQ(d.deleted, english);
}

// A branch that got a child leaves its old page behind: the result offers
// to prune it.
TEST_F(BuildDialogTest, TheResultOffersToPruneThePagesTheTreeNoLongerMakes) {
  const std::string site = demo("demo");
  ScriptUi ui;
  BuildDialog d(ui);
  buildEnglish(d, ui);
  std::string tree = slurp(config(site) + "/Webloom.txt");
  // Puts a tab-indented breakfast line after the dining line, so dining becomes a branch whose
  // page goes to dining/index_en.html and leaves dining_en.html behind.
  const std::size_t at = tree.find("dining") + 6;
  tree.insert(tree.find('\n', at) + 1, "\tbreakfast\r\n");
  spit(config(site) + "/Webloom.txt", tree);
  // "No" keeps the orphan and clears the list, so the second build finds it again; "Yes" prunes it
  // and the last box says "Pruned: 1".
  for (UiButton answer : {UiButton::kNo, UiButton::kYes}) {
    ui.buttons = {answer};
    EXPECT_EQ(d.start(), kOk);
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.back().substr(0, 4), answer == UiButton::kNo ? "1 pa" : "Prun");
    EXPECT_EQ(std::filesystem::exists(site + "/dining_en.html"), answer == UiButton::kNo);
  }
  EXPECT_EQ(ui.boxes[ui.boxes.size() - 2],
            "1 page of earlier builds that the tree no longer produces:\n" + site +
                "/dining_en.html\nPrune them?");
  EXPECT_EQ(ui.boxes.back(), "Pruned: 1");
  EXPECT_TRUE(std::filesystem::exists(site + "/dining/index_en.html"));
  ui.boxes.clear();
  // With the orphan gone and the tree unchanged, a further build has nothing to report.
  EXPECT_EQ(d.start(), kOk);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(BuildDialogTest, PruneDeletesTheLostBranchesPagesAndSaysWhich) {
  const std::string site = demo("demo");
  ScriptUi ui;
  BuildDialog d(ui);
  d.open();
  d.fields.langMask = 0b1;
  ASSERT_EQ(d.start(), kOk) << (ui.boxes.empty() ? "" : ui.boxes.back());
  ASSERT_TRUE(std::filesystem::exists(site + "/dining_en.html"));
  std::string tree = slurp(config(site) + "/Webloom.txt");
  // Deleting the dining line drops that page from the tree.
  tree.erase(tree.find("dining"), std::string("dining\n").size());
  spit(config(site) + "/Webloom.txt", tree);

  // With Prune on, run skips the orphan search; the removal is reported through report.pruned
  // under "Pruned:".
  d.fields.prune = true;
  ASSERT_EQ(d.start(), kOk) << (ui.boxes.empty() ? "" : ui.boxes.back());
  EXPECT_FALSE(std::filesystem::exists(site + "/dining_en.html"));
  EXPECT_TRUE(std::filesystem::exists(site + "/rooms/index_en.html"));
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes.back(), "Pruned:\n" + site + "/dining_en.html");
}

TEST_F(BuildDialogTest, PleaseSetTheSourceFilesWritesNothing) {
  const std::string site = demo("demo");
  const std::string before = slurp(config(site) + "/config.txt");
  ScriptUi ui;
  BuildDialog d(ui);
  d.open();
  // prepare stops before writing, so config.txt keeps its bytes exactly.
  d.fields.treeFile.clear();
  EXPECT_EQ(d.start(), kErrQuiet);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0], "Please set the source files");
  EXPECT_EQ(slurp(config(site) + "/config.txt"), before);
}

TEST_F(BuildDialogTest, TheTreeButtonCreatesANewTreeWithTheDefaultTree) {
  const std::string site = demo("demo");
  // Scripts the chooser's answer with a file that does not exist yet, so the tree button creates
  // it with the default tree.
  answers(config(site) + "/other.txt\n");
  BuildDialog d(_ui());
  d.open();
  EXPECT_EQ(d.command(buildcmd::kTreeButton), kOk);
  EXPECT_EQ(d.fields.treeFile, config(site) + "/other.txt");
  EXPECT_EQ(slurp(config(site) + "/other.txt"), kDefaultTree);
}

// An existing tree file chosen is kept, so the dialog must not ask to
// replace it; the variables editor here leaves out the publishing names.
TEST_F(BuildDialogTest, TheTreeChooserDoesNotOfferToReplaceAndVariablesLeaveOutPublishing) {
  demo("demo");
  ScriptUi ui;
  // Installed as the global ui so _chooseFile and the variables editor record their flags and
  // forms in it; it is removed at the end.
  _uiSet(&ui);
  BuildDialog d(ui);
  d.open();
  EXPECT_EQ(d.command(buildcmd::kTreeButton), kErrCanceled);
  ASSERT_EQ(ui.fileFlags.size(), 1u);
  // Only the tree button asks the chooser to keep an existing file; the frame button passes 0 for
  // that flag.
  EXPECT_EQ(ui.fileFlags[0] & kChooseKeepExisting, kChooseKeepExisting);
  EXPECT_EQ(d.command(buildcmd::kFrameButton), kErrCanceled);
  EXPECT_EQ(ui.fileFlags[1] & kChooseKeepExisting, 0);
  (void)d.command(buildcmd::kVariables);
  ASSERT_EQ(ui.shownForms.size(), 1u);
  std::string names;
  for (const UiField& f : ui.shownForms[0].fields) names += f.label + ",";
  EXPECT_NE(names.find("RELPATH$"), std::string::npos) << names;
  EXPECT_EQ(names.find("PUBLISH_AT$"), std::string::npos) << names;
  EXPECT_EQ(names.find("SSL_MACHINE$"), std::string::npos) << names;
  _uiSet(nullptr);
}

TEST_F(BuildDialogTest, CancelLeavesEveryPageOldOrNew) {
  // The old pages, then the new ones in a copy, then a cancelled build.
  const std::string site = demo("demo");
  ScriptUi ui;
  BuildDialog d(ui);
  d.open();
  d.fields.overwrite = true;
  ASSERT_EQ(d.start(), kOk);
  const auto old = pages(site);
  ASSERT_GT(old.size(), 20u);
  // Changes the tagline in every language file so that each page differs between the old build and
  // the new one.
  for (const char* lang : {"en", "es", "fr", "de", "it"}) {
    const std::string texts = config(site) + "/Webloom_" + lang + ".txt";
    std::string t = slurp(texts);
    const std::size_t at = t.find("Site_tagline=");
    ASSERT_NE(at, std::string::npos) << texts;
    spit(texts, t.insert(at + 13, "Changed: "));
  }
  std::filesystem::current_path(start_);
  // The copy, built in full, gives the new text of each page to compare against.
  std::filesystem::copy(site, path("copy"), std::filesystem::copy_options::recursive);
  std::filesystem::current_path(config(path("copy")));
  BuildDialog full(ui);
  full.open();
  full.fields.overwrite = true;
  ASSERT_EQ(full.start(), kOk);
  const auto fresh = pages(path("copy"));

  std::filesystem::current_path(config(site));
  // Cancels at the 30th progress showing, partway through the build.
  CancelUi cancel(30);
  BuildDialog c(cancel);
  c.open();
  c.fields.overwrite = true;
  ASSERT_EQ(c.prepare(), kOk);
  BuildReport r = c.run(cancel);
  EXPECT_TRUE(r.cancelled);
  // A cancel is not reported as an error, so finish shows no box.
  EXPECT_EQ(c.finish(r), kErrCanceled);
  EXPECT_TRUE(cancel.boxes.empty());
  int changed = 0, same = 0;
  for (const auto& [page, text] : pages(site)) {
    ASSERT_TRUE(old.count(page) && fresh.count(page)) << page;
    EXPECT_TRUE(text == old.at(page) || text == fresh.at(page)) << page;
    // changed counts pages that got their new text, same those that kept their old text although
    // the new build differs: both must be above 0.
    if (text != old.at(page)) ++changed;
    else if (old.at(page) != fresh.at(page)) ++same;
  }
  EXPECT_GT(changed, 0);
  EXPECT_GT(same, 0);
}

}  // namespace
}  // namespace wl::testing
