// Test helpers of the publish tests: a Ui that records the console, the
// screen windows and the questions, and answers from a script.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/vars.h"
#include "services/cmdline.h"
#include "services/test_support.h"
#include "services/ui.h"

namespace wl::testing {

class RecordingUi : public NullUi {
 public:
  std::map<int, std::string> panes;  // console text by pane
  std::vector<std::string> screens;  // "open N: caption", "text H r,c: t", "close H"...
  std::vector<std::vector<std::string>> fileAnswers;
  std::vector<std::string> fileInitials;
  std::vector<UiForm> forms;            // the forms shown, as answered
  std::vector<std::vector<std::string>> formAnswers;
  int opened = 0;
  std::vector<std::string> progress;  // "text", "at/of" and "close" in order
  // Called on every console write (a test may look at the system meanwhile).
  std::function<void(const std::string&)> onWrite;
  // Called on every step of the progress bar.
  std::function<void()> onProgress;

  void consoleWrite(Str text, int pane, int flags) override {
    if (flags & kConsoleAppend)
      panes[pane] += text.str();
    else
      panes[pane] = text.str();
    if (onWrite) onWrite(text.str());
  }
  [[nodiscard]] Code progressShow(Str text) override {
    progress.push_back(text.str());
    return kOk;
  }
  void progressSet(int at, int of) override {
    progress.push_back(std::to_string(at) + "/" + std::to_string(of));
    if (onProgress) onProgress();
  }
  void progressClose() override { progress.push_back("close"); }
  [[nodiscard]] Code screenOpen(int columns, int rows, Str caption, int* handle) override {
    *handle = ++opened;
    screens.push_back("open " + std::to_string(*handle) + " " + std::to_string(columns) + "x" +
                      std::to_string(rows) + ": " + caption.str());
    return kOk;
  }
  void screenClose(int handle) override { screens.push_back("close " + std::to_string(handle)); }
  void screenSelect(int handle) override { screens.push_back("select " + std::to_string(handle)); }
  [[nodiscard]] Code screenText(int handle, int row, int column, Str text) override {
    screens.push_back("text " + std::to_string(handle) + " " + std::to_string(row) + "," +
                      std::to_string(column) + ": " + text.str());
    return kOk;
  }
  [[nodiscard]] Code screenForm(int handle, UiForm& form) override {
    screens.push_back("form " + std::to_string(handle));
    return inputDialog(form);
  }
  [[nodiscard]] Code inputDialog(UiForm& form) override {
    if (formAnswers.empty()) return kErrCanceled;
    std::vector<std::string> a = formAnswers.front();
    formAnswers.erase(formAnswers.begin());
    for (std::size_t i = 0; i < form.fields.size() && i < a.size(); ++i) form.fields[i].value = a[i];
    forms.push_back(form);
    return kOk;
  }
  [[nodiscard]] Code chooseFile(bool, Str, Str initial, const std::vector<std::string>&, int,
                                std::vector<std::string>* names) override {
    fileInitials.push_back(initial.str());
    if (fileAnswers.empty()) return kErrCanceled;
    *names = fileAnswers.front();
    fileAnswers.erase(fileAnswers.begin());
    return kOk;
  }
  [[nodiscard]] Code chooseFolder(Str initial, Str title, std::string* path) override {
    std::vector<std::string> names;
    Code c = chooseFile(false, title, initial, {}, 0, &names);
    if (!c) *path = names.front();
    return c;
  }
};

// What lies below folder, links included but not folders, relative to it
// and sorted: what a publish left on the server.
inline std::vector<std::string> filesBelow(const std::string& folder) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(folder)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (!e.is_directory() || e.is_symlink()) out.push_back(e.path().string().substr(folder.size() + 1));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The runtime started in a fresh temp folder with a RecordingUi installed.
class PublishTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    _uiSet(&ui);
  }
  // Takes the answers of the following questions from lines (MODE=TRACK).
  void answers(const std::string& lines) {
    spit(path("answers.txt"), lines);
    _cmdSetLine("webloom MODE=TRACK"_s);
    ASSERT_EQ(_uiAnswersOpen(Str::of(path("answers.txt"))), 0);
  }
  std::string console() { return ui.panes[0]; }

  RecordingUi ui;
};

}  // namespace wl::testing
