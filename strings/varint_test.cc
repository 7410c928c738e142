/*
 * Checks the varint encoders and parsers against hand-written bytes first, since a round trip
 * alone would miss a mistake made the same way on both sides. Further tests cover overlong input,
 * limits that cut a varint, backward walks and packed pairs, and a random stream is read in both
 * directions. Parser input is copied into heap blocks of its exact size, so under ASan a read past
 * the end fails the test even when the returned value is right.
 */
#include "strings/varint.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// Takes ints because a braced list of chars would reject 0x80 and above as narrowing where char is
// signed.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Built on Encode64 itself, so comparisons with it show agreement with that encoder; the literal
// bytes in KnownEncodings are what pin the format.
std::string Encoded64(uint64_t v) {
  char buf[Varint::kMax64];
  return std::string(buf, Varint::Encode64(buf, v) - buf);
}

// The bytes in a heap block of exactly their size, so that ASan sees any
// read past them.
std::unique_ptr<char[]> Exact(const std::string& bytes) {
  std::unique_ptr<char[]> copy(new char[bytes.size()]);
  memcpy(copy.get(), bytes.data(), bytes.size());
  return copy;
}

// The values sit on both sides of points where the length changes, such as 127 and 128 or 2^35 - 1
// and 2^35. For 2^63 the nine low groups are empty, giving nine 80 bytes, and bit 63 is the lowest
// bit of the tenth.
TEST(VarintTest, KnownEncodings) {
  struct Case {
    uint64_t value;
    std::string bytes;
  } cases[] = {
      {0, Bytes({0x00})},
      {127, Bytes({0x7F})},
      {128, Bytes({0x80, 0x01})},
      {300, Bytes({0xAC, 0x02})},
      {(1u << 28) - 1, Bytes({0xFF, 0xFF, 0xFF, 0x7F})},
      {1u << 28, Bytes({0x80, 0x80, 0x80, 0x80, 0x01})},
      {UINT32_MAX, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      {(1ull << 35) - 1, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
      {1ull << 35, Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x01})},
      {1ull << 63, Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01})},
      {UINT64_MAX, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Encoded64(c.value), c.bytes);
    // The leading "x" shows that the append keeps what the string already holds.
    std::string appended = "x";
    Varint::Append64Slow(&appended, c.value);
    EXPECT_EQ(appended, "x" + c.bytes);
    if (c.value <= UINT32_MAX) {
      char buf[Varint::kMax32];
      const char* end = Varint::Encode32(buf, static_cast<uint32_t>(c.value));
      EXPECT_EQ(std::string(buf, end - buf), c.bytes);
      std::string s32;
      Varint::Append32Slow(&s32, static_cast<uint32_t>(c.value));
      EXPECT_EQ(s32, c.bytes);
      EXPECT_EQ(Varint::Length32NonInline(static_cast<uint32_t>(c.value)),
                static_cast<int>(c.bytes.size()));
    }
    // Every reader takes it back, reading exactly its bytes.
    std::unique_ptr<char[]> exact = Exact(c.bytes);
    const char* begin = exact.get();
    const char* end = begin + c.bytes.size();
    // Reset before each parser so that a value left by the previous one cannot pass for its
    // result.
    uint64_t v64 = 0;
    EXPECT_EQ(Varint::Parse64Fallback(begin, &v64), end);
    EXPECT_EQ(v64, c.value);
    v64 = 0;
    // The limit is the exact end, so the ten-byte cases go through the fallback and the shorter
    // ones through the byte-by-byte loop.
    EXPECT_EQ(Varint::Parse64WithLimit(begin, end, &v64), end);
    EXPECT_EQ(v64, c.value);
    v64 = 0;
    EXPECT_EQ(Varint::Parse64BackwardSlow(end, begin, &v64), begin);
    EXPECT_EQ(v64, c.value);
    EXPECT_EQ(Varint::Skip64BackwardSlow(end, begin), begin);
    if (c.value <= UINT32_MAX) {
      uint32_t v32 = 0;
      EXPECT_EQ(Varint::Parse32Fallback(begin, &v32), end);
      EXPECT_EQ(v32, c.value);
      v32 = 0;
      EXPECT_EQ(Varint::Parse32BackwardSlow(end, begin, &v32), begin);
      EXPECT_EQ(v32, c.value);
    }
  }
}

TEST(VarintTest, LengthTable) {
  EXPECT_EQ(Varint::kMax32, 5);
  EXPECT_EQ(Varint::kMax64, 10);
  EXPECT_EQ(Varint::kSlopBytes, 0);
  for (int n = 0; n <= 64; ++n) {
    // The smallest number with n significant bits. Zero is separate because a shift by -1 is
    // undefined.
    const uint64_t v = n == 0 ? 0 : 1ull << (n - 1);  // highest set bit n - 1
    EXPECT_EQ(Varint::kLengthBytesRequired[n], static_cast<int>(Encoded64(v).size())) << n;
  }
  // The largest values of 7, 14, 21 and 28 bits, then 2^28, the first to need five bytes, and 0,
  // which must not reach the bit count.
  const struct {
    uint32_t v;
    int length;
  } lengths[] = {{127, 1}, {16383, 2}, {2097151, 3}, {268435455, 4}, {268435456, 5}, {0, 1}};
  for (const auto& c : lengths) EXPECT_EQ(Varint::Length32NonInline(c.v), c.length) << c.v;
}

