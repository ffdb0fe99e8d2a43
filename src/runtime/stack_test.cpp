/*
 * GoogleTest cases for the string stack, each run on a freshly started runtime, some with a
 * smaller stack set up by restartWith. They check the entry and byte limits, release and
 * _stackReturn, StackScope on every kind of exit, error values passing through pushes, the
 * 65535-byte length limit, how StackWriter tells a full stack from a too-long text, and how the
 * other runtime operations fail on a full stack. In debug builds they also check StackBalanced.
 */
#include "runtime/stack.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/format.h"
#include "runtime/list.h"
#include "runtime/stack_check.h"
#include "runtime/text.h"

namespace wl {
namespace {

class StackTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(_rtStart(), kOk); }
  void TearDown() override {
    _rtClose();
    // Restores 128 entries so the next test starts from the same capacity.
    _rtSetScratchCapacity(128);
  }
  // A fresh context whose stack has the given capacity.
  void restartWith(std::uint16_t entries) {
    _rtClose();
    _rtSetScratchCapacity(entries);
    ASSERT_EQ(_rtStart(), kOk);
  }
};

TEST_F(StackTest, EntryLimitIsCapacityMinusOneAndReleaseRecovers) {
  restartWith(8);
  Mark base = _stackMark();
  // With capacity 8 the loop pushes entries base + 1 through 7, the highest index alloc allows.
  for (int i = base + 1; i <= 7; ++i) ASSERT_EQ(_stackAlloc(1, 'x'), kOk) << i;
  // An eighth push would need index 8, past capacity - 1, so it fails along with the copy that
  // follows.
  EXPECT_EQ(_stackAlloc(1, 'x'), kErrMemory);
  EXPECT_EQ(_strCopy("a"_s).code(), kErrMemory);
  EXPECT_EQ(_stackMark(), 7);  // the failed pushes left what was below
  _stackRelease(base);
  EXPECT_EQ(_strCopy("again"_s), "again"_s);
}

TEST_F(StackTest, ByteLimitKeepsFourBytesFree) {
  restartWith(8);
  EXPECT_EQ(_ctx().stack.areaSize(), 8 * 1024u);
  Mark m = _stackMark();
  const std::size_t start = _stackSpace();
  // A 3-byte push moves the byte top from 0 to 4, so the reported space falls by 4.
  ASSERT_EQ(_stackAlloc(3, 255), kOk);  // rounded up to 4
  std::size_t space = _stackSpace();
  EXPECT_EQ(space, start - 4);
  // One byte more than the reported space would end exactly at the area's size, which alloc
  // refuses.
  EXPECT_EQ(_stackAlloc(space + 1, 255), kErrMemory);
  EXPECT_EQ(_stackAlloc(space, 255), kOk);
  EXPECT_EQ(_stackSpace(), 0u);
  _stackRelease(m);
  EXPECT_EQ(_stackSpace(), start);
}

TEST_F(StackTest, ReturnMovesResultDownToTheMark) {
  Mark m = _stackMark();
  Str first = _strCopy("garbage-garbage"_s);
  Str result = _strConcat("res"_s, "ult"_s);
  Str r = _stackReturn(m, result);
  EXPECT_EQ(r, "result"_s);
  // The result was copied down to the offset of the first scratch entry, which the release freed.
  EXPECT_EQ(r.data(), first.data());
  EXPECT_EQ(_stackMark(), m + 1);
  EXPECT_EQ(_stackTop().data(), r.data());
}

TEST_F(StackTest, ReturnOfAnErrorReleasesAndKeepsTheCode) {
  Mark m = _stackMark();
  (void)_strCopy("x"_s);
  Str r = _stackReturn(m, Str::error(kErrSyntax));
  EXPECT_EQ(r.code(), kErrSyntax);
  EXPECT_EQ(_stackMark(), m);
  // _stackReturnCode hands back any code unchanged after releasing.
  EXPECT_EQ(_stackReturnCode(m, 7), 7);
}

// A function of the usual shape: pushes scratch, leaves early on some inputs.
Str joinedUnlessBad(Str a, Str b) {
  StackScope sc;
  Str both = _strConcat(a, b);
  // This exit leaves through the StackScope destructor, which releases the concatenation.
  if (both == "bad"_s) return Str::error(kErrType);
  // retCode releases without setting kept_; the later destructor release to the same mark changes
  // nothing.
  if (both == "code"_s) return Str::error(sc.retCode(kErrSyntax));
  (void)_strCopy("scratch"_s);
  return sc.ret(both);
}

