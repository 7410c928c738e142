/*
 * Checks the single-rune functions and the two whole-string conversions, mostly with tables of
 * input and expected output. The cases cluster at the limits between sequence lengths and at the
 * differences between incomplete, malformed and genuine U+FFFD input. Byte strings that may
 * contain a NUL are held in std::string with an explicit length.
 */
#include "util/utf8/internal/rune.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/utf8/internal/unilib.h"

namespace {

using testing::ElementsAreArray;

// Both the mark of a decoding failure and a legal code point, so the tests also check the byte
// count to tell the two apart.
constexpr int32_t kBad = 0xFFFD;

TEST(CharntoruneTest, Sequences) {
  struct Case {
    std::string bytes;
    int n;  // -1: the byte count
    Rune rune;
    int taken;
  } cases[] = {
      {"", 0, kBad, 0},
      {"A", -1, 'A', 1},
      {std::string("\0", 1), 1, 0, 1},
      {"\xc3\xa9", -1, 0xE9, 2},
      {"\xe2\x82\xac", -1, 0x20AC, 3},
      {"\xef\xbf\xbd", -1, 0xFFFD, 3},
      {"\xed\xa0\x80", -1, 0xD800, 3},  // surrogates decode as themselves
      {"\xf0\x9f\x98\x80", -1, 0x1F600, 4},
      {"\xf4\x8f\xbf\xbf", -1, 0x10FFFF, 4},
      // Incomplete: 0 only when the bytes held were acceptable so far.
      {"\xc3", 1, kBad, 0},
      {"\x80", 1, kBad, 0},
      {"\xe2\x82", 2, kBad, 0},
      {"\xf0\x9f\x98", 3, kBad, 0},
      {"\xf0\x41", 2, kBad, 1},
      {"\xe2\x41\x41", 3, kBad, 1},
      // Malformed.
      {"\x80\x80", 2, kBad, 1},
      {"\xc0\x80", 2, kBad, 1},          // overlong
      {"\xc1\xbf", 2, kBad, 1},          // overlong
      {"\xe0\x80\x80", 3, kBad, 1},      // overlong
      {"\xe0\x9f\xbf", 3, kBad, 1},      // overlong
      {"\xf0\x8f\xbf\xbf", 4, kBad, 1},  // overlong
      {"\xf4\x90\x80\x80", 4, kBad, 1},  // above U+10FFFF
      {"\xf8\x88\x80\x80", 4, kBad, 1},
      {"\xff\x80\x80", 3, kBad, 0},
      {"\xe2\x82\x41", 3, kBad, 1},
      {"\xf0\x9f\x98\x41", 4, kBad, 1},
  };
  for (const Case& c : cases) {
    // No case expects -7, so a match proves that charntorune sets the rune even when it returns 0.
    Rune r = -7;
    const int n = c.n < 0 ? static_cast<int>(c.bytes.size()) : c.n;
    EXPECT_EQ(charntorune(&r, c.bytes.data(), n), c.taken) << testing::PrintToString(c.bytes);
    EXPECT_EQ(r, c.rune) << testing::PrintToString(c.bytes);
  }
}

TEST(ChartoruneTest, StopsAtTheTerminator) {
  Rune r;
  EXPECT_EQ(chartorune(&r, "\xe2\x82\xac"), 3);
  EXPECT_EQ(r, 0x20AC);
  EXPECT_EQ(chartorune(&r, "\xe2\x82"), 1);  // the NUL is no continuation byte
  EXPECT_EQ(r, kBad);
  // The terminator itself decodes as rune 0 and takes one byte, whereas charntorune with length 0
  // takes nothing and gives Runeerror.
  EXPECT_EQ(chartorune(&r, ""), 1);
  EXPECT_EQ(r, 0);
}

// EF BF BD is valid with 3 bytes consumed. FF 41 and a lone FF yield the same rune but consume 1
// and 0 bytes, which marks them as errors.
TEST(IsvalidcharntoruneTest, TellsGenuineReplacementFromErrors) {
  struct Case {
    const char* bytes;
    int n;
    bool valid;
    int consumed;
  } cases[] = {
      {"\xef\xbf\xbd", 3, true, 3}, {"\xff\x41", 2, false, 1}, {"\xff", 1, false, 0},
      {"a", 1, true, 1},            {"\xc3\xa9", 2, true, 2},  {"", 0, false, 0},
  };
  for (const Case& c : cases) {
    Rune r;
    // No decode yields -1, so an output left unset would fail the check below.
    int consumed = -1;
    EXPECT_EQ(isvalidcharntorune(c.bytes, c.n, &r, &consumed) != 0, c.valid) << c.bytes;
    EXPECT_EQ(consumed, c.consumed) << c.bytes;
  }
}

// The cases sit on both sides of each length limit: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF and
// 0x10000. 0x110000 and -1 lie outside the code point range and must come out as EF BF BD.
TEST(RunetocharTest, EncodesByRange) {
  struct Case {
    Rune rune;
    std::string bytes;
  } cases[] = {
      {0, std::string("\0", 1)}, {0x7F, "\x7f"},         {0x80, "\xc2\x80"},
      {0x7FF, "\xdf\xbf"},       {0x800, "\xe0\xa0\x80"}, {0xD800, "\xed\xa0\x80"},
      {0xFFFF, "\xef\xbf\xbf"},  {0x10000, "\xf0\x90\x80\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"}, {0x110000, "\xef\xbf\xbd"}, {-1, "\xef\xbf\xbd"},
  };
  std::vector<Rune> runes;
  int total = 0;
  for (const Case& c : cases) {
    char buf[UTFmax];
    const int n = runetochar(buf, &c.rune);
    // runetochar writes no terminator, so the string is built from the returned count.
    EXPECT_EQ(std::string(buf, n), c.bytes) << c.rune;
    // The lengths must agree for out-of-range runes as well, or a buffer sized with runelen or
    // runenlen would not fit the output.
    EXPECT_EQ(runelen(c.rune), n) << c.rune;
    runes.push_back(c.rune);
    total += n;
  }
  EXPECT_EQ(runenlen(runes.data(), runes.size()), total);
}

// Only the first byte and the count matter. F0 with n = 4 is full although the literal holds no
// such sequence, and 80 80 is full because more bytes could not change the verdict on a stray
// continuation byte.
TEST(FullruneTest, JudgesByLeadByte) {
  struct Case {
    const char* bytes;
    int n;
    int full;
  } cases[] = {
      {"", 0, 0},          {"a", 1, 1},         {"\xc3", 1, 0},     {"\xc3\xa9", 2, 1},
      {"\xe2\x82", 2, 0},  {"\xe2\x82\xac", 3, 1}, {"\xf0\x9f\x98", 3, 0},
      {"\xf0\x9f\x98\x80", 4, 1}, {"\xf0", 4, 1}, {"\x80\x80", 2, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(fullrune(c.bytes, c.n), c.full) << c.bytes;
}

// F4 90 80 80 fails again at each byte and gives four replacements. For E2 82 at the end of the
// text, charntorune returns 0 twice, and each time the conversion still moves on by one byte,
// giving two.
TEST(Utf8ToCodepointsTest, EveryBadByteIsOneReplacement) {
  struct Case {
    std::string bytes;
    std::vector<int32_t> codepoints;
  } cases[] = {
      {"", {}},
      {"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", {'a', 0xE9, 0x20AC, 0x1F600}},
      {"\xc0\x80", {kBad, kBad}},
      {"\xed\xa0\x80", {0xD800}},
      {"\xf4\x90\x80\x80", {kBad, kBad, kBad, kBad}},
      {"\x80", {kBad}},
      {"\xe2\x82", {kBad, kBad}},
      {"\xe2\x82\x41", {kBad, kBad, 'A'}},
      {"\xef\xbf\xbd!", {kBad, '!'}},
  };
  for (const Case& c : cases) {
    // Starts with old values to show that the conversion clears the vector first.
    std::vector<int32_t> out = {1, 2, 3};
    Utf8ToCodepoints(c.bytes.data(), c.bytes.size(), &out);
    EXPECT_THAT(out, ElementsAreArray(c.codepoints)) << testing::PrintToString(c.bytes);
  }
}

// Encoding is stricter than decoding: ED A0 80 decodes to 0xD800, but 0xD800 encodes as EF BF BD.
// 0xE000, the first value after the surrogates, passes unchanged.
TEST(CodepointsToUtf8Test, ReplacesWhatUtf8CannotCarry) {
  const int32_t in[] = {'a', 0xD800, 0xDFFF, 0xE000, 0x10FFFF, 0x110000, -1, 0xE9};
  EXPECT_EQ(CodepointsToUtf8(in, 8),
            "a\xef\xbf\xbd\xef\xbf\xbd\xee\x80\x80\xf4\x8f\xbf\xbf\xef\xbf\xbd\xef\xbf\xbd"
            "\xc3\xa9");
  EXPECT_EQ(CodepointsToUtf8(nullptr, 0), "");
}

}  // namespace
