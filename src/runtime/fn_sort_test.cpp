#include <gtest/gtest.h>

#include <string>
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
    _rtStart();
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

TEST_F(FnSortTest, ListsOfAnotherThreadAreOutOfReach) {
  std::string foreign;
  std::thread t([&foreign] { foreign = eval("SORT$('NEW';4)"); });
  t.join();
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

}  // namespace
}  // namespace wl
