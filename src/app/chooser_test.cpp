#include "app/chooser.h"

#include "app/build_dialog.h"
#include "app/test_support.h"
#include "runtime/context.h"
#include "services/paths.h"

namespace wl::testing {
namespace {

using ChooserTest = AppTest;

TEST_F(ChooserTest, FirstStartBrowsesCreatesTheTreeAndRemembersTheSite) {
  std::filesystem::create_directories(path("sites/hotel"));
  answers("1\n" + path("sites/hotel") + "\nY\n");
  int selection = -1;
  ChosenSite chosen;
  ASSERT_EQ(_siteChoose(_ui(), &selection, &chosen), kOk);
  EXPECT_EQ(selection, 1);
  EXPECT_EQ(chosen.folder, path("sites/hotel"));
  EXPECT_EQ(chosen.name, "hotel");
  // The starter site of the command line: a record without a page limit, a
  // frame page, sub-pages and texts, so the first build writes pages.
  const std::string site = path("sites/hotel");
  EXPECT_EQ(slurp(site + "/config/Webloom/Webloom.txt").find("about_us\r\n\tcontact_us"), 7u);
  EXPECT_EQ(slurp(site + "/config/Webloom/config.txt"),
            "main.html\r\nWebloom.txt\r\nmacros.txt\r\n1,128,0,65535,0");
  for (const char* f : {"templates/frames/main.html", "templates/frames/pages/default.sub.html",
                        "templates/frames/texts/en/index_en.txt", "config/Webloom/Webloom_en.txt"})
    EXPECT_TRUE(std::filesystem::exists(site + "/" + f)) << f;
  EXPECT_EQ(slurp(path("historic.txt")), path("sites/hotel") + ",hotel\r\n");
  EXPECT_EQ(slurp(path("lastfolder.txt")), path("sites/hotel"));
  EXPECT_EQ(pathtext::cwd(), path("sites/hotel/config/Webloom"));
  // And it builds as it is.
  ScriptUi ui;
  BuildDialog d(ui);
  d.open();
  EXPECT_EQ(d.fields.maxPages, "");
  EXPECT_EQ(d.start(), kOk) << (ui.boxes.empty() ? "" : ui.boxes[0]);
  EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0];
  EXPECT_GE(d.written, 5u);
  EXPECT_NE(slurp(site + "/about_us/contact_us_en.html").find("<html"), std::string::npos);
}

TEST_F(ChooserTest, TheRunLoopComesBackToTheChooserUntilItIsCancelled) {
  const std::string hotel = site("hotel"), inn = site("inn");
  spit(path("historic.txt"), hotel + ",hotel\r\n" + inn + ",inn\r\n");
  ScriptUi ui;
  ui.picks = {2, 3, 0};  // hotel, then inn, then Cancel
  RunLoop loop;
  loop.args = {"webloom-desktop"};
  loop.ui = &ui;
  std::vector<std::string> opened;
  loop.mainWindow = [&](const ChosenSite& chosen, const std::string& tree, int* language,
                        std::string* url) {
    opened.push_back(chosen.name + " " + tree + " " + pathtext::cwd());
    *language = chosen.name == "inn" ? 2 : 0;
    *url = chosen.name + ".example";
  };
  EXPECT_EQ(loop.run(), kErrCanceled);
  EXPECT_EQ(loop.passes, 3);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], "hotel Webloom.txt " + config(hotel));
  EXPECT_EQ(opened[1], "inn Webloom.txt " + config(inn));
  // Each pass offers the site picked last.
  ASSERT_EQ(ui.choosers.size(), 3u);
  EXPECT_EQ(ui.choosers[1].initial, 2);
  EXPECT_EQ(ui.choosers[2].initial, 3);
  // Each close went back to the start folder and saved there.
  EXPECT_EQ(pathtext::cwd(), start_);
  EXPECT_EQ(slurp(path("hotel.txt")), "EN\r\nhotel.example\r\n");
  EXPECT_EQ(slurp(path("inn.txt")), "FR\r\ninn.example\r\n");
  EXPECT_TRUE(std::filesystem::exists(path("config.txt")));
  (void)_rtStart();
  ASSERT_EQ(_appStart({"webloom-desktop"}), kOk);
}

