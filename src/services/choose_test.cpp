/*
 * Tests the choosing services: item lists, file-type filters, the file and folder dialogs,
 * progress steps and unattended answers. SetUp installs a recording user interface through _uiSet.
 * Each chooser call stores the arguments the service passes into public fields, and the answer
 * comes from fields the test sets beforehand. Each test can therefore check both what the service
 * returned and what the dialog was given. The fake file dialog moves the current folder to "/", so
 * the tests can see whether the service puts the folder back. The fixture's work folder dir_ and
 * the path helper come from ServicesTest.
 */
#include "services/choose.h"

#include <filesystem>

#include "runtime/context.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/cmdline.h"
#include "services/test_support.h"

namespace wl {
namespace {

using testing::spit;

// Records what the choosers were given; answers from its fields.
class ChooserUi final : public NullUi {
 public:
  std::vector<std::string> items, filters;
  std::string title, initial;
  // The value -1 marks flags and first as not yet set by any chooser. An answer of 0 makes
  // chooseItem report a cancel.
  int flags = -1, first = -1, answer = 0;
  std::vector<int> positions;
  // progressShow returns this code; setting it to kErrCanceled acts as the user pressing cancel.
  Code progress = kOk;

  [[nodiscard]] Code chooseItem(Str t, const std::vector<std::string>& list, int f, int init,
                                int* index) override {
    title = t.str(), items = list, flags = f, first = init;
    *index = answer;
    // A zero answer still writes the index but returns kErrCanceled, so the service sees no
    // choice.
    return answer ? kOk : kErrCanceled;
  }
  [[nodiscard]] Code chooseFile(bool, Str t, Str init, const std::vector<std::string>& fs, int f,
                                std::vector<std::string>* names) override {
    title = t.str(), initial = init.str(), filters = fs, flags = f;
    _rtSetFolder("/");  // a dialog that moves the current folder
    *names = {"a.txt", "b.txt"};
    return kOk;
  }
  [[nodiscard]] Code chooseFolder(Str init, Str t, std::string* path) override {
    initial = init.str(), title = t.str();
    *path = "/chosen";
    return kOk;
  }
  [[nodiscard]] Code progressShow(Str) override { return progress; }
  // Every position is kept in order, so the progress test can check the running count step by
  // step.
  void progressSet(int position, int) override { positions.push_back(position); }
};

class ChooseTest : public testing::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // ServicesTest::SetUp runs first; the recorder then replaces the user interface for the whole
    // test.
    _uiSet(&ui_);
  }
  ChooserUi ui_;
};

TEST_F(ChooseTest, ItemListsSplitAtNulOrCommaAndTheIndexGoesToStat) {
  ui_.answer = 2;
  // Commas split the list into three items, and the flags and initial index pass through
  // unchanged. The chosen index 2 is both returned and stored in the system slot kStat.
  EXPECT_EQ(_chooseItem("Choose Site"_s, "Browse or Create,/a,/b"_s, 11, 3), 2);
  EXPECT_EQ(ui_.items, (std::vector<std::string>{"Browse or Create", "/a", "/b"}));
  EXPECT_EQ(ui_.flags, 11);
  EXPECT_EQ(ui_.first, 3);
  EXPECT_EQ(_sysInt(sys::kStat), 2);
  ui_.answer = 0;
  // When the text holds a NUL, the NUL is the separator and commas stay inside items: "a,b\0c"
  // gives "a,b" and "c". A canceled answer returns 0 and leaves kStat at 0.
  EXPECT_EQ(_chooseItem("T"_s, testing::bytes("a,b\0c"), 1, 0), 0);
  EXPECT_EQ(ui_.items, (std::vector<std::string>{"a,b", "c"}));
  EXPECT_EQ(_sysInt(sys::kStat), 0);
}