TEST(VarintTest, FallbacksRefuseOverlongAndDropHighBits) {
  // 7 is a marker: finding it unchanged after a refusal proves that nothing was stored.
  uint32_t v32 = 7;
  const std::string five_more = Bytes({0x80, 0x80, 0x80, 0x80, 0x80});
  // The temporary block lives until the end of the full expression, so the pointer stays valid
  // during the call.
  EXPECT_EQ(Varint::Parse32Fallback(Exact(five_more).get(), &v32), nullptr);
  EXPECT_EQ(v32, 7u);
  const std::string top = Bytes({0x80, 0x80, 0x80, 0x80, 0x7F});
  std::unique_ptr<char[]> t = Exact(top);
  EXPECT_EQ(Varint::Parse32Fallback(t.get(), &v32), t.get() + 5);
  EXPECT_EQ(v32, 0xF0000000u);  // only the fifth byte's low 4 bits count

  uint64_t v64 = 7;
  const std::string ten_more(10, '\x80');
  EXPECT_EQ(Varint::Parse64Fallback(Exact(ten_more).get(), &v64), nullptr);
  EXPECT_EQ(v64, 7u);
  // 0x7F has no continuation bit, so the varint is complete and accepted; of its seven bits only
  // the lowest fits, at bit 63.
  std::string ten = std::string(9, '\x80') + '\x7F';
  std::unique_ptr<char[]> tn = Exact(ten);
  EXPECT_EQ(Varint::Parse64Fallback(tn.get(), &v64), tn.get() + 10);
  EXPECT_EQ(v64, 1ull << 63);  // only the tenth byte's lowest bit counts
}

TEST(VarintTest, FallbacksEndAtAOneByteVarint) {
  // The byte after a one-byte varint is past its end: never read.
  std::unique_ptr<char[]> one = Exact(Bytes({0x05}));
  uint32_t v32 = 0;
  EXPECT_EQ(Varint::Parse32Fallback(one.get(), &v32), one.get() + 1);
  EXPECT_EQ(v32, 5u);
  uint64_t v64 = 0;
  EXPECT_EQ(Varint::Parse64Fallback(one.get(), &v64), one.get() + 1);
  EXPECT_EQ(v64, 5u);
}

TEST(VarintTest, ParseWithLimitNeverReadsPastTheLimit) {
  uint64_t v = 7;
  const std::string runs_on = Bytes({0x80, 0x81, 0x82});
  std::unique_ptr<char[]> r = Exact(runs_on);
  // All three bytes ask for another one, so the parse has to stop at the limit, not at a final
  // byte.
  EXPECT_EQ(Varint::Parse64WithLimit(r.get(), r.get() + 3, &v), nullptr);
  EXPECT_EQ(Varint::Parse64WithLimit(r.get(), r.get(), &v), nullptr);  // empty range
  EXPECT_EQ(v, 7u);
  // A ten-byte varint whose last byte has high bits: dropped with ten
  // readable bytes.
  const std::string ten = std::string(9, '\x80') + '\x05';
  std::unique_ptr<char[]> t = Exact(ten);
  EXPECT_EQ(Varint::Parse64WithLimit(t.get(), t.get() + 10, &v), t.get() + 10);
  EXPECT_EQ(v, 1ull << 63);
  v = 7;
  // One byte less than before moves the same data to the checked loop, which uses up nine bytes
  // and finds no end.
  EXPECT_EQ(Varint::Parse64WithLimit(t.get(), t.get() + 9, &v), nullptr);
  EXPECT_EQ(v, 7u);
  // Limit cuts a valid varint in the slow path.
  const std::string two = Bytes({0x80, 0x01});
  std::unique_ptr<char[]> tw = Exact(two);
  EXPECT_EQ(Varint::Parse64WithLimit(tw.get(), tw.get() + 1, &v), nullptr);
  EXPECT_EQ(v, 7u);
}

