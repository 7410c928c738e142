// In-place, CSV, structured-line, token, range and clipping splits.
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "strings/split.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// Each pointer is read up to its NUL and copied, so the buffer it points into must still be alive
// and no pointer may be null.
std::vector<std::string> Strings(const std::vector<char*>& pointers) {
  return std::vector<std::string>(pointers.begin(), pointers.end());
}

// The text is a writable array because the split overwrites delimiters with NULs. A string literal
// could not be passed here.
TEST(SplitToVectorTest, CutsInPlace) {
  char text[] = "a,,b";
  std::vector<char*> tokens;
  SplitToVector(text, ",", &tokens, false);
  EXPECT_THAT(Strings(tokens), ElementsAre("a", "", "b"));
  // All five bytes are compared, the final NUL included. A string comparison would stop at the
  // first NUL and miss the second cut.
  EXPECT_EQ(memcmp(text, "a\0\0b", 5), 0);
  char again[] = "a,,b";
  std::vector<const char*> kept;
  // The last argument set to true drops the empty token between the two commas, so two tokens
  // remain where the first call gave three.
  SplitToVector(again, ",", &kept, true);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_STREQ(kept[0], "a");
  EXPECT_STREQ(kept[1], "b");
  char whole[] = "a,b";
  // The split appends to its output, so the tokens of the earlier call are cleared first. With no
  // delimiters the whole text is one token.
  tokens.clear();
  SplitToVector(whole, "", &tokens, false);
  EXPECT_THAT(Strings(tokens), ElementsAre("a,b"));
  char empty[] = "";
  tokens.clear();
  SplitToVector(empty, ",", &tokens, false);
  EXPECT_THAT(Strings(tokens), ElementsAre(""));
  // A null text adds nothing: the one token counted below is left from the call before, since the
  // vector was not cleared.
  SplitToVector(nullptr, ",", &tokens, false);
  EXPECT_EQ(tokens.size(), 1u);
}

// Both CSV forms must give the same columns for a row. The rows fix that a quoted field may hold
// the delimiter, that a doubled quote inside it stands for one quote, and that text between the
// closing quote and the next delimiter is dropped. With ';' as delimiter, quotes are plain bytes,
// so a;"b;c" has three columns.
TEST(SplitCSVLineTest, Columns) {
  struct Case {
    std::string line;
    char delimiter;
    std::vector<std::string> columns;
  } cases[] = {
      {"a, b ,c", ',', {"a", "b", "c"}},
      {"a,b,", ',', {"a", "b", ""}},
      {"a,b, ", ',', {"a", "b", ""}},
      {"", ',', {}},
      {"   ", ',', {""}},
      {",", ',', {"", ""}},
      {"\"x,y\",z", ',', {"x,y", "z"}},
      {"\"say \"\"hi\"\"\",2", ',', {"say \"hi\"", "2"}},
      {"\"q\" junk ,n", ',', {"q", "n"}},
      {"\"open, to the end", ',', {"open, to the end"}},
      {"\"\",x", ',', {"", "x"}},
      {"\"\"\"\",a\",z", ',', {"\"", "a\"", "z"}},
      // The comma after a quoted field is searched past its closing quote,
      // not among the bytes the copy left behind.
      {"\"\"\"\"\",a\",z", ',', {"\"\",a", "z"}},
      {"a;\"b;c\"", ';', {"a", "\"b", "c\""}},
      {"a\t;b", ';', {"a", "b"}},
      {"a\tb", '\t', {"a", "b"}},  // the delimiter is not skipped as whitespace
      {"\ta", '\t', {"", "a"}},
  };
  for (const Case& c : cases) {
    // The char* form needs a writable text ending in NUL, so each row is copied. The buffer stays
    // alive until the columns have been copied out.
    std::vector<char> buffer(c.line.begin(), c.line.end());
    buffer.push_back('\0');
    std::vector<char*> cols;
    SplitCSVLineWithDelimiter(buffer.data(), c.delimiter, &cols);
    EXPECT_THAT(Strings(cols), ElementsAreArray(c.columns)) << c.line;
    // The entry put in beforehand shows that the string form appends. The comparison below starts
    // after it.
    std::vector<std::string> strings = {"before"};
    SplitCSVLineWithDelimiterForStrings(c.line, c.delimiter, &strings);
    EXPECT_EQ(std::vector<std::string>(strings.begin() + 1, strings.end()), c.columns) << c.line;
  }
  char line[] = "1,2";
  std::vector<char*> cols;
  SplitCSVLine(line, &cols);
  EXPECT_THAT(Strings(cols), ElementsAre("1", "2"));
  std::vector<std::string> strings;
  // The string has six bytes with a NUL at index 3. Columns end there, so the ",c" behind it adds
  // nothing.
  SplitCSVLineWithDelimiterForStrings(std::string("a,b\0,c", 6), ',', &strings);
  EXPECT_THAT(strings, ElementsAre("a", "b"));
}

