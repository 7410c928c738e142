/*
 * Drives the mixture with fake models whose log-probabilities are set by hand and compares the
 * results with sums worked out in the probability domain. A test gives its fakes unigrams, bigrams
 * or predictions, builds the mixture from pointers to them, binds a scorer to a context and asks
 * it for scores or predictions. The contexts a fake records show whether it was asked for a
 * scorer, and a log capture shows which ERROR lines were written. Fakes and mixture are declared
 * before the scorer, so they are destroyed after it.
 */
#include "inputmethod/keyboard/decoder/lm/interpolated/interpolated-lm.h"

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/decoder/internal/testing/fake-language-model.h"
#include "inputmethod/keyboard/decoder/internal/testing/virtual-slot.h"
#include "testing/log_capture.h"

namespace keyboard {
namespace decoder {
namespace lm {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;
using Predictions = std::vector<std::pair<std::string, float>>;

constexpr float kImpossible = -std::numeric_limits<float>::infinity();
constexpr int kErrorPriority = 6;

#if MQ_HAVE_VIRTUAL_SLOT
// A virtual call goes through an index into the vtable, so adding or reordering virtual methods in
// the interfaces moves these numbers. Under the Itanium C++ ABI a virtual destructor takes two
// entries, which fits operations that count from 2.
TEST(InterpolatedLmLayoutTest, OperationsKeepTheirVirtualSlots) {
  EXPECT_EQ(VirtualSlotOf(&InterpolatedLm::NewScorerOrNull), 2);
  EXPECT_EQ(VirtualSlotOf(&InterpolatedLm::CanPredict), 3);
  EXPECT_EQ(VirtualSlotOf(&InterpolatedLm::IsInVocabulary), 4);
  EXPECT_EQ(VirtualSlotOf(&InterpolatedLmScorer::AuxiliaryLogProb), 2);
  EXPECT_EQ(VirtualSlotOf(&InterpolatedLmScorer::Score), 3);
  EXPECT_EQ(VirtualSlotOf(&InterpolatedLmScorer::Predict), 4);
}
#endif

// Takes ownership of the raw pointer; a null result becomes an empty unique_ptr that tests can
// compare with nullptr.
std::unique_ptr<LanguageModelScorerInterface> ScorerOf(InterpolatedLm* lm,
                                                       const char* context = "") {
  return std::unique_ptr<LanguageModelScorerInterface>(lm->NewScorerOrNull(context, ""));
}

// One fake model per weight, knowing "word" at the given log-probability
// (negative infinity: not at all).
struct ScoreCase {
  const char* name;
  // Parallel to log_probs: the loop below sizes the models by weights and reads log_probs at the
  // same indices.
  std::vector<float> weights;
  std::vector<float> log_probs;
  float expected;
};

TEST(InterpolatedLmTest, ScoreMixesProbabilitiesWithNormalisedWeights) {
  const ScoreCase cases[] = {
      {"one model keeps its score", {0.3f}, {-2.5f}, -2.5f},
      {"an impossible model adds nothing",
       {1.0f, 0.2f},
       {-2.0f, kImpossible},
       std::log(1.0f / 1.2f * std::exp(-2.0f))},
      {"every model impossible", {1.0f, 0.2f}, {kImpossible, kImpossible}, kImpossible},
      {"weights sum to 1 after normalising",
       {2.0f, 6.0f},
       {-1.0f, -3.0f},
       std::log(0.25f * std::exp(-1.0f) + 0.75f * std::exp(-3.0f))},
      {"a zero weight silences its model", {0.0f, 1.0f}, {-1.0f, -4.0f}, -4.0f},
  };
  for (const ScoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Sized once, up front: the mixture keeps pointers to the elements, which a growing vector
    // would invalidate.
    std::vector<FakeLanguageModel> models(c.weights.size());
    InterpolatedLm::WeightedModels weighted;
    for (size_t i = 0; i < models.size(); ++i) {
      // A fake that is not given the word is how a model comes to find it impossible.
      if (c.log_probs[i] != kImpossible) models[i].SetUnigram("word", c.log_probs[i]);
      weighted.emplace_back(&models[i], c.weights[i]);
    }
    InterpolatedLm lm(weighted);
    auto scorer = ScorerOf(&lm);
    ASSERT_NE(scorer, nullptr);
    const float score = scorer->Score({StringPiece("word")});
    // Infinity needs an exact comparison, since the difference of two infinities is NaN and fits
    // no tolerance.
    if (c.expected == kImpossible) {
      EXPECT_EQ(score, kImpossible);
    } else {
      EXPECT_NEAR(score, c.expected, 1e-5f);
    }
    // The fakes have no auxiliary values.
    EXPECT_EQ(scorer->AuxiliaryLogProb(0), kImpossible);
  }
}

TEST(InterpolatedLmTest, EveryModelIsBoundToTheSameContext) {
  FakeLanguageModel a, b;
  a.SetUnigram("cat", -5.0f);
  // The bigram applies only if a sees "the" as the last context word. Then a gives -1 and b its
  // unigram -5, so the mixture is about -1.675; without the context both would give -5.
  a.SetBigram("the", "cat", -1.0f);
  b.SetUnigram("cat", -5.0f);
  InterpolatedLm lm({{&a, 1.0f}, {&b, 1.0f}});
  auto scorer = ScorerOf(&lm, "see the");
  ASSERT_NE(scorer, nullptr);
  EXPECT_THAT(a.contexts(), ElementsAre("see the"));
  EXPECT_THAT(b.contexts(), ElementsAre("see the"));
  EXPECT_NEAR(scorer->Score({StringPiece("cat")}),
              std::log(0.5f * std::exp(-1.0f) + 0.5f * std::exp(-5.0f)), 1e-5f);
  EXPECT_FALSE(lm.CanPredict());
  // False even though both fakes were given "cat", so the mixture's answer does not tell whether a
  // sub-model knows a word.
  EXPECT_FALSE(lm.IsInVocabulary("cat"));
}

TEST(InterpolatedLmTest, NoModelsGiveNoScorerQuietly) {
  // Capturing starts before construction, so lines from both the constructor and NewScorerOrNull
  // would show. An empty list differs from a refused one in this silence.
  testing_support::LogCapture log;
  InterpolatedLm lm({});
  EXPECT_EQ(ScorerOf(&lm), nullptr);
  EXPECT_THAT(log.TextsAt(kErrorPriority), IsEmpty());
}

// A negative weight could make a mixture negative and a non-finite one every
// weight NaN: each such entry is left out alone, and its model never asked
// for a scorer. Only a list with nothing left to normalise is refused.
TEST(InterpolatedLmTest, BadWeightsAreLeftOutOneByOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Every model knows "word" at log-probability -(its index + 1).
  const struct {
    const char* name;
    std::vector<float> weights;
    // Ascending indices into weights, because the expected log lines are matched in order.
    std::vector<int> left_out;
    bool refused;
    // Not read for a refused list, whose 0 is a filler.
    float expected;
  } cases[] = {
      {"a negative weight", {1.0f, -0.1f}, {1}, false, -1.0f},
      {"weights cancelling out", {-1.0f, 1.0f}, {0}, false, -2.0f},
      {"a NaN weight", {1.0f, nan, 3.0f},
       {1}, false, std::log(0.25f * std::exp(-1.0f) + 0.75f * std::exp(-3.0f))},
      {"infinite weights", {inf, 1.0f, -inf}, {0, 2}, false, -2.0f},
      {"a zero weight stays in, silenced", {0.0f, -2.0f, 1.0f}, {1}, false, -3.0f},
      {"nothing left", {-1.0f, nan}, {0, 1}, true, 0.0f},
      {"all weights 0", {0.0f, 0.0f}, {}, true, 0.0f},
      {"only a zero weight left", {0.0f, -1.0f}, {1}, true, 0.0f},
      {"a sum too small to invert", {1e-45f}, {}, true, 0.0f},
      {"a sum too large to keep", {3e38f, 3e38f}, {}, true, 0.0f},
  };
  // Models keep the log-probability of their original index: with weights 1, NaN and 3, models 0
  // and 2 mix as 0.25 at -1 and 0.75 at -3. The last two rows sit at the float limits: the
  // reciprocal of 1e-45 overflows, and so does 3e38 + 3e38.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FakeLanguageModel> models(c.weights.size());
    InterpolatedLm::WeightedModels weighted;
    for (size_t i = 0; i < models.size(); ++i) {
      models[i].SetUnigram("word", -static_cast<float>(i + 1));
      weighted.emplace_back(&models[i], c.weights[i]);
    }
    testing_support::LogCapture log;
    InterpolatedLm lm(weighted);
    std::vector<::testing::Matcher<std::string>> errors;
    for (int i : c.left_out) {
      std::ostringstream weight;
      // Streaming gives the short form of a float, such as -0.1, where std::to_string would give
      // -0.100000.
      weight << c.weights[i];
      errors.push_back(EndsWith("Interpolation weight " + weight.str() + " of model " +
                                std::to_string(i) +
                                " is negative or not finite; the model is left out\n"));
    }
    if (c.refused) errors.push_back(HasSubstr("Interpolation weights cannot be normalised"));
    // Checked before a scorer is requested, so these lines must come from the constructor, with
    // the refusal after the entries left out.
    EXPECT_THAT(log.TextsAt(kErrorPriority), ElementsAreArray(errors));
    auto scorer = ScorerOf(&lm);
    for (int i : c.left_out) EXPECT_THAT(models[i].contexts(), IsEmpty()) << i;
    if (c.refused) {
      EXPECT_EQ(scorer, nullptr);
      // In a refused list even the entries that were kept, such as two zero weights, are not asked
      // for a scorer.
      for (const FakeLanguageModel& model : models) EXPECT_THAT(model.contexts(), IsEmpty());
      continue;
    }
    ASSERT_NE(scorer, nullptr);
    EXPECT_NEAR(scorer->Score({StringPiece("word")}), c.expected, 1e-5f);
  }
}

// The weights kept are normalised as if the others had never been given.
TEST(InterpolatedLmTest, LeftOutEntriesChangeNoOtherBit) {
  FakeLanguageModel a, b, c;
  a.SetUnigram("word", -1.0f);
  a.SetPredictions("", {{"word", -1.5f}});
  c.SetUnigram("word", -2.0f);
  InterpolatedLm with({{&a, 0.3f}, {&b, -0.5f}, {&c, 0.7f}});
  InterpolatedLm without({{&a, 0.3f}, {&c, 0.7f}});
  auto one = ScorerOf(&with), other = ScorerOf(&without);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(other, nullptr);
  // Compared exactly, without a tolerance. Had -0.5 entered the sum, 0.3 would be normalised to
  // 0.6 instead of 0.3.
  EXPECT_EQ(one->Score({StringPiece("word")}), other->Score({StringPiece("word")}));
  Predictions p1, p2;
  one->Predict({}, 5, &p1);
  other->Predict({}, 5, &p2);
  EXPECT_EQ(p1, p2);
  EXPECT_THAT(b.contexts(), IsEmpty());
}

TEST(InterpolatedLmTest, AModelWithoutAScorerLeavesNoScorer) {
  FakeLanguageModel a, b, c;
  // The failing model stands in the middle, so there is a scorer to clean up before it and a model
  // after it that must not be asked.
  b.set_can_make_scorers(false);
  InterpolatedLm lm({{&a, 1.0f}, {&b, 1.0f}, {&c, 1.0f}});
  // Starts after construction, so the single line expected below belongs to NewScorerOrNull.
  testing_support::LogCapture log;
  // The scorer already made for a is deleted (the leak check watches).
  EXPECT_EQ(ScorerOf(&lm, "the"), nullptr);
  EXPECT_THAT(log.TextsAt(kErrorPriority),
              ElementsAre(AllOf(StartsWith("interpolated-lm.cc:"),
                                EndsWith(" NewScorerOrNull should not return null\n"))));
  EXPECT_THAT(c.contexts(), IsEmpty());
}

TEST(InterpolatedLmTest, PredictionsAreTheUnionWithWholeMixtureProbabilities) {
  // a predicts; b scores but cannot predict; c predicts too.
  FakeLanguageModel a, b, c;
  a.SetPredictions("the", {{"x", -1.0f}, {"shared", -2.0f}, {"y", -3.0f}});
  c.SetPredictions("the", {{"shared", -0.5f}, {"w", -4.0f}});
  b.SetUnigram("x", -2.0f);
  b.SetUnigram("w", -1.5f);
  c.SetUnigram("x", -6.0f);
  // Known to both predicting models, so a fill-in from either would show.
  a.SetUnigram("shared", -0.1f);
  c.SetUnigram("shared", -0.1f);
  // The weights 2, 1 and 1 below, divided by their sum 4.
  const float wa = 0.5f, wb = 0.25f, wc = 0.25f;
  InterpolatedLm lm({{&a, 2.0f}, {&b, 1.0f}, {&c, 1.0f}});
  auto scorer = ScorerOf(&lm, "the");
  ASSERT_NE(scorer, nullptr);

  // The old entry must be gone afterwards, since Predict replaces the list.
  Predictions out = {{"stale", 0.0f}};
  // The count reaches each model (a's y is cut) but does not bound the union.
  scorer->Predict({}, 2, &out);
  ASSERT_THAT(out, SizeIs(3));
  EXPECT_EQ(out[0].first, "shared");
  EXPECT_EQ(out[1].first, "w");
  EXPECT_EQ(out[2].first, "x");
  // Predicted twice: both parts summed, no fill-in from a or c.
  EXPECT_NEAR(out[0].second, std::log(wa * std::exp(-2.0f) + wc * std::exp(-0.5f)), 1e-5f);
  // a's fill-in is impossible (the fake only scores known words).
  EXPECT_NEAR(out[1].second, std::log(wb * std::exp(-1.5f) + wc * std::exp(-4.0f)), 1e-5f);
  // c can predict but did not offer "x", so its part is filled in from its score of -6, just as
  // b's is from -2. The sum is about -1.521.
  EXPECT_NEAR(out[2].second,
              std::log(wa * std::exp(-1.0f) + wb * std::exp(-2.0f) + wc * std::exp(-6.0f)), 1e-5f);
}

TEST(InterpolatedLmTest, FillInScoresFollowTheWordsTyped) {
  FakeLanguageModel a, b;
  a.SetPredictions("big", {{"cat", -1.0f}});
  b.SetUnigram("big", -9.0f);
  b.SetUnigram("cat", -7.0f);
  b.SetBigram("big", "cat", -2.0f);
  InterpolatedLm lm({{&a, 1.0f}, {&b, 1.0f}});
  auto scorer = ScorerOf(&lm, "the");
  ASSERT_NE(scorer, nullptr);
  Predictions out;
  scorer->Predict({StringPiece("big")}, 5, &out);
  // b scores "big cat" after the context: -9 for big, then -2 for cat.
  ASSERT_THAT(out, SizeIs(1));
  // b's part moves the result by only about 4.5e-5, still more than the tolerance. Scoring "cat"
  // without "big" would use -7 and miss by far more.
  EXPECT_NEAR(out[0].second, std::log(0.5f * std::exp(-1.0f) + 0.5f * std::exp(-11.0f)), 1e-5f);
}

TEST(InterpolatedLmTest, OneModelPredictsWithItsOwnLogProbabilities) {
  FakeLanguageModel a;
  // Given out of byte order on purpose, to show that the result is sorted. The lone weight 0.7
  // normalises to 1, so the values stay as given.
  a.SetPredictions("", {{"b", -2.0f}, {"a", -1.0f}});
  InterpolatedLm lm({{&a, 0.7f}});
  auto scorer = ScorerOf(&lm);
  ASSERT_NE(scorer, nullptr);
  Predictions out;
  scorer->Predict({}, 10, &out);
  ASSERT_THAT(out, SizeIs(2));
  EXPECT_THAT(out[0].first, "a");
  EXPECT_NEAR(out[0].second, -1.0f, 1e-6f);
  EXPECT_THAT(out[1].first, "b");
  EXPECT_NEAR(out[1].second, -2.0f, 1e-6f);
}

TEST(InterpolatedLmTest, NoPredictingModelClearsTheList) {
  FakeLanguageModel a;
  // A unigram lets the fake score but not predict, so no sub-scorer supplies candidates and the
  // list must still be emptied.
  a.SetUnigram("x", -1.0f);
  InterpolatedLm lm({{&a, 1.0f}});
  auto scorer = ScorerOf(&lm);
  ASSERT_NE(scorer, nullptr);
  Predictions out = {{"stale", 0.0f}};
  scorer->Predict({}, 10, &out);
  EXPECT_THAT(out, IsEmpty());
}

}  // namespace
}  // namespace lm
}  // namespace decoder
}  // namespace keyboard
