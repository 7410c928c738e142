/*
 * Checks the limits of the usable-score test and that a result's total is the sum of its two
 * parts, including when one part is impossible.
 */
#include "inputmethod/keyboard/decoder/internal/decoder-result.h"

#include <cmath>
#include <limits>

#include "gtest/gtest.h"

namespace keyboard {
namespace decoder {
namespace {

TEST(ScoreTest, OnlyFiniteAndPositiveInfiniteScoresAreUsable) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    float score;
    bool usable;
  } kCases[] = {
      {-kInf, false},
      {std::nanf(""), false},
      {-3.4028235e38f, true},
      {std::nextafter(-3.4028235e38f, 0.0f), true},
      {0.0f, true},
      {kInf, true},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsUsableScore(c.score), c.usable) << c.score;
}

TEST(DecoderResultTest, TotalIsSpatialPlusLanguageModel) {
  DecoderResult result("hello world", -1.5f, -7.25f);
  EXPECT_EQ(result.word(), "hello world");
  // Both parts are exact in binary, so the sum can be compared without a tolerance.
  EXPECT_EQ(result.total_score(), -8.75f);
  // Negative infinity plus -7.25 stays negative infinity, so one impossible part makes the whole
  // result unusable.
  result.set_spatial_score(-std::numeric_limits<float>::infinity());
  EXPECT_FALSE(IsUsableScore(result.total_score()));
}

}  // namespace
}  // namespace decoder
}  // namespace keyboard
