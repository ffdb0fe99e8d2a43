/*
 * Tests the list and option routines on the runtime test fixture: field counting and extraction
 * with quote-aware separators, whole-field lookup, replacing, appending, padding and deleting
 * fields, taking one column of a table, and option lookup under its flag combinations. Views are
 * compared through show, and values the routines push are read through pushed. The last two tests
 * switch the per-thread option index off and on, checking that indexed lookups give the same spans
 * as the plain scan and answer from the bytes the text holds now, not from its address.
 */
#include "runtime/list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/stack.h"
#include "runtime/test_support.h"

namespace wl {
namespace {

class ListTest : public testing::RuntimeTest {};

TEST_F(ListTest, CountAndField) {
  // Each row gives a list, its separator, the expected field count and the field expected at k, so
  // one table covers both calls. A k of 0, below 0 or past the count gives "". "it's,a,b" has one
  // field because the apostrophe opens a span that never closes and hides both commas. "a b  c"
  // split at blanks has four fields, the third empty between the two blanks. With NUL as separator
  // the quotes are plain bytes, so "'b" is field 2.
  struct Case {
    Str list;
    char sep;
    std::uint16_t count;
    int k;
    const char* field;
  } cases[] = {
      {""_s, ',', 0, 1, ""},
      {"a"_s, ',', 1, 1, "a"},
      {"a,b,"_s, ',', 3, 3, ""},
      {","_s, ',', 2, 2, ""},
      {"a,b"_s, ',', 2, 5, ""},
      {"a,b"_s, ',', 2, 0, ""},
      {"a,b"_s, ',', 2, -1, ""},
      {"x,'a,b',y"_s, ',', 3, 2, "'a,b'"},
      {"x,\"a,'b\",y"_s, ',', 3, 3, "y"},
      {"it's,a,b"_s, ',', 1, 1, "it's,a,b"},  // the apostrophe never closes
      {"a b  c"_s, ' ', 4, 3, ""},
      {"a;b;c"_s, ';', 3, 2, "b"},
      {"a\0'b\0c'"_s, '\0', 3, 2, "'b"},  // NUL is always split plainly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.list) + " k=" + std::to_string(c.k));
    EXPECT_EQ(_listCount(c.list, c.sep), c.count);
    EXPECT_EQ(show(_listField(c.list, c.sep, c.k)), c.field);
  }
}

// The field must point into the list itself: "ab," is 3 bytes, so field 2 starts at data()+3. An
// unchanged stack mark shows nothing was pushed, and an error list passes its code through.
TEST_F(ListTest, FieldIsAViewIntoTheList) {
  Str list = "ab,cd"_s;
  Mark m = _stackMark();
  Str f = _listField(list, ',', 2);
  EXPECT_EQ(f.data(), list.data() + 3);
  EXPECT_EQ(_stackMark(), m);
  EXPECT_EQ(_listField(Str::error(147), ',', 1).code(), 147);
}

// Matching is by whole field: in "ab,a" the item "a" is field 2, not a prefix of field 1. An empty
// item matches the empty middle field of "a,,b", but "" has no fields, so it gives 0. "b," never
// matches because the comma splits it.
TEST_F(ListTest, FindMatchesWholeFieldsCaseSensitively) {
  EXPECT_EQ(_listFind("EN,ES,FR"_s, "ES"_s, ','), 2);
  EXPECT_EQ(_listFind("EN,ES"_s, "es"_s, ','), 0);
  EXPECT_EQ(_listFind("A"_s, "ABC"_s, ','), 0);
  EXPECT_EQ(_listFind("ab,a"_s, "a"_s, ','), 2);
  EXPECT_EQ(_listFind("a,,b"_s, ""_s, ','), 2);
  EXPECT_EQ(_listFind("x,'a,b'"_s, "'a,b'"_s, ','), 2);
  EXPECT_EQ(_listFind(""_s, ""_s, ','), 0);
  EXPECT_EQ(_listFind("a,b"_s, "b,"_s, ','), 0);
}

// Padding adds empty fields before the new one: "a" set at 3 gives "a,,X". Deleting field 1 or 2
// removes the separator after it, the last field the one before it, and a position past the count
// leaves the list as it is. Setting field 70000 would need 69999 commas, past 65535 bytes, hence
// error 146.
TEST_F(ListTest, SetFieldReplacesAppendsPadsAndDeletes) {
  EXPECT_EQ(pushed([] { return _listSetField("a,b,c"_s, "X"_s, ',', 2); }), "a,X,c");
  EXPECT_EQ(pushed([] { return _listSetField("a,b,c"_s, "X"_s, ',', 3); }), "a,b,X");
  EXPECT_EQ(pushed([] { return _listSetField("'a,b',c"_s, "X"_s, ',', 2); }), "'a,b',X");
  EXPECT_EQ(pushed([] { return _listSetField("a"_s, "X"_s, ',', 3); }), "a,,X");
  EXPECT_EQ(pushed([] { return _listSetField(""_s, "X"_s, ',', 1); }), "X");
  EXPECT_EQ(pushed([] { return _listSetField(""_s, "X"_s, ',', 2); }), ",X");
  EXPECT_EQ(pushed([] { return _listSetField("a,b"_s, "c"_s, ',', 0); }), "a,b,c");
  EXPECT_EQ(pushed([] { return _listSetField(""_s, "c"_s, ',', 0); }), "c");
  EXPECT_EQ(pushed([] { return _listSetField("a,b,c"_s, ""_s, ',', -1); }), "b,c");
  EXPECT_EQ(pushed([] { return _listSetField("a,b,c"_s, ""_s, ',', -2); }), "a,c");
  EXPECT_EQ(pushed([] { return _listSetField("a,b,c"_s, ""_s, ',', -3); }), "a,b");
  EXPECT_EQ(pushed([] { return _listSetField("a"_s, ""_s, ',', -1); }), "");
  EXPECT_EQ(pushed([] { return _listSetField("a,b"_s, ""_s, ',', -5); }), "a,b");
  EXPECT_EQ(pushed([] { return _listSetField("a,b"_s, Str::error(9), ',', 1); }), "<error 9>");
  EXPECT_EQ(pushed([] { return _listSetField(""_s, "x"_s, ',', 70000); }), "<error 146>");
}

// Rows without field k contribute an empty field, so three rows at k=3 give ",,". max limits the
// rows taken: 2 gives "a,b" and 0 gives "".
TEST_F(ListTest, ColumnTakesOneFieldPerRow) {
  Str table = "a;1\nb;2\nc;3"_s;
  EXPECT_EQ(pushed([&] { return _listColumn(table, '\n', ';', 2, 65535); }), "1,2,3");
  EXPECT_EQ(pushed([&] { return _listColumn(table, '\n', ';', 1, 2); }), "a,b");
  EXPECT_EQ(pushed([&] { return _listColumn(table, '\n', ';', 3, 65535); }), ",,");
  EXPECT_EQ(pushed([&] { return _listColumn(table, '\n', ';', 1, 0); }), "");
  EXPECT_EQ(pushed([] { return _listColumn(""_s, '\n', ';', 1, 65535); }), "");
}

// "/COL" occupies bytes 0 to 3 and "=" byte 4, so the value starts at 5 and runs up to the blank
// at 7: offset 5, length 2. An empty key is never found.
TEST_F(ListTest, OptFindGivesTheValueSpan) {
  OptSpan s = _optFind("/COL=12 /ROW=7"_s, "/COL"_s, 0);
  EXPECT_EQ(s.offset, 5);
  EXPECT_EQ(s.length, 2);
  EXPECT_EQ(_optFind("/COL=12"_s, "/ROW"_s, 0).offset, kNotFound);
  EXPECT_EQ(_optFind("/COL=12"_s, ""_s, 0).offset, kNotFound);
}

// Flags appear as numbers: 1|8 is kUnquote|kQuotedValue and 3 is kToken. With 3 an unquoted value
// comes back upper-cased, a quoted one only unquoted. 0x200 makes "-" a boundary, 0x400 keeps "/"
// inside the value, and 4 splits only at NUL, so "1 2" keeps its blank while "xb:3" does not match
// "b". 0x10 ends values only at ":", 0x40 only at blanks, and 0x100 retries with the key's case
// toggled.
TEST_F(ListTest, OptValue) {
  struct Case {
    Str text;
    Str key;
    int flags;
    const char* want;
  } cases[] = {
      {"/COL=12 /ROW=7"_s, "/COL"_s, 0, "12"},
      {"/COL=12 /ROW=7"_s, "/ROW"_s, 0, "7"},
      {"NAME:'a b':X"_s, "NAME"_s, 1 | 8, "a b"},
      {"NAME:'a b':X"_s, "X"_s, 0, ""},
      {"XCOL=5 COL=6"_s, "COL"_s, 0, "6"},  // a key counts only after a boundary
      {"A=1 A:2"_s, "A"_s, 0, "2"},         // ":" is tried before "="
      {"k=a&j=b"_s, "j"_s, 0, "b"},
      {"t:'x y' z:1"_s, "t"_s, 0, "'x y'"},  // quoted spans do not end a value
      {"t:'x y' z:1"_s, "t"_s, 1, "x y"},
      {"k:abc"_s, "k"_s, 3, "ABC"},
      {"k:'abc'"_s, "k"_s, 3, "abc"},
      {"k: x"_s, "k"_s, 0, ""},
      {"T:'a b:1' b:2"_s, "b"_s, 0, "2"},  // keys inside quoted values do not count
      // A quoted value with flag 8 ends at a quote followed by a boundary.
      {"N:'it's' X:1"_s, "N"_s, 1 | 8, "it's"},
      {"N:'it's' X:1"_s, "N"_s, 1, "'it's' X:1"},
      {"a:1-b:2"_s, "b"_s, 0, ""},
      {"a:1-b:2"_s, "b"_s, 0x200, "2"},
      {"a:1-b:2"_s, "a"_s, 0x200, "1"},
      {"path=a/b c=1"_s, "path"_s, 0, "a"},
      {"path=a/b c=1"_s, "path"_s, 0x400, "a/b"},
      {"a:1 2\0b:3"_s, "b"_s, 4, "3"},
      {"a:1 2\0b:3"_s, "a"_s, 4, "1 2"},
      {"xb:3"_s, "b"_s, 4, ""},
      {"a=1 2:b=3"_s, "a"_s, 0x10, "1 2"},
      {"a=1:2 b=3"_s, "a"_s, 0x40, "1:2"},
      {"name:x"_s, "NAME"_s, 0x100, "x"},
      {"name:x"_s, "NAME"_s, 0, ""},
      {"NAME: name:y"_s, "NAME"_s, 0x100, "y"},  // an empty value is tried again too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.text) + " key " + show(c.key) + " flags " + std::to_string(c.flags));
    EXPECT_EQ(pushed([&] { return _optValue(c.text, c.key, c.flags); }), c.want);
  }
  // kMissingIsError separates a missing key (127 for "b" in "a:1") from a present key with an
  // empty value ("a:" gives "").
  EXPECT_EQ(pushed([] { return _optValue("a:1"_s, "b"_s, 0x80); }), "<error 127>");
  EXPECT_EQ(pushed([] { return _optValue("a:"_s, "a"_s, 0x80); }), "");
  EXPECT_EQ(pushed([] { return _optValue(Str::error(150), "a"_s, 0); }), "<error 150>");
}

// Large texts searched again are answered from an index; it must find what
// the plain search finds, whatever the quotes, signs and boundaries.
TEST_F(ListTest, OptFindIndexAgreesWithThePlainSearch) {
  // Holds embedded NULs; sizeof minus 1 drops only the terminator, and building the std::string
  // from pointer and length keeps every NUL.
  static const char nuls[] = "a:1 2\0b:3\0xb:4\0c=5\0c:6\0'd:7";
  std::string filler;
  // Each filler entry is at least 13 bytes, so 30 of them give over 390 bytes. This pushes every
  // text past the 256 bytes asserted below, large enough to be indexed.
  for (int k = 0; k < 30; ++k) filler += "M" + std::to_string(k) + "='value " + std::to_string(k) + "':";
  // The texts mix the hard cases: keys inside quoted values, an unclosed quote at the end,
  // NUL-separated entries, the key K both before and after the filler, and "M4:" hidden inside a
  // double-quoted value.
  const std::string texts[] = {
      filler + "A=1:B='x:y=z':XB=2:B:3:a b:4 'q=5' k=6&j=7/p=a/b c-d:8::=9:" + filler + "k:10",
      filler + "T:'a b:1' b:2 M3=other X:'open b:3 c:4",
      filler + std::string(nuls, sizeof nuls - 1),
      "K=1 " + filler + "K=2 L=\"3 M4:\" M4=last",
  };
  const char* fixed[] = {"A", "B", "XB", "a b", "'q", "k", "j", "p", "c", "d", "c-d", "T", "b",
                         "X", "xb", "K", "L", "M3", "M4", "M29", "absent", "x:y", "a=1", "'d"};
  const int flagSets[] = {0, 3, 4, 0x10, 0x40, 0x200, 0x400 | 8};
  for (const std::string& text : texts) {
    ASSERT_GE(text.size(), 256u);
    std::vector<std::string> keys(std::begin(fixed), std::end(fixed));
    // Every maximal run between the boundary-like bytes ":= &/-'\"" or a NUL becomes a key as
    // well, so each word of the text is tried. Duplicates are kept. Testing i == text.size() first
    // keeps text[i] in range.
    for (std::size_t i = 0, from = 0; i <= text.size(); ++i) {
      if (i == text.size() || std::strchr(":= &/-'\"", text[i]) || text[i] == '\0') {
        if (i > from) keys.push_back(text.substr(from, i - from));
        from = i + 1;
      }
    }
    const Str t = Str::of(text);
    for (int flags : flagSets) {
      for (const std::string& key : keys) {
        SCOPED_TRACE("key " + key + " flags " + std::to_string(flags));
        // The plain answer comes with the index off. With it on the same search runs twice,
        // because an index is built only for a text searched more than once in a row, and both
        // runs must match the plain span.
        _optIndexEnable(false);
        const OptSpan plain = _optFind(t, Str::of(key), flags);
        _optIndexEnable(true);
        for (int again = 0; again < 2; ++again) {  // the second search is indexed
          const OptSpan indexed = _optFind(t, Str::of(key), flags);
          EXPECT_EQ(indexed.offset, plain.offset);
          EXPECT_EQ(indexed.length, plain.length);
        }
      }
    }
  }
}

// An index answers only for the bytes it was built from, wherever they lie.
TEST_F(ListTest, OptFindIndexFollowsTheTextNotItsAddress) {
  // 300 bytes is large enough to be indexed. replace() of 8 bytes with 8 keeps the same buffer, so
  // t's address stays the same while its bytes change. The first loop runs twice so that the later
  // lookups could come from an index.
  std::string text(300, ' ');
  text.replace(0, 8, "KEY=one:");
  const Str t = Str::of(text);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(pushed([&] { return _optValue(t, "KEY"_s, 0); }), "one");
  text.replace(0, 8, "KEY=two:");
  EXPECT_EQ(pushed([&] { return _optValue(t, "KEY"_s, 0); }), "two");
  text.replace(0, 8, "XEY=two:");
  EXPECT_EQ(pushed([&] { return _optValue(t, "KEY"_s, 0); }), "");
}

}  // namespace
}  // namespace wl
