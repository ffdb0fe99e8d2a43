/*
 * Drives Twinfold over two empty temporary folders, L and R. Each test writes files with put (the
 * optional number is a modification time offset in milliseconds), compares or runs a command, and
 * then checks markers, line texts, files on disk and what the UI was asked. RecordingUi answers
 * from queues the test fills in advance and records every question, so the answers must be queued
 * before the command that asks them. SetUp installs this UI for every test.
 */
#include "twinfold/twinfold.h"

#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/cmdline.h"
#include "services/messages.h"
#include "services/ui.h"
#include "twinfold/test_support.h"

namespace wl {
namespace {

using testing::slurp;
using testing::spit;
using testing::TwinTest;

// A Ui that also records opened files, chosen folders and item lists.
class RecordingUi final : public NullUi {
 public:
  // boxes keeps each message box text in order; answers are taken from the front, and Ok is
  // returned once they run out.
  std::vector<std::string> boxes, opened;
  std::vector<UiButton> answers;
  std::vector<std::vector<std::string>> lists;
  std::string folder;  // the folder the chooser answers
  std::vector<int> choices;
  std::vector<std::string> formAnswers;

  UiButton messageBox(Str text, Str, int, bool) override {
    boxes.push_back(text.str());
    if (answers.empty()) return UiButton::kOk;
    UiButton b = answers.front();
    answers.erase(answers.begin());
    return b;
  }
  [[nodiscard]] Code openFile(Str p) override {
    opened.push_back(p.str());
    return kOk;
  }
  [[nodiscard]] Code chooseFolder(Str, Str, std::string* p) override {
    *p = folder;
    return folder.empty() ? kErrCanceled : kOk;
  }
  [[nodiscard]] Code chooseItem(Str, const std::vector<std::string>& items, int, int,
                                int* index) override {
    lists.push_back(items);
    *index = choices.empty() ? 0 : choices.front();
    if (!choices.empty()) choices.erase(choices.begin());
    return *index ? kOk : kErrCanceled;
  }
  std::vector<std::string> progress;  // texts shown, "" for a close
  std::size_t cancelAfter = SIZE_MAX;   // progress texts before Cancel is pressed
  [[nodiscard]] Code progressShow(Str text) override {
    progress.push_back(text.str());
    // With cancelAfter 2, the third text shown gets kErrCanceled: the caption and a.txt pass, and
    // the pass stops at b.txt.
    return progress.size() > cancelAfter ? kErrCanceled : kOk;
  }
  void progressClose() override { progress.push_back(""); }
  [[nodiscard]] Code inputDialog(UiForm& form) override {
    // Fields are filled in order from formAnswers; fields beyond the answers keep their values.
    for (std::size_t i = 0; i < form.fields.size() && i < formAnswers.size(); ++i)
      form.fields[i].value = formAnswers[i];
    return kOk;
  }
};

class TwinfoldTest : public TwinTest {
 protected:
  void SetUp() override {
    TwinTest::SetUp();
    _uiSet(&ui);
    // L and R exist in every test, so compare() works even when a test puts files on one side
    // only.
    std::filesystem::create_directories(path("L"));
    std::filesystem::create_directories(path("R"));
  }
  [[nodiscard]] Code compare() { return tw.compareFolders(path("L"), path("R")); }
  // The marker of the pair at index, from whichever side has a line.
  std::string marker(std::size_t i) const {
    const std::string& l = tw.lines(Side::kLeft)[i];
    const std::string& r = tw.lines(Side::kRight)[i];
    // A missing side's line is empty, so the marker is read from the other side's line; a marker
    // is always its line's last two characters.
    const std::string& any = l.empty() ? r : l;
    return any.substr(any.size() - 2);
  }
  std::vector<std::string> markers() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < tw.lines(Side::kLeft).size(); ++i) out.push_back(marker(i));
    return out;
  }

  RecordingUi ui;
  Twinfold tw;
};

