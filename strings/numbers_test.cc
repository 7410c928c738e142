/*
 * Exercises number parsing, number formatting and range parsing through tables of inputs, mostly
 * at limits and malformed edges, and through random values set against the C library or
 * std::to_chars. A typical test loops over its table, names the row with SCOPED_TRACE, presets the
 * outputs to a value the row does not expect and then checks both the verdict and what was stored.
 * Formatting tests work in heap buffers of the advertised size, so a wrong size constant shows up
 * as an overrun under a memory checker. Random tests use fixed seeds, so a failure repeats on the
 * next run.
 */
#include "strings/numbers.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// Serves both as the result of an overflowing double and as the open side of a parsed range.
const double kInf = std::numeric_limits<double>::infinity();

// The value column holds for failing rows too. Overflow stores the nearer limit, a stray byte
// stores the number read before it ("12a" gives 12), and text without digits or an unusable base
// stores 0.
TEST(SafeStrtoTest, Int32) {
  struct Case {
    const char* text;
    // Base 0 chooses by prefix: "0x1f" is 31, "017" is octal 15, "19" is decimal. "09" therefore
    // fails with 0 stored, because 9 is no octal digit and reading stops after the first 0. Bases
    // 1, 37 and -1 are refused.
    int base;
    bool ok;
    int32_t value;
  } cases[] = {
      {" 42 ", 10, true, 42},
      {"\t\n42\r\v\f", 10, true, 42},
      {"+42", 10, true, 42},
      {"-42", 10, true, -42},
      {"2147483647", 10, true, INT32_MAX},
      {"2147483648", 10, false, INT32_MAX},
      {"99999999999", 10, false, INT32_MAX},
      {"-2147483648", 10, true, INT32_MIN},
      {"-2147483649", 10, false, INT32_MIN},
      {"12a", 10, false, 12},
      {"-12a", 10, false, -12},
      {"1 2", 10, false, 1},
      {"+", 10, false, 0},
      {"-", 10, false, 0},
      {"", 10, false, 0},
      {"   ", 10, false, 0},
      {"+-1", 10, false, 0},
      {"0x1f", 0, true, 31},
      {"0X1F", 0, true, 31},
      {"-0x1f", 0, true, -31},
      {"017", 0, true, 15},
      {"0", 0, true, 0},
      {"09", 0, false, 0},
      {"0x", 0, false, 0},
      {"19", 0, true, 19},
      {"0x1f", 16, true, 31},
      {"1f", 16, true, 31},
      {"0x", 16, false, 0},
      {"7fffffff", 16, true, INT32_MAX},
      {"-80000000", 16, true, INT32_MIN},
      {"z", 36, true, 35},
      {"Z", 36, true, 35},
      {"101", 2, true, 5},
      {"2", 2, false, 0},
      {"1", 1, false, 0},
      {"1", 37, false, 0},
      {"1", -1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " base " + std::to_string(c.base));
    // No row expects 99, so a conversion that returns false without storing anything fails the
    // value check below.
    int32_t value = 99;
    EXPECT_EQ(safe_strto32_base(c.text, &value, c.base), c.ok);
    EXPECT_EQ(value, c.value);
  }
}

TEST(SafeStrtoTest, OtherWidths) {
  int64_t i64;
  EXPECT_TRUE(safe_strto64_base("9223372036854775807", &i64, 10));
  EXPECT_EQ(i64, INT64_MAX);
  // One past the limit must fail and saturate. A wrapped result would be INT64_MIN here, the
  // opposite end of the range.
  EXPECT_FALSE(safe_strto64_base("9223372036854775808", &i64, 10));
  EXPECT_EQ(i64, INT64_MAX);
  EXPECT_TRUE(safe_strto64_base("-9223372036854775808", &i64, 10));
  EXPECT_EQ(i64, INT64_MIN);
  EXPECT_FALSE(safe_strto64_base("-9223372036854775809", &i64, 10));
  EXPECT_EQ(i64, INT64_MIN);

  uint32_t u32;
  // The unsigned forms refuse a minus sign, even in "-0". This differs from strtoul, which accepts
  // "-1" and negates it to the largest value.
  EXPECT_FALSE(safe_strtou32_base("-1", &u32, 10));
  EXPECT_EQ(u32, 0u);
  EXPECT_FALSE(safe_strtou32_base("-0", &u32, 10));
  EXPECT_TRUE(safe_strtou32_base("+4294967295", &u32, 10));
  EXPECT_EQ(u32, UINT32_MAX);
  EXPECT_FALSE(safe_strtou32_base("4294967296", &u32, 10));
  EXPECT_EQ(u32, UINT32_MAX);
  EXPECT_TRUE(safe_strtou32_base("0xffffffff", &u32, 0));
  EXPECT_EQ(u32, UINT32_MAX);

  uint64_t u64;
  EXPECT_TRUE(safe_strtou64_base("18446744073709551615", &u64, 10));
  EXPECT_EQ(u64, UINT64_MAX);
  EXPECT_FALSE(safe_strtou64_base("18446744073709551616", &u64, 10));
  EXPECT_EQ(u64, UINT64_MAX);
  size_t size;
  // Blanks on both sides are skipped before and after the prefix is handled, so base 0 still sees
  // "0x" and gives 16.
  EXPECT_TRUE(safe_strtosize_t_base(" 0x10 ", &size, 0));
  EXPECT_EQ(size, 16u);
  // The view ends the text; a NUL inside is a stray byte.
  EXPECT_TRUE(safe_strto32_base(StringPiece("123", 2), reinterpret_cast<int32_t*>(&u32), 10));
  // The view covers two bytes, so the 3 is not read. The signed function writes through a pointer
  // to an unsigned object, which the aliasing rules allow for the corresponding signed type, and
  // 12 reads the same either way.
  EXPECT_EQ(u32, 12u);
  int32_t i32;
  // An octal escape takes at most three digits, so the literal is '1', NUL, '2'. The explicit
  // length 3 is needed because a plain C string would end at the NUL and read as a valid "1".
  EXPECT_FALSE(safe_strto32_base(StringPiece("1\0002", 3), &i32, 10));
  EXPECT_EQ(i32, 1);
}