TEST_F(StackTest, ScopeReleasesOnEveryExitAndKeepsOnlyTheResult) {
  const Mark m = _stackMark();
  EXPECT_EQ(joinedUnlessBad("ba"_s, "d"_s).code(), kErrType);
  EXPECT_EQ(_stackMark(), m);
  EXPECT_EQ(joinedUnlessBad("co"_s, "de"_s).code(), kErrSyntax);
  EXPECT_EQ(_stackMark(), m);
  Str r = joinedUnlessBad("go"_s, "od"_s);
  EXPECT_EQ(r, "good"_s);
  EXPECT_EQ(_stackMark(), m + 1);
  EXPECT_EQ(_stackTop().data(), r.data());
  _stackRelease(m);
}

TEST_F(StackTest, ScopeInALoopReleasesOnContinueAndBreak) {
  const Mark m = _stackMark();
  int kept = 0;
  for (int i = 0; i < 6; ++i) {
    StackScope sc;
    (void)_strRepeat("ab"_s, 40);
    // Even i leaves by continue and i == 5 by break. Only i = 1 and i = 3 reach the end of the
    // body, so kept ends at 2.
    if (i % 2 == 0) continue;
    if (i == 5) break;
    // The 80-byte repeat is the one entry above this iteration's mark.
    EXPECT_EQ(_stackMark(), sc.mark() + 1);
    sc.release();
    EXPECT_EQ(_stackMark(), sc.mark());
    (void)_strCopy("again"_s);
    ++kept;
  }
  EXPECT_EQ(kept, 2);
  EXPECT_EQ(_stackMark(), m);
}

TEST_F(StackTest, ReleaseToAMarkNotBelowCapacityChangesNothing) {
  Mark m = _stackMark();
  (void)_strCopy("x"_s);
  // 60000 is not below the capacity, so the stack keeps the entry just pushed.
  EXPECT_EQ(_stackRelease(60000), m + 1);
  EXPECT_EQ(_stackRelease(m), m);
}

TEST_F(StackTest, ErrorValuesPropagateThroughPushes) {
  Str bad = _strMake(nullptr);
  EXPECT_EQ(bad.code(), kErrBadInput);
  EXPECT_EQ(_strConcat(bad, "a"_s).code(), kErrBadInput);
  EXPECT_EQ(_strConcat("a"_s, bad).code(), kErrBadInput);
  EXPECT_EQ(_strCopy(bad).code(), kErrBadInput);
  EXPECT_EQ(_strRepeat(bad, 3).code(), kErrBadInput);
}

TEST_F(StackTest, PushingOperations) {
  EXPECT_EQ(_strConcat("ab"_s, ""_s), "ab"_s);
  EXPECT_EQ(_strChar('q'), "q"_s);
  EXPECT_EQ(_strRepeat("ab"_s, 3), "ababab"_s);
  EXPECT_EQ(_strRepeat("ab"_s, 0), ""_s);
  EXPECT_EQ(_strPush(std::string_view("a\0b", 3)).size(), 3);
}

TEST_F(StackTest, TextsOverTheLengthLimitFailWith146) {
  std::string big(40000, 'a');
  Str s = Str::of(big);
  EXPECT_EQ(_strConcat(s, s).code(), kErrTooLong);
  // 2 × 40000 = 80000, which is over the 65535-byte limit.
  EXPECT_EQ(_strRepeat("ab"_s, 40000).code(), kErrTooLong);
  EXPECT_EQ(_strRepeat("a"_s, SIZE_MAX).code(), kErrTooLong);  // the product wraps
  // An empty text gives a zero product for any count, so no limit applies.
  EXPECT_EQ(_strRepeat(""_s, SIZE_MAX), ""_s);
  EXPECT_EQ(_strPush(std::string(70000, 'x')).code(), kErrTooLong);
  EXPECT_EQ(Str::of(std::string(65535, 'x')).size(), 65535);
}

