/*
 * Runs the escaping functions on small inputs and compares results byte for byte with expected
 * text written out by hand. Many tests loop over a local table of cases and stream the input into
 * each check, so a failure names the row that broke. Where a function writes through a bare
 * pointer, the test often allocates exactly the stated size on the heap, so that a memory checker
 * can catch a write one byte too far. Appending functions start from a non-empty string to show
 * that its content is kept, while replacing ones start from stale content or reuse one string. The
 * tests share no state and may run in any order.
 */
#include "strings/escaping.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "strings/util.h"
#include "testing/log_capture.h"

namespace {

// A C++ hex escape takes as many hex digits as follow it, so the inputs split their literals:
// "\x01" "a" is two bytes, while "\x01a" would be the single byte 0x1a. CHexEscape faces the same
// problem in its output, so the "a" after \x01 must become \x61, while "g" may stay.
TEST(CEscapeTest, HexEscapes) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text", "plain text"},
      {"\n\r\t\"'\\", "\\n\\r\\t\\\"\\'\\\\"},
      {std::string("\x01" "a", 2), "\\x01\\x61"},
      {std::string("\x01" "g", 2), "\\x01g"},
      {"\x01" "ab", "\\x01\\x61\\x62"},  // the escaped digit escapes the next one
      {"\x01 a", "\\x01 a"},
      {"\n1", "\\n1"},  // two-character escapes cannot be extended
      {std::string("\0F", 2), "\\x00\\x46"},
      {"\x7f\x80\xff~", "\\x7f\\x80\\xff~"},
  };
  for (const Case& c : cases) EXPECT_EQ(strings::CHexEscape(c.in), c.out) << c.in;
}

// An octal escape has three digits at most and is written with all three, so byte 1 followed by
// "1" can be "\0011" without ambiguity. In hex the same "1" has to become \x31. The bytes c3 a9
// show the other switch: they are escaped in the first call and kept in the next two.
TEST(CEscapeTest, OctalAndUtf8SafeForms) {
  const std::string in = "\x01" "1\xc3\xa9\n";
  EXPECT_EQ(strings::CEscapeInternal(in.data(), in.size(), false, false),
            "\\0011\\303\\251\\n");
  EXPECT_EQ(strings::CEscapeInternal(in.data(), in.size(), true, true),
            "\\x01\\x31\xc3\xa9\\n");
  EXPECT_EQ(strings::CEscapeInternal(in.data(), in.size(), false, true),
            "\\0011\xc3\xa9\\n");
}

}  // namespace

