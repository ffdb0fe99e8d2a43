/*
 * Drives MainWindow end to end against a throwaway site named hotel, checking how the editing
 * pane, tree commands, page builds, Syncro, sub-page editing, components, browser commands and the
 * broken-link scan read and write the site's files. Each MainWindowTest creates the site with a
 * config record naming main.html and Webloom.txt, and makes the site's configuration folder the
 * working directory. ComponentTest adds a DBComp component on top of that. A test queues buttons,
 * picks, forms and files in a ScriptUi (or feeds the answers() stream), builds a MainWindow and
 * calls start() with the tree file before selecting branches or running commands. It then checks
 * the boxes, notices, opened paths and files on disk that the UI records. PlacementTest checks the
 * window placement file on its own.
 */
#include "app/main_window.h"

#include <unistd.h>

#include <chrono>
#include <regex>

#include "runtime/tables.h"
#include "twinfold/twinfold.h"

#include "app/placement.h"
#include "app/test_support.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/paths.h"

namespace wl::testing {
namespace {

// Returns the text of the runtime variable name as a std::string. It copies the text out with
// str() between a stack mark and its release, so the call leaves the runtime stack where it found
// it.
std::string varText(const char* name) {
  Mark m = _stackMark();
  std::string s = _varText(Str::of(name)).str();
  _stackRelease(m);
  return s;
}

// Fixture for the window tests. Each test gets a fresh site hotel, with helpers to place files in
// its configuration folder, to build a frames folder, to look up tree nodes by label path and to
// run long jobs inline.
class MainWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The site's config record holds the default frame page, the tree file, an empty line and a
    // comma list. The language test sees the list's last field turn from 0 to 1 after switching to
    // ES.
    hotel_ = site("hotel", "main.html\r\nWebloom.txt\r\n\r\n1,0,0,65535,0");
    // From here on, relative paths used by MainWindow and the runtime resolve against the
    // configuration folder.
    std::filesystem::current_path(config(hotel_));
  }
  // Full path of name in the configuration folder. Tests put page texts there when no frames
  // folder should hold them, and read config.txt and the dictionary from there.
  std::string file(const std::string& name) const { return config(hotel_) + "/" + name; }
  // The site's frames folder with the frame page main.html holding page.
  std::string frames(const std::string& page) {
    // The frames folder lies under the site folder itself, not the configuration folder.
    // create_directories also makes the parents and keeps an existing folder, so frames() may be
    // called more than once in a test.
    const std::string folder = hotel_ + "/templates/frames";
    std::filesystem::create_directories(folder);
    spit(folder + "/main.html", page);
    return folder;
  }
  // Node id of the branch at labelPath in w's tree, such as "/about_us/contact_us". The new-branch
  // test asserts the result is not negative before using it.
  int node(const MainWindow& w, const char* labelPath) {
    Mark m = _stackMark();
    int n = w.tree().find(Str::of(labelPath)).node;
    _stackRelease(m);
    return n;
  }
  // Long jobs run at once on the calling thread, counted in jobs_.
  void runInline(MainWindow& w) {
    // Replaces the window's runner for long jobs so each job runs synchronously and its Code comes
    // straight back. The page-build and broken-link tests use jobs_ to prove the work went through
    // runLong exactly once.
    w.runLong = [this](const std::function<Code()>& job) {
      ++jobs_;
      return job();
    };
  }

  // Site folder returned by site(); config(hotel_) is its configuration folder.
  std::string hotel_;
  // Count of jobs run through runInline; it stays zero when runInline was not installed.
  int jobs_ = 0;
};

TEST_F(MainWindowTest, ThePaneFollowsBranchAndLanguageAndSavesWithoutAsking) {
  spit(file("about_us_contact_us_en.txt"), "Write to us\r\nany day\r\n");
  spit(file("about_us_contact_us_es.txt"), "Escribanos");
  answers("3\n");  // Language Selection: ES
  // _ui() is the stream-driven UI that answers() fed above.
  MainWindow w(_ui(), start_, "hotel");
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  // Language 0 is EN, shown as (EN) in the title and the caption.
  EXPECT_EQ(w.language(), 0);
  EXPECT_EQ(w.title(), file("Webloom.txt") + " (EN) - " + config(hotel_));
  EXPECT_EQ(w.windowCaption(), "hotel \u2014 Webloom.txt (EN) \u2014 Webloom");

  const int contact = node(w, "/about_us/contact_us");
  ASSERT_EQ(w.selectBranch(contact), kOk);
  EXPECT_EQ(w.paneFile(), "about_us_contact_us_en.txt");
  // The pane shows LF line ends although the file holds CR LF.
  EXPECT_EQ(w.paneText(), "Write to us\nany day\n");
  // Only the pane changes here; the file is written when the pane leaves this text.
  w.setPaneText("Write to us\nany day but Sunday\n");

  // The language command saves the edited EN text before the pane reloads the same branch's ES
  // file.
  EXPECT_EQ(w.command(maincmd::kLanguage), kOk);
  EXPECT_EQ(w.language(), 1);
  // The language index is also kept in sys::kUser01 above its low eight bits, so shifting right by
  // 8 gives 1 for ES.
  EXPECT_EQ(_sysInt(sys::kUser01) >> 8, 1);
  EXPECT_EQ(w.paneFile(), "about_us_contact_us_es.txt");
  EXPECT_EQ(w.paneText(), "Escribanos");
  // Written without a question, keeping the file's CR LF line ends.
  EXPECT_EQ(slurp(file("about_us_contact_us_en.txt")), "Write to us\r\nany day but Sunday\r\n");

  // Closing keeps the language in the record and in the domain settings.
  EXPECT_TRUE(w.close(nullptr));
  // The record's last field now holds the language index 1.
  EXPECT_EQ(slurp(file("config.txt")), "main.html\r\nWebloom.txt\r\n\r\n1,0,0,65535,1");
  // _siteClose writes the domain settings; hotel.txt begins with the language code on its own CR
  // LF line.
  ASSERT_EQ(_siteClose(start_, "hotel", w.language(), w.developerUrl()), kOk);
  EXPECT_EQ(slurp(path("hotel.txt")).substr(0, 4), "ES\r\n");
}

