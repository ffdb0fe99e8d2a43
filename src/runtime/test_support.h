// Helpers shared by the tests of every layer (header only, test code only).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "runtime/context.h"
#include "runtime/expr.h"
#include "runtime/stack.h"
#include "runtime/str.h"

namespace wl::testing {

// A text as a std::string, or "#code" for an error value.
inline std::string text(Str s) {
  return s.isError() ? "#" + std::to_string(s.code()) : s.str();
}

// The value of an expression as the language writes it, or "#code".
inline std::string evalText(const std::string& e) {
  Mark m = _stackMark();
  std::string out = text(_exprText(Str::of(e)));
  _stackRelease(m);
  return out;
}

// A started runtime for each test, and a check of the stack discipline.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(_rtStart(), kOk); }
  void TearDown() override { _rtClose(); }

  static std::string show(Str s) {
    return s.ok() ? s.str() : "<error " + std::to_string(s.code()) + ">";
  }
  // Runs op, checks that it left exactly its result above the caller's mark
  // (nothing on failure), and returns the result as text.
  template <class Op>
  std::string pushed(Op op) {
    Mark m = _stackMark();
    Str r = op();
    if (r.ok()) {
      EXPECT_EQ(_stackMark(), m + 1);
      EXPECT_EQ(_stackTop().data(), r.data());
    } else {
      EXPECT_EQ(_stackMark(), m);
    }
    std::string out = show(r);
    _stackRelease(m);
    return out;
  }
};

}  // namespace wl::testing