TEST_F(TwinfoldTest, RelationsWithTheOneSecondTolerance) {
  // 900 ms is within kTwinTolerance (1000), so the files count as equal; 1500 ms is beyond it.
  put("L/a.txt", "x", 900);  // 0.9 s apart: equal
  put("R/a.txt", "x", 0);
  put("L/b.txt", "x", 1500);  // 1.5 s later on the left
  put("R/b.txt", "x", 0);
  put("L/c.txt", "x", 0);  // 1.5 s later on the right
  put("R/c.txt", "x", 1500);
  put("L/d.txt", "x");   // left only
  put("R/e.txt", "x");   // right only
  put("L/f.txt", "x", 5000);  // newer, but adapted on the right
  put("R/f.txt", "x", 0);
  // The adapted names are lower-cased, so adap/F.TXT marks f.txt as adapted (##) even though the
  // left file is newer.
  put("R/adap/F.TXT", "x");
  ASSERT_EQ(compare(), kOk);
  // Rows come in name order, a to f.
  EXPECT_EQ(markers(), (std::vector<std::string>{"==", ">>", "<<", "++", "XX", "##"}));
  EXPECT_TRUE(tw.lines(Side::kRight)[3].empty());
  EXPECT_TRUE(tw.lines(Side::kLeft)[4].empty());
}

TEST_F(TwinfoldTest, LineFormatAndWidening) {
  put("L/index.html", std::string(1234567, 'x'), 0);
  ASSERT_EQ(compare(), kOk);
  const std::string& line = tw.lines(Side::kLeft)[0];
  // 67 characters = 1 + name padded to width 39 + 9 for "1,234,567" + 1 + 8 for the date + 1 + 5
  // for the time + 1 + 2 for the marker; the last 27 are everything after the name.
  std::string expected = " index.html" + std::string(29, ' ') + "1,234,567 ";
  char date[16];
  std::time_t t = noon();
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(date, sizeof date, "%d-%m-%y", &tm);
  expected += std::string(date) + " 12:00 ++";
  EXPECT_EQ(line, expected);
  EXPECT_EQ(line.size(), 67u);
  EXPECT_EQ(_twinLineName(line), "index.html");
  EXPECT_EQ(tw.layout(8).dialogWidth, 1050);
  std::string longName(50, 'n');
  put("R/" + longName, "x");
  ASSERT_EQ(compare(), kOk);
  // A 50-character name widens the column by 11, so the line is 78 characters and each box grows
  // by 8 × 11.
  EXPECT_EQ(tw.lines(Side::kRight)[1].size(), 78u);
  EXPECT_EQ(_twinLineName(tw.lines(Side::kRight)[1]), longName);
  TwinLayout l = tw.layout(8);
  EXPECT_EQ(l.dialogWidth, 2 * 8 * 11 + 1050);
  EXPECT_EQ(l.boxWidth, 8 * 11 + 500);
  EXPECT_EQ(l.rightBoxX, 8 * 11 + 521);
}

TEST_F(TwinfoldTest, NamesDifferingInCaseArePaired) {
  put("L/Logo.PNG", "new", 5000);
  put("R/logo.png", "old", 0);
  ASSERT_EQ(compare(), kOk);
  ASSERT_EQ(markers(), (std::vector<std::string>{">>"}));
  ASSERT_EQ(tw.copyPair(Side::kLeft, 0), kOk);
  // Names differing only in case form one pair, and the copy writes into the right file's own
  // name.
  EXPECT_EQ(read("R/logo.png"), "new");  // the right file keeps its own spelling
  EXPECT_FALSE(exists("R/Logo.PNG"));
  EXPECT_EQ(markers(), (std::vector<std::string>{"=="}));
}

