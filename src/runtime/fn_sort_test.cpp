#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>
#include <thread>

#include "runtime/context.h"
#include "runtime/expr.h"
#include "runtime/fn.h"
#include "runtime/stack.h"
#include "runtime/vars.h"
#include "runtime/test_support.h"

namespace wl {
namespace {

class FnSortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_EQ(_rtStart(), kOk);
    _fnStart();
  }
  void TearDown() override { _rtClose(); }

  static std::string eval(const std::string& e) { return testing::evalText(e); }
  static std::string var(const char* name) { return _varText(Str::of(name)).str(); }
  static void setVar(const char* name, const std::string& v) {
    ASSERT_EQ(_varSetText(Str::of(name), Str::of(v)), kOk);
  }
};

TEST_F(FnSortTest, RecordsStayInKeyOrderAndTheCursorMoves) {
  ASSERT_EQ(eval("D$=SORT$('NEW';6;3);FN#SLEN(D$)"), "24");
  for (const char* r : {"bbb1", "aaa2", "ccc3", "aaa4"}) {
    ASSERT_EQ(eval(std::string("D$=SORT$('ADD';D$;'") + r + "');_IER"), "") << r;
  }
  const struct {
    const char* move;
    const char* record;
    const char* ier;
  } steps[] = {
      {"TOP", "aaa2  ", ""}, {"NXT", "aaa4  ", ""}, {"BOT", "ccc3  ", ""}, {"NXT", "ccc3  ", "2"},
      {"PRV", "bbb1  ", ""}, {"NEXT", "ccc3  ", ""}, {"FND", "ccc3  ", ""}, {"TOP", "aaa2  ", ""},
      {"PREVIOUS", "aaa2  ", "2"},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(eval(std::string("D$=SORT$('MOVE';D$;'") + s.move + "');_IER"), s.ier) << s.move;
    EXPECT_EQ(eval("SORT$('GET';D$)"), s.record) << s.move;
  }
  EXPECT_EQ(eval("SORT$('MOVE';D$;'SIDEWAYS')"), "#147");
  EXPECT_EQ(eval("SORT$('KILL';D$)"), "");
  EXPECT_EQ(eval("SORT$('GET';D$)"), "#163");
}

TEST_F(FnSortTest, FlagsOfTheObject) {
  // Descending, unique keys, trailing blanks removed.
  ASSERT_EQ(eval("D$=SORT$('NEW';2;5;131);FN#SLEN(D$)"), "24");
  EXPECT_EQ(eval("D$=SORT$('ADD';D$;'ab1');_IER"), "");
  EXPECT_EQ(eval("D$=SORT$('ADD';D$;'cd2');_IER"), "");
  EXPECT_EQ(eval("D$=SORT$('ADD';D$;'ab3');_IER"), "5");
  EXPECT_EQ(eval("D$=SORT$('MOVE';D$;'TOP');SORT$('GET';D$)"), "cd2");
  EXPECT_EQ(eval("D$=SORT$('MOVE';D$;'BOT');SORT$('GET';D$)"), "ab1");
  EXPECT_EQ(eval("SORT$('ADD';D$;'toolong')"), "#163");
  EXPECT_EQ(eval("SORT$('NEW';0)"), "#163");
  EXPECT_EQ(eval("SORT$('NEW')"), "#147");
  EXPECT_EQ(eval("SORT$('GET';D$;1)"), "#147");
  EXPECT_EQ(eval("E$=SORT$('NEW';4);SORT$('GET';E$)"), "");
}

// A descriptor is only a text: every forged or stale one is refused, none
// reaches memory.
TEST_F(FnSortTest, ForgedDescriptorsAreRefused) {
  ASSERT_EQ(eval("D$=SORT$('NEW';4);D$=SORT$('ADD';D$;'x');FN#SLEN(D$)"), "24");
  const std::string good = var("D$");
  EXPECT_EQ(eval("SORT$('GET';'abc')"), "#147");
  EXPECT_EQ(eval("SORT$('GET';'123456789012345678901234')"), "#163");
  for (std::size_t at : {0u, 4u, 6u, 9u, 16u, 17u, 21u}) {
    std::string forged = good;
    forged[at] = static_cast<char>(forged[at] ^ 0x5A);
    setVar("F$", forged);
    EXPECT_EQ(eval("SORT$('GET';F$)"), "#163") << at;
    EXPECT_EQ(eval("SORT$('ADD';F$;'y')"), "#163") << at;
  }
  EXPECT_EQ(eval("SORT$('GET';D$)"), "x   ");
  // A copy kept after KILL is stale.
  setVar("C$", good);
  EXPECT_EQ(eval("SORT$('KILL';D$)"), "");
  EXPECT_EQ(eval("SORT$('GET';C$)"), "#163");
  EXPECT_EQ(eval("SORT$('KILL';C$)"), "#163");
}

