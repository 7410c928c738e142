/*
 * Checks the bin arithmetic, clamping, rounding and fatal arguments of EqualSizeBinQuantizer,
 * mostly with 8 bits over [0, 25].
 */
#include "nlp/common/internal/quantizer.h"

#include <cmath>

#include "gtest/gtest.h"

namespace {

TEST(QuantizerTest, EightBitsOverTwentyFive) {
  EqualSizeBinQuantizer q(25.0f, 8);
  EXPECT_TRUE(q.is_initialized());
  EXPECT_EQ(q.max_encoded(), 255u);
  EXPECT_EQ(q.bin_size(), 25.0f / 255.0f);
  EXPECT_EQ(q.Decode(0), 0.0f);
  // 51 is a fifth of 255, so it decodes to a fifth of 25.
  EXPECT_EQ(q.Decode(51), 5.0f);
  EXPECT_EQ(q.Decode(255), 25.0f);
}

TEST(QuantizerTest, EncodeClampsAndRoundsHalfUp) {
  EqualSizeBinQuantizer q(25.0f, 8);
  // 25 / 510 is half a bin and rounds up to 1, while 0.0490196 lies just below that and gives 0.
  // Values outside the range, infinities included, take the end codes.
  struct Case {
    float x;
    uint32_t code;
  } cases[] = {
      {-1.0f, 0}, {0.0f, 0}, {25.0f, 255}, {30.0f, 255},
      {25.0f / 510.0f, 1}, {0.0490196f, 0}, {-INFINITY, 0}, {INFINITY, 255},
  };
  for (const Case& c : cases) EXPECT_EQ(q.Encode(c.x), c.code) << c.x;
}

TEST(QuantizerTest, EveryEightBitCodeRoundTrips) {
  EqualSizeBinQuantizer q(25.0f, 8);
  // Rounding to the nearest code absorbs the float error of the multiplication and division;
  // truncating could land one code lower.
  for (uint32_t code = 0; code <= 255; ++code) {
    EXPECT_EQ(q.Encode(q.Decode(code)), code);
  }
}

TEST(QuantizerTest, ThirtyTwoBitsAndReinit) {
  EqualSizeBinQuantizer q(8.0f, 32);
  EXPECT_EQ(q.max_encoded(), 0xFFFFFFFFu);
  // At 32 bits the width is max / 2^32, not max divided by the largest code as for smaller sizes.
  EXPECT_EQ(q.bin_size(), 8.0f / 4294967296.0f);
  q.Init(10.0f, 4);
  EXPECT_EQ(q.max_encoded(), 15u);
  EXPECT_EQ(q.bin_size(), 10.0f / 15.0f);
  EXPECT_EQ(q.max(), 10.0f);
  EXPECT_EQ(q.nbits(), 4);
}

TEST(QuantizerDeathTest, BadParametersAndCodesAreFatal) {
  EXPECT_DEATH(EqualSizeBinQuantizer(1.0f, 0), "Check failed: nbits > 0 ");
  EXPECT_DEATH(EqualSizeBinQuantizer(1.0f, 33), "Check failed: nbits <= 32 ");
  EXPECT_DEATH(EqualSizeBinQuantizer(-0.5f, 8), "Check failed: max >= 0.0 ");
  EqualSizeBinQuantizer q(25.0f, 8);
  // 256 is the first code past the largest one, 255.
  EXPECT_DEATH(q.Decode(256), "Check failed: max_encoded_ >= i ");
}

}  // namespace