TEST(SafeStrtoTest, AgreesWithStrtollOnRandomText) {
  std::mt19937 rng(7);
  // Signs, blanks, both cases of x and the letters up to f make prefixes, doubled signs and inner
  // blanks turn up often, which digits alone would not.
  const char kAlphabet[] = "0123456789abcdefxX+- ";
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Lengths run from 0 to 11. Since 36^11 is about 1.3e17, no text here can overflow 64 bits;
    // the limits are left to the OtherWidths test.
    const int len = rng() % 12;
    // The - 1 leaves out the literal's own NUL. A NUL inside the text would end it early for
    // strtoll, which sees a C string, but not for the function under test, which gets the length.
    for (int j = 0; j < len; ++j) text.push_back(kAlphabet[rng() % (sizeof(kAlphabet) - 1)]);
    const int base = std::vector<int>{0, 8, 10, 16, 36}[rng() % 5];
    int64_t ours;
    const bool ok = safe_strto64_base(text, &ours, base);
    // strtoll reads the same numbers when it reads the whole trimmed text.
    size_t first = text.find_first_not_of(' ');
    size_t last = text.find_last_not_of(' ');
    // A blank or empty text has no number, so failure is the expected answer without a reference.
    // Leaving the loop body here also keeps npos away from substr, which would throw.
    if (first == std::string::npos) {
      EXPECT_FALSE(ok);
      continue;
    }
    const std::string trimmed = text.substr(first, last - first + 1);
    // strtoll sets errno on overflow but does not clear it on success, so a stale value would make
    // a good conversion look failed.
    errno = 0;
    char* end;
    const long long theirs = strtoll(trimmed.c_str(), &end, base);
    // Reaching the end of the text is what proves that all of it was a number. For "0x" strtoll
    // reads the 0 and stops at x; for a lone "+" it reads nothing and end stays at the start.
    const bool theirs_ok = errno == 0 && end == trimmed.c_str() + trimmed.size() &&
                           trimmed.find(' ') == std::string::npos;
    SCOPED_TRACE(text + " base " + std::to_string(base));
    EXPECT_EQ(ok, theirs_ok);
    // When both fail, the verdicts are all that is compared, since the partial value is covered by
    // the Int32 table.
    if (ok && theirs_ok) {
      EXPECT_EQ(ours, theirs);
    }
  }
}

// Out-of-range text counts as success with infinity, as "1e999" shows, while trailing garbage
// fails but still stores the number before it: "1.5x" gives false and 1.5.
TEST(SafeStrtodTest, WholeTextOnly) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"1.5", true, 1.5},       {" 1.5", true, 1.5},      {"1.5 \t\n", true, 1.5},
      {"-0.25", true, -0.25},   {"1e3", true, 1000},      {"0x10", true, 16},
      {"inf", true, kInf},      {"1e999", true, kInf},    {"1.5x", false, 1.5},
      {"", false, 0},           {"   ", false, 0},        {"\t\n", false, 0},
      {"x", false, 0},          {"1 2", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double d = 99;
    EXPECT_EQ(safe_strtod(c.text, &d), c.ok);
    EXPECT_EQ(d, c.value);
    d = 99;
    // The string and view overloads are checked for their verdict; the stored value is checked
    // through the C-string call above.
    EXPECT_EQ(safe_strtod(std::string(c.text), &d), c.ok);
    d = 99;
    EXPECT_EQ(safe_strtod(StringPiece(c.text), &d), c.ok);
    float f = 99;
    EXPECT_EQ(safe_strtof(c.text, &f), c.ok);
    // The finite values in the table are exact in a float as well, so the cast loses nothing and
    // equality is a fair test.
    EXPECT_EQ(f, static_cast<float>(c.value));
  }
  double d;
  // A C-string conversion stops at the embedded NUL and would take "1" for the whole text. The
  // overload has to compare against the string's real length to refuse it.
  EXPECT_FALSE(safe_strtod(std::string("1\0002", 3), &d));
  // A NUL counted in the view's length is a stray byte too, even as the last one.
  EXPECT_FALSE(safe_strtod(StringPiece("1\000", 2), &d));
  EXPECT_TRUE(safe_strtod(StringPiece("2.5x", 3), &d));
  EXPECT_EQ(d, 2.5);
  float f;
  // 1e39 fits a double but exceeds the largest float, about 3.4e38, so the overflow arises in the
  // narrower type.
  EXPECT_TRUE(safe_strtof("1e39", &f));  // out of range is no failure
  EXPECT_EQ(f, std::numeric_limits<float>::infinity());
}