// Delimiters inside a bracketed or quoted stretch do not cut, and the brackets stay in the column.
// Each row runs through the char* form and the StringPiece form, which must agree on the columns
// and on success.
TEST(SplitStructuredLineTest, BracketsAndQuotes) {
  struct Case {
    std::string line;
    // Read two at a time as an opening and a closing character. A single character left at the end
    // serves as both.
    const char* pairs;
    bool escapes;
    std::vector<std::string> columns;
    // Offset of the byte where matching failed. It is the stray closer, as at 3 in "a,b)", or the
    // end of the text when a bracket is still open, as at 4 in "a,(b". The last column is stored
    // even on failure.
    int fail_at;  // -1 for success
  } cases[] = {
      {"a,(b,c),d", "()", false, {"a", "(b,c)", "d"}, -1},
      {"a,b)", "()", false, {"a", "b)"}, 3},
      {"a,(b", "()", false, {"a", "(b"}, 4},
      {"a,\"b,c\",d", "\"\"", false, {"a", "\"b,c\"", "d"}, -1},
      {"a,\"b,c\",d", "\"", false, {"a", "\"b,c\"", "d"}, -1},  // odd: pairs with itself
      {"x,[a(b]c)", "()[]", false, {"x", "[a(b]c)"}, 6},
      {"x,[(,)],y", "()[]", false, {"x", "[(,)]", "y"}, -1},
      {"a\\,b,c", "()", true, {"a\\,b", "c"}, -1},
      {"\\(a,b", "()", true, {"\\(a", "b"}, -1},
      {"a\\),b", "()", true, {"a\\)", "b"}, -1},
      {"a\\\\,b", "()", true, {"a\\\\", "b"}, -1},
      {"a\\,b", "()", false, {"a\\", "b"}, -1},
      {"", "()", false, {""}, -1},
  };
  for (const Case& c : cases) {
    std::vector<char> buffer(c.line.begin(), c.line.end());
    buffer.push_back('\0');
    std::vector<char*> cols;
    // This form returns null on success and otherwise a pointer into the buffer, which the check
    // below turns into an offset. With escapes on, a backslash keeps the next character from
    // cutting or opening a bracket, and it stays in the column.
    char* const failed = c.escapes
                             ? SplitStructuredLineWithEscapes(buffer.data(), ',', c.pairs, &cols)
                             : SplitStructuredLine(buffer.data(), ',', c.pairs, &cols);
    EXPECT_EQ(failed == nullptr ? -1 : failed - buffer.data(), c.fail_at) << c.line;
    EXPECT_THAT(Strings(cols), ElementsAreArray(c.columns)) << c.line;

    std::vector<StringPiece> pieces;
    // The pieces are compared while c.line is alive. This form reports failure as a plain false,
    // without the place.
    const bool ok = c.escapes ? SplitStructuredLineWithEscapes(StringPiece(c.line), ',', c.pairs,
                                                               &pieces)
                              : SplitStructuredLine(StringPiece(c.line), ',', c.pairs, &pieces);
    EXPECT_EQ(ok, c.fail_at < 0) << c.line;
    std::vector<std::string> texts;
    for (StringPiece p : pieces) texts.push_back(p.ToString());
    EXPECT_THAT(texts, ElementsAreArray(c.columns)) << c.line;
  }
}

