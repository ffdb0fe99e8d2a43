// Runs the command line in-process for the CLI tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