// The pane takes the file the build's TEXT takes: with a name twice in the
// frames folders, the first found depth first, not the shallowest.
TEST_F(MainWindowTest, ThePaneAndTheBuildTakeTheSameText) {
  // this->frames is needed because the local variable frames is already in scope in its own
  // initializer and hides the helper. The frame page prints each page's TEXT.
  const std::string frames = this->frames("<p>[TEXT]</p>");
  std::filesystem::create_directories(frames + "/a/deeper");
  std::filesystem::create_directories(frames + "/texts/en");
  // The same name sits in two places. a/deeper is reached first by the depth-first search,
  // although texts/en is shallower.
  spit(frames + "/a/deeper/about_us_contact_us_en.txt", "Found first");
  spit(frames + "/texts/en/about_us_contact_us_en.txt", "Shallower");
  spit(frames + "/texts/en/index_en.txt", "Home");
  // A copy in the configuration folder loses to the file in the frames folder.
  spit(file("index_en.txt"), "Shadowed");
  ScriptUi ui;
  MainWindow w(ui, start_, "hotel");
  runInline(w);
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  ASSERT_EQ(w.selectBranch(node(w, "/about_us/contact_us")), kOk);
  EXPECT_EQ(w.paneFile(), frames + "/a/deeper/about_us_contact_us_en.txt");
  EXPECT_EQ(w.paneText(), "Found first");
  w.setPaneText("Edited");
  // Leaving the branch saves the edited text to the file it came from, the deeper one.
  ASSERT_EQ(w.selectBranch(node(w, "/index")), kOk);
  EXPECT_EQ(slurp(frames + "/a/deeper/about_us_contact_us_en.txt"), "Edited");
  EXPECT_EQ(w.paneFile(), frames + "/texts/en/index_en.txt");
  EXPECT_EQ(w.paneText(), "Home");
  w.select(node(w, "/about_us/contact_us"));
  EXPECT_EQ(w.command(maincmd::kPageBuild), kOk);
  // The built page holds the edited text, so the build read the same deeper file as the pane.
  EXPECT_EQ(slurp(hotel_ + "/about_us/contact_us_en.html"), "<p>Edited</p>");

  // A Markdown text is the page's text wherever it lies, as the build takes it.
  spit(frames + "/texts/en/about_us_contact_us_en.md", "*Marked*");
  // The new .md file now wins over both .txt files, including the one found first.
  ASSERT_EQ(w.selectBranch(node(w, "/about_us/contact_us")), kOk);
  EXPECT_EQ(w.paneFile(), frames + "/texts/en/about_us_contact_us_en.md");
  w.setPaneText("*Marked again*");
  ASSERT_EQ(w.selectBranch(node(w, "/index")), kOk);
  EXPECT_EQ(slurp(frames + "/texts/en/about_us_contact_us_en.md"), "*Marked again*");
  w.select(node(w, "/about_us/contact_us"));
  EXPECT_EQ(w.command(maincmd::kPageBuild), kOk);
  // The Markdown is rendered, so *Marked again* comes out as an em element.
  EXPECT_NE(slurp(hotel_ + "/about_us/contact_us_en.html").find("<em>Marked again</em>"),
            std::string::npos);
}

// The build reads the saved tree: a branch added since is offered for saving.
TEST_F(MainWindowTest, ABuildOffersToSaveTheChangedTreeFirst) {
  frames("<p>[_$(9;3)]</p>");
  ScriptUi ui;
  MainWindow w(ui, start_, "hotel");
  runInline(w);
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  w.select(node(w, "/sitemap"));
  // treecmd::kNew adds a child labelled New under the selection; the tree file is not yet
  // rewritten.
  EXPECT_EQ(w.command(treecmd::kNew), kOk);
  w.select(node(w, "/sitemap/New"));
  // Yes answers the save question, so the tree is saved and the build can find the New branch.
  ui.buttons = {UiButton::kYes};
  // When the build fails, the last box is printed to show why.
  EXPECT_EQ(w.command(maincmd::kPageBuild), kOk) << ui.boxes.back();
  EXPECT_EQ(ui.boxes[0], "The tree has changes that are not saved, and the build reads the "
                         "saved tree.\nSave the tree first?");
  EXPECT_EQ(slurp(hotel_ + "/sitemap/New_en.html"), "<p>New</p>");
}

// A branch without a text in the language gets one beside the site's other
// texts of that language, where the build reads it.
TEST_F(MainWindowTest, ANewBranchsTextGoesWhereTheBuildReadsIt) {
  const std::string frames = this->frames("<p>[TEXT]</p>");
  std::filesystem::create_directories(frames + "/texts/en");
  spit(frames + "/texts/en/index_en.txt", "Home");
  spit(frames + "/texts/en/about_us_en.txt", "About");
  ScriptUi ui;
  // The third pick is answered when the language command asks, as in the first test's comment.
  ui.picks = {3};  // Language Selection: ES
  MainWindow w(ui, start_, "hotel");
  runInline(w);
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  w.select(node(w, "/about_us"));
  EXPECT_EQ(w.command(treecmd::kNew), kOk);
  // A fresh branch is labelled New.
  const int fresh = node(w, "/about_us/New");
  ASSERT_GE(fresh, 0);
  ASSERT_EQ(w.selectBranch(fresh), kOk);
  // With no text yet, the pane names one in texts/en, beside the site's other EN texts. The name
  // is the label path joined by underscores plus _en.txt.
  EXPECT_EQ(w.paneFile(), frames + "/texts/en/about_us_New_en.txt");
  w.setPaneText("A new page");
  // File / Save keeps the text as well as the tree.
  EXPECT_EQ(w.command(treecmd::kSave), kOk);
  EXPECT_EQ(slurp(frames + "/texts/en/about_us_New_en.txt"), "A new page");
  // The tree file now lists the new label after a tab, ending with CR LF.
  EXPECT_NE(slurp(file("Webloom.txt")).find("\tNew\r\n"), std::string::npos);
  ASSERT_EQ(w.selectBranch(node(w, "/index")), kOk);
  // Nothing was written in the configuration folder.
  EXPECT_FALSE(std::filesystem::exists(file("about_us_New_en.txt")));
  w.select(fresh);
  // ui.boxes[0] is read only when the check fails; the guard keeps it from indexing an empty
  // vector then.
  EXPECT_EQ(w.command(maincmd::kPageBuild), kOk) << (ui.boxes.empty() ? "" : ui.boxes[0]);
  EXPECT_EQ(slurp(hotel_ + "/about_us/New_en.html"), "<p>A new page</p>");
  // No Spanish texts yet: texts/es in the frames folder.
  EXPECT_EQ(w.command(maincmd::kLanguage), kOk);
  ASSERT_EQ(w.selectBranch(node(w, "/sitemap")), kOk);
  // With no ES texts anywhere, the new text goes to texts/es beside texts/en.
  EXPECT_EQ(w.paneFile(), frames + "/texts/es/sitemap_es.txt");
  w.setPaneText("Mapa");
  ASSERT_EQ(w.selectBranch(node(w, "/index")), kOk);
  EXPECT_EQ(slurp(frames + "/texts/es/sitemap_es.txt"), "Mapa");
}

