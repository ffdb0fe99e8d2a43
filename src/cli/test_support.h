// Runs the command line in-process for the CLI tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace wl::cli::testing {

struct Result {
  int rc;
  std::string out, err;
};

// `webloom` and args, its output and error streams captured.
inline Result runCli(std::vector<const char*> args) {
  setenv("WEBLOOM_LANG", "en", 1);  // the program's own texts in English whatever the machine's locale
  args.insert(args.begin(), "webloom");
  std::ostringstream out, err;
  int rc = run(static_cast<int>(args.size()), args.data(), out, err);
  return {rc, out.str(), err.str()};
}

// What the terminal writes goes to the process's standard output: the tests
// take it from there.
class CapturedStdout {
 public:
  explicit CapturedStdout(const std::string& file) : file_(file) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  std::string take() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  ~CapturedStdout() {
    if (saved_ >= 0) take();
  }

 private:
  std::string file_;
  int saved_ = -1;
};

// A test in a temporary folder of its own, the working folder while it runs.
class InTempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/wl-cli-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  std::filesystem::path old_;
};

}  // namespace wl::cli::testing
