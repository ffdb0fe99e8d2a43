#include "app/build_dialog.h"

#include <map>

#include "app/test_support.h"

namespace wl::testing {
namespace {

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
    std::filesystem::current_path(config(folder));
    return folder;
  }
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
  [[nodiscard]] Code progressShow(Str) override { return ++shown_ >= n_ ? kErrCanceled : kOk; }
  UiButton messageBox(Str text, Str, int, bool) override {
    boxes.push_back(text.str());
    return UiButton::kOk;
  }
  std::vector<std::string> boxes;

 private:
  int n_, shown_ = 0;
};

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
  EXPECT_EQ(d.start(), kOk) << (ui.boxes.empty() ? "" : ui.boxes.back());
  EXPECT_EQ(slurp(config(site) + "/config.txt").substr(slurp(config(site) + "/config.txt").rfind('\n') + 1),
            "1,128,4,65535,0");
  EXPECT_EQ(d.written, 0u);  // Overwrite Deletion removed nothing: nothing was there
  BuildDialog again(ui);
  again.open();
  EXPECT_EQ(again.fields.maxPages, "");
  EXPECT_EQ(again.fields.window, 4);
  EXPECT_FALSE(again.fields.deletion);  // off at every opening

  again.fields.maxPages = "5x";
  EXPECT_EQ(again.start(), kErrBadInput);
  again.fields.maxPages = " 3 ";
  EXPECT_EQ(again.start(), kOk);
  EXPECT_EQ(again.written, 3u);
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
  tree.erase(tree.find("dining"), std::string("dining\n").size());
  spit(config(site) + "/Webloom.txt", tree);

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
  d.fields.treeFile.clear();
  EXPECT_EQ(d.start(), kErrQuiet);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0], "Please set the source files");
  EXPECT_EQ(slurp(config(site) + "/config.txt"), before);
}

TEST_F(BuildDialogTest, TheTreeButtonCreatesANewTreeWithTheDefaultTree) {
  const std::string site = demo("demo");
  answers(config(site) + "/other.txt\n");
  BuildDialog d(_ui());
  d.open();
  EXPECT_EQ(d.command(buildcmd::kTreeButton), kOk);
  EXPECT_EQ(d.fields.treeFile, config(site) + "/other.txt");
  EXPECT_EQ(slurp(config(site) + "/other.txt"), kDefaultTree);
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
  for (const char* lang : {"en", "es", "fr", "de", "it"}) {
    const std::string texts = config(site) + "/Webloom_" + lang + ".txt";
    std::string t = slurp(texts);
    const std::size_t at = t.find("Site_tagline=");
    ASSERT_NE(at, std::string::npos) << texts;
    spit(texts, t.insert(at + 13, "Changed: "));
  }
  std::filesystem::current_path(start_);
  std::filesystem::copy(site, path("copy"), std::filesystem::copy_options::recursive);
  std::filesystem::current_path(config(path("copy")));
  BuildDialog full(ui);
  full.open();
  full.fields.overwrite = true;
  ASSERT_EQ(full.start(), kOk);
  const auto fresh = pages(path("copy"));

  std::filesystem::current_path(config(site));
  CancelUi cancel(30);
  BuildDialog c(cancel);
  c.open();
  c.fields.overwrite = true;
  ASSERT_EQ(c.prepare(), kOk);
  BuildReport r = c.run(cancel);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(c.finish(r), kErrCanceled);
  EXPECT_TRUE(cancel.boxes.empty());
  int changed = 0, same = 0;
  for (const auto& [page, text] : pages(site)) {
    ASSERT_TRUE(old.count(page) && fresh.count(page)) << page;
    EXPECT_TRUE(text == old.at(page) || text == fresh.at(page)) << page;
    if (text != old.at(page)) ++changed;
    else if (old.at(page) != fresh.at(page)) ++same;
  }
  EXPECT_GT(changed, 0);
  EXPECT_GT(same, 0);
}

}  // namespace
}  // namespace wl::testing