TEST_F(ChooserTest, OnlyBrowseOrCreateWithoutHistoricAndFlagsFromTheLineCount) {
  ScriptUi ui;
  int selection = -1;
  ChosenSite chosen;
  EXPECT_EQ(_siteChoose(ui, &selection, &chosen), kErrCanceled);
  ASSERT_EQ(ui.choosers.size(), 1u);
  EXPECT_EQ(ui.choosers[0].title, "Choose Site");
  EXPECT_EQ(ui.choosers[0].items, std::vector<std::string>{"Browse or Create"});
  EXPECT_EQ(ui.choosers[0].flags, 9);
  EXPECT_EQ(ui.choosers[0].initial, -1);

  for (int lines : {9, 10}) {
    std::string text;
    for (int k = 0; k < lines; ++k) text += "/srv/s" + std::to_string(k) + ",s" + std::to_string(k) + "\r\n";
    spit(path("historic.txt"), text);
    ScriptUi u;
    selection = 3;
    EXPECT_EQ(_siteChoose(u, &selection, &chosen), kErrCanceled);
    EXPECT_EQ(u.choosers[0].flags, lines < 10 ? 9 : 11) << lines;
    EXPECT_EQ(u.choosers[0].initial, 3);
    EXPECT_EQ(u.choosers[0].items.size(), static_cast<std::size_t>(lines + 1));
    EXPECT_EQ(u.choosers[0].items[2], "s1");
  }
}

TEST_F(ChooserTest, HistoricLines) {
  const std::string hotel = site("hotel");
  spit(path("historic.txt"), "a,tiny\r\n\r\n" + hotel + "\n");
  ScriptUi ui;
  ui.picks = {2};
  int selection = -1;
  ChosenSite chosen;
  // A one-character folder returns to the chooser without opening anything.
  EXPECT_EQ(_siteChoose(ui, &selection, &chosen), kErrQuiet);
  EXPECT_EQ(pathtext::cwd(), start_);
  EXPECT_EQ(ui.choosers[0].items, (std::vector<std::string>{"Browse or Create", "tiny", hotel}));
  // A line without a comma opens its folder and leaves the name empty.
  ui.picks = {3};
  ASSERT_EQ(_siteChoose(ui, &selection, &chosen), kOk);
  EXPECT_EQ(selection, 3);
  EXPECT_EQ(chosen.folder, hotel);
  EXPECT_EQ(chosen.name, "");
  EXPECT_EQ(pathtext::cwd(), config(hotel));
}

TEST_F(ChooserTest, RefusalsAndFailures) {
  std::filesystem::create_directories(path("empty"));
  ScriptUi ui;
  int selection = -1;
  ChosenSite chosen;
  // The folder browser cancelled.
  ui.picks = {1};
  EXPECT_EQ(_siteChoose(ui, &selection, &chosen), kErrCanceled);
  // No tree and the user does not want one: back to the chooser, nothing written.
  ui.picks = {1};
  ui.folders = {path("empty")};
  ui.buttons = {UiButton::kNo};
  EXPECT_EQ(_siteChoose(ui, &selection, &chosen), kErrQuiet);
  EXPECT_EQ(ui.boxes.back(), "No Tree found. Create?");
  EXPECT_FALSE(std::filesystem::exists(path("empty/config")));
  EXPECT_FALSE(std::filesystem::exists(path("historic.txt")));
  // A folder that cannot hold the configuration folder: 131 with the folder.
  spit(path("file"), "x");
  ui.picks = {1};
  ui.folders = {path("file")};
  ui.buttons = {UiButton::kYes};
  EXPECT_EQ(_siteChoose(ui, &selection, &chosen), kErrQuiet);
  EXPECT_NE(ui.boxes.back().find("File I/O"), std::string::npos) << ui.boxes.back();
  EXPECT_NE(ui.boxes.back().find(path("file")), std::string::npos) << ui.boxes.back();
}

}  // namespace
}  // namespace wl::testing
