// Test helpers of the CSS tools: a started runtime in a fresh temp folder,
// macro tables from inline text, and answers files.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "css/macros.h"
#include "runtime/error.h"
#include "runtime/fn.h"
#include "services/cmdline.h"
#include "services/test_support.h"
#include "services/ui.h"

namespace wl::testing {

class CssTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    _fnStart();  // the forms' defaults call functions
  }
  static MacroTable table(const std::string& definitions) {
    MacroTable t;
    t.add(definitions);
    return t;
  }
  // The questions of the test take these lines as their answers.
  void answers(const std::string& lines) {
    spit(path("answers.txt"), lines);
    _cmdSetLine("webloom MODE=TRACK"_s);
    ASSERT_EQ(_uiAnswersOpen(Str::of(path("answers.txt"))), 0);
  }
  static std::string detail() { return _errorDetailText().str(); }
};

}  // namespace wl::testing