TEST_F(ChooseTest, FiltersTakeTheKindCaptionAndEndWithAllFiles) {
  using V = std::vector<std::string>;
  struct {
    const char* given;
    V shown;
  } cases[] = {
      {"txt", {"Text Files (*.txt)", "*.txt", "All Files (*.*)", "*.*"}},
      {"*.pdf", {"PDF Files (*.pdf)", "*.pdf", "All Files (*.*)", "*.*"}},
      {"html", {"HTML Files (*.html)", "*.html", "All Files (*.*)", "*.*"}},
      {"*_index.txt", {"Text Files (*_index.txt)", "*_index.txt", "All Files (*.*)", "*.*"}},
      {"Pages,*.htm;*.html", {"Pages", "*.htm;*.html", "All Files (*.*)", "*.*"}},
      {"", {"All Files (*.*)", "*.*"}},
  };
  // A bare extension or pattern gets a caption and a pattern, and "Caption,patterns" keeps its
  // caption. The all-files pair always comes last, and an empty filter gives only that pair.
  for (const auto& c : cases) EXPECT_EQ(_chooseFilters(Str::of(c.given)), c.shown) << c.given;
}

TEST_F(ChooseTest, FileDialogTitleSeveralNamesAndTheCurrentFolder) {
  std::vector<std::string> names;
  // An empty title becomes "Choose Selection". Without flag 32, only the first of the dialog's two
  // names is kept.
  ASSERT_EQ(_chooseFile(false, Str(), "x.txt"_s, "txt"_s, 128, &names), kOk);
  EXPECT_EQ(ui_.title, "Choose Selection");
  EXPECT_EQ(names, std::vector<std::string>{"a.txt"});  // one name without flag 32
  EXPECT_EQ(_rtFolder(), dir_);                         // flag 128 came back
  ASSERT_EQ(_chooseFile(true, "Save"_s, Str(), Str(), 32, &names), kOk);
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(_rtFolder(), "/");  // without 128 the dialog's folder stays
}

TEST_F(ChooseTest, FolderBrowserStartsAtTheNearestExistingFolder) {
  std::filesystem::create_directories(path("site/res"));
  struct {
    std::string initial, start;
  } cases[] = {{path("site/res"), path("site/res")},
               {path("site/res/css/gone"), path("site/res")},
               {"site/missing", path("site")},
               {"", dir_}};
  // The start is the deepest folder on the path that exists. The relative "site/missing" resolves
  // inside dir_ and gives site, and an empty path gives dir_ itself.
  for (const auto& c : cases) EXPECT_EQ(_chooseFolderStart(Str::of(c.initial)), c.start) << c.initial;
  EXPECT_EQ(_chooseFolder(Str::of(path("site/x")), Str()).str(), "/chosen");
  // "site/x" does not exist, so the dialog is handed its parent folder.
  EXPECT_EQ(ui_.initial, path("site"));
  EXPECT_EQ(ui_.title, "Choose Selection");
}

TEST_F(ChooseTest, ProgressStepsCountOneForZeroAndCancelSetsTheFlag) {
  _progressTotal(0);
  _progressStep(0);
  _progressStep(5);
  _progressStep(-1);
  // A total of 0 counts as one. Each step adds its argument, but 0 and -1 add one: 0 gives 1, 5
  // gives 6, and -1 gives 7.
  EXPECT_EQ(ui_.positions, (std::vector<int>{1, 6, 7}));
  _progressClose();
  _progressStep(0);
  // Closing resets the count, so the next step of 0 starts again at 1.
  EXPECT_EQ(ui_.positions.back(), 1);
  EXPECT_FALSE(_ctx().cancel);
  ui_.progress = kErrCanceled;
  EXPECT_EQ(_progressShow("page 3"_s), kErrCanceled);
  // A canceled show both returns the code and raises the context's cancel flag. The flag is
  // lowered again at the end so later tests start clear.
  EXPECT_TRUE(_ctx().cancel);
  _ctx().cancel = false;
}

TEST_F(ChooseTest, UnattendedChoicesComeFromTheAnswersFile) {
  spit("answers.txt", "2\n\x1b\n");
  // Answers are read from the file only in MODE=TRACK. The plain line is restored at the end of
  // the test.
  _cmdSetLine("webloom MODE=TRACK"_s);
  ASSERT_EQ(_uiAnswersOpen("answers.txt"_s), 0);
  // The first line of the file, "2", answers the item chooser.
  EXPECT_EQ(_chooseItem("T"_s, "a,b,c"_s, 0, 0), 2);
  // The second line answers the folder browser, which then returns an empty path instead of the
  // dialog's "/chosen".
  EXPECT_EQ(_chooseFolder(Str(), Str()).str(), "");
  _cmdSetLine("webloom"_s);
}

}  // namespace
}  // namespace wl