TEST(SplitStructuredLineDeathTest, NullColumns) {
  char line[] = "a";
  // The two forms check the output pointer with different messages, so each has its own pattern.
  // The statement dies in a child process and leaves this test running.
  EXPECT_DEATH(SplitStructuredLine(line, ',', "()", nullptr), "Check failed: cols ");
  EXPECT_DEATH(SplitStructuredLine(StringPiece("a"), ',', "()", nullptr),
               "'cols' Must be non NULL");
}

TEST(TokenTest, StringTokens) {
  // The cursor moves past one delimiter per call and becomes null after the last token. A further
  // call on the null cursor gives an empty string and leaves it null, so a loop can end on the
  // null.
  const char* cursor = "a,b;c";
  EXPECT_EQ(SplitOneStringToken(&cursor, ",;"), "a");
  EXPECT_EQ(SplitOneStringToken(&cursor, ",;"), "b");
  EXPECT_EQ(SplitOneStringToken(&cursor, ",;"), "c");
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(SplitOneStringToken(&cursor, ",;"), "");
  EXPECT_EQ(cursor, nullptr);
}

TEST(TokenTest, IntTokens) {
  const char* cursor = "0x1F,7";
  int value = 0;
  // The base comes from the prefix, so 0x1F is 31, and the cursor lands behind the comma.
  EXPECT_TRUE(SplitOneIntToken(&cursor, ",", &value));
  EXPECT_EQ(value, 31);
  EXPECT_STREQ(cursor, "7");
  EXPECT_TRUE(SplitOneIntToken(&cursor, ",", &value));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(cursor, nullptr);
  // With the cursor already null the call fails and leaves the value alone, so the 7 from before
  // remains.
  EXPECT_FALSE(SplitOneIntToken(&cursor, ",", &value));
  EXPECT_EQ(value, 7);

  const char* const bad = "12x";
  cursor = bad;
  // A failed parse puts the cursor back at the start of the token but still stores the digits read
  // so far, here 12. A caller must look at the result before using the value.
  EXPECT_FALSE(SplitOneIntToken(&cursor, ",", &value));
  EXPECT_EQ(value, 12);
  EXPECT_EQ(cursor, bad);
  const char* const nothing = "x,1";
  cursor = nothing;
  // A value other than 0 shows that a token without digits does write: it stores 0.
  value = 5;
  EXPECT_FALSE(SplitOneIntToken(&cursor, ",", &value));
  EXPECT_EQ(value, 0);
  EXPECT_EQ(cursor, nothing);
}