// The whole text must be one of the words, in either letter case. Unlike the numeric conversions,
// surrounding blanks are not skipped, so " true" fails.
TEST(SafeStrtobTest, Words) {
  const struct {
    const char* text;
    bool ok, value;
  } cases[] = {
      {"t", true, true},     {"Y", true, true},      {"1", true, true},   {"yes", true, true},
      {"TRUE", true, true},  {"f", true, false},     {"N", true, false},  {"0", true, false},
      {"No", true, false},   {"false", true, false}, {"ye", false, false}, {" true", false, false},
      {"truex", false, false}, {"", false, false},   {"2", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from the opposite value lets one variable prove two things: on success the function
    // must have written, and on failure it must not have. For "ye" the variable is true before and
    // after.
    bool value = !c.value;
    EXPECT_EQ(safe_strtob(c.text, &value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : !c.value);  // untouched on failure
  }
}

// EXPECT_DEATH runs the statement in a child process and matches its error output against a
// regular expression. The DeathTest suffix makes googletest run this suite ahead of the ordinary
// ones.
TEST(SafeStrtobDeathTest, NullOutput) {
  EXPECT_DEATH(safe_strtob("t", nullptr),
               "Check failed: value != NULL NULL output boolean given.");
}

TEST(ParseLeadingTest, ThirtyTwoBitLimits) {
  // The 32-bit forms saturate as the conversions do with a 32-bit long.
  struct Case {
    const char* text;
    // The int32 form detects the base by prefix, while dec32 is fixed at ten: "010" gives 8 and
    // 10, and "0x10" gives 16 and 0, since the decimal form stops at x.
    int64_t int32, dec32;
    // A negative text is negated modulo 2^32 when its magnitude fits: "-2147483649" gives
    // 4294967296 - 2147483649 = 2147483647. A magnitude past 2^32 - 1 saturates whatever the sign,
    // so "-4294967296" gives UINT32_MAX, not 0.
    uint32_t uint32, udec32;
  } cases[] = {
      {"2147483647", INT32_MAX, INT32_MAX, 2147483647u, 2147483647u},
      {"2147483648", INT32_MAX, INT32_MAX, 2147483648u, 2147483648u},
      {"-2147483648", INT32_MIN, INT32_MIN, 2147483648u, 2147483648u},
      {"-2147483649", INT32_MIN, INT32_MIN, 2147483647u, 2147483647u},
      {"4294967295", INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX},
      {"4294967296", INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX},
      {"-1", -1, -1, UINT32_MAX, UINT32_MAX},
      {"-4294967295", INT32_MIN, INT32_MIN, 1u, 1u},
      {"-4294967296", INT32_MIN, INT32_MIN, UINT32_MAX, UINT32_MAX},
      {"99999999999999999999", INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX},
      {"-99999999999999999999", INT32_MIN, INT32_MIN, UINT32_MAX, UINT32_MAX},
      {"0x10", 16, 0, 16u, 0u},
      {"010", 8, 10, 8u, 10u},
      {" +7 apples", 7, 7, 7u, 7u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The default 5 is expected by no row, so returning it by mistake is noticed.
    EXPECT_EQ(ParseLeadingInt32Value(c.text, 5), c.int32);
    EXPECT_EQ(ParseLeadingDec32Value(c.text, 5), c.dec32);
    EXPECT_EQ(ParseLeadingUInt32Value(c.text, 5), c.uint32);
    EXPECT_EQ(ParseLeadingUDec32Value(c.text, 5), c.udec32);
  }
}

TEST(ParseLeadingTest, DefaultsAndWideForms) {
  // None of these texts has a digit where a number would start. The defaults are non-zero, so a
  // function that returned a plain 0 for "nothing read" would be caught.
  for (const char* none : {"", "x12", "  ", "-", "+x"}) {
    SCOPED_TRACE(none);
    EXPECT_EQ(ParseLeadingInt32Value(none, -3), -3);
    EXPECT_EQ(ParseLeadingUInt32Value(none, 3u), 3u);
    EXPECT_EQ(ParseLeadingInt64Value(none, -3), -3);
    EXPECT_EQ(ParseLeadingUInt64Value(none, 3u), 3u);
    EXPECT_EQ(ParseLeadingHex64Value(none, 3u), 3u);
    EXPECT_EQ(ParseLeadingDec64Value(none, -3), -3);
    EXPECT_EQ(ParseLeadingUDec64Value(none, 3u), 3u);
    EXPECT_EQ(ParseLeadingDoubleValue(none, 2.5), 2.5);
  }
  EXPECT_EQ(ParseLeadingInt64Value("-9223372036854775808", 0), INT64_MIN);
  EXPECT_EQ(ParseLeadingInt64Value("0x7fffffffffffffff", 0), INT64_MAX);
  EXPECT_EQ(ParseLeadingUInt64Value("0xffffffffffffffff", 0), UINT64_MAX);
  // Reading stops at the z after sixteen digits. The hex form takes digits with or without a "0x"
  // in front, as the next line shows.
  EXPECT_EQ(ParseLeadingHex64Value("ffffffffffffffffz", 0), UINT64_MAX);
  EXPECT_EQ(ParseLeadingHex64Value("0x1f", 0), 31u);
  EXPECT_EQ(ParseLeadingDec64Value("010", 0), 10);
  EXPECT_EQ(ParseLeadingUDec64Value("18446744073709551615", 0), UINT64_MAX);
  EXPECT_EQ(ParseLeadingDoubleValue(" 2.5e1xyz", 0), 25.0);
  // Out of range yields the default here, whereas safe_strtod stores infinity and reports success
  // for the same text.
  EXPECT_EQ(ParseLeadingDoubleValue("1e999", 7), 7);  // ERANGE
}

// The first word decides: leading blanks are skipped, and punctuation or a blank may follow, as in
// "Yes!" and "0,". A longer word such as "yess" is not cut down to a known one but gives the
// default. The single letter "t" is not recognized, though safe_strtob takes it.
TEST(ParseLeadingTest, Bool) {
  const struct {
    const char* text;
    // Rows with a recognized word use the opposite default, so the result must come from the text.
    // The other rows expect their default back.
    bool deflt, value;
  } cases[] = {
      {"y", false, true},     {"  Yes!", false, true},  {"TRUE ", false, true},
      {"1", false, true},     {"n", true, false},       {"\tno", true, false},
      {"False", true, false}, {"0,", true, false},      {"yess", false, false},
      {"yess", true, true},   {"", true, true},         {"!yes", false, false},
      {"t", false, false},    {"10", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseLeadingBoolValue(c.text, c.deflt), c.value) << c.text << " " << c.deflt;
  }
}

TEST(KmgtTest, Parse) {
  EXPECT_EQ(atoi_kmgt("4k"), 4096u);
  EXPECT_EQ(atoi_kmgt("4K"), 4096u);
  EXPECT_EQ(atoi_kmgt("12"), 12u);
  EXPECT_EQ(atoi_kmgt("3m"), 3u << 20);
  EXPECT_EQ(atoi_kmgt("3G"), 3ull << 30);
  EXPECT_EQ(atoi_kmgt("5t"), 5ull << 40);
  // 16777215 is 2^24 - 1, and T multiplies by 2^40, so the product is 2^64 - 2^40: the largest
  // count of T that still fits.
  EXPECT_EQ(atoi_kmgt("16777215T"), 16777215ull << 40);
  // Past 2^64 - 1 the product saturates instead of wrapping.
  EXPECT_EQ(atoi_kmgt("16777216T"), UINT64_MAX);
  EXPECT_EQ(atoi_kmgt("18446744073709551615K"), UINT64_MAX);
}

TEST(KmgtDeathTest, InvalidMnemonic) {
  // The input has a small x but the message a capital one, because the suffix is upper-cased
  // before it is looked up and reported.
  EXPECT_DEATH(atoi_kmgt("4x"),
               "Invalid mnemonic: `X'; should be one of `K', `M', `G', and `T'\\.");
}

// A unit is used from twice its size on, so 2047 stays plain and 2048 becomes "2K". The quotient
// is cut toward zero: 3000 / 1024 gives 2, and -5000 gives -4. The largest value is 2^63 - 1,
// which makes 2^23 - 1 = 8388607 whole T.
TEST(KmgtTest, Format) {
  const struct {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {2047, "2047"},
      {2048, "2K"},
      {3000, "2K"},
      {-5000, "-4K"},
      {2 << 20, "2M"},
      {(2 << 20) - 1, "2047K"},
      {3ll << 30, "3G"},
      {5ll << 40, "5T"},
      {INT64_MAX, "8388607T"},
      {INT64_MIN, "-8388607T"},  // counts as the largest positive value
  };
  for (const auto& c : cases) EXPECT_EQ(ItoaKMGT(c.value), c.text) << c.value;
}

// Each buffer holds exactly the longest output, so that ASan catches a byte
// written past it.
template <typename T, typename Format>
void CheckDecimal(T value, int buffer_size, Format format) {
  std::unique_ptr<char[]> buffer(new char[buffer_size]);
  // The returned pointer stands on the terminating NUL, not past it, so a caller can go on
  // appending there or subtract to get the length. For -10 it is buffer + 3.
  char* end = format(value, buffer.get());
  const std::string expected = std::to_string(value);
  EXPECT_EQ(std::string(buffer.get()), expected);
  EXPECT_EQ(end, buffer.get() + expected.size());
  EXPECT_EQ(*end, '\0');
}

TEST(FastToBufferTest, DecimalAtTheLimitsInExactBuffers) {
  // The values sit where the digit count changes and at the ends of the range. INT32_MIN matters
  // because its magnitude has no positive int32_t, so plain negation would overflow.
  for (int32_t v : {0, 1, 9, 10, 99, 100, -1, -9, -10, 123456789, 1000000000, INT32_MAX,
                    INT32_MIN, INT32_MIN + 1}) {
    CheckDecimal(v, kFastInt32ToBufferSize, FastInt32ToBufferLeft);
  }
  for (uint32_t v : {0u, 7u, 10u, 999999999u, 1000000000u, 4000000000u, UINT32_MAX}) {
    CheckDecimal(v, kFastUInt32ToBufferSize, FastUInt32ToBufferLeft);
  }
  // Values around 2^32 and 10^18 test where a conversion might split the number into parts.
  // 1000000000000000001 has a long run of inner zeros, which vanish if a part is written without
  // padding.
  for (int64_t v : {int64_t{0}, int64_t{-1}, int64_t{4294967296}, int64_t{999999999999999999},
                    int64_t{1000000000000000000}, INT64_MAX, INT64_MIN, INT64_MIN + 1,
                    int64_t{-1000000000}, int64_t{1000000000000000001}}) {
    CheckDecimal(v, kFastInt64ToBufferSize, FastInt64ToBufferLeft);
  }
  for (uint64_t v : {uint64_t{0}, uint64_t{4294967295}, uint64_t{4294967296},
                     uint64_t{1000000000}, uint64_t{1000000000000000000},
                     uint64_t{10000000000000000000u}, UINT64_MAX, uint64_t{1000000007000000009}}) {
    CheckDecimal(v, kFastUInt64ToBufferSize, FastUInt64ToBufferLeft);
  }
}

TEST(FastToBufferTest, DecimalAgreesWithToChars) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 20000; ++i) {
    // Shifting by 0 to 63 bits spreads the values over all lengths. Unshifted 64-bit values would
    // nearly all have 18 or 19 digits, and a shift by 63 leaves 0 or -1.
    const int64_t v = static_cast<int64_t>(rng()) >> (rng() % 64);
    char ours[kFastInt64ToBufferSize];
    char theirs[32];
    char* our_end = FastInt64ToBufferLeft(v, ours);
    // to_chars writes no NUL, so both results are compared as pointer ranges instead of C strings.
    char* their_end = std::to_chars(theirs, theirs + sizeof(theirs), v).ptr;
    ASSERT_EQ(std::string(ours, our_end), std::string(theirs, their_end)) << v;
    const int32_t v32 = static_cast<int32_t>(v);
    our_end = FastInt32ToBufferLeft(v32, ours);
    their_end = std::to_chars(theirs, theirs + sizeof(theirs), v32).ptr;
    ASSERT_EQ(std::string(ours, our_end), std::string(theirs, their_end)) << v32;
  }
}

TEST(FastToBufferTest, HexInExactBuffers) {
  std::unique_ptr<char[]> b32(new char[kFastHex32ToBufferSize]);
  EXPECT_EQ(std::string(FastHex32ToBuffer(255, b32.get())), "000000ff");
  EXPECT_EQ(std::string(FastHex32ToBuffer(UINT32_MAX, b32.get())), "ffffffff");
  std::unique_ptr<char[]> b64(new char[kFastHex64ToBufferSize]);
  EXPECT_EQ(std::string(FastHex64ToBuffer(0, b64.get())), "0000000000000000");
  EXPECT_EQ(std::string(FastHex64ToBuffer(0xFEDCBA9876543210ull, b64.get())),
            "fedcba9876543210");
  std::unique_ptr<char[]> b3(new char[4]);
  // With fewer digits than the value needs, the low-order ones are kept: 0xABCD in three digits is
  // "bcd". The buffer of 4 holds them and the NUL.
  EXPECT_EQ(std::string(InternalFastHexToBuffer(0xABCD, b3.get(), 3)), "bcd");
  EXPECT_EQ(FpToString(0x1234), "0000000000001234");
}

// The size includes the NUL, so 35 needs 2 bytes for "z". When the text does not fit, the function
// returns 0 and leaves an empty string instead of a truncated number. UINT64_MAX takes 13 digits,
// hence 14 bytes fit and 13 do not.
TEST(Base36Test, DigitsAndSmallBuffers) {
  const struct {
    uint64_t value;
    size_t size;
    int digits;
    const char* text;
  } cases[] = {
      {35, 2, 1, "z"},   {35, 1, 0, ""},  {0, 2, 1, "0"},     {36, 3, 2, "10"},
      {36, 2, 0, ""},    {UINT64_MAX, 14, 13, "3w5e11264sgsf"},
      {UINT64_MAX, 13, 0, ""}, {123456789, 20, 6, "21i3v9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::unique_ptr<char[]> buffer(new char[c.size]);
    EXPECT_EQ(u64tostr_base36(c.value, c.size, buffer.get()), c.digits);
    EXPECT_EQ(std::string(buffer.get()), c.text);
  }
}

// A zero size or null buffer leaves no room even for the NUL, so it aborts, unlike the merely
// short buffers above that return 0.
TEST(Base36DeathTest, BadBuffers) {
  char buffer[4];
  EXPECT_DEATH(u64tostr_base36(1, 0, buffer), "Check failed: buf_size > 0 ");
  EXPECT_DEATH(u64tostr_base36(1, 4, nullptr), "Check failed: buffer ");
}

// Fifteen digits are used when they read back to the same double, and seventeen otherwise. 0.3 +
// 0.6 would print as 0.9 in fifteen digits, which is another double, so the longer text is
// expected.
TEST(FloatingTextTest, DoubleToBuffer) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {1.0 / 3, "0.33333333333333331"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1e100, "1e+100"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247e-324"},
      {0.3 + 0.6, "0.89999999999999991"},
      {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<char[]> buffer(new char[kDoubleToBufferSize]);
    EXPECT_STREQ(DoubleToBuffer(c.value, buffer.get()), c.text);
    EXPECT_EQ(SimpleDtoa(c.value), c.text);
  }
  EXPECT_EQ(SimpleBtoa(true), "true");
  EXPECT_EQ(SimpleBtoa(false), "false");
}

// Precision grows until the text reads back. Six digits are enough for 0.1f, but 16777216 would
// become 1.67772e+07, which is 16777200, so it gets eight.
TEST(FloatingTextTest, FloatToBuffer) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.1f, "0.1"},
      {1.0f / 3, "0.33333334"},
      {16777216.0f, "16777216"},
      // Eight digits do not read back here; nine do.
      {1.00000006e9f, "1.00000006e+09"},
      {-std::numeric_limits<float>::max(), "-3.4028235e+38"},
      {std::numeric_limits<float>::infinity(), "inf"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<char[]> buffer(new char[kFloatToBufferSize]);
    EXPECT_STREQ(FloatToBuffer(c.value, buffer.get()), c.text);
    EXPECT_EQ(SimpleFtoa(c.value), c.text);
  }
}