// A text is named after its branch's label path: renaming the branch (or a
// parent) takes its texts along, unsaved pane text included; a file of the
// new name already there is kept and the move is told, not made.
TEST_F(MainWindowTest, RenamingABranchTakesItsTextsAlong) {
  const std::string frames = this->frames("<p>[TEXT]</p>");
  const std::string en = frames + "/texts/en/", es = frames + "/texts/es/";
  std::filesystem::create_directories(en);
  std::filesystem::create_directories(es);
  spit(en + "about_us_en.txt", "About");
  spit(es + "about_us_es.txt", "Sobre");
  spit(en + "about_us_contact_us_en.txt", "Contact");
  ScriptUi ui;
  // Answers for the edit form: the new label company and a second field as given.
  ui.forms = {{"company", "about_us/index"}};
  MainWindow w(ui, start_, "hotel");
  runInline(w);
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  const int about = node(w, "/about_us");
  ASSERT_EQ(w.selectBranch(about), kOk);
  w.setPaneText("About, typed");
  // Editing renames about_us to company. The pane follows its renamed file and keeps the unsaved
  // typed text.
  EXPECT_EQ(w.command(treecmd::kEdit), kOk);
  EXPECT_EQ(w.paneFile(), en + "company_en.txt");
  EXPECT_EQ(w.paneText(), "About, typed");
  ASSERT_EQ(w.selectBranch(node(w, "/index")), kOk);
  // Moving away saves the typed text into the renamed file.
  EXPECT_EQ(slurp(en + "company_en.txt"), "About, typed");
  // Texts of every language move: the ES file was renamed too.
  EXPECT_EQ(slurp(es + "company_es.txt"), "Sobre");
  // Child texts share the prefix and move with it: about_us_contact_us became company_contact_us.
  EXPECT_EQ(slurp(en + "company_contact_us_en.txt"), "Contact");
  EXPECT_FALSE(std::filesystem::exists(en + "about_us_en.txt"));
  EXPECT_FALSE(std::filesystem::exists(en + "about_us_contact_us_en.txt"));
  // A text of the new name already there: both stay, and the box says so.
  spit(en + "old_en.txt", "Old");
  spit(en + "index_en.txt", "Home");
  // Renaming index to old would need old_en.txt, which already exists.
  ui.forms = {{"old", "index"}};
  w.select(node(w, "/index"));
  ui.boxes.clear();
  EXPECT_EQ(w.popupCommand(1), kOk);  // the tree's pop-up menu: Edit
  EXPECT_EQ(slurp(en + "old_en.txt"), "Old");
  EXPECT_EQ(slurp(en + "index_en.txt"), "Home");
  ASSERT_FALSE(ui.boxes.empty());
  // The box names the file whose existing copy blocked the move.
  EXPECT_NE(ui.boxes.back().find("old_en.txt"), std::string::npos) << ui.boxes.back();
}

// When the pane text is shorter than its file, closing asks first, and No leaves the file as it
// was. A longer text is written without a box.
TEST_F(MainWindowTest, CloseAsksOnlyWhenTheFileIsNotShorter) {
  spit(file("index_en.txt"), "0123456789");
  ScriptUi ui;
  MainWindow w(ui, start_, "hotel");
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  ASSERT_EQ(w.selectBranch(node(w, "/index")), kOk);
  w.setPaneText("short");
  ui.buttons = {UiButton::kNo};
  // close still returns true after No; only the save is skipped.
  EXPECT_TRUE(w.close(nullptr));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0], "Data Change. Please confirm");
  EXPECT_EQ(slurp(file("index_en.txt")), "0123456789");

  // The second window reuses ui, so the box from the first run stays. The count staying at 1 shows
  // that no new box came.
  MainWindow again(ui, start_, "hotel");
  ASSERT_EQ(again.start("Webloom.txt"), kOk);
  ASSERT_EQ(again.selectBranch(node(again, "/index")), kOk);
  again.setPaneText("0123456789 and more");
  EXPECT_TRUE(again.close(nullptr));
  EXPECT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(slurp(file("index_en.txt")), "0123456789 and more");
}

TEST_F(MainWindowTest, AFailedWriteIsShownWithTheFileAndKeepsTheText) {
  // A folder where the page text should be: no write can succeed.
  const std::string text = hotel_ + "/templates/frames/texts/en/index_en.txt";
  // A folder where the page text should be, so writing there fails.
  std::filesystem::create_directories(text);
  ScriptUi ui;
  MainWindow w(ui, start_, "hotel");
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  ASSERT_EQ(w.selectBranch(node(w, "/index")), kOk);
  w.setPaneText("precious");
  // Leaving the branch tries to save, fails with kErrFileIo and stays put, showing one box that
  // names the file.
  EXPECT_EQ(w.selectBranch(node(w, "/sitemap")), kErrFileIo);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].find(text), std::string::npos) << ui.boxes[0];
  EXPECT_EQ(w.paneFile(), text);
  EXPECT_EQ(w.paneText(), "precious");
  // close refuses while the pane text cannot be saved.
  EXPECT_FALSE(w.close(nullptr));
}

TEST_F(MainWindowTest, ProjectCheckOpensTheBuildDialogUntilTheFilesAreSet) {
  // The frame page and tree file lines are empty.
  spit(file("config.txt"), "\r\n\r\n\r\n1,0,0,65535,0");
  ScriptUi ui;
  MainWindow w(ui, start_, "hotel");
  int shown = 0;
  // buildDialog only counts its calls here. Its second call writes a complete record, so start()
  // finds the files set after it.
  w.buildDialog = [&] {
    if (++shown == 2) spit(file("config.txt"), "main.html\r\nWebloom.txt\r\n\r\n1,0,0,65535,0");
    return kOk;
  };
  // Two dialog showings but a single Retry box, answered Yes.
  ui.buttons = {UiButton::kYes};
  EXPECT_EQ(w.start("Webloom.txt"), kOk);
  EXPECT_EQ(shown, 2);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0], "Out of Data:FrameFile,TreeFile\r\nThe site's settings (" + file("config.txt") +
                            ") name neither the default frame page nor the tree file; set them "
                            "in the Site Builder.\r\nRetry?");

  // Only the tree file is missing now, so the box names TreeFile alone.
  spit(file("config.txt"), "main.html\r\n\r\n\r\n1,0,0,65535,0");
  MainWindow no(ui, start_, "hotel");
  no.buildDialog = [] { return kOk; };
  // No to Retry makes start() return kErrCanceled.
  ui.buttons = {UiButton::kNo};
  EXPECT_EQ(no.start("Webloom.txt"), kErrCanceled);
  EXPECT_EQ(ui.boxes.back(), "Out of Data:TreeFile\r\nThe site's settings (" + file("config.txt") +
                                ") do not name the tree file; set them in the Site Builder.\r\nRetry?");
}