TEST(TokenTest, BasesAndLimits) {
  struct Case {
    const char* text;
    bool ok;
    // Wide enough for the limits of both 32-bit types, so one table type serves signed and
    // unsigned functions.
    int64_t value;
  };
  // The second argument gives the type of the output variable, which must match the pointer the
  // split function takes.
  auto check = [](auto split, auto zero, std::vector<Case> cases) {
    for (const Case& c : cases) {
      const char* cursor = c.text;
      auto value = zero;
      EXPECT_EQ(split(&cursor, " ", &value), c.ok) << c.text;
      EXPECT_EQ(static_cast<int64_t>(value), c.value) << c.text;
    }
  };
  // A leading 0 means octal here, so 010 is 8, while the decimal forms below read it as 10. Values
  // out of range are clamped and still succeed: 2147483648 gives INT32_MAX. The blank before -5 is
  // skipped even though a blank is the delimiter.
  check(SplitOneInt32Token, int32_t{0},
        {{"010", true, 8}, {"2147483647", true, INT32_MAX}, {"2147483648", true, INT32_MAX},
         {"-2147483649", true, INT32_MIN}, {" -5 ", true, -5}});
  check(SplitOneDecimalIntToken, 0, {{"010", true, 10}, {"0x10", false, 0}});
  check(SplitOneDecimalInt32Token, int32_t{0}, {{"99999999999", true, INT32_MAX}});
  // A negative number whose magnitude fits in 32 bits wraps: -4294967295 becomes 4294967296 -
  // 4294967295 = 1. One step further, -4294967296 no longer fits and is clamped to UINT32_MAX.
  check(SplitOneUint32Token, uint32_t{0},
        {{"4294967295", true, UINT32_MAX}, {"4294967296", true, UINT32_MAX},
         {"-1", true, UINT32_MAX}, {"-4294967295", true, 1}, {"-4294967296", true, UINT32_MAX},
         {"0x20", true, 32}});
  check(SplitOneDecimalUint32Token, uint32_t{0}, {{"077", true, 77}});
  // Hex digits are accepted with or without the 0x prefix. The g makes the second row fail after 1
  // has been stored.
  check(SplitOneHexUint32Token, uint32_t{0}, {{"ff", true, 255}, {"0x1g", false, 1}});
  check(SplitOneInt64Token, int64_t{0},
        {{"-9223372036854775808", true, INT64_MIN}, {"0x7fffffffffffffff", true, INT64_MAX}});
  check(SplitOneDecimalInt64Token, int64_t{0}, {{"-012", true, -12}});
  check(SplitOneHexUint64Token, uint64_t{0}, {{"10", true, 16}});
  // UINT64_MAX does not fit the table's signed value, so this case is written out by hand.
  const char* cursor = "18446744073709551615";
  uint64_t u64 = 0;
  EXPECT_TRUE(SplitOneUint64Token(&cursor, " ", &u64));
  EXPECT_EQ(u64, UINT64_MAX);
  cursor = "017";
  EXPECT_TRUE(SplitOneDecimalUint64Token(&cursor, " ", &u64));
  EXPECT_EQ(u64, 17u);
  cursor = "2.5 x";
  double d = 0;
  EXPECT_TRUE(SplitOneDoubleToken(&cursor, " ", &d));
  EXPECT_EQ(d, 2.5);
  EXPECT_STREQ(cursor, "x");
  float f = 0;
  cursor = "0.1";
  EXPECT_TRUE(SplitOneFloatToken(&cursor, " ", &f));
  EXPECT_EQ(f, 0.1f);
}

// Either end may be absent, and a leading minus marks an open start, not a negative number: "-7"
// sets only the upper end. Ends are not put in order or checked against each other, as the last
// row shows with INT_MAX and 1.
TEST(SplitRangeTest, Forms) {
  struct Case {
    const char* text;
    bool ok;
    int from, to;  // -1: not set
  } cases[] = {
      {"3-7", true, 3, 7}, {"3", true, 3, -1},  {"3-", true, 3, -1},  {"-7", true, -1, 7},
      {"-", true, -1, -1}, {"", true, -1, -1},  {" 3", true, -1, -1}, {"3-7 x", true, 3, 7},
      {"3-x", false, -1, -1}, {"x", false, -1, -1}, {"3x", false, -1, -1},
      {"-7x", false, -1, -1}, {"3-7x", false, -1, -1},
      {"99999999999-1", true, INT_MAX, 1},
  };
  for (const Case& c : cases) {
    // Both start at -1 so that an end that was not set can be told apart. A failure sets neither:
    // "3-x" leaves from at -1 although the 3 is a valid number.
    int from = -1, to = -1;
    EXPECT_EQ(SplitRange(c.text, &from, &to), c.ok) << c.text;
    EXPECT_EQ(from, c.from) << c.text;
    EXPECT_EQ(to, c.to) << c.text;
  }
  int from = -1, to = -1;
  EXPECT_TRUE(SplitRange(nullptr, &from, &to));
}

TEST(SplitLeadingDecValuesTest, StopsAtTheFirstNonNumber) {
  const char* text = "1 2 3,4";
  std::vector<int32_t> values = {9};
  // The result points at the first byte not used, the comma at index 5. Values are appended, so
  // the 9 stays in front.
  EXPECT_EQ(SplitLeadingDec32Values(text, &values), text + 5);
  EXPECT_THAT(values, ElementsAre(9, 1, 2, 3));
  const char* trailing = "5  x";
  values.clear();
  // The blanks after the last number are not consumed: the result points right behind the 5, not
  // at the x.
  EXPECT_EQ(SplitLeadingDec32Values(trailing, &values), trailing + 1);
  EXPECT_THAT(values, ElementsAre(5));
  const char* none = "x1";
  EXPECT_EQ(SplitLeadingDec32Values(none, &values), none);
  values.clear();
  // Values beyond 32 bits are clamped at either end, while the 64-bit form below keeps 3000000000
  // as it is.
  SplitLeadingDec32Values("3000000000 -3000000000", &values);
  EXPECT_THAT(values, ElementsAre(INT32_MAX, INT32_MIN));
  std::vector<int64_t> wide;
  const char* big = "3000000000 -7";
  EXPECT_EQ(SplitLeadingDec64Values(big, &wide), big + strlen(big));
  EXPECT_THAT(wide, ElementsAre(3000000000LL, -7));
}