// FIFOs and links out of the folder are left out, and said so; a killed
// copy's temporary file is no file of the folder.
TEST_F(TwinfoldTest, SpecialEntriesAreLeftOutAndTold) {
  put("L/a.txt", std::string(8192, 'a'), 5000);
  put("R/a.txt", "old", 0);
  ASSERT_EQ(mkfifo(path("L/pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/etc/hostname", path("L/host").c_str()), 0);
  ASSERT_EQ(symlink("a.txt", path("L/same.txt").c_str()), 0);
  // killedCopy leaves a temporary file on the right; the comparison removes it and neither lists
  // it nor counts it as skipped.
  std::string left = killedCopy("L/a.txt", "R/a.txt");
  ASSERT_TRUE(exists("R/" + left));
  ASSERT_EQ(compare(), kOk);
  // same.txt links inside the folder and is listed as a left-only file; host links outside and is
  // skipped.
  EXPECT_EQ(markers(), (std::vector<std::string>{">>", "++"}));
  EXPECT_EQ(_twinLineName(tw.lines(Side::kLeft)[1]), "same.txt");
  ASSERT_EQ(tw.skipped().size(), 2u);
  EXPECT_EQ(tw.skipped()[0].path, path("L/host"));
  EXPECT_EQ(tw.skipped()[0].reason, "link out of the folder");
  EXPECT_EQ(tw.skipped()[1].path, path("L/pipe"));
  EXPECT_EQ(tw.skipped()[1].reason, "not a regular file");
  EXPECT_FALSE(exists("R/" + left));
}

TEST_F(TwinfoldTest, DeletingTheLeftFileLeavesXX) {
  put("L/a.txt", "new", 5000);
  put("R/a.txt", "old", 0);
  ASSERT_EQ(compare(), kOk);
  ASSERT_EQ(tw.deleteFile(Side::kLeft, 0), kOk);
  EXPECT_FALSE(exists("L/a.txt"));
  EXPECT_TRUE(tw.lines(Side::kLeft)[0].empty());
  EXPECT_EQ(marker(0), "XX");
  // The delete leaves a Backups folder, and the row stays with only its right line, marked XX.
  EXPECT_TRUE(exists("Backups"));
  EXPECT_EQ(tw.deleteFile(Side::kLeft, 0), kErrBadInput);  // nothing left to delete
}

TEST_F(TwinfoldTest, BulkCopiesOnlyTheNewerSideAndNeverAdapted) {
  put("L/a.txt", "new a", 5000);
  put("R/a.txt", "old a", 0);
  put("L/b.txt", "new b", 5000);
  put("R/b.txt", "old b", 0);
  put("R/adap/b.txt", "mine");
  put("L/c.txt", "c", 0);
  put("R/c.txt", "newer c", 5000);
  ASSERT_EQ(compare(), kOk);
  ui.answers = {UiButton::kYes};
  // Only left-newer pairs are copied: a.txt; b.txt is newer too but has an adap copy, so it stays
  // ##, and c.txt is right-newer.
  EXPECT_EQ(tw.command(twcmd::kAllRight), kOk);
  EXPECT_EQ(ui.boxes, (std::vector<std::string>{"1 Files. Continue?"}));
  EXPECT_EQ(read("R/a.txt"), "new a");
  EXPECT_EQ(read("R/b.txt"), "old b");
  EXPECT_EQ(read("L/c.txt"), "c");
  EXPECT_EQ(markers(), (std::vector<std::string>{"==", "##", "<<"}));
  // Answered No: the counting pass only.
  ui.answers = {UiButton::kNo};
  EXPECT_EQ(tw.command(twcmd::kAllLeft), kOk);
  EXPECT_EQ(read("L/c.txt"), "c");
  ui.answers = {UiButton::kYes};
  EXPECT_EQ(tw.command(twcmd::kAllLeft), kOk);
  EXPECT_EQ(read("L/c.txt"), "newer c");
}

// The copying pass names each file in the progress window; its Cancel
// stops between two files.
TEST_F(TwinfoldTest, BulkCopyShowsProgressAndStopsOnCancel) {
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) {
    put(std::string("L/") + n, "new", 5000);
    put(std::string("R/") + n, "old", 0);
  }
  ASSERT_EQ(compare(), kOk);
  ui.answers = {UiButton::kYes};
  // The third progress text is refused, so a.txt is copied, b.txt is not, and the window is closed
  // ("").
  ui.cancelAfter = 2;  // the caption, a.txt, then Cancel
  EXPECT_EQ(tw.command(twcmd::kAllRight), kErrCanceled);
  const std::string caption = _msgText(msg::kProgress).str();
  EXPECT_EQ(ui.progress, (std::vector<std::string>{caption, path("L/a.txt"), path("L/b.txt"), ""}));
  EXPECT_EQ(read("R/a.txt"), "new");
  EXPECT_EQ(read("R/b.txt"), "old");
  EXPECT_EQ(markers(), (std::vector<std::string>{"==", ">>", ">>"}));
}

