/*
 * Unit tests for the variables, constants, %NAME% expansion and system tables. Each test starts a
 * fresh runtime in SetUp and closes it in TearDown, so variables created in one test are never
 * seen by another. Values are checked through the free functions and through the comma lists in
 * table kVarNames that mirror the name lists.
 */
#include "runtime/vars.h"

#include <gtest/gtest.h>

#include "runtime/context.h"
#include "runtime/expr.h"
#include "runtime/stack.h"
#include "runtime/tables.h"

namespace wl {
namespace {

// A fixture that gives each test its own started runtime.
class VarsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(_rtStart(), kOk); }
  void TearDown() override { _rtClose(); }
};

// Each marker is found anywhere in the name, and "@" makes a name unusable for assignment.
TEST_F(VarsTest, TypesFollowTheName) {
  struct {
    const char* name;
    VarType type;
  } cases[] = {{"A$B", VarType::Text},  {"A#B", VarType::Number}, {"N%", VarType::Integer},
               {"COUNT", VarType::Integer}, {"X@Y", VarType::None}, {"T#(1)", VarType::Array},
               {"$#", VarType::Text}};
  for (auto& c : cases) EXPECT_EQ(_varType(Str::of(c.name)), c.type) << c.name;
  EXPECT_EQ(_varSetNum("X@Y"_s, 1), kErrSyntax);
}

// Checks slot numbers and defaults taken from the system variable lists, and that a flag set
// through _sysFlagSet is visible to the evaluator.
TEST_F(VarsTest, SystemVariablesHaveSlotsAndDefaults) {
  EXPECT_EQ(_varFind("_AUXSTAT"_s).slot, 0);
  EXPECT_EQ(_varFind("_TRACE"_s).slot, sys::kTrace);
  EXPECT_EQ(_varFind("_PRECIS"_s).slot, sys::kPrecis);
  EXPECT_EQ(_varFind("_LANG"_s).slot, sys::kLang);
  EXPECT_EQ(_varFind("_USER03"_s).slot, 51);
  EXPECT_EQ(_varFind("_LTEXT$"_s).slot, 2);
  EXPECT_EQ(_sysInt(sys::kTrace), 1);
  EXPECT_EQ(_sysInt(sys::kPrecis), 2);
  EXPECT_EQ(_sysInt(sys::kByear), 2000);
  EXPECT_EQ(_sysInt(sys::kBkyear), 80);
  EXPECT_EQ(_sysInt(27), 128);  // _LB
  _sysFlagSet(sys::kAuxStat, 128, true);
  // _sysFlag is true when any bit of the mask is set, so 128 | 1 matches after setting 128 alone.
  EXPECT_TRUE(_sysFlag(sys::kAuxStat, 128 | 1));
  EXPECT_EQ(_exprInt("_AUXSTAT"_s), 128);
  _sysFlagSet(sys::kAuxStat, 128, false);
  EXPECT_FALSE(_sysFlag(sys::kAuxStat, 128));
}

// Two names differing only in case are two variables, and each is appended to the end of its
// list's comma text.
TEST_F(VarsTest, NamesAreCaseSensitiveAndListedInCreationOrder) {
  EXPECT_EQ(_varSetNum("Level"_s, 100), 0);
  EXPECT_EQ(_varSetNum("LEVEL"_s, 200), 0);
  EXPECT_EQ(_varNum("Level"_s), 100);
  EXPECT_EQ(_varNum("LEVEL"_s), 200);
  std::string ints(_tabGet(tab::kVarNames, 0).view());
  EXPECT_EQ(ints.substr(ints.size() - 12), ",Level,LEVEL");
  EXPECT_EQ(_varSetText("B$"_s, "x"_s), 0);
  EXPECT_EQ(_tabGet(tab::kVarNames, 2).str(), "_ACUM$,_ACUMX$,_LTEXT$,B$");
  // B$ is the first user text, after the three system texts in slots 0 to 2.
  EXPECT_EQ(_tabGet(tab::kVarTexts, 3).str(), "x");
}