// Syncro: the kind's folder beside the frames folder against the site's
// res/<kind>, through DPATH, the command line as it was afterwards.
TEST_F(MainWindowTest, SyncroOpensTwinfoldOnTheResourceFolders) {
  std::filesystem::create_directories(path("lib/frames"));
  std::filesystem::create_directories(path("lib/img"));
  spit(path("lib/frames/main.html"), "<html></html>");
  spit(path("lib/img/logo.png"), "png");
  // The frame page is given as a full path into lib/frames, so the resource kinds are its sibling
  // folders in lib.
  spit(file("config.txt"), path("lib/frames/main.html") + "\r\nWebloom.txt\r\n\r\n1,0,0,65535,0");
  ScriptUi ui;
  _uiSet(&ui);
  // Fixes the command line so it can be compared after Syncro.
  _cmdSetLine("webloom-desktop TRACE=0"_s);
  const std::string before = _tabGet(tab::kApp, tab::kCmdLine).str();
  MainWindow w(ui, start_, "hotel");
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  std::vector<std::string> shown;
  // twinfoldDialog gets the Twinfold before it is shown. The lambda records both folders, the
  // DPATH option as it is during the dialog, and the count of left-side lines.
  w.twinfoldDialog = [&](Twinfold& t) {
    shown = {t.folder(Side::kLeft), t.folder(Side::kRight), _cmdOption(cmd::kDPath).str(),
             std::to_string(t.lines(Side::kLeft).size())};
    EXPECT_FALSE(t.menusEnabled());
    return kOk;
  };
  EXPECT_EQ(w.command(maincmd::kSyncImg), kOk);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0], path("lib/img"));
  EXPECT_EQ(shown[1], hotel_ + "/res/img");
  // DPATH is the left folder and the right folder joined by a comma.
  EXPECT_EQ(shown[2], path("lib/img") + "," + hotel_ + "/res/img");
  EXPECT_EQ(shown[3], "1");
  // The site's res/img is created when missing.
  EXPECT_TRUE(std::filesystem::is_directory(hotel_ + "/res/img"));
  // The command line is back as it was before Syncro.
  EXPECT_EQ(_tabGet(tab::kApp, tab::kCmdLine).str(), before);
  EXPECT_TRUE(ui.boxes.empty());
  // lib/js is missing: said before Twinfold opens.
  ui.buttons = {UiButton::kNo, UiButton::kYes};
  EXPECT_EQ(w.command(maincmd::kSyncJs), kErrCanceled);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0], "The folder " + path("lib/js") +
                             " does not exist, so every file will show as missing there.\n"
                             "Compare anyway?");
  // Twinfold was not opened, so shown still holds the img run.
  EXPECT_EQ(shown[0], path("lib/img"));
  EXPECT_EQ(w.command(maincmd::kSyncJs), kOk);
  EXPECT_EQ(shown[0], path("lib/js"));
  // Clears the global UI so nothing reaches this ScriptUi after it is destroyed.
  _uiSet(nullptr);
}

// A frame page named without a folder lies in the site's frames folder, as
// the build takes it: Syncro compares the folders beside it.
TEST_F(MainWindowTest, SyncroUsesTheFramesFolderTheBuildUses) {
  // The default record names main.html without a folder, so it resolves to this frames folder.
  std::filesystem::create_directories(hotel_ + "/templates/frames");
  std::filesystem::create_directories(hotel_ + "/templates/img");
  ScriptUi ui;
  _uiSet(&ui);
  MainWindow w(ui, start_, "hotel");
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  std::string left;
  w.twinfoldDialog = [&](Twinfold& t) {
    left = t.folder(Side::kLeft);
    return kOk;
  };
  EXPECT_EQ(w.command(maincmd::kSyncImg), kOk);
  // The left folder is templates/img, beside the frames folder.
  EXPECT_EQ(left, hotel_ + "/templates/img");
  EXPECT_TRUE(ui.boxes.empty());
  _uiSet(nullptr);
}

TEST_F(MainWindowTest, MenuCommands) {
  ScriptUi ui;
  MainWindow w(ui, start_, "hotel");
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  // Every entry of the menu reaches a handler.
  for (const MenuEntry& e : MainWindow::menu()) EXPECT_NE(e.id, 0) << e.path;
  // Publish needs a destination first.
  EXPECT_EQ(w.command(maincmd::kPublish), 163);
  EXPECT_NE(ui.boxes.back().find("PUBLISH_AT$"), std::string::npos);
  // The dictionary is created with the site's title first.
  EXPECT_EQ(w.command(maincmd::kDictionary), kOk);
  // A new dictionary holds a single CR LF line with the site title.
  EXPECT_EQ(slurp(file("Webloom_en.txt")), "Site_title=hotel\r\n");
  ASSERT_FALSE(ui.opened.empty());
  EXPECT_EQ(ui.opened.back(), file("Webloom_en.txt"));
  // Site header: created empty, then opened.
  EXPECT_EQ(w.command(maincmd::kSiteHeader), kOk);
  EXPECT_TRUE(std::filesystem::exists(file("header.sub.html")));
  EXPECT_EQ(w.command(maincmd::kAbout), kOk);
  EXPECT_NE(ui.boxes.back().find(config(hotel_)), std::string::npos);
  EXPECT_EQ(w.command(maincmd::kHelp), kOk);
  // Help opens the guide's index.html.
  EXPECT_EQ(ui.opened.back(), _guideFolder() + "/index.html");
}