// The texts as snprintf and strtod make them.
std::string ReferenceDouble(double d) {
  char buffer[64];
  snprintf(buffer, sizeof(buffer), "%.*g", 15, d);
  // The finite test comes first because a NaN is unequal to itself and would look like a failed
  // read-back.
  if (std::isfinite(d) && strtod(buffer, nullptr) != d) {
    snprintf(buffer, sizeof(buffer), "%.*g", 17, d);
  }
  return buffer;
}

// Tries 6, 8 and then 9 significant digits and keeps the first text that reads back to f. Nine
// identify any float, so the last attempt needs no fallback. Infinity and NaN leave the loop after
// the first text.
std::string ReferenceFloat(float f) {
  char buffer[64];
  for (int digits : {6, 8, 9}) {
    snprintf(buffer, sizeof(buffer), "%.*g", digits, static_cast<double>(f));
    if (!std::isfinite(f) || static_cast<float>(strtod(buffer, nullptr)) == f) break;
  }
  return buffer;
}

TEST(FloatingTextTest, RandomValuesMatchPrintfAndReadBackExactly) {
  std::mt19937_64 rng(3);
  std::vector<uint64_t> patterns = {0x7FF8000000000000ull, 0xFFF8000000000000ull,
                                    0x7FF0000000000000ull, 0x0000000000000001ull};
  // Random bit patterns spread over all exponents, including very small numbers and NaN, which
  // random values from a numeric range would hardly reach.
  for (int i = 0; i < 20000; ++i) patterns.push_back(rng());
  for (uint64_t bits : patterns) {
    double d;
    // Copying the bytes reinterprets them without reading a uint64_t through a double pointer,
    // which would break the aliasing rules.
    memcpy(&d, &bits, sizeof(d));
    char buffer[kDoubleToBufferSize];
    DoubleToBuffer(d, buffer);
    ASSERT_EQ(buffer, ReferenceDouble(d));
    // NaN must be left out, since it would compare unequal to itself even when its text is right.
    if (std::isfinite(d)) {
      ASSERT_EQ(strtod(buffer, nullptr), d) << buffer;
    }

    // Folding the two halves makes the float pattern depend on all 64 random bits.
    const uint32_t fbits = static_cast<uint32_t>(bits) ^ static_cast<uint32_t>(bits >> 32);
    float f;
    memcpy(&f, &fbits, sizeof(f));
    char fbuffer[kFloatToBufferSize];
    FloatToBuffer(f, fbuffer);
    ASSERT_EQ(fbuffer, ReferenceFloat(f));
    if (!std::isfinite(f)) continue;
    float back;
    ASSERT_TRUE(safe_strtof(fbuffer, &back)) << fbuffer;
    ASSERT_EQ(back, f) << fbuffer;
  }
}