TEST(VarintTest, BackwardSkips) {
  // Two varints back to back: 5 in one byte, then 128 in two.
  const std::string bytes = Bytes({0x05, 0x80, 0x01});
  std::unique_ptr<char[]> b = Exact(bytes);
  EXPECT_EQ(Varint::Skip32BackwardSlow(b.get(), b.get()), nullptr);  // end at base
  // The walk must stop behind the 05, whose clear bit marks the end of the earlier varint.
  EXPECT_EQ(Varint::Skip32BackwardSlow(b.get() + 3, b.get()), b.get() + 1);
  EXPECT_EQ(Varint::Skip32BackwardSlow(b.get() + 1, b.get()), b.get());
  EXPECT_EQ(Varint::Skip32BackwardSlow(b.get() + 2, b.get()), nullptr);  // ends in 0x80
  uint32_t v = 9;
  EXPECT_EQ(Varint::Parse32BackwardSlow(b.get() + 2, b.get(), &v), nullptr);
  EXPECT_EQ(v, 9u);

  // Six bytes in one varint: one too many for the 32-bit walk, within the ten of the 64-bit walk.
  const std::string six = Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x01});
  std::unique_ptr<char[]> s = Exact(six);
  EXPECT_EQ(Varint::Skip32BackwardSlow(s.get() + 6, s.get()), nullptr);
  EXPECT_EQ(Varint::Skip64BackwardSlow(s.get() + 6, s.get()), s.get());
  // Five bytes from base, and five after a terminating byte.
  EXPECT_EQ(Varint::Skip32BackwardSlow(s.get() + 6, s.get() + 1), s.get() + 1);
  const std::string after = Bytes({0x01, 0x80, 0x80, 0x80, 0x80, 0x01});
  std::unique_ptr<char[]> a = Exact(after);
  EXPECT_EQ(Varint::Skip32BackwardSlow(a.get() + 6, a.get()), a.get() + 1);

  const std::string eleven = std::string(10, '\x80') + '\x01';
  std::unique_ptr<char[]> e = Exact(eleven);
  EXPECT_EQ(Varint::Skip64BackwardSlow(e.get() + 11, e.get()), nullptr);
  // Raising base by one hides the first 80, so the same end now has exactly ten bytes before it
  // and is accepted.
  EXPECT_EQ(Varint::Skip64BackwardSlow(e.get() + 11, e.get() + 1), e.get() + 1);
}

TEST(VarintTest, TwoValues) {
  std::string s;
  Varint::EncodeTwo32Values(&s, 0x1, 0x2);
  // a fills the low half of the byte and b the high half.
  EXPECT_EQ(s, Bytes({0x21}));
  s.clear();
  Varint::EncodeTwo32Values(&s, 0, 0);
  EXPECT_EQ(s, Bytes({0x00}));
  s.clear();
  Varint::EncodeTwo32Values(&s, UINT32_MAX, UINT32_MAX);
  EXPECT_EQ(s, Encoded64(UINT64_MAX));
  EXPECT_EQ(s.size(), 10u);

  // Pairs with 0x10 have an empty lowest group, so the first packed byte is zero while a later one
  // is not; neither direction may stop there.
  const struct {
    uint32_t a, b;
  } pairs[] = {{1, 2}, {0, 0}, {0x10, 0}, {0, 0x10}, {UINT32_MAX, 0}, {0, UINT32_MAX},
               {UINT32_MAX, UINT32_MAX}, {0x12345678, 0x9ABCDEF0}, {7, 0}};
  for (const auto& p : pairs) {
    std::string enc;
    Varint::EncodeTwo32Values(&enc, p.a, p.b);
    std::unique_ptr<char[]> e = Exact(enc);
    // Starting from 1 shows that a decoded 0 was really written.
    uint32_t a = 1, b = 1;
    EXPECT_EQ(Varint::DecodeTwo32ValuesSlow(e.get(), &a, &b), e.get() + enc.size());
    EXPECT_EQ(a, p.a);
    EXPECT_EQ(b, p.b);
  }
  uint32_t a = 1, b = 1;
  EXPECT_EQ(Varint::DecodeTwo32ValuesSlow(Exact(std::string(10, '\x80')).get(), &a, &b),
            nullptr);
  // Unlike the plain parsers, which leave their output alone on failure, this one clears both.
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 0u);
}

TEST(VarintTest, RandomRoundTrips) {
  std::mt19937_64 rng(42);
  std::string stream;
  std::vector<uint64_t> values;
  for (int i = 0; i < 2000; ++i) {
    // Shifting by 0 to 63 spreads the bit lengths; unshifted 64-bit values would nearly all take
    // nine or ten bytes.
    const uint64_t v = rng() >> (rng() % 64);
    values.push_back(v);
    Varint::Append64Slow(&stream, v);
  }
  std::unique_ptr<char[]> buf = Exact(stream);
  const char* p = buf.get();
  const char* const limit = p + stream.size();
  for (uint64_t expected : values) {
    uint64_t v;
    // Each returned position is the start of the next varint. Near the end fewer than ten bytes
    // remain, so the checked loop is used as well.
    p = Varint::Parse64WithLimit(p, limit, &v);
    // ASSERT rather than EXPECT, because after a null v is unset and p cannot be parsed from.
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(v, expected);
  }
  EXPECT_EQ(p, limit);
  // And backwards.
  for (size_t i = values.size(); i-- > 0;) {
    uint64_t v;
    // p is the end of varint i, and the start returned is also the end of varint i - 1, so the
    // loop needs no stored offsets.
    p = Varint::Parse64BackwardSlow(p, buf.get(), &v);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(v, values[i]);
  }
  EXPECT_EQ(p, buf.get());
}

}  // namespace