TEST_F(TwinfoldTest, OnLineHelpOpensTheTwinfoldSection) {
  tw.guide = path("guide/index.html");
  // A missing guide gives kErrFileNotFound and opens nothing.
  EXPECT_EQ(tw.command(twcmd::kHelp), kErrFileNotFound);
  EXPECT_TRUE(ui.opened.empty());
  std::filesystem::create_directories(path("guide"));
  spit(tw.guide, "<html></html>");
  EXPECT_EQ(tw.command(twcmd::kHelp), kOk);
  EXPECT_EQ(ui.opened, (std::vector<std::string>{tw.guide + "#twinfold"}));
}

TEST_F(TwinfoldTest, RestoreEqualsOnlyWithEqualContents) {
  put("L/same.txt", "same", 5000);
  put("R/same.txt", "same", 0);
  put("L/diff.txt", "left", 5000);
  put("R/diff.txt", "rght", 0);
  ASSERT_EQ(compare(), kOk);
  ui.answers = {UiButton::kYes};
  EXPECT_EQ(tw.command(twcmd::kRestoreEquals), kOk);
  EXPECT_EQ(ui.boxes.back(), "1 Files. Continue?");
  // Only same.txt has equal contents, so only it is restored; it takes the right file's time and
  // becomes ==, while diff.txt stays >>.
  EXPECT_EQ(mtimeMs("L/same.txt"), 0);  // the right file came back over the left
  EXPECT_EQ(mtimeMs("L/diff.txt"), 5000);
  EXPECT_EQ(markers(), (std::vector<std::string>{">>", "=="}));
}

// The bulk question answered from the unattended answers file.
TEST_F(TwinfoldTest, BulkAnsweredFromTheAnswersFile) {
  put("L/a.txt", "new", 5000);
  put("R/a.txt", "old", 0);
  spit(path("answers.txt"), "N\nY\n");
  // MODE=TRACK together with the answers file makes the Yes/No question read N and then Y from the
  // file, so no box reaches the UI.
  _cmdSetLine("webloom MODE=TRACK"_s);
  ASSERT_EQ(_uiAnswersOpen(Str::of(path("answers.txt"))), kOk);
  ASSERT_TRUE(_uiUnattended());
  ASSERT_EQ(compare(), kOk);
  EXPECT_EQ(tw.command(twcmd::kAllRight), kOk);
  EXPECT_EQ(read("R/a.txt"), "old");
  EXPECT_EQ(tw.command(twcmd::kAllRight), kOk);
  EXPECT_EQ(read("R/a.txt"), "new");
  EXPECT_TRUE(ui.boxes.empty());
  // A plain command line is set again at the end of the test.
  _cmdSetLine("webloom"_s);
}

TEST_F(TwinfoldTest, ExportEqualsAndNotEquals) {
  put("L/eq.txt", "same", 0);
  put("R/eq.txt", "same", 0);
  put("L/newer-same.txt", "same", 5000);
  put("R/newer-same.txt", "same", 0);
  put("L/newer-diff.txt", "left", 5000);
  put("R/newer-diff.txt", "rght", 0);
  put("L/only.txt", "x");
  ASSERT_EQ(compare(), kOk);
  ui.folder = path("eq");
  std::filesystem::create_directories(ui.folder);
  ui.answers = {UiButton::kYes};
  EXPECT_EQ(tw.command(twcmd::kExportEquals), kOk);
  // Export Equals goes by contents, not time: eq.txt and newer-same.txt are exported, only.txt is
  // in neither folder, and newer-diff.txt goes to ne.
  EXPECT_EQ(ui.boxes.back(), "2 Files. Continue?");
  ui.folder = path("ne");
  ui.answers = {UiButton::kYes};
  EXPECT_EQ(tw.command(twcmd::kExportNotEquals), kOk);
  auto names = [&](const std::string& rel) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path(rel)))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names("eq"), (std::vector<std::string>{"eq.txt", "newer-same.txt"}));
  EXPECT_EQ(names("ne"), (std::vector<std::string>{"newer-diff.txt"}));
}

