/*
 * Checks validation, repair and lower-casing of UTF-8 against small tables of cases and against
 * two independent references. Validation is compared with ReferenceValid, which decodes character
 * by character, and lower-casing with the pairs in kLower70, where a code point that has no pair
 * is expected to stay as it is. The large sweeps count their mismatches but print just the first
 * five, so a broken table does not flood the output. The remaining tests pin log records, heap
 * allocations, and the byte counts and exit codes of ToLowerUtf8Internal.
 */
#include "util/utf8/internal/unilib.h"

#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "strings/testing/allocation_counter.h"
#include "testing/log_capture.h"
#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/utf8statetable.h"

namespace {

// Each pair is a code point and its lower-case form; the tests load them into a map to look up by
// the first.
const std::pair<int32_t, int32_t> kLower70[] = {
#include "util/utf8/internal/testdata/lower-7.0.inc"
};

// The length comes from runetochar, not from a terminator, so U+0000 gives a string of one zero
// byte.
std::string Utf8(int32_t cp) {
  char buf[UTFmax];
  return std::string(buf, runetochar(buf, &cp));
}

// RFC 3629 by decoding: every character decodes without error and is no surrogate.
bool ReferenceValid(const std::string& s) {
  int pos = 0;
  while (pos < static_cast<int>(s.size())) {
    Rune r;
    const int n = charntorune(&r, s.data() + pos, s.size() - pos);
    // A decoding error yields Runeerror with a length of 1, while a real U+FFFD in the text (EF BF
    // BD) yields the same rune with length 3 and must pass. A length of 0 means the sequence is
    // cut off; returning there also keeps the loop from standing still.
    if (n == 0 || (r == Runeerror && n != 3) || (r >= 0xD800 && r <= 0xDFFF)) return false;
    pos += n;
  }
  return true;
}

// The rejected texts sit just past the accepted ones: F4 8F BF BF is U+10FFFF and F4 90 80 80
// would be U+110000; ED 9F BF is U+D7FF and ED A0 80 would be the surrogate U+D800. C0 80 and E0
// 80 80 are overlong forms of U+0000. The lone zero byte needs an explicit length, since a plain
// literal would end at it.
TEST(IsStructurallyValidUtf8Test, Cases) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {std::string("\0", 1), true},
      {"\x01\x1f\x7f plain", true},
      {"\xef\xbf\xbf", true},          // U+FFFF, a noncharacter
      {"\xf4\x8f\xbf\xbf", true},      // U+10FFFF
      {"\xed\x9f\xbf", true},          // U+D7FF
      {"\xee\x80\x80", true},          // U+E000
      {"\xc0\x80", false},
      {"\xe0\x80\x80", false},
      {"\xed\xa0\x80", false},
      {"\xf4\x90\x80\x80", false},
      {"\xf5\x80\x80\x80", false},
      {"\x80", false},
      {"ab\xe2\x82", false},
      {"\xc3\xa9\xc3", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsStructurallyValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
  }
}

TEST(IsStructurallyValidUtf8Test, AgreesWithDecodingOnShortSequences) {
  // Every one- and two-byte text, and three- and four-byte texts over the
  // bytes at the edges of the UTF-8 classes.
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  int mismatches = 0;
  auto check = [&mismatches](const std::string& s) {
    // The count goes up on each mismatch, printed or not, because the comparison with 5 comes
    // after the increment.
    if (IsStructurallyValidUtf8(s) != ReferenceValid(s) && ++mismatches <= 5) {
      ADD_FAILURE() << testing::PrintToString(s);
    }
  };
  for (int a = 0; a < 256; ++a) {
    check(std::string(1, a));
    for (int b = 0; b < 256; ++b) check({static_cast<char>(a), static_cast<char>(b)});
  }
  // 25 edge bytes give 15,625 three-byte and 390,625 four-byte texts, where trying all byte values
  // would take over four billion for four bytes alone.
  for (unsigned char a : edges)
    for (unsigned char b : edges)
      for (unsigned char c : edges) {
        const std::string three = {char(a), char(b), char(c)};
        check(three);
        for (unsigned char d : edges) check(three + char(d));
      }
  EXPECT_EQ(mismatches, 0);
}

TEST(IsStructurallyValidUtf8Test, FindsABadByteAnywhereInLongText) {
  // The fast loops take 8 and 4 bytes at a time: try every offset.
  for (int len : {1, 7, 8, 9, 15, 16, 17, 33}) {
    const std::string base(len, 'a');
    EXPECT_TRUE(IsStructurallyValidUtf8(base));
    for (int at = 0; at < len; ++at) {
      std::string bad = base;
      bad[at] = '\xff';
      EXPECT_FALSE(IsStructurallyValidUtf8(bad)) << len << " " << at;
      std::string control = base;
      control[at] = '\x05';
      EXPECT_TRUE(IsStructurallyValidUtf8(control)) << len << " " << at;
      std::string accent = base;
      // One byte becomes two, so the text grows to len + 1 and the character can straddle a block:
      // at offset 7 it fills bytes 7 and 8.
      accent.replace(at, 1, "\xc3\xa9");
      EXPECT_TRUE(IsStructurallyValidUtf8(accent)) << len << " " << at;
    }
  }
}