TEST_F(FnSortTest, ListsOfAnotherContextAreOutOfReach) {
  std::string foreign;
  _rtEnableThreads(true);
  std::thread t([&foreign] {
    if (_rtThreadRegister() == kOk) foreign = eval("SORT$('NEW';4)");
    _rtThreadUnregister();
  });
  t.join();
  _rtEnableThreads(false);
  ASSERT_EQ(foreign.size(), 24u);
  setVar("F$", foreign);
  EXPECT_EQ(eval("SORT$('GET';F$)"), "#163");
}

TEST_F(FnSortTest, ListSortPadsToTheLongest) {
  EXPECT_EQ(eval("SORT$('pear,fig,apple')"), "apple,fig  ,pear ");
  EXPECT_EQ(eval("SORT$('pear,fig,apple';130)"), "pear,fig,apple");
  Mark m = _stackMark();
  Str r = _exprText("SORT$($$('b';'a';'c');4)"_s);
  EXPECT_EQ(r.view(), std::string_view("a\0b\0c", 5));
  _stackRelease(m);
}

// The records come out as inserting each at its sorted place in a plain
// list would give them: after those of an equal key, equal keys refused
// with flag 1, the descriptor on the new record.
TEST_F(FnSortTest, AddedRecordsMatchInsertionInOrder) {
  std::mt19937 rng(11);
  for (int flags : {0, 1, 2, 3, 128}) {
    std::vector<std::string> model;
    ASSERT_EQ(eval("D$=SORT$('NEW';4;2;" + std::to_string(flags) + ");FN#SLEN(D$)"), "24");
    for (int i = 0; i < 300; ++i) {
      std::string r = {static_cast<char>('a' + rng() % 4), static_cast<char>('a' + rng() % 3),
                       static_cast<char>('0' + i % 10)};
      const std::string padded = r + " ";
      auto at = std::find_if(model.begin(), model.end(), [&](const std::string& m) {
        const int c = m.compare(0, 2, padded, 0, 2);
        return (flags & 2) ? c < 0 : c > 0;
      });
      const bool refused = (flags & 1) && at != model.begin() && (at - 1)->compare(0, 2, padded, 0, 2) == 0;
      const std::string before = eval("SORT$('GET';D$)");
      ASSERT_EQ(eval("D$=SORT$('ADD';D$;'" + r + "');_IER"), refused ? "5" : "") << flags << " " << r;
      if (!refused) model.insert(at, padded);
      const std::string shown = (flags & 128) ? r : padded;
      EXPECT_EQ(eval("SORT$('GET';D$)"), refused ? before : shown) << flags << " " << r;
    }
    // The whole list, from the top.
    ASSERT_EQ(eval("D$=SORT$('MOVE';D$;'TOP');_IER"), "");
    for (std::size_t k = 0; k < model.size(); ++k) {
      const std::string want = (flags & 128) ? model[k].substr(0, 3) : model[k];
      ASSERT_EQ(eval("SORT$('GET';D$)"), want) << flags << " " << k;
      EXPECT_EQ(eval("D$=SORT$('MOVE';D$;'NXT');_IER"), k + 1 < model.size() ? "" : "2");
    }
    EXPECT_EQ(eval("SORT$('KILL';D$)"), "");
  }
}

// Sorting a list and adding to a sorted list cost O(n log n) overall: a
// quadratic sort of 32,000 fields or 10,000 additions takes many seconds.
// This thread's CPU time: a busy machine stretches wall time, not this.
std::chrono::nanoseconds threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

TEST_F(FnSortTest, LongListsSortAndGrowQuickly) {
  using namespace std::chrono;
  std::string list;
  for (int i = 0; i < 32000; ++i) {
    if (i) list += ',';
    list += static_cast<char>('a' + (i * 7919) % 26);
  }
  setVar("L$", list);
  auto start = threadCpu();
  EXPECT_EQ(eval("FN$MIDS(SORT$(L$);-3)"), "z,z");
  EXPECT_LT(threadCpu() - start, seconds(1));

  ASSERT_EQ(eval("D$=SORT$('NEW';8;6);FN#SLEN(D$)"), "24");
  start = threadCpu();
  EXPECT_EQ(eval("FN#ACUM(FN#SLEN(D$=SORT$('ADD';D$;FN$MASK('000000';I;1)));I;1;10000)"), "240000");
  EXPECT_LT(threadCpu() - start, seconds(3));
  EXPECT_EQ(eval("SORT$('GET';D$)"), "010000  ");
}

// A program may end with sorted lists alive in its context: they are
// destroyed at exit, after nothing they still refer to.
TEST(FnSortExitTest, ListsAliveAtExitEndCleanly) {
  EXPECT_EXIT(
      {
        (void)_rtStart();
        _fnStart();
        (void)testing::evalText("D$=SORT$('NEW';6;3);D$=SORT$('ADD';D$;'abc')");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace wl