// With _PRECIS at 2, scaled 375 is 3.75 and rounds to 4, -250 rounds away from zero to -3, and
// 3276800 is 32768, which wraps to -32768.
TEST_F(VarsTest, IntegerConversionRoundsAndWraps) {
  struct {
    std::int64_t scaled;
    int want;
  } cases[] = {{375, 4}, {-250, -3}, {249, 2}, {3276700, 32767}, {3276800, -32768}, {6553600, 0}};
  for (auto& c : cases) {
    EXPECT_EQ(_varSetNum("N"_s, c.scaled), 0);
    EXPECT_EQ(_varNum("N"_s), c.want * 100) << c.scaled;
  }
  EXPECT_EQ(_varSetText("N"_s, "a"_s), kErrType);
  EXPECT_EQ(_varSetNum("T$"_s, 1), kErrType);
}

// Reads of unknown names give 0 or an empty text and push values, yet create neither variable.
TEST_F(VarsTest, UnknownNamesReadEmptyWithoutCreating) {
  EXPECT_EQ(_varNum("COUNT"_s), 0);
  EXPECT_TRUE(_varText("T$"_s).empty());
  Mark m = _stackMark();
  EXPECT_EQ(_varGet("T$"_s), 1);
  EXPECT_EQ(_varGet("COUNT"_s), 0);
  _stackRelease(m);
  EXPECT_EQ(_varFind("COUNT"_s).slot, kNoSlot);
  EXPECT_EQ(_varFind("T$"_s).slot, kNoSlot);
}

// Names created after the snapshot, including an array created by a read, vanish on restore, while
// older variables keep later changes.
TEST_F(VarsTest, SnapshotRestoreForgetsNewVariables) {
  EXPECT_EQ(_varSetNum("OLD"_s, 100), kOk);
  EXPECT_EQ(_varSetText("OLD$"_s, "keep"_s), kOk);
  VarSnapshot s = _varSnapshot();
  EXPECT_EQ(_varSetNum("NEW"_s, 500), kOk);
  EXPECT_EQ(_varSetText("NEW$"_s, "gone"_s), kOk);
  EXPECT_EQ(_varSetNum("NEW#"_s, 1), kOk);
  EXPECT_EQ(_varSetText("OLD$"_s, "changed"_s), kOk);
  EXPECT_EQ(_exprRun("ARR(2)"_s), 168);
  EXPECT_EQ(_varRestore(s), 0);
  EXPECT_EQ(_varFind("NEW"_s).slot, kNoSlot);
  EXPECT_EQ(_varFind("NEW$"_s).slot, kNoSlot);
  EXPECT_EQ(_varFind("NEW#"_s).slot, kNoSlot);
  EXPECT_EQ(_varText("OLD$"_s).str(), "changed");  // older slots keep their values
  EXPECT_EQ(_exprRun("ARR(1)=1"_s), 149);           // the array is gone too
  // The name lists are cut back and grow again cleanly.
  EXPECT_EQ(_varSetNum("AGAIN"_s, 100), kOk);
  std::string ints(_tabGet(tab::kVarNames, 0).view());
  EXPECT_EQ(ints.substr(ints.size() - 10), ",OLD,AGAIN");
  VarSnapshot later = _varSnapshot();
  EXPECT_EQ(_varRestore(s), 0);
  // Restoring to the earlier snapshot shortened the lists below the later one, so the later one is
  // refused.
  EXPECT_EQ(_varRestore(later), kErrInternal);  // a list became shorter than saved
}

// A 60000-byte name fits in the integer list, a further 6000-byte name does not, and a short name
// still fits afterwards.
TEST_F(VarsTest, NameListFullIs157) {
  std::string big(60000, 'N');
  EXPECT_EQ(_varSetNum(Str::of(big), 1), 0);
  EXPECT_EQ(_varSetNum(Str::of(std::string(6000, 'M')), 1), kErrVarName);
  EXPECT_EQ(_varSetNum("SHORT"_s, 1), 0);
}