TEST(CoerceToStructurallyValidUtf8Test, ReplacesEveryByteWhereScanningStops) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"\x41\xe2\x82", "A??"},
      {"\x41\xed\xa0\x80\x42", "A???B"},
      {"\xc3\xa9\x80x", "\xc3\xa9?x"},
      {"\xff\xfe", "??"},
      {"abcdefgh\xf0\x9f\x98", "abcdefgh???"},
      {"\xf0\x9f\x98\x80\xc0\xaf", "\xf0\x9f\x98\x80??"},
  };
  for (const Case& c : cases) {
    std::string dest(c.in.size(), '-');
    const StringPiece fixed = CoerceToStructurallyValidUtf8(c.in, &dest[0], '?');
    EXPECT_EQ(fixed.ToString(), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(fixed.data(), dest.data());
  }
  const std::string valid = "ok \xc3\xa9";
  // Valid text comes back as the same pointer, and the null destination shows that nothing is
  // written in that case.
  EXPECT_EQ(CoerceToStructurallyValidUtf8(valid, nullptr, '?').data(), valid.data());
}

// The literals around U+00DF are split because a hex escape takes as many hex digits as follow,
// and the E after it would be read as one.
TEST(ToLowerUtf8Test, Cases) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"Hello, WORLD! @[`{ 123 AZaz", "hello, world! @[`{ 123 azaz"},
      {"\xc4\xb0", "i"},                     // U+0130: plain i
      {"\xe1\xba\x9e", "\xc3\x9f"},          // U+1E9E
      {"\xe2\x84\xa6", "\xcf\x89"},          // U+2126
      {"\xe2\x84\xaa", "k"},                 // U+212A
      {"\xe2\x84\xab", "\xc3\xa5"},          // U+212B
      {"\xce\xa3\xce\xa3 \xce\xa3", "\xcf\x83\xcf\x83 \xcf\x83"},  // no final sigma
      {"\xe1\x8e\xa0", "\xe1\x8e\xa0"},      // Cherokee stays
      {"\xc8\xba", "\xe2\xb1\xa5"},          // U+023A grows
      {"\xf0\x91\xa2\xa0", "\xf0\x91\xa3\x80"},  // Warang Citi
      {"Stra\xc3\x9f" "E \xc3\x84R\xc3\x84", "stra\xc3\x9f" "e \xc3\xa4r\xc3\xa4"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToLowerUtf8(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(ToLowerUtf8Test, TextOf2To31BytesIsLoggedAndReturnedUnchanged) {
  std::string text;
  std::string lowered;
  testing_support::LogCapture capture;
  try {
    // 2^31 is one more than the largest int, the length type of the other overload. The text and
    // its copy need 4 GiB together, so a failed allocation skips the test.
    text.assign(size_t{1} << 31, 'A');
    lowered = ToLowerUtf8(text);
  } catch (const std::bad_alloc&) {
    GTEST_SKIP() << "no room for 4 GiB of text";
  }
  // A plain comparison keeps a failure from printing two strings of 2 GiB.
  EXPECT_TRUE(lowered == text);
  ASSERT_EQ(capture.TextsAt(6).size(), 1u);
  EXPECT_NE(capture.TextsAt(6)[0].find(
                "Cannot lower-case text of 2147483648 bytes (at most 2147483647); returned "
                "unchanged\n"),
            std::string::npos);
}

TEST(ToLowerUtf8Test, TheMappingIsUnicode70) {
  std::map<int32_t, int32_t> lower(std::begin(kLower70), std::end(kLower70));
  // The map merges repeated keys, so this counts distinct code points.
  EXPECT_EQ(lower.size(), 1092u);
  int grow = 0, shrink = 0;
  for (const auto& p : lower) {
    // Growth matters to output sizing: the two that grow are U+023A and U+023E, from two bytes to
    // three. U+212A shrinks from three bytes to one.
    grow += Utf8(p.second).size() > Utf8(p.first).size();
    shrink += Utf8(p.second).size() < Utf8(p.first).size();
  }
  EXPECT_EQ(grow, 2);
  EXPECT_EQ(shrink, 20);
  const std::pair<int32_t, int32_t> known[] = {
      {'A', 'a'},        {0x0130, 'i'},     {0x1E9E, 0xDF},    {0x2126, 0x3C9},
      {0x212A, 'k'},     {0x212B, 0xE5},    {0x03A3, 0x3C3},   {0x023A, 0x2C65},
      {0x023E, 0x2C66},  {0x037F, 0x3F3},   {0xA7AB, 0x25C},   {0xA7B1, 0x287},
      {0x118A0, 0x118C0}, {0x10400, 0x10428},
  };
  // Indexing inserts 0 for an absent key, so a missing pair fails here as a wrong value. The check
  // for later additions uses count, which inserts nothing.
  for (const auto& k : known) EXPECT_EQ(lower[k.first], k.second) << std::hex << k.first;
  // Added after 7.0: Cherokee, Osage, Adlam, Old Hungarian, Georgian Mtavruli, Latin.
  for (int32_t later : {0x13A0, 0x104B0, 0x1E900, 0x10C80, 0x1C90, 0xA7B2, 0xA7C0}) {
    EXPECT_EQ(lower.count(later), 0u) << std::hex << later;
  }
}

TEST(ToLowerUtf8Test, EveryCodePointAloneAndInAsciiContext) {
  std::map<int32_t, int32_t> lower(std::begin(kLower70), std::end(kLower70));
  int mismatches = 0;
  for (int32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates have no valid UTF-8, so the sweep jumps from U+D7FF to U+E000.
    if (cp == 0xD800) cp = 0xE000;
    const auto it = lower.find(cp);
    const std::string in = Utf8(cp);
    const std::string want = Utf8(it == lower.end() ? cp : it->second);
    const std::string got = ToLowerUtf8(in);
    // ASCII on both sides makes lower-casing pass from ASCII into the character and back again.
    const std::string got_in_context = ToLowerUtf8("Ab1" + in + "CdEf");
    if ((got != want || got_in_context != "ab1" + want + "cdef") && ++mismatches <= 5) {
      ADD_FAILURE() << std::hex << "U+" << cp << " gives " << testing::PrintToString(got)
                    << " and " << testing::PrintToString(got_in_context);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// 400 bytes of U+023A become 600, so an output the size of the input cannot hold the result.
TEST(ToLowerUtf8Test, GrowingTextTakesSeveralPasses) {
  std::string in, want;
  for (int k = 0; k < 200; ++k) {
    in += "\xc8\xba";
    want += "\xe2\xb1\xa5";
  }
  EXPECT_EQ(ToLowerUtf8(in), want);
}

TEST(ToLowerUtf8Test, UpTo224BytesLowerOnTheStack) {
  for (int size : {224, 225}) {
    const std::string in(size, 'A');
    // The counter starts after the input is built and is read before the expected string is made,
    // so neither allocation is counted.
    testing_support::AllocationCounter counter;
    const std::string out = ToLowerUtf8(in);
    // The result, and past 224 bytes the pass buffer.
    EXPECT_EQ(counter.count(), size == 224 ? 1 : 2) << size;
    EXPECT_EQ(out, std::string(size, 'a'));
  }
}

TEST(ToLowerUtf8Test, InvalidTextIsLoggedAndRepairedWithSpaces) {
  testing_support::LogCapture capture;
  EXPECT_EQ(ToLowerUtf8("\x41\xff\x42"), "\x61\x20\x62");
  const std::vector<std::string> errors = capture.TextsAt(6);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("unilib.cc:"), std::string::npos);
  EXPECT_NE(errors[0].find(" Invalid UTF-8: \n"), std::string::npos);
  // The total across levels is also one, so the repair logs nothing besides the error.
  EXPECT_EQ(capture.records().size(), 1u);
}

TEST(ToLowerUtf8InternalTest, MachineAloneMatchesTheFastPath) {
  const std::string in = "MiXeD Text \xc3\x84\xc3\x96 and MORE ascii AFTER it \xce\xa3!";
  for (bool fast : {false, true}) {
    // The input's size suffices because each change here keeps its length, such as C3 84 to C3 A4.
    std::string out(in.size(), '\0');
    int consumed, filled, changed;
    EXPECT_EQ(ToLowerUtf8Internal(in, out, &consumed, &filled, &changed, true, fast), kExitOK);
    EXPECT_EQ(consumed, static_cast<int>(in.size()));
    out.resize(filled);
    EXPECT_EQ(out, "mixed text \xc3\xa4\xc3\xb6 and more ascii after it \xcf\x83!") << fast;
    // 13 ASCII capitals, two accented letters and one sigma: letters lowered on the fast path must
    // be counted too.
    EXPECT_EQ(changed, 16) << fast;
  }
}

TEST(ToLowerUtf8InternalTest, ShortOutputIsReportedFull) {
  const std::string in = "\xc8\xba\xc8\xba";
  char out[5];
  int consumed, filled, changed;
  EXPECT_EQ(ToLowerUtf8Internal(in, StringPiece(out, 3), &consumed, &filled, &changed, true,
                                true),
            kExitOutputFull);
  // Three bytes of output are fewer than the four of input, which Utf8GenericReplace refuses
  // before reading anything.
  EXPECT_EQ(consumed, 0);
  // Room for one growth only: the first character lowers, the second waits.
  EXPECT_EQ(ToLowerUtf8Internal(in, StringPiece(out, 5), &consumed, &filled, &changed, true,
                                true),
            kExitOutputFull);
  // The first character turns two bytes into three and leaves two free for the two still to come.
  // The second would need three, so it is given back whole.
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(std::string(out, filled), "\xe2\xb1\xa5");
  EXPECT_EQ(changed, 1);
}

}  // namespace