// Html Edition opens the sub-page the build pours: a page's own, else it
// offers the one inherited; a new one goes beside the site's sub-pages and
// only after a question. Nothing is made in the configuration folder.
TEST_F(MainWindowTest, HtmlEditionUsesTheSubPageTheBuildUses) {
  const std::string pages = hotel_ + "/templates/frames/pages";
  std::filesystem::create_directories(pages);
  spit(pages + "/default.sub.html", "<p>default</p>");
  spit(pages + "/index.sub.html", "<p>home</p>");
  spit(pages + "/about_us.sub.html", "<p>about</p>");
  ScriptUi ui;
  MainWindow w(ui, start_, "hotel");
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  w.select(node(w, "/index"));
  // index has its own sub-page, so it opens with no question.
  EXPECT_EQ(w.command(maincmd::kHtmlEdition), kOk);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(ui.opened.back(), pages + "/index.sub.html");

  // Each case gives the branch to select, the answer to the Create New box, the file the box
  // offers, and the file expected to open.
  struct Case {
    const char* branch;
    UiButton answer;
    std::string asked, opened;
  };
  const std::vector<Case> cases = {
      {"/about_us/contact_us", UiButton::kNo, pages + "/about_us.sub.html",
       pages + "/about_us.sub.html"},
      {"/sitemap", UiButton::kNo, pages + "/default.sub.html", pages + "/default.sub.html"},
      {"/sitemap", UiButton::kYes, pages + "/default.sub.html", pages + "/sitemap.sub.html"},
  };
  for (const Case& c : cases) {
    w.select(node(w, c.branch));
    ui.buttons = {c.answer};
    EXPECT_EQ(w.command(maincmd::kHtmlEdition), kOk) << c.branch;
    EXPECT_EQ(ui.boxes.back(), "Create New?. Choosing No will open down File " + c.asked);
    EXPECT_EQ(ui.opened.back(), c.opened);
  }
  // The new sub-page is created empty.
  EXPECT_EQ(slurp(pages + "/sitemap.sub.html"), "");
  EXPECT_FALSE(std::filesystem::exists(pages + "/about_us_contact_us.sub.html"));
  // Header Edition: nothing to inherit, so the question is about the new file.
  w.select(node(w, "/index"));
  ui.buttons = {UiButton::kNo};
  // With nothing to inherit, No leaves nothing to open, so the command is cancelled.
  EXPECT_EQ(w.command(maincmd::kHeaderEdition), kErrCanceled);
  EXPECT_EQ(ui.boxes.back(), "Create New? " + pages + "/index_header.sub.html");
  EXPECT_FALSE(std::filesystem::exists(pages + "/index_header.sub.html"));
  // Nothing was created in the configuration folder.
  for (const char* name : {"index.sub.html", "sitemap.sub.html", "index_header.sub.html"})
    EXPECT_FALSE(std::filesystem::exists(file(name))) << name;
}

TEST_F(MainWindowTest, ViewInBrowserAsksForTheDeveloperUrlFirst) {
  ScriptUi ui;
  MainWindow w(ui, start_, "hotel");
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  w.select(node(w, "/about_us/contact_us"));
  // Form answers: the language ES and the developer URL.
  ui.forms = {{"ES", "localhost:8080"}};
  EXPECT_EQ(w.command(maincmd::kViewInBrowser), kOk);
  ASSERT_EQ(ui.shownForms.size(), 1u);
  EXPECT_EQ(ui.shownForms[0].title, "Domain config");
  EXPECT_EQ(ui.shownForms[0].fields[1].value, "hotel");  // the site name while no URL is set
  EXPECT_EQ(w.developerUrl(), "localhost:8080");
  // The language field of the form switched the window to ES.
  EXPECT_EQ(w.language(), 1);
  ASSERT_EQ(ui.opened.size(), 1u);
  EXPECT_EQ(ui.opened[0], "http://localhost:8080/about_us/contact_us_es.html");
  // Known now: no form the second time.
  EXPECT_EQ(w.command(maincmd::kViewInBrowser), kOk);
  EXPECT_EQ(ui.shownForms.size(), 1u);
}

// With no browser to open, the address is given to the user to open.
TEST_F(MainWindowTest, ViewInBrowserGivesTheAddressWhenNoBrowserOpens) {
  struct NoBrowser : ScriptUi {
    // openFile records the path and then fails, as when no browser can start.
    [[nodiscard]] Code openFile(Str path) override {
      opened.push_back(path.str());
      return kErrSysCall;
    }
  } ui;
  MainWindow w(ui, start_, "hotel");
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  w.select(node(w, "/about_us/contact_us"));
  ui.forms = {{"EN", "127.0.0.1:8080"}};
  // After showing its own box, the command returns kErrQuiet.
  EXPECT_EQ(w.command(maincmd::kViewInBrowser), kErrQuiet);
  ASSERT_EQ(ui.opened.size(), 1u);
  EXPECT_EQ(ui.opened[0], "http://127.0.0.1:8080/about_us/contact_us_en.html");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0], "No browser could be opened. Open this address in a browser:\n"
                         "http://127.0.0.1:8080/about_us/contact_us_en.html");
}

// Preview opens the selected page's address (the home page with none).
TEST_F(MainWindowTest, PreviewOpensTheSelectedPagesAddress) {
  frames("<p>[_$(9;3)]</p>");
  ScriptUi ui;
  MainWindow w(ui, start_, "hotel");
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  // With no branch selected, Preview opens the home page.
  EXPECT_EQ(w.command(maincmd::kPreview), kOk);
  ASSERT_EQ(ui.opened.size(), 1u);
  const std::string home = ui.opened[0];
  EXPECT_EQ(home.rfind("http://127.0.0.1:", 0), 0u) << home;
  EXPECT_EQ(home.back(), '/');
  // A branch with children maps to its folder's index_en.html, and a leaf to its label with
  // _en.html.
  for (const auto& [branch, page] : std::vector<std::pair<const char*, const char*>>{
           {"/about_us/contact_us", "about_us/contact_us_en.html"},
           {"/about_us", "about_us/index_en.html"}}) {
    w.select(node(w, branch));
    EXPECT_EQ(w.command(maincmd::kPreview), kOk);
    EXPECT_EQ(ui.opened.back(), home + page);
  }
  // ui.boxes[0] is streamed only on failure, when boxes is not empty.
  EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0];
}

