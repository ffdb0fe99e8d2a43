/*
 * Tests the bracket formatter, the NUL-separated field filler, the runtime's printf and the
 * implied-decimal number texts on top of the RuntimeTest fixture. Each call runs inside
 * pushed(...), and its result is compared with an expected text; error values compare as "<error
 * n>". Besides normal output, the cases pin down what happens when arguments are missing, have the
 * wrong kind, carry an error, or produce text past a limit.
 */
#include "runtime/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/stack.h"
#include "runtime/test_support.h"

namespace wl {
namespace {

class FormatTest : public testing::RuntimeTest {};

// Both [%x] take the 16-bit arguments 3 and 1 in order, and [$] takes the third argument, a Str.
TEST_F(FormatTest, BracketsFillPlaceholdersInOrder) {
  EXPECT_EQ(pushed([] {
              return _fmtBrackets("Parsing CSS [%x] Files. [%x] Updated. macro: [$]."_s,
                                  {std::uint16_t{3}, std::uint16_t{1}, "m.txt"_s});
            }),
            "Parsing CSS 3 Files. 1 Updated. macro: m.txt.");
  // "[a]" is an unknown bracketed word, so it is copied and takes no argument; [$] gets "b" and
  // [%x] gets 0.
  EXPECT_EQ(pushed([] {
              return _fmtBrackets("[a] [$] [%x]"_s, {"b"_s, std::uint16_t{0}});
            }),
            "[a] b 0");
  // One placeholder of each kind: 8-bit 200, 16-bit 65535 printed in decimal, a 64-bit value
  // beyond 32 bits, an int, a C text and a Str.
  EXPECT_EQ(pushed([] {
              return _fmtBrackets("[%c]|[%x]|[%n]|[%i]|[%p]|[%s]"_s,
                                  {std::uint8_t{200}, std::uint16_t{65535},
                                   std::int64_t{-9000000000}, -7, "c", "s"_s});
            }),
            "200|65535|-9000000000|-7|c|s");
  // Unknown words take no argument; the next placeholder still gets it.
  EXPECT_EQ(pushed([] { return _fmtBrackets("[IMG_BACK_COLOR] [$]"_s, {"v"_s}); }),
            "[IMG_BACK_COLOR] v");
  // The inner "[" keeps the outer brackets from being a placeholder, so "[[$]]" is copied as
  // written and "v" goes to the later [$].
  EXPECT_EQ(pushed([] { return _fmtBrackets("[[$]] [$]"_s, {"v"_s}); }), "[[$]] v");
  // An unclosed "[$" at the end of the format is copied as it stands.
  EXPECT_EQ(pushed([] { return _fmtBrackets("a[$"_s, {"v"_s}); }), "a[$");
  // Empty brackets and "[$ ]" with a blank inside are ordinary words, not placeholders.
  EXPECT_EQ(pushed([] { return _fmtBrackets("[]x[$ ]"_s, {}); }), "[]x[$ ]");
}

TEST_F(FormatTest, BracketsWithMissingArgumentsReadNothingMore) {
  // With no arguments, the text placeholders give "" and [%x] gives 0.
  EXPECT_EQ(pushed([] { return _fmtBrackets("<[$]|[%x]|[%p]>"_s, {}); }), "<|0|>");
}

TEST_F(FormatTest, BracketsErrorsPropagate) {
  // An error-valued Str argument turns the whole result into that error; a null C text argument
  // gives the same 163.
  EXPECT_EQ(pushed([] { return _fmtBrackets("x [$] y"_s, {_strMake(nullptr)}); }), "<error 163>");
  EXPECT_EQ(pushed([] { return _fmtBrackets("[%p]"_s, {static_cast<const char*>(nullptr)}); }),
            "<error 163>");
  // An error-valued format passes through unchanged.
  EXPECT_EQ(pushed([] { return _fmtBrackets(Str::error(150), {}); }), "<error 150>");
  // Two 40000-byte arguments make an 80000-byte result, which fails with 146 instead of being cut
  // short.
  static const std::string big(40000, 'a');
  EXPECT_EQ(pushed([] {
              return _fmtBrackets("[$][$]"_s, {Str::of(big), Str::of(big)});
            }),
            "<error 146>");
}

// Each case maps a text and its NUL-separated values to the expected filled text.
TEST_F(FormatTest, FieldsFromNulSeparatedValues) {
  struct Case {
    Str text, values;
    const char* want;
  } cases[] = {
      {"[$1]-[$2]-[$3]"_s, "a\0b"_s, "a-b-"},
      {"[$2][$1][$2]"_s, "x\0y"_s, "yxy"},
      {"x[$1]y"_s, ""_s, "xy"},
      {"[$1]|[$2]"_s, "\0b"_s, "|b"},
      {"[$63][$64][$0][$01][$x]"_s, "a"_s, "[$64][$0][$01][$x]"},  // 64 and up stay
      // A value is inserted once: placeholders inside it are not filled again.
      {"[$1]"_s, "[$2]\0x"_s, "[$2]"},
  };
  for (const Case& c : cases) {
    // Labels any failure with the text under test.
    SCOPED_TRACE(show(c.text));
    EXPECT_EQ(pushed([&] { return _fmtFields(c.text, c.values); }), c.want);
  }
  // Builds 69 fields of "a" followed by "Z" as field 70, so placeholders at 64 and above are
  // filled when the field exists.
  std::string many;
  for (int k = 1; k < 70; ++k) many += std::string("a\0", 2);
  many += "Z";  // field 70
  EXPECT_EQ(pushed([&] { return _fmtFields("[$70]"_s, Str::of(many)); }), "Z");
  // An error-valued values text becomes the result.
  EXPECT_EQ(pushed([] { return _fmtFields("[$1]"_s, Str::error(3)); }), "<error 3>");
}

TEST_F(FormatTest, PrintfConversions) {
  struct Case {
    const char* format;
    std::initializer_list<FmtArg> args;
    const char* want;
  };
  // The notable cases: "%hhu" of 257 wraps to 1, "%hd" of 65535 gives -1, "%s" of an int prints
  // its decimal text, "%d" of a Str gives 0, and an empty argument list reads "" or 0.
  const Case cases[] = {
      {"%d|%i|%u", {42, -42, 7u}, "42|-42|7"},
      {"%5d|%-5d|%05d|%-05d", {42, 42, 42, 42}, "   42|42   |00042|42   "},
      {"%+d|% d|%+d", {5, 5, -5}, "+5| 5|-5"},
      {"%.3d|%.0d|%5.3d", {7, 0, -7}, "007|| -007"},
      {"%x|%X|%#x|%o|%#o", {255, 255, 255, 8, 8}, "ff|FF|0xff|10|010"},
      {"%x|%lx", {-1, std::int64_t{-1}}, "ffffffff|ffffffffffffffff"},
      {"%hhu|%hd", {257, 65535}, "1|-1"},
      {"%lld|%llu",
       {std::int64_t{INT64_MIN}, std::uint64_t{UINT64_MAX}},
       "-9223372036854775808|18446744073709551615"},
      {"%s|%.2s|%5s|%-4s|", {"abc"_s, "abc"_s, "ab"_s, "ab"}, "abc|ab|   ab|ab  |"},
      {"%c%c%3c", {'A', "Bx"_s, 'C'}, "AB  C"},
      {"%*d|%-*d|%.*s", {4, 1, 3, 2, 1, "xyz"_s}, "   1|2  |x"},
      {"%.2f|%f|%8.3f|%08.2f", {3.14159, 1.5, -1.5, -2.5}, "3.14|1.500000|  -1.500|-0002.50"},
      {"%e|%E|%g|%g|%G",
       {12345.678, 0.5, 0.0001, 1e20, 1e-10},
       "1.234568e+04|5.000000E-01|0.0001|1e+20|1E-10"},
      {"%.0f|%f", {2.5, 3}, "2|3.000000"},
      {"100%%|%5%", {}, "100%|%"},
      {"%s|%d|%f|%c|%3c|", {}, "|0|0.000000||   |"},
      {"a%nb|%y|%", {}, "ab|%y|%"},
      {"%s", {-12}, "-12"},
      {"%d", {"12"_s}, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // A limit of 200 bytes is large enough for every case, so only the conversions are tested
    // here.
    EXPECT_EQ(pushed([&] { return _fmtPrintf(200, _strMake(c.format), c.args); }), c.want);
  }
}

// The limit counts output bytes inclusively: 3 bytes pass with limit 3, and 4 bytes fail with 146,
// recorded as the first error with source FormatStrings.
TEST_F(FormatTest, PrintfLimitIsExactAndOverflowIsRecorded) {
  EXPECT_EQ(pushed([] { return _fmtPrintf(3, "%s"_s, {"abc"_s}); }), "abc");
  // The successful call records no first error.
  EXPECT_EQ(_errorFirstCode(), 0);
  EXPECT_EQ(pushed([] { return _fmtPrintf(3, "%s"_s, {"abcd"_s}); }), "<error 146>");
  EXPECT_EQ(_errorFirstCode(), kErrTooLong);
  EXPECT_EQ(_errorFirstSource(), src::kFormatStrings);
}

// Huge widths or precisions fail with 146 instead of writing; the second case fails because its
// two 40000 widths add up past 65535.
TEST_F(FormatTest, PrintfHugeWidthsFailInsteadOfWriting) {
  EXPECT_EQ(pushed([] { return _fmtPrintf(10, "%99999999999d"_s, {1}); }), "<error 146>");
  EXPECT_EQ(pushed([] {
              return _fmtPrintf(65535, "%*s%*s"_s, {40000, ""_s, 40000, ""_s});
            }),
            "<error 146>");
  EXPECT_EQ(pushed([] { return _fmtPrintf(65535, "%.99999f"_s, {1.0}); }), "<error 146>");
}

// Precisions past a thousand digits keep every digit, up to the limit.
TEST_F(FormatTest, PrintfLongPrecisionsKeepEveryDigit) {
  EXPECT_EQ(pushed([] { return _fmtPrintf(2000, "%.1200f"_s, {1.0}); }),
            "1." + std::string(1200, '0'));
  EXPECT_EQ(pushed([] { return _fmtPrintf(2000, "%.1101e"_s, {1.0}); }),
            "1." + std::string(1101, '0') + "e+00");
}

// An error Str argument, a null C text (163) and an error-valued format each become the result.
TEST_F(FormatTest, PrintfErrorValuesPropagate) {
  EXPECT_EQ(pushed([] { return _fmtPrintf(100, "a%sb"_s, {Str::error(150)}); }), "<error 150>");
  EXPECT_EQ(pushed([] { return _fmtPrintf(100, "a%sb"_s, {static_cast<const char*>(nullptr)}); }),
            "<error 163>");
  EXPECT_EQ(pushed([] { return _fmtPrintf(100, Str::error(151), {}); }), "<error 151>");
}

// The cases cover dropped trailing zeros (12300,2 → "123"), no leading zero (5,2 → ".05"), "" for
// zero, negative decimals taken as none (-7,-3 → "-7"), and both int64 extremes.
TEST_F(FormatTest, NumberToText) {
  struct Case {
    std::int64_t v;
    int d;
    const char* want;
  } cases[] = {
      {12345, 2, "123.45"},
      {12300, 2, "123"},
      {12310, 2, "123.1"},
      {5, 2, ".05"},
      {-5, 2, "-.05"},
      {0, 2, ""},
      {100, 2, "1"},
      {-150, 2, "-1.5"},
      {7, 0, "7"},
      {1, 5, ".00001"},
      {100, 5, ".001"},
      {-7, -3, "-7"},
      {INT64_MIN, 0, "-9223372036854775808"},
      {INT64_MAX, 18, "9.223372036854775807"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.v) + " d=" + std::to_string(c.d));
    EXPECT_EQ(pushed([&] { return _numToText(c.v, c.d); }), c.want);
  }
  // 70000 implied decimals would need a text longer than allowed, so the call fails with 146.
  EXPECT_EQ(pushed([] { return _numToText(1, 70000); }), "<error 146>");
  // _intToText writes "0" where _numToText gives "".
  EXPECT_EQ(pushed([] { return _intToText(0); }), "0");
  EXPECT_EQ(pushed([] { return _intToText(-12); }), "-12");
}

}  // namespace
}  // namespace wl
