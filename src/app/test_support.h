// Test helpers of the desktop's models: a started application runtime in a
// fresh temp folder (the start folder), site folders, and answers files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/run_loop.h"
#include "runtime/context.h"
#include "services/cmdline.h"
#include "services/test_support.h"
#include "services/ui.h"
#include "site/tree.h"

namespace wl::testing {

class AppTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    ASSERT_EQ(_appStart({"webloom-desktop"}), kOk);
    start_ = dir_;
  }
  void TearDown() override {
    std::filesystem::current_path(start_);
    ServicesTest::TearDown();
  }
  // The questions of the test take these lines as their answers.
  void answers(const std::string& lines) {
    spit(path("answers.txt"), lines);
    _cmdSetLine("webloom MODE=TRACK"_s);
    ASSERT_EQ(_uiAnswersOpen(Str::of(path("answers.txt"))), 0);
  }
  // A site folder whose configuration folder holds the default tree and,
  // when record is given, that site record.
  std::string site(const std::string& name, const std::string& record = "") {
    const std::string folder = path(name);
    std::filesystem::create_directories(folder + "/config/Webloom");
    spit(folder + "/config/Webloom/Webloom.txt", kDefaultTree);
    if (!record.empty()) spit(folder + "/config/Webloom/config.txt", record);
    return folder;
  }
  static std::string config(const std::string& site) { return site + "/config/Webloom"; }

  std::string start_;
};

// Records the choosers and boxes; answers from scripted lists.
class ScriptUi : public NullUi {
 public:
  struct Chooser {
    std::string title;
    std::vector<std::string> items;
    int flags, initial;
  };
  std::vector<Chooser> choosers;
  std::vector<std::string> boxes;
  std::vector<int> picks;           // chooseItem answers in turn (0 cancels)
  std::vector<std::string> folders; // chooseFolder answers
  std::vector<UiButton> buttons;    // messageBox answers (Ok when none)
  std::vector<std::string> opened;
  std::vector<std::vector<std::string>> forms;  // inputDialog answers, field by field
  std::vector<UiForm> shownForms;

  [[nodiscard]] Code inputDialog(UiForm& form) override {
    shownForms.push_back(form);
    if (forms.empty()) return kErrCanceled;
    for (std::size_t k = 0; k < form.fields.size() && k < forms.front().size(); ++k)
      form.fields[k].value = forms.front()[k];
    forms.erase(forms.begin());
    return kOk;
  }

  UiButton messageBox(Str text, Str, int, bool) override {
    boxes.push_back(text.str());
    if (buttons.empty()) return UiButton::kOk;
    UiButton b = buttons.front();
    buttons.erase(buttons.begin());
    return b;
  }
  [[nodiscard]] Code chooseItem(Str title, const std::vector<std::string>& items, int flags,
                                int initial, int* index) override {
    choosers.push_back({title.str(), items, flags, initial});
    *index = picks.empty() ? 0 : picks.front();
    if (!picks.empty()) picks.erase(picks.begin());
    return *index ? kOk : kErrCanceled;
  }
  [[nodiscard]] Code chooseFolder(Str, Str, std::string* path) override {
    if (folders.empty()) return kErrCanceled;
    *path = folders.front();
    folders.erase(folders.begin());
    return kOk;
  }
  std::vector<std::string> files;   // chooseFile answers
  std::vector<std::string> fileFolders;  // the folders the file dialogs opened in
  std::string clipboard;
  std::vector<std::pair<std::string, int>> notices;
  std::vector<int> fileFlags;  // the flags the file dialogs were given
  [[nodiscard]] Code chooseFile(bool, Str, Str initial, const std::vector<std::string>&, int flags,
                                std::vector<std::string>* names) override {
    fileFolders.push_back(initial.str());
    fileFlags.push_back(flags);
    if (files.empty()) return kErrCanceled;
    names->assign(1, files.front());
    files.erase(files.begin());
    return kOk;
  }
  [[nodiscard]] Code clipboardSet(Str text) override {
    clipboard = text.str();
    return kOk;
  }
  void notify(Str text, int ms) override { notices.emplace_back(text.str(), ms); }
  std::string console;
  void consoleWrite(Str text, int, int) override { console += text.str(); }
  [[nodiscard]] Code openFile(Str path) override {
    opened.push_back(path.str());
    return kOk;
  }
};

}  // namespace wl::testing