TEST_F(TwinfoldTest, FullTreeCompareListsFindings) {
  put("L/a.txt", "aaaa", 5000);
  put("R/a.txt", "bbbb", 0);
  put("L/sub/x,y.txt", "x");
  put("R/only.txt", "x");
  ASSERT_EQ(compare(), kOk);
  std::size_t before = _tabCount(38);
  // Item 2 and then item 3 are opened, and 0 ends the list; the left-only sub/x,y.txt reports not
  // found in R, and only.txt reports not found in L.
  ui.choices = {2, 3, 0};
  tw.diffViewers.clear();
  EXPECT_EQ(tw.command(twcmd::kFullTreeCompare), kOk);
  ASSERT_FALSE(ui.lists.empty());
  // DF marks a differing file and NF a file found on one side only; subfolders are walked, and a
  // comma in a path is shown as a blank.
  EXPECT_EQ(ui.lists[0], (std::vector<std::string>{"DF) a.txt", "NF) sub/x y.txt", "NF) only.txt"}));
  // Full Tree Compare leaves table 38 with the same number of rows it had before.
  EXPECT_EQ(_tabCount(38), before);
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0], "File not found in " + path("R"));
  EXPECT_EQ(ui.boxes[1], "File not found in " + path("L"));
  // Nothing left to find.
  std::filesystem::remove_all(path("L"));
  std::filesystem::remove_all(path("R"));
  put("L/a.txt", "same", 0);
  put("R/a.txt", "same", 0);
  ui.boxes.clear();
  EXPECT_EQ(tw.command(twcmd::kFullTreeCompare), kOk);
  EXPECT_EQ(ui.boxes, (std::vector<std::string>{"All files are equals"}));
}

TEST_F(TwinfoldTest, CompareShowsTheDifferences) {
  put("L/a.txt", "one\ntwo\n", 5000);
  put("R/a.txt", "one\nTWO\n", 0);
  put("L/b.xml", "x");
  ASSERT_EQ(compare(), kOk);
  // No listed viewer runs, so the `diff -u` output is opened as a text file.
  tw.diffViewers = {"no-such-viewer-here"};
  ASSERT_EQ(tw.comparePair(0), kOk);
  ASSERT_EQ(ui.opened.size(), 1u);
  std::string diff = slurp(ui.opened[0]);
  EXPECT_NE(diff.find("-two"), std::string::npos) << diff;
  EXPECT_NE(diff.find("+TWO"), std::string::npos) << diff;
  std::remove(ui.opened[0].c_str());
  // b.xml exists on the left only, so Compare refuses it with kErrRemoved.
  EXPECT_EQ(tw.comparePair(1), kErrRemoved);
}