// The three dots count towards the limit: 10 leaves 7 bytes of text, cut at a blank if one lies
// far enough in. With a limit of 3 there is no room for dots and the text is just cut. At limit 20
// a blank at 9 is used, but one at 8 is passed over and the cut falls after 17 bytes.
TEST(ClipStringTest, CutsAtWhitespace) {
  struct Case {
    std::string text;
    int max_len;
    std::string clipped;
  } cases[] = {
      {"abc def ghi jkl mnop", 10, "abc def..."},  // last blank among 1..7 is 7
      {"abcdefghijklmnopqrst", 10, "abcdefg..."},
      {"ab cdefghij", 3, "ab"},
      {"abcdefghij", 3, "abc"},
      {"short", 10, "short"},
      {"exactly10!", 10, "exactly10!"},
      {"anything", -1, "anything"},
      {"abcdefghijklmnopqrstuvwxyz0123", 20, "abcdefghijklmnopq..."},
      {"abcdefghi klmnopqrstuvwxyz0123", 20, "abcdefghi..."},   // blank at 9
      {"abcdefgh jklmnopqrstuvwxyz0123", 20, "abcdefgh jklmnopq..."},  // at 8: bound
      {"abcd", 0, ""},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    ClipString(&text, c.max_len);
    EXPECT_EQ(text, c.clipped) << c.text << " " << c.max_len;
    // The row with limit -1 comes back whole, so the length is checked only for texts that were
    // cut. Their limits are not negative, and the cast keeps the value.
    if (text != c.text) {
      EXPECT_LE(text.size(), static_cast<size_t>(c.max_len));
    }
  }
  // Two bytes stand before the NUL, which is within the limit of 4, so all nine bytes stay.
  std::string with_nul("ab\0cdefgh", 9);
  ClipString(&with_nul, 4);
  EXPECT_EQ(with_nul, std::string("ab\0cdefgh", 9));  // only the bytes before the NUL count
}

TEST(SplitStringToLinesTest, Lines) {
  std::vector<std::string> lines;
  SplitStringToLines("", 10, 2, &lines);
  EXPECT_THAT(lines, ElementsAre(""));
  lines.clear();
  // The first line ends at the blank at index 7, and that blank begins the next line. The last
  // permitted line is clipped like a single string: of its 10 bytes 7 are left for text, the blank
  // at 6 is the cut, and the dots follow.
  SplitStringToLines("one two three four five six", 10, 2, &lines);
  EXPECT_THAT(lines, ElementsAre("one two", " three..."));
  lines.clear();
  // A line count of 0 sets no limit, and -1 below acts the same way. Text without blanks is cut at
  // the full width.
  SplitStringToLines("one two three four five six", 10, 0, &lines);
  EXPECT_THAT(lines, ElementsAre("one two", " three", " four five", " six"));
  lines.clear();
  SplitStringToLines("abcdefghijklmnopqrstuvwxy", 10, -1, &lines);
  EXPECT_THAT(lines, ElementsAre("abcdefghij", "klmnopqrst", "uvwxy"));
  lines.clear();
  // A width of 0 adds no line at all, so the next call can reuse the vector without clearing it.
  SplitStringToLines("text", 0, 2, &lines);
  EXPECT_TRUE(lines.empty());
  SplitStringToLines("abcdef", 3, 1, &lines);
  EXPECT_THAT(lines, ElementsAre("abc"));  // no room for a marker
}

}  // namespace
