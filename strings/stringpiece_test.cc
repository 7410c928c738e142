/*
 * Checks the byte view and the free functions over views against literal expectations, largely
 * through tables whose rows pair an input with its expected outcome. The search table goes through
 * RunSearch, which turns an operation name into a member call; the other tables call the strings
 * functions directly and also check what is left of the view. No test changes state that another
 * one reads, so their order does not matter. Several tests compare data pointers as well as text,
 * because a view has to keep pointing into the caller's bytes.
 */
#include "strings/stringpiece.h"

#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "strings/util.h"

namespace {

const StringPiece::size_type npos = StringPiece::npos;

TEST(StringPieceTest, ConstructionAndViews) {
  StringPiece none;
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_EQ(none.size(), 0);
  const char* c = "hello";
  EXPECT_EQ(StringPiece(c).size(), 5);
  // The explicit length keeps the NUL inside the string. The size must come from std::string,
  // since strlen would stop after one byte.
  std::string s("a\0b", 3);
  EXPECT_EQ(StringPiece(s).size(), 3);
  EXPECT_EQ(StringPiece(s).data(), s.data());

  StringPiece hello(c);
  EXPECT_EQ(StringPiece(hello, 2), "llo");
  // A position equal to the length is the last one allowed and gives an empty rest.
  EXPECT_EQ(StringPiece(hello, 5).size(), 0);
  EXPECT_EQ(StringPiece(hello, 1, 2), "el");
  // The length is cut to what remains: min(100, 5 - 3) = 2 bytes.
  EXPECT_EQ(StringPiece(hello, 3, 100), "lo");
  EXPECT_EQ(npos, 0xFFFFFFFFu);
}

TEST(StringPieceTest, Substr) {
  StringPiece text("abcd");
  EXPECT_EQ(text.substr(1, 2), "bc");
  EXPECT_EQ(text.substr(2), "cd");
  // Unlike the constructors, substr accepts a position past the end: 10 is pulled back to 4, which
  // leaves no bytes and a pointer at the end of the text.
  StringPiece past = text.substr(10, 5);
  EXPECT_EQ(past.size(), 0);
  EXPECT_EQ(past.data(), text.data() + 4);
}

TEST(StringPieceTest, CopyAppendConsume) {
  StringPiece text("abcdef");
  std::string out = "xyz";
  text.CopyToString(&out);
  EXPECT_EQ(out, "abcdef");
  // Copying the null view must still replace the old contents with an empty string.
  StringPiece().CopyToString(&out);
  EXPECT_EQ(out, "");
  out = "x";
  StringPiece("yz").AppendToString(&out);
  StringPiece().AppendToString(&out);
  EXPECT_EQ(out, "xyz");

  // The dashes show which bytes copy has written.
  char buf[8] = "-------";
  // Only 6 - 4 = 2 bytes remain from position 4, so fewer than the 3 requested are copied. The
  // dash after them shows that no terminator is added.
  EXPECT_EQ(text.copy(buf, 3, 4), 2u);
  EXPECT_EQ(std::string(buf, 3), "ef-");
  EXPECT_EQ(text.copy(buf, 3, 6), 0u);

  StringPiece v("prefix.body.suffix");
  // A failed Consume must leave the view untouched, or the next call would no longer find its
  // prefix.
  EXPECT_FALSE(v.Consume("body"));
  EXPECT_TRUE(v.Consume("prefix."));
  EXPECT_FALSE(v.ConsumeFromEnd("prefix"));
  EXPECT_TRUE(v.ConsumeFromEnd(".suffix"));
  EXPECT_EQ(v, "body");
  EXPECT_TRUE(v.Consume(""));
  EXPECT_EQ(v, "body");
}

TEST(StringPieceTest, ComparisonAndStream) {
  EXPECT_TRUE(StringPiece("abc") == std::string("abc"));
  // A null view and an empty literal differ in pointer but hold the same zero bytes, so they are
  // equal.
  EXPECT_TRUE(StringPiece() == StringPiece(""));
  EXPECT_TRUE(StringPiece("ab") < StringPiece("abc"));
  EXPECT_TRUE(StringPiece("abd") > StringPiece("abc"));
  EXPECT_TRUE(StringPiece("\xff") > StringPiece("a"));  // unsigned bytes
  std::ostringstream o;
  // A padding insertion would widen these 4 bytes to 10. The exact match shows that the width is
  // ignored and that the NUL does not end the output.
  o.width(10);
  o << StringPiece("ab\0c", 4);
  EXPECT_EQ(o.str(), std::string("ab\0c", 4));
}

// Position searches: text, operation, argument, pos, expected.
struct SearchCase {
  const char* text;
  // A trailing c in the name picks the overload that takes a single byte.
  const char* op;
  StringPiece arg;
  StringPiece::size_type pos;
  StringPiece::size_type expected;
};

// The position is passed on every call, so rows that search backwards from the end must spell out
// npos.
StringPiece::size_type RunSearch(const SearchCase& c) {
  const StringPiece t(c.text);
  const std::string op = c.op;
  // operator[] does no bounds check, so an empty argument is given a NUL here instead of being
  // indexed.
  const char ch = c.arg.empty() ? '\0' : c.arg[0];
  if (op == "find") return t.find(c.arg, c.pos);
  if (op == "findc") return t.find(ch, c.pos);
  if (op == "rfind") return t.rfind(c.arg, c.pos);
  if (op == "rfindc") return t.rfind(ch, c.pos);
  if (op == "first_of") return t.find_first_of(c.arg, c.pos);
  if (op == "first_not_of") return t.find_first_not_of(c.arg, c.pos);
  if (op == "first_not_ofc") return t.find_first_not_of(ch, c.pos);
  if (op == "last_of") return t.find_last_of(c.arg, c.pos);
  if (op == "last_not_of") return t.find_last_not_of(c.arg, c.pos);
  if (op == "last_not_ofc") return t.find_last_not_of(ch, c.pos);
  // The recorded failure makes the test fail even for a row that expects the 0 returned below.
  ADD_FAILURE() << "unknown op " << op;
  return 0;
}

TEST(StringPieceTest, Searches) {
  // For backward searches pos is the highest position at which a match may start: rfind of "bc" in
  // "abcabc" from 3 gives 1, because the later match starts at 4. An empty needle matches at pos
  // itself up to the length, so in "abc" it is found at 3 but not at 4. An empty byte set matches
  // nothing in find_first_of and find_last_of.
  const SearchCase cases[] = {
      // Empty needles and empty views.
      {"", "find", "", 0, 0},
      {"", "find", "", 1, npos},
      {"abc", "find", "", 3, 3},
      {"abc", "find", "", 4, npos},
      {"", "find", "a", 0, npos},
      {"abc", "rfind", "", npos, 3},
      {"abc", "rfind", "", 1, 1},
      {"", "rfind", "", npos, 0},
      // Substring searches.
      {"abcabc", "find", "bc", 0, 1},
      {"abcabc", "find", "bc", 2, 4},
      {"abcabc", "find", "bc", 5, npos},
      {"abcabc", "find", "abcabcd", 0, npos},
      {"aaab", "find", "aab", 0, 1},
      {"abcabc", "rfind", "bc", npos, 4},
      {"abcabc", "rfind", "bc", 3, 1},
      {"abcabc", "rfind", "bc", 0, npos},
      {"abcabc", "rfind", "abc", 0, 0},
      {"ab", "rfind", "abc", npos, npos},
      // Single bytes.
      {"abcabc", "findc", "c", 0, 2},
      {"abcabc", "findc", "c", 3, 5},
      {"abcabc", "findc", "c", 6, npos},
      {"", "findc", "c", 0, npos},
      {"abcabc", "rfindc", "a", npos, 3},
      {"abcabc", "rfindc", "a", 2, 0},
      {"abcabc", "rfindc", "z", npos, npos},
      {"", "rfindc", "a", npos, npos},
      // Byte sets.
      {"hello world", "first_of", "ow", 0, 4},
      {"hello world", "first_of", "ow", 5, 6},
      {"hello world", "first_of", "o", 5, 7},
      {"hello world", "first_of", "", 0, npos},
      {"hello world", "first_of", "xyz", 0, npos},
      {"hello world", "first_of", "ow", 11, npos},
      {"", "first_of", "ab", 0, npos},
      {"hello world", "last_of", "ol", npos, 9},
      {"hello world", "last_of", "ol", 8, 7},
      {"hello world", "last_of", "h", 0, 0},
      {"hello world", "last_of", "", npos, npos},
      {"aabba", "first_not_of", "", 5, 0},
      {"aabba", "first_not_of", "ab", 0, npos},
      {"aabba", "first_not_of", "a", 0, 2},
      {"aabbac", "first_not_of", "ab", 1, 5},
      {"aabba", "first_not_of", "ab", 9, npos},
      {"", "first_not_of", "", 0, npos},
      {"aabba", "first_not_ofc", "a", 3, 3},
      {"aabba", "first_not_ofc", "a", 4, npos},
      {"aabba", "last_not_of", "", npos, 4},
      {"aabba", "last_not_of", "", 2, 2},
      {"aabba", "last_not_of", "a", npos, 3},
      {"cabba", "last_not_of", "ab", npos, 0},
      {"aabba", "last_not_of", "ab", npos, npos},
      {"", "last_not_of", "", npos, npos},
      {"aabba", "last_not_ofc", "b", 3, 1},
      {"bbb", "last_not_ofc", "b", npos, npos},
  };
  for (const SearchCase& c : cases) {
    EXPECT_EQ(RunSearch(c), c.expected) << c.op << "(\"" << c.arg << "\", " << c.pos
                                  << ") in \"" << c.text << "\"";
  }
  EXPECT_TRUE(StringPiece("abc").contains("bc"));
  // The empty needle is found at position 0, which is not npos.
  EXPECT_TRUE(StringPiece("abc").contains(""));
  EXPECT_FALSE(StringPiece("abc").contains("cb"));
}

TEST(StringPieceTest, SearchesHandleHighBytesAndNul) {
  // The literal is split because a hex escape takes every hex digit that follows, so the b would
  // become part of it.
  const StringPiece t("a\0\xff" "b", 4);
  EXPECT_EQ(t.find('\0'), 1u);
  // Both set bytes occur in the text; the NUL at 1 comes before the 0xFF at 2.
  EXPECT_EQ(t.find_first_of(StringPiece("\xff\0", 2)), 1u);
  EXPECT_EQ(t.find_last_of(StringPiece("\xfe\xff", 2)), 2u);
}

TEST(StringPieceTest, HashIsSeededBytesHashAvoidingAllOnes) {
  __gnu_cxx::hash<StringPiece> hasher;
  // With no bytes to mix in, the hash is the seed itself.
  EXPECT_EQ(hasher(StringPiece()), kStringHashSeed);
  EXPECT_EQ(hasher("ab"), HashBytes32("ab", 2, kStringHashSeed));
  // Both specialisations must agree, so a view and a string with the same bytes get the same hash.
  EXPECT_EQ(hasher(StringPiece("ab")), hasher(std::string("ab")));
  // These bytes hash to all ones, which the hasher never returns.
  ASSERT_EQ(HashBytes32("1JTeq5", 6, kStringHashSeed), 0xFFFFFFFFu);
  EXPECT_EQ(hasher("1JTeq5"), 0xFFFFFFFEu);
}

TEST(StringPieceDeathTest, SizeTooBigIsFatal) {
  // The static function is called directly, so the test needs no buffer of 5000000000 bytes. The
  // number does not fit 32 bits, so the message also shows that the size is printed in full.
  EXPECT_DEATH(StringPiece::LogFatalSizeTooBig(5000000000u, "test"),
               "F/native: stringpiece.cc:[0-9]+ size too big: 5000000000 details: test");
}

TEST(AsciiTablesTest, MatchTheCLocaleClasses) {
  for (int c = 0; c < 256; ++c) {
    const unsigned char bits = kAsciiPropertyBits[c];
    SCOPED_TRACE(c);
    // Above ASCII the C library's answers can depend on the locale, so these bytes are checked
    // against fixed expectations.
    if (c >= 0x80) {
      EXPECT_EQ(bits, 0);
      // The cast matters where char is signed: entry 0x80 then reads as -128 and would not equal
      // the int 128.
      EXPECT_EQ(kAsciiToLower[c], static_cast<char>(c));
      EXPECT_EQ(kAsciiToUpper[c], static_cast<char>(c));
      continue;
    }
    EXPECT_EQ((bits & kAsciiAlpha) != 0, isalpha(c) != 0);
    // No enumerator uses this bit, so it must stay clear in every entry.
    EXPECT_EQ((bits & 0x02) != 0, false);
    EXPECT_EQ((bits & kAsciiAlnum) != 0, isalnum(c) != 0);
    EXPECT_EQ((bits & kAsciiSpace) != 0, isspace(c) != 0);
    EXPECT_EQ((bits & kAsciiPunct) != 0, ispunct(c) != 0);
    EXPECT_EQ((bits & kAsciiBlank) != 0, isblank(c) != 0);
    EXPECT_EQ((bits & kAsciiCntrl) != 0, iscntrl(c) != 0);
    EXPECT_EQ((bits & kAsciiXDigit) != 0, isxdigit(c) != 0);
    EXPECT_EQ(kAsciiToLower[c], static_cast<char>(tolower(c)));
    EXPECT_EQ(kAsciiToUpper[c], static_cast<char>(toupper(c)));
  }
}

TEST(StringPieceFunctionsTest, WhitespaceRemoval) {
  struct Case {
    const char* text;
    // Each count is taken on the full text, so three blanks give 3 for both although only 3 bytes
    // can go in total.
    int leading, trailing;
    const char* rest;  // after RemoveWhitespaceContext
  } cases[] = {
      {"", 0, 0, ""},          {"   ", 3, 3, ""},         {"ab", 0, 0, "ab"},
      {" \t\nab\v\f\r", 3, 3, "ab"}, {"a b", 0, 0, "a b"}, {"x\t\n", 0, 2, "x"},
      {"\x80 ", 0, 1, "\x80"},  // high bytes are never whitespace
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StringPiece lead(c.text), trail(c.text), both(c.text);
    EXPECT_EQ(strings::RemoveLeadingWhitespace(&lead), c.leading);
    EXPECT_EQ(lead.data(), c.text + c.leading);
    EXPECT_EQ(strings::RemoveTrailingWhitespace(&trail), c.trailing);
    EXPECT_EQ(trail.data(), c.text);
    // The expected total comes from the lengths: the row with "ab" between whitespace has 8 - 2 =
    // 6.
    const int total = static_cast<int>(strlen(c.text)) - static_cast<int>(strlen(c.rest));
    EXPECT_EQ(strings::RemoveWhitespaceContext(&both), total);
    EXPECT_EQ(both, c.rest);
  }
  // All whitespace: leading removal leaves the empty view at the old end,
  // trailing removal at the old start.
  const char* blanks = "   ";
  StringPiece lead(blanks), trail(blanks);
  strings::RemoveLeadingWhitespace(&lead);
  strings::RemoveTrailingWhitespace(&trail);
  EXPECT_EQ(lead.data(), blanks + 3);
  EXPECT_EQ(trail.data(), blanks);
  EXPECT_EQ(trail.size(), 0);
}

TEST(StringPieceFunctionsTest, RemoveUntil) {
  StringPiece text("ab:cd:e");
  // The count includes the sentinel: "ab:" is 3 bytes, and the second colon stays in the view.
  EXPECT_EQ(strings::RemoveUntil(&text, ':'), 3);
  EXPECT_EQ(text, "cd:e");
  StringPiece none("abcd");
  EXPECT_EQ(strings::RemoveUntil(&none, ':'), 4);
  EXPECT_TRUE(none.empty());
  StringPiece empty;
  EXPECT_EQ(strings::RemoveUntil(&empty, ':'), 0);
}

TEST(StringPieceFunctionsTest, ConsumeLeadingDigits) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t value;
    // Null in the failing rows, where it is not read.
    const char* rest;
  } cases[] = {
      {"123abc", true, 123, "abc"},
      {"007", true, 7, ""},
      {"18446744073709551615x", true, UINT64_MAX, "x"},
      {"18446744073709551616", false, 0, nullptr},  // 2^64
      {"30000000000000000000", false, 0, nullptr},  // 3e19: the last digit overflows
      {"184467440737095516150", false, 0, nullptr},
      {"abc", false, 0, nullptr},
      {"", false, 0, nullptr},
      {"-1", false, 0, nullptr},
      {" 1", false, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StringPiece text(c.text);
    // No row expects 99, so finding it afterwards proves that a failed call did not write the
    // value.
    uint64_t value = 99;
    EXPECT_EQ(strings::ConsumeLeadingDigits(&text, &value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(text, c.rest);
    } else {
      EXPECT_EQ(value, 99u);
      // Pointer and size are checked separately, so a view that was partly advanced before the
      // overflow was noticed would fail here.
      EXPECT_EQ(text.data(), c.text);
      EXPECT_EQ(text.size(), static_cast<int>(strlen(c.text)));
    }
  }
}

TEST(StringPieceFunctionsTest, CaseInsensitiveComparisonAndSearch) {
  EXPECT_TRUE(strings::EqualIgnoreCase("Hello", "hELLO"));
  EXPECT_FALSE(strings::EqualIgnoreCase("Hello", "Hell"));
  // These bytes are an upper and lower case pair in Latin-1, but the ASCII table maps each to
  // itself.
  EXPECT_FALSE(strings::EqualIgnoreCase("\xc4", "\xe4"));  // ASCII only
  EXPECT_TRUE(strings::EqualIgnoreCase("", StringPiece()));
  EXPECT_TRUE(strings::StartsWithIgnoreCase("HelloWorld", "hello"));
  EXPECT_FALSE(strings::StartsWithIgnoreCase("He", "hello"));
  EXPECT_TRUE(strings::EndsWithIgnoreCase("HelloWorld", "WORLD"));
  EXPECT_FALSE(strings::EndsWithIgnoreCase("HelloWorld", "hello"));
  EXPECT_TRUE(strings::StartsWithIgnoreCase("x", ""));

  EXPECT_EQ(strings::FindIgnoreCase("xxABC", "abc"), 2u);
  EXPECT_EQ(strings::FindIgnoreCase("abc", ""), 0u);
  EXPECT_EQ(strings::FindIgnoreCase("ab", "abc"), npos);
  EXPECT_EQ(strings::FindIgnoreCase("abab", "BAB"), 1u);
  // "ab" matches at 0 and again at 3, but the first is followed by c and the second by the end of
  // the text.
  EXPECT_EQ(strings::FindIgnoreCase("abcab", "ABD"), npos);

  StringPiece a("abcd");
  StringPiece common = strings::FindLongestCommonPrefix(a, "abxy");
  EXPECT_EQ(common, "ab");
  EXPECT_EQ(common.data(), a.data());
  StringPiece none = strings::FindLongestCommonPrefix("abc", "");
  // An empty input gives the null view, while two non-empty inputs that differ at once give an
  // empty view with a non-null pointer, as checked below.
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_EQ(none.size(), 0);
  StringPiece differ = strings::FindLongestCommonPrefix("Abc", "abc");
  EXPECT_EQ(differ.size(), 0);
  EXPECT_NE(differ.data(), nullptr);
}

TEST(StringPieceFunctionsTest, ParsePrefixes) {
  struct Case {
    const char* text;
    int radix;
    // The two widths differ only where 32 bits saturate. The consumed count is shared, because all
    // digits are read even then: "2147483648" gives INT32_MAX with 10 bytes consumed.
    int64_t value32, value64;
    uint32_t consumed;
  } cases[] = {
      {"42xyz", 10, 42, 42, 2},
      {"xyz", 10, 0, 0, 0},
      {"0x10", 0, 16, 16, 4},
      {"0x10", 16, 16, 16, 4},
      {"010", 0, 8, 8, 3},
      {"  -17 ", 10, -17, -17, 5},
      {"ff", 16, 255, 255, 2},
      {"12", 1, 0, 0, 0},  // invalid radix
      // 32 bits saturate as strtol does with a 32-bit long, both limits.
      {"2147483647", 10, INT32_MAX, INT32_MAX, 10},
      {"2147483648", 10, INT32_MAX, 2147483648LL, 10},
      {"-2147483648", 10, INT32_MIN, INT32_MIN, 11},
      {"-2147483649", 10, INT32_MIN, -2147483649LL, 11},
      {"99999999999999999999", 10, INT32_MAX, INT64_MAX, 20},
      {"-99999999999999999999", 10, INT32_MIN, INT64_MIN, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t consumed = 99;
    EXPECT_EQ(strings::ParseInt32Prefix(c.text, &consumed, c.radix), c.value32);
    EXPECT_EQ(consumed, c.consumed);
    // Reset so that the 64-bit call has to write the count itself.
    consumed = 99;
    EXPECT_EQ(strings::ParseInt64Prefix(c.text, &consumed, c.radix), c.value64);
    EXPECT_EQ(consumed, c.consumed);
  }
  // The view ends the text, also without a NUL, and a NUL inside ends it.
  const char digits[] = {'1', '2', '3', '4'};
  // Parsing must stop at the view's end and give 12, not 1234. The null pointer shows that the
  // count is optional.
  EXPECT_EQ(strings::ParseInt32Prefix(StringPiece(digits, 2), nullptr, 10), 12);
  uint32_t consumed = 0;
  // An octal escape takes at most three digits, so this is 5, NUL, 6.
  EXPECT_EQ(strings::ParseInt64Prefix(StringPiece("5\0006", 3), &consumed, 10), 5);
  EXPECT_EQ(consumed, 1u);
}

TEST(StringPieceFunctionsTest, CaseHash) {
  StringPieceCaseHash hash;
  EXPECT_EQ(hash("ABC"), hash("abc"));
  EXPECT_EQ(hash(""), 0u);
  EXPECT_EQ(hash("a"), 0x61u);
  // Each step multiplies by 5 and adds the lower-cased byte: 97 * 5 + 98 = 583.
  EXPECT_EQ(hash("Ab"), 0x61u * 5 + 0x62u);
  // Modulo 2^32.
  const std::string long_text(40, '\xff');
  uint32_t expected = 0;
  // The cast makes each byte count as 255; a signed char would add -1 instead.
  for (char c : long_text) expected = expected * 5 + static_cast<unsigned char>(c);
  EXPECT_EQ(hash(long_text), expected);
}

}  // namespace

