// Test helpers of the services tests: a started runtime in a fresh temp
// folder, and a Ui that records what it was asked.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/stack.h"
#include "runtime/test_support.h"
#include "services/files.h"
#include "services/ui.h"

namespace wl::testing {

// Reads a whole file ("" when missing).
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A literal with embedded NULs, without its terminator.
template <std::size_t N>
Str bytes(const char (&a)[N]) {
  return Str(a, static_cast<std::uint16_t>(N - 1));
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// The runtime started, the current folder a fresh temp folder (removed
// afterwards), XDG_CONFIG_HOME inside it.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_EQ(_rtStart(), kOk);
    char tmpl[] = "/tmp/wl-services-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    xdg_.emplace("XDG_CONFIG_HOME", dir_ + "/config");
    mark_ = _stackMark();
  }
  void TearDown() override {
    _stackRelease(mark_);
    _fileCloseAll();
    _uiSet(nullptr);
    xdg_.reset();
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    _rtClose();
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;

 private:
  std::filesystem::path old_;
  std::optional<ScopedEnv> xdg_;
  Mark mark_ = 0;
};

// Records every message box; answers with the next scripted button (Ok when none).
class FakeUi final : public NullUi {
 public:
  struct Box {
    std::string text, caption;
    int kind;
    bool owned;
  };
  std::vector<Box> boxes;
  std::vector<UiButton> answers;
  std::vector<std::string> notices;

  UiButton messageBox(Str text, Str caption, int kind, bool owned) override {
    boxes.push_back({text.str(), caption.str(), kind, owned});
    if (answers.empty()) return UiButton::kOk;
    UiButton b = answers.front();
    answers.erase(answers.begin());
    return b;
  }
  [[nodiscard]] Code openFile(Str) override { return kOk; }
  void notify(Str text, int) override { notices.push_back(text.str()); }
};

}  // namespace wl::testing
