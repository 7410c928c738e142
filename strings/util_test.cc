#include "strings/util.h"

#include <cstring>
#include <string>

#include "gtest/gtest.h"

namespace {

TEST(MemmatchTest, FindsFirstOccurrence) {
  const std::string hay = "abaabab";
  struct Case {
    const char* needle;
    int expected;  // offset, or -1 for null
  } cases[] = {
      {"", 0}, {"a", 0}, {"bab", 4} /* last possible start */, {"ab", 0}, {"aab", 2}, {"bab", 4}, {"abab", 3},
      {"abaababx", -1}  /* longer than the haystack */, {"bb", -1}, {"b", 1},
  };
  for (const Case& c : cases) {
    const char* hit = memmatch(hay.data(), hay.size(), c.needle, strlen(c.needle));
    EXPECT_EQ(hit == nullptr ? -1 : hit - hay.data(), c.expected) << c.needle;
  }
}

TEST(HashBytes32Test, KnownValues) {
  const uint32_t s = kStringHashSeed;
  EXPECT_EQ(kStringHashSeed, 0x12B9B0A1u);
  EXPECT_EQ(HashBytes32("", 0, s), s);
  EXPECT_EQ(HashBytes32("\xff", 1, s), s * 0x10001u ^ 0xFFu * 0x10033u);
  // One pair, then a leftover byte with the next primes.
  const uint32_t pair = s * 0x10001u ^ (uint32_t{'a'} + 256u * 'b') * 0x10033u;
  EXPECT_EQ(HashBytes32("ab", 2, s), pair);
  EXPECT_EQ(HashBytes32("abc", 3, s), pair * 0x10003u ^ uint32_t{'c'} * 0x1003Fu);
  // After 16 pairs the prime indices wrap around.
  const std::string long_text(40, 'z');
  uint32_t h = s;
  static const uint32_t P[16] = {0x10001, 0x10003, 0x10007, 0x1000F, 0x10015, 0x1001B,
                                 0x1002B, 0x1002D, 0x10033, 0x1003F, 0x10049, 0x10051,
                                 0x1005D, 0x10061, 0x1006F, 0x10073};
  for (int k = 0; k < 20; ++k) h = h * P[k % 16] ^ (uint32_t{'z'} * 257u) * P[(k + 8) % 16];
  EXPECT_EQ(HashBytes32(long_text.data(), long_text.size(), s), h);
}

}  // namespace