TEST_F(TwinfoldTest, GotoPairsInHistoric) {
  std::filesystem::create_directories(path("M"));
  put("M/m.txt", "m");
  spit(path("historic.txt"), "'" + path("L") + "," + path("R") + "'\r\n'" + path("M") + "," +
                                 path("R") + "'\r\n");
  ASSERT_EQ(tw.start(), kOk);
  EXPECT_EQ(tw.gotoMenu()[0], path("L") + "   <-->   " + path("R"));
  EXPECT_EQ(_sysInt(sys::kUser01), 1);
  // Menu id kGotoFirst + k - 1 opens entry k, so +1 opens the second pair, M against R.
  EXPECT_EQ(tw.command(twcmd::kGotoFirst + 1), kOk);
  EXPECT_EQ(tw.folder(Side::kLeft), path("M"));
  EXPECT_EQ(tw.command(twcmd::kMoveUp), kOk);
  EXPECT_EQ(_sysInt(sys::kUser01), 1);
  // After Move Up the file is rewritten with M first and no trailing CRLF.
  EXPECT_EQ(read("historic.txt"), "'" + path("M") + "," + path("R") + "'\r\n'" + path("L") + "," +
                                      path("R") + "'");
  EXPECT_EQ(tw.command(twcmd::kMoveDown), kOk);
  EXPECT_EQ(_sysInt(sys::kUser01), 2);
  // Deleting entry 2 leaves entry 1 current, and L against R is compared again.
  EXPECT_EQ(tw.command(twcmd::kDeleteEntry), kOk);
  EXPECT_EQ(_sysInt(sys::kUser01), 1);
  ASSERT_EQ(tw.gotoPairs().size(), 1u);
  EXPECT_EQ(tw.folder(Side::kLeft), path("L"));
  // Insert Current puts the pair first; the same pair further down goes.
  ASSERT_EQ(tw.setFolder(Side::kLeft, path("M")), kOk);
  EXPECT_EQ(tw.command(twcmd::kInsertCurrent), kOk);
  EXPECT_EQ(tw.gotoPairs(), (std::vector<std::string>{"'" + path("M") + "," + path("R") + "'",
                                                       "'" + path("L") + "," + path("R") + "'"}));
  ASSERT_EQ(tw.setFolder(Side::kLeft, path("L")), kOk);
  EXPECT_EQ(tw.command(twcmd::kInsertCurrent), kOk);
  EXPECT_EQ(tw.gotoPairs().size(), 2u);
  EXPECT_EQ(tw.gotoPairs()[0], "'" + path("L") + "," + path("R") + "'");
  // Without a current entry the Menu commands only say so.
  _sysIntSet(sys::kUser01, 0);
  EXPECT_EQ(tw.command(twcmd::kMoveDown), kOk);
  EXPECT_EQ(ui.boxes.back(), "Please, choose a Goto entry or Insert Current");
  EXPECT_EQ(tw.setFolder(Side::kRight, path("nowhere")), kErrFileNotFound);
}

TEST_F(TwinfoldTest, RpcConfigurationSaved) {
  // The answers fill the four RPC fields in form order.
  ui.formAnswers = {"1", "/home/me", "192.168.1.1-9", "box"};
  ASSERT_EQ(tw.start(), kOk);
  EXPECT_EQ(tw.command(twcmd::kRpcConfig), kOk);
  std::string cfg = read("config.txt");
  EXPECT_NE(cfg.find("HOME$='/home/me'"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("NAME_ALIAS$='box'"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("USE_RPC=1"), std::string::npos) << cfg;
}

TEST_F(TwinfoldTest, ResourceSyncroThroughDPath) {
  put("X/frames/main.html", "frame");
  put("X/js/app.js", "js");
  std::filesystem::create_directories(path("site/config/Webloom"));
  // From site/config/Webloom, the right folder ../../res/js resolves to site/res/js, which the
  // call creates.
  std::filesystem::current_path(path("site/config/Webloom"));
  _cmdSetLine("webloom TRACE=0"_s);
  std::string before = _tabGet(tab::kApp, tab::kCmdLine).str();
  bool menus = true;
  std::vector<std::string> left;
  Code c = _twinfoldResource("js", path("X/frames/main.html"), [&](Twinfold& d) {
    menus = d.menusEnabled();
    left = d.lines(Side::kLeft);
    EXPECT_EQ(d.folder(Side::kRight), path("site/res/js"));
    return kOk;
  });
  // The working folder is restored before the assertions, so a failing check cannot leave it
  // changed for later tests.
  std::filesystem::current_path(dir_);
  EXPECT_EQ(c, kOk);
  // A DPATH start disables the menus, and afterwards the command line is back as it was.
  EXPECT_FALSE(menus);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(_twinLineName(left[0]), "app.js");
  EXPECT_TRUE(std::filesystem::is_directory(path("site/res/js")));
  EXPECT_EQ(_tabGet(tab::kApp, tab::kCmdLine).str(), before);
}

}  // namespace
}  // namespace wl