// Edit Programs may name one program for every file, with its options; one
// that cannot be started is said.
TEST_F(MainWindowTest, APlainProgramOpensEveryFile) {
  const std::string out = path("opened.txt");
  // The script writes its two arguments to opened.txt.
  spit(path("editor.sh"), "#!/bin/sh\necho \"$1 $2\" > " + out + "\n");
  // owner_all gives the owner execute permission, so the script can be run.
  std::filesystem::permissions(path("editor.sh"), std::filesystem::perms::owner_all);
  ScriptUi ui;
  MainWindow w(ui, start_, "hotel");
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  // shell_open$ holds the program followed by its option.
  ASSERT_EQ(_varSetText("shell_open$"_s, Str::of(path("editor.sh") + " -n")), kOk);
  EXPECT_EQ(w.command(maincmd::kDictionary), kOk);
  // The program runs apart from the test, so the test polls up to 200 times at 10 ms, two seconds
  // in all, until out has content.
  for (int k = 0; k < 200 && slurp(out).empty(); ++k) usleep(10000);
  // The option comes first, then the file to open.
  EXPECT_EQ(slurp(out), "-n " + file("Webloom_en.txt") + "\n");
  // The form that sets it says how.
  EXPECT_EQ(w.command(maincmd::kGlobalConfig), kErrCanceled);
  ASSERT_EQ(ui.shownForms.size(), 1u);
  EXPECT_NE(ui.shownForms[0].help.find("one program for every file"), std::string::npos);
  EXPECT_TRUE(ui.opened.empty());
  EXPECT_TRUE(ui.boxes.empty());
  ASSERT_EQ(_varSetText("shell_open$"_s, Str::of(path("no-such-editor"))), kOk);
  // A program that cannot be started gives a non-zero code and a box naming it.
  EXPECT_NE(w.command(maincmd::kDictionary), kOk);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].find(path("no-such-editor")), std::string::npos) << ui.boxes[0];
}

// A failure shows its cause, also a warning's.
TEST_F(MainWindowTest, AShownFailureNamesItsCause) {
  ScriptUi ui;
  Mark m = _stackMark();
  // _errorDetail attaches the detail text to code 1. The mark and release around it keep the
  // runtime stack as it was.
  const Code c = _errorDetail(1, "Connection refused (127.0.0.1 port 22)"_s);
  _stackRelease(m);
  // _appShow returns the code it was given.
  EXPECT_EQ(_appShow(ui, c), 1);
  ASSERT_EQ(ui.boxes.size(), 1u);
  // The box shows the code's own message, then the attached detail.
  EXPECT_EQ(ui.boxes[0], "Warning :Key not Found: Connection refused (127.0.0.1 port 22)");
}

// A page text of a hundred thousand lines opens at once.
TEST_F(MainWindowTest, ALongPageTextOpensQuickly) {
  std::string text;
  // 100000 lines, each ending CR LF.
  for (int k = 0; k < 100000; ++k) text += "line " + std::to_string(k) + "\r\n";
  spit(file("index_en.txt"), text);
  ScriptUi ui;
  MainWindow w(ui, start_, "hotel");
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(w.selectBranch(node(w, "/index")), kOk);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - t0).count();
  // Selecting the branch, which loads the text into the pane, must take under half a second.
  EXPECT_LT(ms, 500);
  // The pane drops one CR per line, so it is 100000 characters shorter.
  EXPECT_EQ(w.paneText().size(), text.size() - 100000);
  w.setPaneText(w.paneText() + "end\n");
  ASSERT_EQ(w.selectBranch(node(w, "/sitemap")), kOk);
  // Saving puts CR LF back on every line, the appended one included.
  EXPECT_EQ(slurp(file("index_en.txt")), text + "end\r\n");
}

TEST_F(MainWindowTest, VariablesComesBackWithTheNameAddNewAdded) {
  // add_new set: a name is asked and the editor is shown again with it; a
  // name the store would not take is refused.
  std::string lines = "1\n" + std::string(10, '\n') + "9lives\n\n";  // the refusal takes a line
  lines += "1\n" + std::string(10, '\n') + "NEWS_FEED$\n";
  lines += "0\n" + std::string(10, '\n') + "feed.xml\n";
  answers(lines);
  MainWindow w(_ui(), start_, "hotel");
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  EXPECT_EQ(w.command(maincmd::kVariables), kOk);
  const std::string vars = slurp(file("WebloomVars.txt"));
  // The new variable is saved with its value in single quotes.
  EXPECT_NE(vars.find("NEWS_FEED$='feed.xml'"), std::string::npos) << vars;
  EXPECT_NE(vars.find("add_new=0"), std::string::npos) << vars;
  // The refused name is not written.
  EXPECT_EQ(vars.find("9lives"), std::string::npos) << vars;
}

// The chooser starts in the templates folder that holds the frames; the
// template replaces the sub-page the build pours, made (after a question)
// beside the others when the page has none of its own.
TEST_F(MainWindowTest, ImportTemplateCopiesTheChosenTemplateOverTheSubPage) {
  const std::string templates = hotel_ + "/templates";
  const std::string pages = templates + "/frames/pages";
  std::filesystem::create_directories(pages);
  spit(templates + "/two_cols.html", "<div class=\"cols\"></div>");
  spit(pages + "/index.sub.html", "old");
  spit(pages + "/default.sub.html", "default");
  ScriptUi ui;
  MainWindow w(ui, start_, "hotel");
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  w.select(node(w, "/index"));
  // With no file queued, the chooser is cancelled; it started in the templates folder with a
  // trailing slash.
  EXPECT_EQ(w.command(maincmd::kImportTemplate), kErrCanceled);
  EXPECT_EQ(ui.fileFolders.back(), templates + "/");
  EXPECT_EQ(slurp(pages + "/index.sub.html"), "old");
  ui.files = {templates + "/two_cols.html"};
  EXPECT_EQ(w.command(maincmd::kImportTemplate), kOk);
  EXPECT_EQ(slurp(pages + "/index.sub.html"), "<div class=\"cols\"></div>");
  EXPECT_TRUE(ui.boxes.empty());

  w.select(node(w, "/sitemap"));
  // One file for each of the two runs below.
  ui.files = {templates + "/two_cols.html", templates + "/two_cols.html"};
  // The first run answers No to creating sitemap's sub-page, the second Yes.
  ui.buttons = {UiButton::kNo, UiButton::kYes};
  EXPECT_EQ(w.command(maincmd::kImportTemplate), kErrCanceled);
  EXPECT_EQ(ui.boxes.back(), "Create New? " + pages + "/sitemap.sub.html");
  EXPECT_FALSE(std::filesystem::exists(pages + "/sitemap.sub.html"));
  EXPECT_EQ(w.command(maincmd::kImportTemplate), kOk);
  EXPECT_EQ(slurp(pages + "/sitemap.sub.html"), "<div class=\"cols\"></div>");
  // The inherited default sub-page is left as it was.
  EXPECT_EQ(slurp(pages + "/default.sub.html"), "default");
  EXPECT_FALSE(std::filesystem::exists(file("sitemap.sub.html")));
}