namespace {

using strings::CharSet;

// The four wrappers differ in two choices, octal or hex and whether bytes from 0x80 are kept. Each
// line here would fail if its wrapper passed the wrong pair of flags on.
TEST(CEscapeTest, OctalForms) {
  EXPECT_EQ(strings::CEscape("\x01"), "\\001");
  EXPECT_EQ(strings::CHexEscape("\x01" "f"), "\\x01\\x66");
  EXPECT_EQ(strings::Utf8SafeCEscape("\xc3\xa9\x01"), "\xc3\xa9\\001");
  EXPECT_EQ(strings::Utf8SafeCHexEscape("\xc3\xa9\x01"), "\xc3\xa9\\x01");
}

// The output a""b has 4 characters and needs a fifth byte for the NUL. Sizes 0 to 4 must therefore
// give -1, and 5 is the first that fits; size 4 is the one that catches a forgotten terminator.
TEST(EscapeStrForCSVTest, DoublesQuotesAndFitsExactly) {
  const char* src = "a\"b";
  const std::string want = "a\"\"b";
  for (int size = 0; size <= 6; ++size) {
    // Exactly size bytes on the heap, so a write past them is caught.
    std::unique_ptr<char[]> dest(new char[size == 0 ? 1 : size]);
    const int n = strings::EscapeStrForCSV(src, dest.get(), size);
    if (size < 5) {
      EXPECT_EQ(n, -1) << size;
    } else {
      EXPECT_EQ(n, 4);
      // Building the string from the bare pointer reads up to the NUL, so this checks the
      // terminator as well as the text.
      EXPECT_EQ(std::string(dest.get()), want);
    }
  }
}

TEST(CUnescapeTest, Escapes) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"\\x41", "A"},
      {"\\x0000000041", "A"},
      {"\\101\\60", "A0"},
      {"\\a\\b\\f\\n\\r\\t\\v\\\\\\?\\'\\\"", "\a\b\f\n\r\t\v\\?'\""},
      {"\\u00e9", "\xc3\xa9"},
      {"\\U0001F600", "\xf0\x9f\x98\x80"},
      {"\\1234", "S4"},  // three octal digits at most
      {"a\\0b", std::string("a\0b", 3)},
      {"\\XfF", "\xff"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string out, error;
    EXPECT_TRUE(strings::CUnescape(c.in, &out, &error)) << c.in << ": " << error;
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// The message must quote the whole run of digits, not just the part read before the limit was
// passed. The row \x10000000041 guards against wrapping: its low 32 bits are 0x41, so a 32-bit
// total checked only at the end would pass as "A". Forty "f" digits do the same for wider
// integers.
TEST(CUnescapeTest, ErrorsCarryTheEscape) {
  struct Case {
    std::string in;
    std::string error;
  } cases[] = {
      {"abc\\", "String cannot end with \\"},
      {"\\x", "String cannot end with \\x"},
      {"\\xg", "\\x cannot be followed by a non-hex digit"},
      {"\\x100", "Value of \\x100 exceeds 0xff"},
      {"\\x10000000041", "Value of \\x10000000041 exceeds 0xff"},
      {"\\x" + std::string(40, 'f'), "Value of \\x" + std::string(40, 'f') + " exceeds 0xff"},
      {"\\400", "Value of \\400 exceeds 0xff"},
      {"\\u12", "\\u must be followed by 4 hex digits: \\u12"},
      {"\\u12g4", "\\u must be followed by 4 hex digits: \\u12g4"},
      {"\\U0010FFF", "\\U must be followed by 8 hex digits: \\U0010FFF"},
      {"\\U00110000", "Value of \\U00110000 exceeds Unicode limit (0x10FFFF)"},
      {"\\q", "Unknown escape sequence: \\q"},
      {"\\8", "Unknown escape sequence: \\8"},
  };
  for (const Case& c : cases) {
    std::string out, error;
    EXPECT_FALSE(strings::CUnescape(c.in, &out, &error)) << c.in;
    EXPECT_EQ(error, c.error) << c.in;
    // The error string is optional, so the same input must also fail with a null pointer there.
    EXPECT_FALSE(strings::CUnescape(c.in, &out, nullptr)) << c.in;
  }
}

TEST(CUnescapeTest, NullsStayEscapedOnRequest) {
  for (const std::string in : {"a\\0b", "\\x00", "\\000", "\\u0000", "\\U00000000"}) {
    std::string out;
    EXPECT_TRUE(strings::CUnescapeForNullTerminatedString(in, &out, nullptr));
    EXPECT_EQ(out, in);
  }
  std::string out;
  // Value 1 is decoded while the \0 beside it stays as two characters, which shows that the choice
  // is made for each escape and not for the whole string.
  EXPECT_TRUE(strings::CUnescapeForNullTerminatedString("\\x01\\0", &out, nullptr));
  EXPECT_EQ(out, "\x01\\0");
}

// The result of the string form serves as the expected value for both buffer runs. "plain" fills
// its five bytes completely, leaving no room for a NUL, so the output must be read by its returned
// length; decoded zero bytes need that too.
TEST(CUnescapeTest, CharBufferOfTheSourceSizeAndInPlace) {
  for (const std::string in : {"\\u00e9\\U0001F600xyz", "\\0\\0", "plain", "\\x41\\x42"}) {
    for (bool keep_nulls : {false, true}) {
      std::unique_ptr<char[]> dest(new char[in.size()]);
      int length = -1;
      ASSERT_TRUE(strings::CUnescapeInternal(in, keep_nulls, dest.get(), &length, nullptr));
      std::string expected;
      strings::CUnescapeInternal(in, keep_nulls, &expected, nullptr);
      EXPECT_EQ(std::string(dest.get(), length), expected);
      std::string buffer = in;
      ASSERT_TRUE(strings::CUnescapeInternal(buffer, keep_nulls, &buffer[0], &length, nullptr));
      EXPECT_EQ(buffer.substr(0, length), expected);
    }
  }
}

TEST(UnescapeCEscapeSequencesTest, GoesOnAfterErrors) {
  struct Case {
    std::string in;
    std::string out;
    std::vector<std::string> errors;
  } cases[] = {
      {"a\\x41\\n", "aA\n", {}},
      {"\\x100z", std::string("\0z", 2), {"Value of \\x100 exceeds 8 bits"}},
      {"\\777", "\xff", {"Value of \\777 exceeds 8 bits"}},
      {"a\\qb", "ab", {"Unknown escape sequence: \\q"}},
      {"\\xg1", "g1", {"\\x cannot be followed by a non-hex digit: \\xg"}},
      {"ab\\", "ab", {"String cannot end with \\: "}},
      {"\\u12z", "12z", {"\\u must be followed by 4 hex digits: \\u12"}},
      {"\\U00110000!", "!", {"Value of \\U00110000 exceeds Unicode limit (0x10FFFF)"}},
      {"\\u00e9", "\xc3\xa9", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> errors;
    std::string out;
    EXPECT_EQ(strings::UnescapeCEscapeString(c.in, &out, &errors),
              static_cast<int>(c.out.size()));
    EXPECT_EQ(out, c.out) << c.in;
    // This must stop the test on a mismatch, because the loop below indexes c.errors by the size
    // of errors.
    ASSERT_EQ(errors.size(), c.errors.size()) << c.in;
    for (size_t i = 0; i < errors.size(); ++i) {
      // Matching only the end leaves the reporter free to put text in front of the message, but
      // the closing newline is required.
      EXPECT_THAT(errors[i], testing::EndsWith(c.errors[i] + "\n")) << c.in;
    }
  }
  EXPECT_EQ(strings::UnescapeCEscapeString("\\t"), "\t");
  // Into exactly strlen + 1 bytes: the output is never longer than the input.
  for (const char* source : {"plain text", "\\q\\x41", "\\"}) {
    std::unique_ptr<char[]> dest(new char[strlen(source) + 1]);
    std::vector<std::string> ignored;
    EXPECT_LE(strings::UnescapeCEscapeSequences(source, dest.get(), &ignored),
              static_cast<int>(strlen(source)));
  }
  // In place, into exactly strlen + 1 bytes.
  char buffer[] = "x\\x41\\u00e9";
  // Four bytes come out: "x", "A" and the two UTF-8 bytes of U+00E9. The string comparison that
  // follows relies on the NUL written after them.
  EXPECT_EQ(strings::UnescapeCEscapeSequences(buffer, buffer), 4);
  EXPECT_STREQ(buffer, "xA\xc3\xa9");
}

// Without an error list the same message must arrive as exactly one record. The unknown escape
// adds nothing to the output, so the length is 0.
TEST(UnescapeCEscapeSequencesTest, LogsWithoutAList) {
  testing_support::LogCapture capture;
  char out[8];
  EXPECT_EQ(strings::UnescapeCEscapeSequences("\\q", out), 0);
  ASSERT_EQ(capture.TextsAt(6).size(), 1u);
  EXPECT_THAT(capture.TextsAt(6)[0], testing::HasSubstr("Unknown escape sequence: \\q"));
}

// The macro runs the call in a child process and matches its error output, so the aborted check
// doesn't end the whole test run.
TEST(UnescapeCEscapeStringDeathTest, NullDestination) {
  EXPECT_DEATH(strings::UnescapeCEscapeString("a", nullptr), "Check failed: dest ");
}

// A backslash is itself escaped or dropped only when the set holds it. With the set ",;" the last
// backslash of "a,b;c\" stays single, and unescaping leaves \x and a final backslash alone.
TEST(BackslashTest, EscapeUnescapeFind) {
  const CharSet set(",;");
  std::string out = ">";
  strings::BackslashEscape("a,b;c\\", set, &out);
  EXPECT_EQ(out, ">a\\,b\\;c\\");
  out.clear();
  strings::BackslashUnescape("a\\,b\\xc\\", set, &out);
  EXPECT_EQ(out, "a,b\\xc\\");
  struct Case {
    std::string text;
    std::string set;
    StringPiece::size_type at;
  } cases[] = {
      {"a\\,b,c", ",", 4},
      {"abc", ",", StringPiece::npos},
      {"\\,", ",", StringPiece::npos},
      {"\\\\,", ",\\", 2},      // an escaped backslash, then a bare comma
      {"\\\\\\,x", ",\\", StringPiece::npos},
      {"a\\\\\\b", ",\\", 3},   // odd run before a byte outside the set
      {"ab\\", ",\\", 2},       // odd run at the end
      {"ab\\\\", ",\\", StringPiece::npos},
  };
  // With the backslash in the set, a run of them pairs up from the left. In a\\\b the ones at 1
  // and 2 form a pair, and the one at 3 stands before "b", which is not in the set, so it counts
  // as unescaped and 3 is returned. A comma after three backslashes is escaped by the third.
  for (const Case& c : cases) {
    EXPECT_EQ(strings::BackslashUnescapedFind(c.text, CharSet(c.set)), c.at) << c.text;
  }
}

// An "=" at the end of a line is a soft break and disappears together with its LF or CR LF. The Q
// form differs in two ways: "_" becomes a space, and "=" before a newline is no soft break, so the
// newline stays. A real underscore must arrive there as =5F.
TEST(QuotedPrintableTest, Unescape) {
  EXPECT_EQ(strings::QuotedPrintableUnescape("a=3D=3db=\nc=\r\nd"), "a==bcd");
  EXPECT_EQ(strings::QuotedPrintableUnescape("x=zy=4"), "xzy4");  // stray "=" dropped
  EXPECT_EQ(strings::QuotedPrintableUnescape(StringPiece("ab\0cd", 5)), "ab");
  EXPECT_EQ(strings::QEncodingUnescape("a_b=5F=\nc"), "a b_\nc");
}

// The bytes fb ff split into the 6-bit values 62, 63 and 60. The first two are where the alphabets
// differ, "+/" against "-_", and 60 is "8" in both. Without padding the length is the bit count
// divided by 6, rounded up: 4 bytes are 32 bits and need 6 characters, 5 bytes need 7.
TEST(Base64Test, EscapeForms) {
  std::string out;
  strings::Base64Escape(StringPiece("A"), &out);
  EXPECT_EQ(out, "QQ==");
  strings::WebSafeBase64Escape(StringPiece("A"), &out);
  EXPECT_EQ(out, "QQ");
  strings::WebSafeBase64EscapeWithPadding(StringPiece("\xfb\xff"), &out);
  EXPECT_EQ(out, "-_8=");
  strings::Base64Escape(StringPiece("\xfb\xff"), &out);
  EXPECT_EQ(out, "+/8=");
  strings::Base64Escape(reinterpret_cast<const unsigned char*>("ab"), 2, &out, false);
  EXPECT_EQ(out, "YWI");
  strings::Base64Escape(StringPiece(""), &out);
  EXPECT_EQ(out, "");
  EXPECT_EQ(strings::CalculateBase64EscapedLen(4), 8);
  EXPECT_EQ(strings::CalculateBase64EscapedLen(4, false), 6);
  EXPECT_EQ(strings::CalculateBase64EscapedLen(5, false), 7);
  EXPECT_EQ(strings::CalculateBase64EscapedLen(6, false), 8);
}

// Builds the 256-entry table that Base64UnescapeInternal takes, with -1 for bytes outside the
// standard alphabet. The table is static so that the returned pointer stays valid; every call
// refills it with the same values.
const signed char* StandardDecodeTable() {
  static signed char table[256];
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  memset(table, -1, sizeof(table));
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

// Lengths 1 to 5 cover each remainder modulo 3, so full groups and both kinds of short group are
// tried. One byte too few must give 0 when encoding and -1 when decoding.
TEST(Base64Test, CharBufferAtExactlyItsSize) {
  const unsigned char src[] = {1, 2, 3, 4, 5};
  for (int n = 1; n <= 5; ++n) {
    for (bool pad : {true, false}) {
      const int need = strings::CalculateBase64EscapedLen(n, pad);
      std::unique_ptr<char[]> exact(new char[need]);
      EXPECT_EQ(strings::WebSafeBase64Escape(src, n, exact.get(), need, pad), need);
      std::unique_ptr<char[]> short_by_one(new char[need - 1]);
      EXPECT_EQ(strings::WebSafeBase64Escape(src, n, short_by_one.get(), need - 1, pad), 0);
    }
    const int need = strings::CalculateBase64EscapedLen(n);
    std::unique_ptr<char[]> exact(new char[need]);
    EXPECT_EQ(strings::Base64Escape(src, n, exact.get(), need), need);
    // Decoding into exactly the decoded size, and one byte less.
    std::unique_ptr<char[]> bytes(new char[n]);
    EXPECT_EQ(strings::Base64UnescapeInternal(exact.get(), need, bytes.get(), n,
                                              StandardDecodeTable()),
              n);
    EXPECT_EQ(memcmp(bytes.get(), src, n), 0);
    std::string websafe;
    strings::WebSafeBase64Escape(src, n, &websafe, false);
    std::unique_ptr<char[]> fewer(new char[n - 1 == 0 ? 1 : n - 1]);
    EXPECT_EQ(strings::WebSafeBase64Unescape(websafe.data(), websafe.size(), fewer.get(), n - 1),
              -1);
    // With a null destination the size of 0 must not count as lack of room; the decoder still
    // returns the length it would have written.
    EXPECT_EQ(strings::WebSafeBase64Unescape(websafe.data(), websafe.size(), nullptr, 0), n);
  }
  // Empty input gives 0, the same value as lack of room, so a caller who needs to tell them apart
  // must look at szsrc.
  EXPECT_EQ(strings::Base64Escape(src, 0, nullptr, 0), 0);
  // The room check in 64 bits: 4 * 600000000 does not fit an int. The source
  // is never read when the output cannot fit.
  char small[16];
  EXPECT_EQ(strings::Base64Escape(src, 600000000, small, sizeof(small)), 0);
}

// Padding may be left out entirely, but when present it must complete the group exactly: "QQ=" has
// too little, "QUI==" too much, and "QUJD=" pads a group that is already full. A single digit left
// over fails because its 6 bits cannot hold a byte. Starting from "stale" shows that a failure
// empties the string.
TEST(Base64Test, Unescape) {
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  } cases[] = {
      {"QQ==", true, "A"},   {"QQ", true, "A"},        {"QQ..", true, "A"},
      {"Q Q= =", true, "A"}, {"QUI=", true, "AB"},     {"QUI", true, "AB"},
      {"QUJD", true, "ABC"}, {" \t\nQUJD\r\v\f", true, "ABC"}, {"", true, ""},
      {std::string("QUJD\0!!", 7), true, "ABC"},
      {"Q", false, ""},      {"QQ=", false, ""},       {"QQ==QQ", false, ""},
      {"QQ===", false, ""},  {"QUJD=", false, ""},     {"QUI==", false, ""},
      {"=", false, ""},      {"QU!D", false, ""},      {"QUJDQ", false, ""},
      {"-_8=", false, ""},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(strings::Base64Unescape(c.in, &out), c.ok) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
  std::string out;
  EXPECT_TRUE(strings::WebSafeBase64Unescape("-_8", &out));
  EXPECT_EQ(out, "\xfb\xff");
  EXPECT_FALSE(strings::WebSafeBase64Unescape("+/8=", &out));
}

// A group's digits must hold whole bytes with fewer than 5 bits left over, so 2, 4, 5, 7 or 8
// digits are accepted, giving 1, 2, 3, 4 or 5 bytes. Seven digits, for example, are 35 bits: 4
// bytes and 3 spare bits. Groups of 1, 3 or 6 digits are refused with or without padding. A group
// of padding alone decodes to nothing.
TEST(Base32Test, EscapeAndUnescape) {
  std::string out;
  EXPECT_TRUE(strings::Base32Escape("f", &out));
  EXPECT_EQ(out, "MY======");
  strings::Base32Escape("foobar", &out);
  EXPECT_EQ(out, "MZXW6YTBOI======");
  strings::Base32HexEscape("foobar", &out);
  EXPECT_EQ(out, "CPNMUOJ1E8======");
  EXPECT_EQ(strings::CalculateBase32EscapedLen(0), 0);
  EXPECT_EQ(strings::CalculateBase32EscapedLen(5), 8);
  EXPECT_EQ(strings::CalculateBase32EscapedLen(6), 16);

  struct Case {
    std::string in;
    bool ok;
    std::string out;
  } cases[] = {
      {"my======", true, "f"},     {"MY", true, "f"},          {"MZXQ", true, "fo"},
      {"MZXW6", true, "foo"},      {"MZXW6YQ", true, "foob"},  {"MZXW6YTB", true, "fooba"},
      {"MZXW6YTBOI======", true, "foobar"}, {"", true, ""},     {"========", true, ""},
      // A first "=" where no encoder pads from: a damaged group, refused.
      {"MYA", false, ""},          {"M", false, ""},           {"MZXW6Y", false, ""},
      {"M=======", false, ""},     {"MZX=====", false, ""},    {"MZXW6Y==", false, ""},
      {"MY1=====", false, ""},     {"MY======!", false, ""},
  };
  for (const Case& c : cases) {
    std::string decoded = "stale";
    EXPECT_EQ(strings::Base32Unescape(c.in.data(), c.in.size(), &decoded), c.ok) << c.in;
    EXPECT_EQ(decoded, c.out) << c.in;
  }
}

// Lengths 1 to 5 try each fill of one group and 6 starts a second. At 6 bytes the short buffer has
// 15 characters, so the first group would fit, yet the result must still be 0.
TEST(Base32Test, CharBuffersAtExactlyTheirSize) {
  const unsigned char src[] = {'f', 'o', 'o', 'b', 'a', 'r'};
  for (size_t n = 1; n <= 6; ++n) {
    const size_t need = strings::CalculateBase32EscapedLen(n);
    std::unique_ptr<char[]> exact(new char[need]);
    EXPECT_EQ(strings::Base32Escape(src, n, exact.get(), need), static_cast<int>(need));
    std::unique_ptr<char[]> short_by_one(new char[need - 1]);
    EXPECT_EQ(strings::Base32HexEscape(src, n, short_by_one.get(), need - 1), 0);
    std::unique_ptr<char[]> bytes(new char[n]);
    EXPECT_EQ(strings::Base32Unescape(exact.get(), need, bytes.get(), n), static_cast<int>(n));
    EXPECT_EQ(memcmp(bytes.get(), src, n), 0);
    EXPECT_EQ(strings::Base32Unescape(exact.get(), need, bytes.get(), n - 1), -1);
  }
}

// Each converter writes exactly its stated count into a buffer of that size.
TEST(Base32Test, DigitConverters) {
  // These 40 bits split into the 5-bit values 2, 8, 26, 5, 12, 30, 4 and 26. The standard alphabet
  // spells them CI2FM6E2; the one passed below, which starts with the digits, spells them
  // 28Q5CU4Q.
  const unsigned char five[] = {0x12, 0x34, 0x56, 0x78, 0x9a};
  std::unique_ptr<char[]> digits(new char[8]);
  strings::FiveBytesToEightBase32Digits(five, digits.get());
  EXPECT_EQ(std::string(digits.get(), 8), "CI2FM6E2");
  strings::GeneralFiveBytesToEightBase32Digits(five, digits.get(),
                                               "0123456789ABCDEFGHIJKLMNOPQRSTUV");
  EXPECT_EQ(std::string(digits.get(), 8), "28Q5CU4Q");
  std::unique_ptr<unsigned char[]> back(new unsigned char[5]);
  strings::EightBase32DigitsToFiveBytes("ci2fm6e2", back.get());
  EXPECT_EQ(memcmp(back.get(), five, 5), 0);
  std::unique_ptr<char[]> hex(new char[10]);
  strings::EightBase32DigitsToTenHexDigits("CI2FM6E2", hex.get());
  EXPECT_EQ(std::string(hex.get(), 10), "123456789a");
  strings::TenHexDigitsToEightBase32Digits("123456789A", digits.get());
  EXPECT_EQ(std::string(digits.get(), 8), "CI2FM6E2");
  EXPECT_TRUE(strings::ValidBase32Byte('Z'));
  EXPECT_TRUE(strings::ValidBase32Byte('='));
  EXPECT_FALSE(strings::ValidBase32Byte('1'));
  // The check on single bytes is stricter than the decoders, which accept lower case, as
  // "ci2fm6e2" above shows.
  EXPECT_FALSE(strings::ValidBase32Byte('z'));
}

TEST(HexTest, CharBuffersOfExactlyTheirSize) {
  const unsigned char bytes[] = {0x00, 0x7f, 0xa5};
  std::unique_ptr<char[]> hex(new char[6]);
  strings::b2a_hex(bytes, hex.get(), 3);
  EXPECT_EQ(std::string(hex.get(), 6), "007fa5");
  std::unique_ptr<unsigned char[]> back(new unsigned char[3]);
  strings::a2b_hex(hex.get(), back.get(), 3);
  EXPECT_EQ(memcmp(back.get(), bytes, 3), 0);
}

// Decoding here never fails. Seven digits give three bytes and the seventh is ignored, while "4g"
// becomes 0x40 because the "g" counts as 0. ByteStringFromAscii is the form that rejects such
// input.
TEST(HexTest, Forms) {
  EXPECT_EQ(strings::b2a_hex(StringPiece("\x01\xab\xff", 3)), "01abff");
  EXPECT_EQ(strings::b2a_hex("\x10z", 2), "107a");
  std::string out = "old";
  strings::b2a_hex(reinterpret_cast<const unsigned char*>("\x0f"), &out, 1);
  EXPECT_EQ(out, "old0f");
  out.clear();
  EXPECT_EQ(strings::a2b_hex(StringPiece("01aBFf7")), "\x01\xab\xff");  // odd digit ignored
  EXPECT_EQ(strings::a2b_hex(StringPiece("zz4g")), std::string("\0\x40", 2));  // non-hex is 0
  strings::a2b_hex("4142", &out, 2);
  EXPECT_EQ(out, "AB");
  strings::a2b_hex("43", &out, 1);
  EXPECT_EQ(out, "ABC");
  char two[2];
  strings::a2b_hex("4344", two, 2);
  EXPECT_EQ(std::string(two, 2), "CD");
}

// 0x81 reads the same in both directions, so the second byte is what tells the orders apart: 0x02
// is 00000010 with the high bit first and 01000000 with the low bit first.
TEST(BinTest, BothBitOrders) {
  EXPECT_EQ(strings::b2a_bin("\x81\x02", true), "1000000100000010");
  EXPECT_EQ(strings::b2a_bin("\x81\x02", false), "1000000101000000");
  EXPECT_EQ(strings::a2b_bin("1000000100000010", true), "\x81\x02");
  EXPECT_EQ(strings::a2b_bin("1000000101000000", false), "\x81\x02");
  EXPECT_EQ(strings::a2b_bin("11", true), "\xc0");  // short group: missing bits 0
  EXPECT_EQ(strings::a2b_bin("x1", true), "\xc0");  // anything but "0" is a 1
  // A NUL ends its group of eight but not the input. The first group gives just its leading 1,
  // hence 0x80, and the six characters after the NUL are skipped; the ninth character then starts
  // a new group and gives 0x80 again. The literal is split so that \0 does not take the following
  // ones as octal digits.
  EXPECT_EQ(strings::a2b_bin(std::string("1\0" "1111111", 9), true), "\x80\x80");
}

// Since "~" stands for "/" in the output, a real "~" must become %7e, or the way back would be
// ambiguous. Three dots are an ordinary name and stay. Each row is also unescaped and must return
// to the name it came from.
TEST(FileNameTest, EscapeNeverClimbs) {
  struct Case {
    std::string name;
    std::string escaped;
  } cases[] = {
      {"a/b c.txt", "a~b%20c.txt"},
      {".", "%2e"},
      {"..", "%2e%2e"},
      {"...", "..."},
      {"../x", "..~x"},  // one name: "/" is never a separator in the output
      {".hidden", ".hidden"},
      {"\xff%~", "%ff%25%7e"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string out = "p-";
    strings::EscapeFileName(c.name, &out);
    EXPECT_EQ(out, "p-" + c.escaped) << c.name;
    std::string back;
    strings::UnescapeFileName(c.escaped, &back);
    EXPECT_EQ(back, c.name) << c.name;
  }
  std::string out;
  // An escape cut short by the end of the text is copied as it stands.
  strings::UnescapeFileName("%4", &out);
  EXPECT_EQ(out, "%4");
}

TEST(ShellEscapeTest, Forms) {
  EXPECT_EQ(strings::ShellEscape(""), "''");
  EXPECT_EQ(strings::ShellEscape("a-b_c"), "a-b_c");
  EXPECT_EQ(strings::ShellEscape("a=b/c:d,e@f.g"), "a=b/c:d,e@f.g");
  EXPECT_EQ(strings::ShellEscape("a b"), "'a b'");
  EXPECT_EQ(strings::ShellEscape("it's $x \"q\" \\ `c`"),
            "\"it's \\$x \\\"q\\\" \\\\ \\`c\\`\"");
}

// The decoder replaces its output and reports bad input in two ways: an odd length leaves the
// string empty, while a bad digit leaves the bytes decoded before it, here \x01.
TEST(ByteStringTest, ToAndFromAscii) {
  std::string out = "old";
  strings::ByteStringToAscii("\x01\xfe\x7f", 2, &out);
  EXPECT_EQ(out, "old01fe");
  out.clear();
  strings::ByteStringToAscii("\x01", 9, &out);
  EXPECT_EQ(out, "01");
  EXPECT_TRUE(strings::ByteStringFromAscii("01Fe", &out));
  EXPECT_EQ(out, "\x01\xfe");
  EXPECT_FALSE(strings::ByteStringFromAscii("01f", &out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(strings::ByteStringFromAscii("01fg", &out));
  EXPECT_EQ(out, "\x01");
}

TEST(ByteStringDeathTest, NegativeCount) {
  std::string out;
  EXPECT_DEATH(strings::ByteStringToAscii("ab", -1, &out), "Check failed: bytes_to_read >= 0 ");
}

// In "\r\r\n\n" the first CR stands alone, the second pairs with its LF, and the last LF is kept,
// which makes three line ends.
TEST(CleanStringLineEndingsTest, Forms) {
  struct Case {
    std::string in;
    bool end_last_line;
    std::string out;
  } cases[] = {
      {"a\r\nb\rc", false, "a\nb\nc"},
      {"a\r\nb\rc", true, "a\nb\nc\n"},
      {"a\r", false, "a\n"},
      {"\r\r\n\n", false, "\n\n\n"},
      {"", true, ""},
      {"x\n", true, "x\n"},
      {"long stretch without returns\r\n", false, "long stretch without returns\n"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    strings::CleanStringLineEndings(&text, c.end_last_line);
    EXPECT_EQ(text, c.out) << c.in;
    std::string appended = ">";
    // The ">" already in the output has no LF after it, so the row with empty input shows that the
    // final LF depends on the source text and not on what the destination held.
    strings::CleanStringLineEndings(c.in, &appended, c.end_last_line);
    EXPECT_EQ(appended, ">" + c.out) << c.in;
  }
}

// The empty string has no bytes to mix in, so its hash is the seed itself.
TEST(HashTest, StringKeysHashTheirBytesUnderTheSeed) {
  EXPECT_EQ(__gnu_cxx::hash<std::string>()("ab"), HashBytes32("ab", 2, kStringHashSeed));
  EXPECT_EQ(__gnu_cxx::hash<std::string>()(""), kStringHashSeed);
}

// The explicit length lets the NUL become a member, whereas CharSet("") must not pick up the
// literal's terminator. Byte 0xff is negative where char is signed; as an unsigned value it lands
// in word 3, bit 63, the last bit of the set.
TEST(CharSetTest, Membership) {
  const CharSet set(StringPiece("a\0\xff", 3));
  EXPECT_TRUE(set.Test('a'));
  EXPECT_TRUE(set.Test('\0'));
  EXPECT_TRUE(set.Test('\xff'));
  EXPECT_FALSE(set.Test('b'));
  EXPECT_FALSE(CharSet().Test('a'));
  EXPECT_FALSE(CharSet("").Test('\0'));
}

}  // namespace