TEST_F(VarsTest, Constants) {
  Str t;
  EXPECT_TRUE(_constText(".lf$"_s, &t));
  EXPECT_EQ(t.str(), "\r\n");
  EXPECT_TRUE(_constText(".MO$"_s, &t));
  EXPECT_EQ(t.str(), "[");
  EXPECT_FALSE(_constText(".nope$"_s, &t));
  int v;
  EXPECT_TRUE(_constNum(".noprint"_s, &v));
  EXPECT_EQ(v, 8192);
  // ".5" is rejected because a digit follows the dot.
  EXPECT_FALSE(_constNum(".5"_s, &v));
}

// The APNAME value yields "WB" (its first field cut to two characters), and references in quotes
// are expanded too.
TEST_F(VarsTest, SysExpand) {
  EXPECT_EQ(_tabSet(tab::kApp, tab::kApName, "WBWebloom:Site builder:Webloom"_s), kOk);
  EXPECT_EQ(_tabSet(tab::kApp, tab::kDefaultDir, "/srv/site"_s), kOk);
  EXPECT_EQ(_tabSet(tab::kApp, tab::kDbConn, "localhost, 'db one',me,pw"_s), kOk);
  struct {
    const char* in;
    const char* want;
  } cases[] = {{"%APNAME%report.ppn", "WBreport.ppn"},
               {"%DOCPATH%/a and '%DOCPATH%'", "/srv/site/a and '/srv/site'"},
               {"%DATABASE_DBNAME%", "db one"},
               {"x%HOST%y", "xy"},
               {"100% sure", "100% sure"},
               {"a%%b%APNAME%", "a%%b%APNAME%"}};
  for (auto& c : cases) {
    Mark m = _stackMark();
    EXPECT_EQ(_sysExpand(Str::of(c.in)).str(), c.want) << c.in;
    _stackRelease(m);
  }
}

// Setting entry 5 of an empty table fills entries 0 to 4 with empty texts; reads past the end give
// an empty text.
TEST_F(VarsTest, TablesGrowAndKeepRoles) {
  EXPECT_EQ(_tabSet(35, 5, "x"_s), 0);
  EXPECT_EQ(_tabCount(35), 6u);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(_tabGet(35, i).empty());
  EXPECT_EQ(_tabGet(35, 5).str(), "x");
  EXPECT_TRUE(_tabGet(35, 99).empty());
  EXPECT_EQ(_tabSet(39, 0, "x"_s), kErrOutBound);
  // Stacks pop their last entry, queues their first.
  EXPECT_EQ(_tabPush(30, "a"_s), kOk);
  EXPECT_EQ(_tabPush(30, "b"_s), kOk);
  EXPECT_EQ(_tabTop(30).str(), "b");
  EXPECT_EQ(_tabPush(37, "a"_s), kOk);
  EXPECT_EQ(_tabPush(37, "b"_s), kOk);
  Mark m = _stackMark();
  EXPECT_EQ(_tabPopValue(37).str(), "a");
  _stackRelease(m);
  EXPECT_EQ(_tabTop(37).str(), "b");
  EXPECT_EQ(_tabTruncate(30, 0), kOk);
  EXPECT_EQ(_tabCount(30), 0u);
  // Text capacity doubles on demand; a single text larger than twice the room fails.
  SysTables& t = *_ctx().tables;
  std::string big(60000, 'z');
  EXPECT_EQ(_tabSet(20, 0, Str::of(big)), 0);
  EXPECT_EQ(_tabSet(20, 1, Str::of(big)), 0);
  EXPECT_GE(t.textCapacity(), 120000u);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(_tabPush(21, "e"_s), 0);
  EXPECT_GE(t.entryCapacity(), 4096u);
}

// The INT64_MIN case checks the unsigned arithmetic in _numDivRound.
TEST_F(VarsTest, NumberHelpers) {
  EXPECT_EQ(_numDivRound(5, 2), 3);
  EXPECT_EQ(_numDivRound(-5, 2), -3);
  EXPECT_EQ(_numDivRound(4, 3), 1);
  EXPECT_EQ(_numDivRound(1, 0), 0);
  EXPECT_EQ(_numDivRound(INT64_MIN, 1), INT64_MIN);
  EXPECT_EQ(_numToInt16(375), 4);
}

}  // namespace
}  // namespace wl