TEST_F(MainWindowTest, PageBuildTellsSuccessBrieflyAndOffersTheLogOnFailure) {
  const std::string frames = this->frames("<p>[_$(9;3)]</p>");
  // framePath$ points at this frames folder.
  ASSERT_EQ(_varSetText("framePath$"_s, Str::of(frames)), kOk);
  ScriptUi ui;
  MainWindow w(ui, start_, "hotel");
  runInline(w);
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  w.select(node(w, "/about_us/contact_us"));
  EXPECT_EQ(w.command(maincmd::kPageBuild), kOk);
  EXPECT_EQ(jobs_, 1);
  EXPECT_TRUE(std::filesystem::exists(hotel_ + "/about_us/contact_us_en.html"));
  ASSERT_EQ(ui.notices.size(), 1u);
  // Success is a single notice whose number is 1000, not a box.
  EXPECT_EQ(ui.notices[0].second, 1000);
  EXPECT_TRUE(ui.boxes.empty());

  // Without its frame page the build fails.
  std::filesystem::remove(frames + "/main.html");
  ui.buttons = {UiButton::kYes};
  EXPECT_EQ(w.command(maincmd::kPageBuild), kErrQuiet);
  ASSERT_EQ(ui.boxes.size(), 1u);
  const std::string& q = ui.boxes[0];
  // The failure box ends by asking to view the log, and Yes opens Webloom.log.
  EXPECT_EQ(q.substr(q.size() - 11), ". View Log?") << q;
  ASSERT_FALSE(ui.opened.empty());
  EXPECT_EQ(ui.opened.back(), file("Webloom.log"));
  // A failed build shows no notice.
  EXPECT_EQ(ui.notices.size(), 1u);
}

TEST_F(MainWindowTest, CssUtilsReachTheirToolsAndKeepTheProgramsFramesPath) {
  ASSERT_EQ(_varSetText("framePath$"_s, "/programs/own/frames"_s), kOk);
  ScriptUi ui;
  MainWindow w(ui, start_, "hotel");
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  // Each tool's form is cancelled, and framePath$ keeps the program's value.
  for (int id : {maincmd::kCssMenus, maincmd::kCssImages, maincmd::kCssParser}) {
    EXPECT_EQ(w.command(id), kErrCanceled) << id;  // each tool's form, cancelled
    EXPECT_EQ(varText("framePath$"), "/programs/own/frames") << id;
  }
}

// Fixture adding a gallery component under templates/DBComp and pointing framePath$ at the site's
// frames folder.
class ComponentTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    comp_ = hotel_ + "/templates/DBComp";
    std::filesystem::create_directories(comp_);
    std::filesystem::create_directories(hotel_ + "/templates/frames");
    ASSERT_EQ(_varSetText("framePath$"_s, Str::of(hotel_ + "/templates/frames")), kOk);
    spit(comp_ + "/gallery.txt",
         "RESET$=COLS=0;TITLE$=''\r\n"
         "ACBOUND$='Columns:':'N2':COLS:COLS,'Title:':'A30':TITLE$:TITLE$\r\n"
         "SET$=WHERE$=_$(9;3)\r\n"
         "SAVED$=COLS,TITLE$\r\n");
    // Stored values for each page, as page.NAME=value lines: index and contact_us differ, so a
    // test can tell which page's values a form shows.
    spit(comp_ + "/gallery.dat",
         "index.COLS=2\r\nabout_us_contact_us.COLS=3\r\nabout_us_contact_us.TITLE$='Team'\r\n");
    // The template: each #exp: line is replaced by its expression's value, as the expected output
    // below shows.
    spit(comp_ + "/gallery.html",
         "<div class=\"gallery\">\r\n#exp:'<h2>'+TITLE$+'</h2>'\r\n"
         "#exp:WHERE$\r\n#exp:COLS\r\n</div>\r\n");
  }
  std::string comp_;
};

TEST_F(ComponentTest, TheCodeGoesToTheClipboardAndThePageKeepsItsValues) {
  ScriptUi ui;
  MainWindow w(ui, start_, "hotel");
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  w.select(node(w, "/about_us/contact_us"));
  ui.files = {comp_ + "/gallery.txt"};
  // Form answers: 4 columns and a title with spaces around it, trimmed when used and stored.
  ui.forms = {{"4", "  Our team "}};
  ui.buttons = {UiButton::kYes};  // the page's own sub-page, made
  EXPECT_EQ(w.command(maincmd::kComponents), kOk);
  EXPECT_EQ(ui.fileFolders.back(), comp_ + "/");
  // The form showed the values stored for this page, not index's.
  ASSERT_EQ(ui.shownForms.size(), 1u);
  EXPECT_EQ(ui.shownForms[0].title, "Configuration");
  // The form starts from contact_us's stored 3, not index's 2.
  EXPECT_EQ(ui.shownForms[0].fields[0].value, "3");
  EXPECT_EQ(ui.clipboard,
            "<div class=\"gallery\">\r\n<h2>Our team</h2>\r\ncontact_us\r\n4\r\n</div>\r\n");
  ASSERT_EQ(ui.notices.size(), 1u);
  EXPECT_EQ(ui.notices[0], std::make_pair(std::string("Data stored on clipboard"), 1000));
  // Then the sub-page the build pours opens so the code can be pasted.
  EXPECT_EQ(ui.boxes.back(),
            "Create New? " + hotel_ + "/templates/frames/pages/about_us_contact_us.sub.html");
  EXPECT_EQ(ui.opened.back(), hotel_ + "/templates/frames/pages/about_us_contact_us.sub.html");
  // The page's entries hold the new values, and index's entry is kept.
  EXPECT_EQ(slurp(comp_ + "/gallery.dat"),
            "about_us_contact_us.COLS=4\r\nabout_us_contact_us.TITLE$='Our team'\r\n"
            "index.COLS=2\r\n");
}