TEST(Uint128Test, HexText) {
  // The first member is the low half, but the text starts with the high half: {1, 2} prints the 2
  // first. Both halves are padded to sixteen digits.
  EXPECT_EQ(Uint128ToHexString(uint128{0x1, 0x2}), "00000000000000020000000000000001");
  EXPECT_EQ(Uint128ToHexString(uint128{UINT64_MAX, UINT64_MAX}),
            "ffffffffffffffffffffffffffffffff");
  const struct {
    const char* text;
    bool ok;
    uint128 value;
  } cases[] = {
      {"1", true, {1, 0}},
      {"00000000000000020000000000000001", true, {1, 2}},
      {"ABCDEFabcdef0123456789", true, {0xabcdef0123456789ull, 0xABCDEFull}},
      {"ffffffffffffffffffffffffffffffff", true, {UINT64_MAX, UINT64_MAX}},
      {"", false, {0, 0}},
      {"fffffffffffffffffffffffffffffffff", false, {0, 0}},  // 33 digits
      {"12g4", false, {0, 0}},
      {"0x12", false, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Rows that fail expect {0, 0}, so the preset shows that the output is cleared on failure and
    // not left alone.
    uint128 value{7, 7};
    EXPECT_EQ(HexStringToUint128(c.text, &value), c.ok);
    EXPECT_EQ(value, c.value);
    if (c.ok) {
      uint128 back;
      // The value is formatted again rather than comparing texts, because "1" comes back as 32
      // digits with leading zeros.
      EXPECT_TRUE(HexStringToUint128(Uint128ToHexString(value), &back));
      EXPECT_EQ(back, value);
    }
  }
}

int Cmp(const std::string& a, const std::string& b, bool strict) {
  return AutoDigitStrCmp(a.data(), static_cast<int>(a.size()), b.data(),
                         static_cast<int>(b.size()), strict);
}

// Runs of digits compare as numbers, so "a2" sorts before "a10". Other bytes compare as unsigned,
// which puts "\xff" after "a".
TEST(AutoDigitTest, Order) {
  const struct {
    const char* a;
    const char* b;
    // Both forms differ only in ties: loose calls "a01" and "a1" equal, strict puts the one with
    // more leading zeros first. A later difference outweighs the zeros, so "a1b" follows "a01a" in
    // both.
    int loose, strict;
  } cases[] = {
      {"a2", "a10", -1, -1},    {"a10", "a2", 1, 1},      {"a01", "a1", 0, -1},
      {"a1", "a01", 0, 1},      {"a1b", "a01a", 1, 1},    {"a", "ab", -1, -1},
      {"abc", "abc", 0, 0},     {"", "", 0, 0},           {"", "1", -1, -1},
      {"x9y", "x10", -1, -1},   {"1a", "a", -1, -1},      {"b", "a99", 1, 1},
      {"007", "7", 0, -1},      {"0", "00", 0, 1},        {"123", "124", -1, -1},
      {"v1.10", "v1.9", 1, 1},  {"\xff", "a", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(Cmp(c.a, c.b, false), c.loose);
    EXPECT_EQ(Cmp(c.a, c.b, true), c.strict);
  }
  EXPECT_TRUE(AutoDigitLessThan("a2", 2, "a10", 3));
  EXPECT_FALSE(AutoDigitLessThan("a01", 3, "a1", 2));
  EXPECT_TRUE(StrictAutoDigitLessThan("a01", 3, "a1", 2));
}

TEST(SmallUtilitiesTest, HexPrefixAndStrayZeroes) {
  EXPECT_TRUE(HexDigitsPrefix("0aFz", 3));
  EXPECT_FALSE(HexDigitsPrefix("0aFz", 4));
  EXPECT_TRUE(HexDigitsPrefix("", 0));
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"007", "7"}, {"000", "0"}, {"0", "0"}, {"", ""}, {"70", "70"},
               {"00.5", ".5"}, {"0x", "x"}};
  for (const auto& c : cases) {
    std::string s = c.in;
    // A leading zero goes as long as something follows it, digit or not: "000" keeps its last 0,
    // but "00.5" becomes ".5".
    ConsumeStrayLeadingZeroes(&s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

// The baseline for the range tests, which then switch on single options: the text may end at its
// NUL but at no other terminator, no bound is required, and the extra notations are off.
DoubleRangeOptions Options(const char* separators) {
  DoubleRangeOptions opts;
  opts.separators = separators;
  opts.require_separator = false;
  opts.acceptable_terminators = "";
  opts.null_terminator_ok = true;
  opts.allow_unbounded_markers = false;
  opts.num_required_bounds = 0;
  opts.dont_modify_unbounded = false;
  opts.allow_currency = false;
  opts.allow_comparators = false;
  return opts;
}

// from and to are compared for successful rows only, so failing rows carry fillers there. The end
// offset is checked either way.
struct RangeCase {
  const char* text;
  bool ok;
  double from, to;
  int end;  // offset of the end pointer
};

// Runs each row twice, first as a C string with length -1 and then with its length given, so that
// both ways of ending a text must agree.
void CheckRanges(const DoubleRangeOptions& opts, std::initializer_list<RangeCase> cases) {
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.text);
    const char* end = nullptr;
    double from = 99, to = 99;
    EXPECT_EQ(ParseDoubleRange(c.text, -1, &end, &from, &to, nullptr, opts), c.ok);
    if (c.ok) {
      EXPECT_EQ(from, c.from);
      EXPECT_EQ(to, c.to);
    }
    EXPECT_EQ(end - c.text, c.end);
    // The same with an explicit length, from a buffer without a NUL.
    const size_t len = strlen(c.text);
    std::unique_ptr<char[]> exact(new char[len + 1]);
    memcpy(exact.get(), c.text, len);
    // The byte after the text is neither a digit nor a terminator in these tests. A parser that
    // looked past the given length would meet it and fail rows that should succeed.
    exact[len] = '#';
    from = to = 99;
    EXPECT_EQ(ParseDoubleRange(exact.get(), static_cast<int>(len), &end, &from, &to, nullptr,
                               opts),
              c.ok);
    if (c.ok) {
      EXPECT_EQ(from, c.from);
      EXPECT_EQ(to, c.to);
    }
  }
}

// A leading dash is ambiguous. In "-5" it separates, giving an open lower side and 5 above; when
// another separator follows, as in "-5-3" or "-5-", it is the sign of the first number.
TEST(ParseDoubleRangeTest, DashSeparator) {
  CheckRanges(Options("-"), {
                                {"3-5", true, 3, 5, 3},
                                {"-5", true, -kInf, 5, 2},
                                {"-5-3", true, -5, 3, 4},
                                {"-5-", true, -5, kInf, 3},
                                {"7", true, 7, kInf, 1},
                                {"-", true, -kInf, kInf, 1},
                                {"3-", true, 3, kInf, 2},
                                {"1.5-2.5", true, 1.5, 2.5, 7},
                                {"3-5x", false, 3, 5, 3},
                            });
}

// A dot may belong to a number or separate two. "1..5" reads as "1.", a dot and 5, while in
// "1.5...2" two dots separate and the third starts ".2", so the upper bound is 0.2.
TEST(ParseDoubleRangeTest, DotSeparator) {
  CheckRanges(Options("."), {
                                {"1..5", true, 1, 5, 4},
                                {"1...5", true, 1, 5, 5},
                                {"1.5..2", true, 1.5, 2, 6},
                                {"1.5...2", true, 1.5, 0.2, 7},
                                {"..5", true, -kInf, 5, 3},
                                {"1.", true, 1, kInf, 2},
                                {"1.5", true, 1.5, kInf, 3},
                            });
}

TEST(ParseDoubleRangeTest, OptionsAndForms) {
  DoubleRangeOptions opts = Options("-");
  opts.allow_comparators = true;
  opts.allow_currency = true;
  opts.allow_unbounded_markers = true;
  opts.acceptable_terminators = ",";
  // The end pointer stops on the terminator without consuming it: "$3-$5," ends at offset 5, the
  // comma. A comparator with nothing after it fails, while "<?" is a valid open range.
  CheckRanges(opts, {
                        {"<5", true, -kInf, 5, 2},
                        {">=$7", true, 7, kInf, 4},
                        {"<", false, 0, 0, 1},
                        {"<?", true, -kInf, kInf, 2},
                        {"?-4", true, -kInf, 4, 3},
                        {"$3-$5,", true, 3, 5, 5},
                        {"3-5;", false, 3, 5, 3},
                    });
  bool currency = false;
  const char* end;
  double from, to;
  EXPECT_TRUE(ParseDoubleRange("$3-5", -1, &end, &from, &to, &currency, opts));
  EXPECT_TRUE(currency);
  // The variable still holds true from the call before, so this shows that the flag is also
  // written as false when no currency sign occurs.
  EXPECT_TRUE(ParseDoubleRange("3-5", -1, &end, &from, &to, &currency, opts));
  EXPECT_FALSE(currency);

  DoubleRangeOptions strict = Options("-");
  strict.require_separator = true;
  EXPECT_FALSE(ParseDoubleRange("7", -1, &end, &from, &to, nullptr, strict));
  strict.require_separator = false;
  strict.num_required_bounds = 2;
  EXPECT_FALSE(ParseDoubleRange("3-", -1, &end, &from, &to, nullptr, strict));
  EXPECT_TRUE(ParseDoubleRange("-5-3", -1, &end, &from, &to, nullptr, strict));
  EXPECT_EQ(from, -5);
  EXPECT_EQ(to, 3);
  strict.num_required_bounds = 0;
  // With no acceptable terminators and the NUL refused as well, no ending is left, so even a
  // well-formed range fails.
  strict.null_terminator_ok = false;
  EXPECT_FALSE(ParseDoubleRange("3-5", -1, &end, &from, &to, nullptr, strict));

  DoubleRangeOptions keep = Options("-");
  keep.dont_modify_unbounded = true;
  from = 1;
  to = 2;
  EXPECT_TRUE(ParseDoubleRange("-7", -1, &end, &from, &to, nullptr, keep));
  // Without dont_modify_unbounded the missing lower bound would be stored as minus infinity; here
  // the caller's 1 survives and just the upper bound is written.
  EXPECT_EQ(from, 1);
  EXPECT_EQ(to, 7);
}

// The flag refuses a bound standing alone (a number or "?"), and nothing
// else: texts without any bound are answered by the end and terminator rules
// as without it.
TEST(ParseDoubleRangeTest, RequiredSeparatorRefusesOnlyALoneBound) {
  DoubleRangeOptions opts = Options("-");
  opts.require_separator = true;
  opts.acceptable_terminators = ";";
  CheckRanges(opts, {
                        {"", true, -kInf, kInf, 0},
                        {";", true, -kInf, kInf, 0},
                        {"-", true, -kInf, kInf, 1},
                        {"-;", true, -kInf, kInf, 1},
                        {"x", false, 0, 0, 0},
                        {"7", false, 0, 0, 1},
                        {"7;", false, 0, 0, 1},
                        {"3-5", true, 3, 5, 3},
                        {"3-5;", true, 3, 5, 3},
                        {"3-", true, 3, kInf, 2},
                        {"-5", true, -kInf, 5, 2},
                        {"-5-", true, -5, kInf, 3},
                    });
  opts.allow_unbounded_markers = true;
  // "?" counts as a bound although it sets no number, so alone it is refused like "7".
  CheckRanges(opts, {{"?", false, 0, 0, 1}, {"?-4;", true, -kInf, 4, 3}});
  opts.null_terminator_ok = false;
  CheckRanges(opts, {{"", false, 0, 0, 0}, {";", true, -kInf, kInf, 0}});
  opts.null_terminator_ok = true;
  opts.num_required_bounds = 1;
  // With one bound required, texts that merely end properly are no longer enough, while "-5"
  // supplies its upper bound.
  CheckRanges(opts, {{"", false, 0, 0, 0}, {";", false, 0, 0, 0}, {"-5", true, -kInf, 5, 2}});
  DoubleRangeOptions dots = Options(".");
  dots.require_separator = true;
  // The dot in "1." is taken as part of the number, so no separator was seen and the row fails.
  // "1..5" has a second dot left to separate.
  CheckRanges(dots, {{"1.", false, 0, 0, 2}, {"1.5", false, 0, 0, 3}, {"1..5", true, 1, 5, 4}});
}

TEST(StrToLong32Test, SetsErrnoAndEnd) {
  char* end;
  errno = 0;
  // 2147483648 fits a 64-bit long, so the limit and ERANGE have to come from the function's own
  // 32-bit check on platforms where long is wider.
  EXPECT_EQ(strings::internal::StrToL32("2147483648", &end, 10), INT32_MAX);
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  EXPECT_EQ(strings::internal::StrToUL32(" 12x", &end, 10), 12u);
  EXPECT_EQ(errno, 0);
  // The end pointer stands on the first byte not converted, after the leading blank and the
  // digits.
  EXPECT_STREQ(end, "x");
}

}  // namespace
