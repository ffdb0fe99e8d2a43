/*
 * Checks the context layer through its public calls: guarded blocks, object handles, hook slots,
 * and the separation of contexts between threads. Each test starts a fresh main context and closes
 * it afterwards.
 */
#include "runtime/context.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/vars.h"

namespace wl {
namespace {

class ContextTest : public ::testing::Test {
 protected:
  // A new context per test, so variables, first errors and details do not carry over.
  void SetUp() override { ASSERT_EQ(_rtStart(), kOk); }
  void TearDown() override { _rtClose(); }
};

TEST_F(ContextTest, BlocksCheckGuardAndOwner) {
  BlockTable& b = _ctx().blocks;
  std::size_t before = b.count();
  char* p = static_cast<char*>(b.alloc(7, 100, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[99], 0);
  // A rejected release keeps the block in the table, so the correct owner can still free it below.
  EXPECT_EQ(b.release(8, p), kErrInternal);  // another owner kind
  p[100] = 'X';                               // damage the guard
  EXPECT_EQ(b.release(7, p), kErrGuard);
  p[100] = 0;
  EXPECT_EQ(b.release(7, p), 0);
  EXPECT_EQ(b.release(7, p), kErrInternal);  // already gone
  // Seventy blocks force the table past one 64-entry growth step; they are freed when TearDown
  // destroys the context.
  for (int i = 0; i < 70; ++i) b.alloc(1, 8, 255);
  EXPECT_EQ(b.count(), before + 70);
  EXPECT_GE(b.capacity(), before + 70);
}

TEST_F(ContextTest, ObjectHandlesRejectForgeries) {
  struct Rec {
    int a[6];
  } rec{};
  _objSetKindSize(12, sizeof(Rec));
  ObjHandle h = _objMake(12, sizeof(Rec), &rec);
  EXPECT_EQ(_objIs(12, sizeof(Rec), h), 0);
  EXPECT_EQ(_objCheck(12, sizeof(Rec), h), &rec);
  EXPECT_EQ(_objIs(13, sizeof(Rec), h), kErrBadInput);
  EXPECT_EQ(_objIs(12, 8, h), kErrBadInput);
  // Adding 1000 changes only the index bits, so kind and size still match and the check rests on
  // the table lookup.
  EXPECT_EQ(_objIs(12, sizeof(Rec), h + 1000), kErrBadInput);  // forged index
  EXPECT_EQ(_objIs(12, sizeof(Rec), 0), kErrBadInput);
  _objDrop(h);
  EXPECT_EQ(_objIs(12, sizeof(Rec), h), kErrBadInput);  // stale
}

TEST_F(ContextTest, BadObjectFailsWithAssertionAndGoesOn) {
  _objSetKindSize(14, 16);
  // Kind and size bits are 14 and 16 but index 0x777 was never made, so the lookup fails and the
  // assertion path runs.
  EXPECT_EQ(_objCheck(14, 16, ObjHandle{0x000e001000000777}), nullptr);
  EXPECT_EQ(_errorFirstCode(), kErrInternal);
  std::string detail = _errorDetailText().str();
  EXPECT_EQ(detail, std::string("Assertion Fail:Bad Object") + '\0');
  _errorDetail(0, "later"_s);  // the cause stays
  EXPECT_EQ(_errorDetailText().str(), detail);
}

TEST_F(ContextTest, HooksHoldFunctions) {
  static int called = 0;
  _hookSet(3, [] { ++called; });
  _hookAs<void (*)()>(3)();
  EXPECT_EQ(called, 1);
  _hookSet(3, nullptr);
  EXPECT_EQ(_hookGet(3), nullptr);
  // Slot 40 is one past the last slot.
  EXPECT_EQ(_hookGet(40), nullptr);
}

// A registered thread gets a context of its own: it sees the variable unset, and its write does
// not reach the main thread's context.
TEST_F(ContextTest, ThreadsHaveTheirOwnVariables) {
  EXPECT_EQ(_varSetNum("SHARED"_s, 100), kOk);
  _rtEnableThreads(true);
  std::int64_t seen = -1;
  Code reg = 1;
  int slot = 0;
  std::thread t([&] {
    reg = _rtThreadRegister();
    slot = _rtThreadSlot();
    seen = _varNum("SHARED"_s);
    EXPECT_EQ(_varSetNum("SHARED"_s, 900), kOk);
    _rtThreadUnregister();
  });
  t.join();
  _rtEnableThreads(false);
  EXPECT_EQ(reg, 0);
  EXPECT_EQ(slot, 1);  // its console pane; the main thread's is 0
  EXPECT_EQ(_rtThreadSlot(), 0);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(_varNum("SHARED"_s), 100);
}

// An unregistered thread gets its orphan context, which has 168 recorded and cancel set; the main
// context's first error stays 0.
TEST_F(ContextTest, UnregisteredThreadFailsWith168WithoutSharing) {
  ASSERT_EQ(_varSetNum("MINE#"_s, 5), kOk);
  _rtEnableThreads(true);
  Code first = 0;
  bool canceled = false;
  std::int64_t seen = -1;
  std::thread t([&] {
    seen = _varNum("MINE#"_s);
    first = _errorFirstCode();
    canceled = _ctx().cancel;
  });
  t.join();
  _rtEnableThreads(false);
  EXPECT_EQ(first, kErrDataBound);
  EXPECT_TRUE(canceled);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(_varNum("MINE#"_s), 5);
  EXPECT_EQ(_errorFirstCode(), 0);
}

}  // namespace
}  // namespace wl