TEST_F(ComponentTest, TempEditOpensAFileAndCancelsChangeNothing) {
  ScriptUi ui;
  MainWindow w(ui, start_, "hotel");
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  w.select(node(w, "/index"));
  const std::string dat = slurp(comp_ + "/gallery.dat");
  // No file chosen, then the form cancelled: 122, nothing written.
  EXPECT_EQ(w.command(maincmd::kComponents), kErrCanceled);
  ui.files = {comp_ + "/gallery.txt"};
  EXPECT_EQ(w.command(maincmd::kComponents), kErrCanceled);
  EXPECT_EQ(slurp(comp_ + "/gallery.dat"), dat);
  EXPECT_TRUE(ui.opened.empty());

  // Once temp_edit is 1, the result goes to a temporary .html file that is opened, and the
  // clipboard is left alone.
  ASSERT_EQ(_exprRun("temp_edit=1"_s), kOk);
  ui.files = {comp_ + "/gallery.txt"};
  ui.forms = {{"2", "Home"}};
  EXPECT_EQ(w.command(maincmd::kComponents), kOk);
  ASSERT_EQ(ui.opened.size(), 1u);
  const std::string temp = ui.opened[0];
  EXPECT_EQ(temp.substr(temp.size() - 5), ".html");
  EXPECT_EQ(slurp(temp), "<div class=\"gallery\">\r\n<h2>Home</h2>\r\nindex\r\n2\r\n</div>\r\n");
  EXPECT_TRUE(ui.clipboard.empty());
  // Removes the temporary file so it does not outlive the test.
  std::filesystem::remove(temp);
  // A component without its template is reported with the file's name.
  std::filesystem::remove(comp_ + "/gallery.html");
  ui.files = {comp_ + "/gallery.txt"};
  ui.forms = {{"2", "Home"}};
  // A missing template gives kErrFileIo, with the template's path in the box.
  EXPECT_EQ(w.command(maincmd::kComponents), kErrFileIo);
  EXPECT_NE(ui.boxes.back().find(comp_ + "/gallery.html"), std::string::npos) << ui.boxes.back();
}

// An expression that fails is shown with its line, and nothing is pasted.
TEST_F(ComponentTest, AFailingExpressionIsShownWithItsLine) {
  spit(comp_ + "/gallery.html", "<div>\r\n#exp:COLS+\r\n</div>\r\n");
  ScriptUi ui;
  MainWindow w(ui, start_, "hotel");
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  w.select(node(w, "/index"));
  ui.files = {comp_ + "/gallery.txt"};
  ui.forms = {{"2", "Home"}};
  EXPECT_NE(w.command(maincmd::kComponents), kOk);
  ASSERT_EQ(ui.boxes.size(), 1u);
  // The box names the template, the line number 2 and the line's text.
  EXPECT_NE(ui.boxes[0].find(comp_ + "/gallery.html:2: #exp:COLS+"), std::string::npos)
      << ui.boxes[0];
  EXPECT_TRUE(ui.clipboard.empty());
}

TEST_F(MainWindowTest, BrokenLinksStartsAboveTheDocumentsFolderOnTheJobRunner) {
  // A type map naming index_en.html as the page to scan from.
  spit(hotel_ + "/index.html.var", "URI: index_en.html\r\n");
  // One link is missing (gone.html) and one points back at the page itself.
  spit(hotel_ + "/index_en.html", "<a href=\"gone.html\">x</a> <a href=\"index_en.html\">y</a>");
  ASSERT_EQ(_tabSet(tab::kApp, tab::kDocDir, Str::of(config(hotel_))), kOk);
  ScriptUi ui;
  MainWindow w(ui, start_, "hotel");
  runInline(w);
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  // Form answers: the start file and two zeros for the other fields.
  ui.forms = {{hotel_ + "/index.html.var", "0", "0"}};
  EXPECT_EQ(w.command(maincmd::kBrokenLinks), kOk);
  EXPECT_EQ(jobs_, 1);
  ASSERT_FALSE(ui.shownForms.empty());
  EXPECT_EQ(ui.shownForms[0].fields[0].value, hotel_ + "/index.html.var");
  EXPECT_NE(ui.console.find("Broken Link: gone.html called from index_en.html"),
            std::string::npos)
      << ui.console;
  // The summary counts 2 scanned pages and 1 broken link.
  EXPECT_NE(ui.console.find("Scanned Pages:2, Broken Links:1"), std::string::npos) << ui.console;
}

TEST(PlacementTest, SixteenBytesOrNothing) {
  char tmpl[] = "/tmp/wl-placement-XXXXXX";
  // mkdtemp replaces the XXXXXX in tmpl and creates the folder.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // Places the placement files under this temporary folder.
  ScopedEnv xdg("XDG_CONFIG_HOME", tmpl);
  WindowRect r{-20, 10, 800, 600}, got;
  ASSERT_EQ(_placementWrite("hotel", r), kOk);
  // The file lies under the config home in Brume, named after the site.
  EXPECT_EQ(_placementFile("hotel"), std::string(tmpl) + "/Brume/webloomPro.window.hotel");
  EXPECT_EQ(std::filesystem::file_size(_placementFile("hotel")), 16u);
  ASSERT_TRUE(_placementRead("hotel", &got));
  EXPECT_EQ(got.left, -20);
  // A negative left and the other values come back as written.
  EXPECT_EQ(got.bottom, 600);
  // Files of 0, 15 or 17 bytes are refused and leave the output rect untouched.
  for (std::size_t size : {0u, 15u, 17u}) {
    spit(_placementFile("other"), std::string(size, '\x01'));
    WindowRect untouched{1, 2, 3, 4};
    EXPECT_FALSE(_placementRead("other", &untouched)) << size;
    EXPECT_EQ(untouched.left, 1);
  }
  EXPECT_FALSE(_placementRead("missing", &got));
  // A site name climbing out with ../ is refused with kErrBadInput.
  EXPECT_EQ(_placementWrite("../escape", r), kErrBadInput);
  std::filesystem::remove_all(tmpl);
}


// The About box names the program as its windows do, with its version.
TEST_F(MainWindowTest, AboutNamesTheProgramWithItsVersion) {
  ScriptUi ui;
  MainWindow w(ui, start_, "hotel");
  ASSERT_EQ(w.start("Webloom.txt"), kOk);
  EXPECT_EQ(w.command(maincmd::kAbout), kOk);
  ASSERT_EQ(ui.boxes.size(), 1u);
  const std::string first = ui.boxes[0].substr(0, ui.boxes[0].find('\n'));
  // The first line is Webloom followed by a three-part version.
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(Webloom \d+\.\d+\.\d+\b.*)"))) << first;
  EXPECT_EQ(ui.boxes[0].find("WebloomPro"), std::string::npos);
}
}  // namespace
}  // namespace wl::testing
