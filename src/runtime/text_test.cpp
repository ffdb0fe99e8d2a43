/*
 * Checks the text functions against small hand-traced cases, on a runtime that RuntimeTest starts
 * and closes for each test. Searches and compares are checked as plain numbers against kNone.
 * Editing functions run inside pushed, which also checks that each leaves exactly its result above
 * the caller's stack mark, or nothing on failure, and shows errors as <error code>. The cases
 * cover quoted spans with and without plain, empty and error inputs, and results that pass the
 * 65535-byte limit.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/context.h"
#include "runtime/stack.h"
#include "runtime/test_support.h"

namespace wl {
namespace {

// Inherits the per-test runtime start and close, and the pushed and show helpers.
class TextTest : public testing::RuntimeTest {};

// Short name for the miss result, which text.h gives as 65535.
constexpr std::uint16_t kNone = kNotFound;

TEST_F(TextTest, FindCharSkipsQuotedSpansUnlessPlain) {
  // The first comma, at 1, lies before the quote. In 'b,c',d the span 0..4 is jumped, so the comma
  // at 5 is found, while plain finds the one at 2.
  EXPECT_EQ(_strFindChar("a,'b,c',d"_s, ',', false), 1);
  EXPECT_EQ(_strFindChar("'b,c',d"_s, ',', false), 5);
  EXPECT_EQ(_strFindChar("'b,c',d"_s, ',', true), 2);
  EXPECT_EQ(_strFindChar("\"x'\",y"_s, ',', false), 4);    // the other quote inside is text
  EXPECT_EQ(_strFindChar("it's,a"_s, ',', false), kNone);  // unclosed quote hides the rest
  EXPECT_EQ(_strFindChar("it's,a"_s, ',', true), 4);
  EXPECT_EQ(_strFindChar("ab'c'"_s, '\'', false), 2);  // a quote is found, not skipped
  EXPECT_EQ(_strFindChar(""_s, ',', false), kNone);
  EXPECT_EQ(_strFindChar(Str::error(kErrSyntax), ',', true), kNone);
}

TEST_F(TextTest, FindAnyFindAndFindLast) {
  EXPECT_EQ(_strFindAny("x=1;y"_s, ";="_s, true), 1);
  // The = at 1 lies inside '=' and is skipped; the ; at 3 follows the span.
  EXPECT_EQ(_strFindAny("'=';x"_s, ";="_s, false), 3);
  // An empty set matches nothing.
  EXPECT_EQ(_strFindAny("abc"_s, ""_s, true), kNone);

  EXPECT_EQ(_strFind("abcabc"_s, "ca"_s, true), 2);
  EXPECT_EQ(_strFind("xab"_s, "ab"_s, true), 1);     // a match that ends at the last byte
  EXPECT_EQ(_strFind("xa"_s, "ab"_s, true), kNone);  // never compares past the end
  EXPECT_EQ(_strFind("abc"_s, ""_s, true), kNone);
  EXPECT_EQ(_strFind("ab"_s, "abc"_s, true), kNone);
  // Not plain, 'ab' at 0..3 is jumped, so the hit is the ab at 5.
  EXPECT_EQ(_strFind("'ab' ab"_s, "ab"_s, false), 5);
  EXPECT_EQ(_strFind("'ab' ab"_s, "ab"_s, true), 1);

  // Kind 0 finds the last byte of the set (_ at 3), kind 1 the last dot (at 3), and kind 2 the
  // last ab (starting at 2).
  EXPECT_EQ(_strFindLast("a-b_c"_s, "-_"_s, 0), 3);
  EXPECT_EQ(_strFindLast("a.b.c"_s, "."_s, 1), 3);
  EXPECT_EQ(_strFindLast("abab"_s, "ab"_s, 2), 2);
  EXPECT_EQ(_strFindLast("abab"_s, "x"_s, 1), kNone);
}

TEST_F(TextTest, CountIsNonOverlappingAndQuoteAware) {
  // aaaa has hits at 0 and 2. In aaa the next search starts at 2, where a single a is left, so
  // there is one hit.
  EXPECT_EQ(_strCount("aaaa"_s, "aa"_s, true), 2);
  EXPECT_EQ(_strCount("aaa"_s, "aa"_s, true), 1);
  // The a inside the quotes is skipped, leaving the two outside.
  EXPECT_EQ(_strCount("a 'a' a"_s, "a"_s, false), 2);
  EXPECT_EQ(_strCount("abc"_s, ""_s, true), 0);
  std::string big(40000, 'x');  // longer than one scan window
  // 40000 bytes taken two at a time gives 20000, which still fits the 16-bit count.
  EXPECT_EQ(_strCount(Str::of(big), "xx"_s, true), 20000);
}

TEST_F(TextTest, CompareIsUnsignedAndShorterIsSmaller) {
  struct Case {
    Str a, b;
    std::uint16_t want;
  } cases[] = {
      {"abc"_s, "abc"_s, 0}, {"abd"_s, "abc"_s, 1},   {"ab"_s, "abc"_s, kNone},
      {"abc"_s, "ab"_s, 1},  {""_s, ""_s, 0},         {"\xff"_s, "a"_s, 1},
      {"B"_s, "a"_s, kNone}, {"a\0b"_s, "a\0a"_s, 1},
  };
  // \xff against a gives 1 because bytes compare as unsigned. B against a gives kNone because B
  // (66) is below a (97). The a\0b case shows that bytes after a zero byte still count.
  for (const Case& c : cases)
    EXPECT_EQ(_strCompare(c.a, c.b), c.want) << show(c.a) << " " << show(c.b);
  // An error on either side gives kErrOutBound rather than a comparison result.
  EXPECT_EQ(_strCompare(Str::error(1), "a"_s), kErrOutBound);
  EXPECT_EQ(_strCompare("a"_s, Str::error(1)), kErrOutBound);
  EXPECT_EQ(_strCompareNoCase("ABC"_s, "abc"_s), 0);
  // After folding, A is compared with B, so a is the smaller.
  EXPECT_EQ(_strCompareNoCase("a"_s, "B"_s), kNone);
  EXPECT_EQ(_strCompareNoCase("abc"_s, "AB"_s), 1);
}

TEST_F(TextTest, Sub) {
  EXPECT_EQ(pushed([] { return _strSub("abcdef"_s, -2, 1); }),
            "ef");  // from the end takes the rest
  // -10 clamps to 0 and the rest is taken, so the count of 1 is ignored.
  EXPECT_EQ(pushed([] { return _strSub("abc"_s, -10, 1); }), "abc");
  // A start past the end gives an empty text, not an error.
  EXPECT_EQ(pushed([] { return _strSub("abc"_s, 5, 1); }), "");
  EXPECT_EQ(pushed([] { return _strSub("abcdef"_s, 1, 2); }), "bc");
  EXPECT_EQ(pushed([] { return _strSub("abcdef"_s, 2, 65535); }), "cdef");
  EXPECT_EQ(pushed([] { return _strSub("abc"_s, 1, 100); }), "bc");
  // For an error result, pushed expects nothing left above the mark.
  EXPECT_EQ(pushed([] { return _strSub(Str::error(9), 0, 1); }), "<error 9>");
}

TEST_F(TextTest, Replace) {
  EXPECT_EQ(pushed([] { return _strReplace("a.b.c"_s, "."_s, "--"_s, true); }), "a--b--c");
  // Non-overlapping from the left: the first aa becomes b and the last a stays.
  EXPECT_EQ(pushed([] { return _strReplace("aaa"_s, "aa"_s, "b"_s, true); }), "ba");
  // Not plain, the quoted x is skipped; plain replaces all three.
  EXPECT_EQ(pushed([] { return _strReplace("x 'x' x"_s, "x"_s, "y"_s, false); }), "y 'x' y");
  EXPECT_EQ(pushed([] { return _strReplace("x 'x' x"_s, "x"_s, "y"_s, true); }), "y 'y' y");
  // A lone quote as the old text is always searched plainly.
  EXPECT_EQ(pushed([] { return _strReplace("it's 'a'"_s, "'"_s, "\""_s, false); }), "it\"s \"a\"");
  // An empty old returns the input unchanged instead of inserting x between bytes.
  EXPECT_EQ(pushed([] { return _strReplace("abc"_s, ""_s, "x"_s, true); }), "abc");
  EXPECT_EQ(pushed([] { return _strReplace("abc"_s, "b"_s, ""_s, true); }), "ac");
  EXPECT_EQ(pushed([] { return _strReplace("abc"_s, Str::error(5), "x"_s, true); }), "<error 5>");
  static const std::string big(40000, 'a');
  // Doubling 40000 bytes gives 80000, over the 65535-byte limit, hence 146.
  EXPECT_EQ(pushed([] { return _strReplace(Str::of(big), "a"_s, "aa"_s, true); }), "<error 146>");
}

TEST_F(TextTest, ReplaceStableAndReplaceList) {
  // aaaa goes to aa, then to a, and a round with no hit ends the loop.
  EXPECT_EQ(pushed([] { return _strReplaceStable("aaaa"_s, "aa"_s, "a"_s, true); }), "a");
  EXPECT_EQ(pushed([] { return _strReplaceStable("a//b///c"_s, "//"_s, "/"_s, true); }), "a/b/c");
  // Each round doubles the text, so it passes the limit long before the round cap.
  EXPECT_EQ(pushed([] { return _strReplaceStable("a"_s, "a"_s, "aa"_s, true); }), "<error 146>");
  // Fields are replaced from the last to the first.
  EXPECT_EQ(pushed([] { return _strReplaceList("ab"_s, "a,b"_s, "b,c"_s, ','); }), "bc");
  // news has only one field. k = 2 replaces b with an empty field, giving a;, and then a becomes
  // 1.
  EXPECT_EQ(pushed([] { return _strReplaceList("a;b"_s, "a;b"_s, "1"_s, ';'); }), "1;");
}

TEST_F(TextTest, TrimUnquoteToken) {
  EXPECT_EQ(pushed([] { return _strTrim(" \tx \t"_s, 3); }), "x");
  EXPECT_EQ(pushed([] { return _strTrim("  x  "_s, 1); }), "x  ");
  EXPECT_EQ(pushed([] { return _strTrim("  x  "_s, 2); }), "  x");
  EXPECT_EQ(pushed([] { return _strTrim("--x--"_s, 3, "-"_s); }), "x");
  // Every byte is a blank, so both ends meet and the result is empty.
  EXPECT_EQ(pushed([] { return _strTrim("   "_s, 3); }), "");
  EXPECT_EQ(pushed([] { return _strTrimEol("ab\r\n\r\n"_s); }), "ab");

  EXPECT_EQ(pushed([] { return _strUnquote("'a'"_s); }), "a");
  EXPECT_EQ(pushed([] { return _strUnquote("''a''"_s); }), "'a'");  // one level only
  // Different quotes at the two ends are not a pair, and a lone quote is too short to unquote.
  EXPECT_EQ(pushed([] { return _strUnquote("\"a'"_s); }), "\"a'");
  EXPECT_EQ(pushed([] { return _strUnquote("'"_s); }), "'");
  EXPECT_EQ(pushed([] { return _strUnquote("\"\""_s); }), "");

  EXPECT_EQ(pushed([] { return _strToken("  x  "_s); }), "x");
  // Nothing is trimmed or unquoted, so the length is unchanged and the token is upper-cased.
  EXPECT_EQ(pushed([] { return _strToken("x"_s); }), "X");
  EXPECT_EQ(pushed([] { return _strToken("'abc'"_s); }), "abc");
  // The text is trimmed and then unquoted; the length changed, so its case is kept.
  EXPECT_EQ(pushed([] { return _strToken(" 'a b' "_s); }), "a b");
  EXPECT_EQ(pushed([] { return _strToken("a b"_s); }), "A B");
}

TEST_F(TextTest, CaseChangesOnlyAsciiLetters) {
  // Bytes above 127, such as \xe9, are left as they are.
  EXPECT_EQ(pushed([] { return _strCase("aBc1\xe9z"_s, 1); }), "ABC1\xe9Z");
  EXPECT_EQ(pushed([] { return _strCase("aBc1\xc9Z"_s, 2); }), "abc1\xc9z");
  EXPECT_EQ(pushed([] { return _strCase("hELLO wORLD"_s, 3); }), "Hello world");
  // Mode 3 raises the first byte from A upward, here the a after the digits.
  EXPECT_EQ(pushed([] { return _strCase("12abc"_s, 3); }), "12Abc");
  // In mode 0, a is above Z, so the text is upper-cased; A is not, so Abc is lowered.
  EXPECT_EQ(pushed([] { return _strCase("abc"_s, 0); }), "ABC");
  EXPECT_EQ(pushed([] { return _strCase("Abc"_s, 0); }), "abc");
  EXPECT_EQ(pushed([] { return _strCase(""_s, 0); }), "");
}

TEST_F(TextTest, FilterSqueezeWrap) {
  EXPECT_EQ(pushed([] { return _strFilter("a1b2"_s, "0123456789"_s, false); }), "12");
  EXPECT_EQ(pushed([] { return _strFilter("a1b2"_s, "0123456789"_s, true); }), "ab");
  EXPECT_EQ(pushed([] { return _strSqueeze("a  b   c "_s, ' ', true); }), "a b c ");
  // Blanks inside the quoted span stay doubled, while the runs outside shrink to one.
  EXPECT_EQ(pushed([] { return _strSqueeze("a  '  ' b"_s, ' ', false); }), "a '  ' b");
  // The unclosed quote runs to the end, so its trailing blanks are kept.
  EXPECT_EQ(pushed([] { return _strSqueeze("a  'b  "_s, ' ', false); }), "a 'b  ");
  EXPECT_EQ(pushed([] { return _strWrap("x"_s, '('); }), "(x)");
  EXPECT_EQ(pushed([] { return _strWrap("x"_s, '<'); }), "<x>");
  EXPECT_EQ(pushed([] { return _strWrap("x"_s, '|'); }), "|x|");
  static const std::string big(65534, 'a');
  // 65534 bytes plus the two brackets makes 65536, one over the limit.
  EXPECT_EQ(pushed([] { return _strWrap(Str::of(big), '['); }), "<error 146>");
}

TEST_F(TextTest, QuotePicksTheQuoteThatIsNotInside) {
  EXPECT_EQ(pushed([] { return _strQuote("ab"_s, '"'); }), "\"ab\"");
  EXPECT_EQ(pushed([] { return _strQuote("ab"_s, '\''); }), "'ab'");
  // s holds the double quote, so single quotes wrap it.
  EXPECT_EQ(pushed([] { return _strQuote("a\"b"_s, '"'); }), "'a\"b'");
  EXPECT_EQ(pushed([] { return _strQuote("it's"_s, '\''); }), "\"it's\"");
  // s holds both quotes, so double quotes wrap it and the inner double quote becomes single;
  // strict turns the same input into an error.
  EXPECT_EQ(pushed([] { return _strQuote("a'b\"c"_s, '\''); }), "\"a'b'c\"");
  EXPECT_EQ(pushed([] { return _strQuote("a'b\"c"_s, '\'', true); }), "<error 163>");
}

TEST_F(TextTest, EnclosedCountsNestedPairs) {
  EXPECT_EQ(pushed([] { return _strEnclosed("f(a(b)c)d"_s, '(', true); }), "a(b)c");
  // Only the first bracketed part is taken.
  EXPECT_EQ(pushed([] { return _strEnclosed("x[1][2]"_s, '[', true); }), "1");
  EXPECT_EQ(pushed([] { return _strEnclosed("f(a"_s, '(', true); }), "");
  EXPECT_EQ(pushed([] { return _strEnclosed("none"_s, '(', true); }), "");
  // Not plain, the ) inside the quotes is skipped. Plain closes at it and keeps a followed by the
  // opening quote.
  EXPECT_EQ(pushed([] { return _strEnclosed("(a ')' b)"_s, '(', false); }), "a ')' b");
  EXPECT_EQ(pushed([] { return _strEnclosed("(a ')' b)"_s, '(', true); }), "a '");
  // | is its own partner, so the next | closes.
  EXPECT_EQ(pushed([] { return _strEnclosed("a|b|c"_s, '|', true); }), "b");
}

TEST_F(TextTest, Join) {
  EXPECT_EQ(pushed([] { return _strJoin("a"_s, ", "_s, "b"_s); }), "a, b");
  EXPECT_EQ(pushed([] { return _strJoin(""_s, ", "_s, "b"_s); }), "b");
  EXPECT_EQ(pushed([] { return _strJoin("a"_s, ", "_s, ""_s); }), "a");
  // An error on any input is passed on unchanged.
  EXPECT_EQ(pushed([] { return _strJoin("a"_s, ", "_s, Str::error(7)); }), "<error 7>");
}

TEST_F(TextTest, InputsOnTheStackSurviveTheirOwnResult) {
  // The result is built above the input and then moved down over released space.
  Mark m = _stackMark();
  // The input itself sits above m, so the nested trim and case read stack text that the final
  // _stackReturn releases.
  Str in = _strCopy("  one two  "_s);
  Str out = _stackReturn(m, _strCase(_strTrim(in, 3), 1));
  EXPECT_EQ(show(out), "ONE TWO");
  EXPECT_EQ(_stackMark(), m + 1);
}

}  // namespace
}  // namespace wl