TEST_F(StackTest, WriterBuildsInPlaceAndTellsFullFromTooLong) {
  Mark m = _stackMark();
  const std::size_t spaceBefore = _stackSpace();
  {
    StackWriter w;
    ASSERT_TRUE(w.ok());
    w.put("ab"_s);
    w.put('c');
    Str r = w.finish();
    EXPECT_EQ(r, "abc"_s);
    EXPECT_EQ(_stackMark(), m + 1);
    // The reservation was shrunk to 3 bytes, which round to 4.
    EXPECT_EQ(_stackSpace(), spaceBefore - 4);  // shrunk to what was written
  }
  _stackRelease(m);
  {
    StackWriter w;
    std::string chunk(30000, 'x');
    // Each chunk is 30000 bytes against the 65535-byte reservation: 60000 fits, and a third chunk
    // would make 90000.
    EXPECT_TRUE(w.put(chunk));
    EXPECT_TRUE(w.put(chunk));
    EXPECT_FALSE(w.put(chunk));
    // Space is still left after the reservation, so overflowing it counts as too long, not full.
    EXPECT_EQ(w.finish().code(), kErrTooLong);
  }
  _stackRelease(m);
  {
    StackWriter w;
    EXPECT_FALSE(w.put(Str::error(kErrSyntax)));
    EXPECT_EQ(w.finish().code(), kErrSyntax);
  }
  _stackRelease(m);
  {
    // max caps the reservation at 5 bytes, far below the space left.
    StackWriter w(5);
    EXPECT_TRUE(w.put("abcde"_s));
    EXPECT_FALSE(w.put('f'));
    EXPECT_EQ(w.finish().code(), kErrTooLong);
  }
  _stackRelease(m);
  restartWith(4);  // 4096 bytes
  {
    StackWriter w;
    // With 4096 bytes the reservation takes all the space, leaving _stackSpace() at 0. The
    // 5000-byte total is within kMaxText, so the writer reports 145.
    EXPECT_FALSE(w.put(std::string(5000, 'x')));
    EXPECT_EQ(w.finish().code(), kErrMemory);
  }
}

TEST_F(StackTest, OperationsOnAFullStackFailWith145AndKeepWhatWasBelow) {
  restartWith(8);
  Mark base = _stackMark();
  // The loop stops at whichever limit comes first, entries or bytes; full records the height where
  // it stopped.
  while (_stackAlloc(1, 'x') == kOk) {
  }
  const Mark full = _stackMark();
  auto failsFull = [&](Str r, const char* what) {
    EXPECT_EQ(r.code(), kErrMemory) << what;
    EXPECT_EQ(_stackMark(), full) << what;
  };
  failsFull(_strReplace("abc"_s, "b"_s, "x"_s, true), "replace");
  failsFull(_strCase("abc"_s, 1), "case");
  failsFull(_listSetField("a,b"_s, "x"_s, ',', 1), "set field");
  failsFull(_fmtBrackets("[$]"_s, {"x"_s}), "brackets");
  failsFull(_fmtPrintf(100, "%d"_s, {1}), "printf");
  failsFull(_numToText(5, 2), "number");
  // A full stack must not be recorded as a 146 error.
  EXPECT_EQ(_errorFirstCode(), 0);  // a full stack is not a too-long text

  // Entries left but too few bytes: still 145, not 146.
  _stackRelease(base);
  // Leaves about 100 bytes of space while most entries are still free.
  ASSERT_EQ(_stackAlloc(_stackSpace() - 100, 255), kOk);
  const Mark nearlyFull = _stackMark();
  // The 500-byte field cannot fit in the roughly 100 bytes left.
  EXPECT_EQ(_fmtPrintf(1000, "%500s"_s, {"x"_s}).code(), kErrMemory);
  // The 200-byte result is over the space left but under kMaxText, so the code is 145.
  EXPECT_EQ(_strRepeat("ab"_s, 100).code(), kErrMemory);
  EXPECT_EQ(_stackMark(), nearlyFull);
  EXPECT_EQ(_errorFirstCode(), 0);
}

#ifndef NDEBUG
// A text pushed as the result, declared with leave(1).
Str pushedResult(Str s, bool declare) {
  StackBalanced bal;
  Str r = _strCopy(s);
  // A failed copy pushed nothing, so it declares 0 entries; a successful one declares its one
  // entry.
  return declare ? bal.leave(r.isError() ? 0 : 1, r) : r;
}

TEST_F(StackTest, BalanceCheckAcceptsDeclaredResultsAndStopsOnAnythingElse) {
  // The threadsafe style runs each death check in a newly started process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Mark base = _stackMark();
  EXPECT_EQ(pushedResult("kept"_s, true), "kept"_s);
  EXPECT_EQ(_stackMark(), base + 1);
  _stackRelease(base);
  // Without leave(), the one copied entry is a leak, and the destructor aborts with the function
  // name in its message.
  EXPECT_DEATH((void)pushedResult("undeclared"_s, false), "string stack unbalanced.*pushedResult");
  // Releasing below the entry height (the caller's entries) is as wrong as leaking.
  (void)_strCopy("caller's"_s);
  // Releasing to base drops the caller's entry pushed just before, so the top ends below the
  // height at entry.
  EXPECT_DEATH(
      {
        StackBalanced bal;
        _stackRelease(base);
      },
      "string stack unbalanced");
}
#endif

}  // namespace
}  // namespace wl
