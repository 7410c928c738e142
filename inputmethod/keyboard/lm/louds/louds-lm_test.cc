/*
 * Builds a small order-3 model as bytes in memory, maps it, and checks scoring, term id sequences
 * and next-word prediction against it. Expected scores are written as the model's own value codes
 * run through the default quantizer, plus -1 for a back-off step and -2 for a capital, so each one
 * shows which n-gram must have answered. Changing a code in the fixture therefore shifts the
 * expectations of several tests. The list that keeps the best K pairs is tested alone, without a
 * model.
 */
#include "inputmethod/keyboard/lm/louds/louds-lm.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/lm/louds/proto/louds-lm.pb.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"
#include "nlp/common/internal/quantizer.h"

namespace keyboard {
namespace lm {
namespace louds {
namespace {

using model_writer::ModelBuilder;
using model_writer::Value;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Cost of an 8-bit code with the default quantizer max 25.
float Cost(int code) { return EqualSizeBinQuantizer(25.0f, 8).Decode(code); }

// Order 3, back-off -1, capitalisation penalty -2. "x" and "Zed" are in the
// lexicon without term ids.
class LoudsLmScoringTest : public ::testing::Test {
 protected:
  void SetUp() override { Load(LoudsLmParams()); }

  // Can be called again within a test to replace the model from SetUp; the back-off and the
  // penalty are set here whatever params holds.
  void Load(LoudsLmParams params) {
    params.set_backoff_logp(-1.0f);
    params.set_capitalization_penalty(-2.0f);
    ModelBuilder b;
    b.SetParams(params);
    // No expected score uses code 100, so a score wrongly taken from the lexicon for a word with a
    // stored n-gram would show up.
    for (const char* word : {"alpha", "beta", "wolf", "lion", "cat", "Wolf"}) {
      b.AddWord(word, Value::Code(100));
    }
    // "x" and "Zed" share code 51 so that one lexicon log probability serves the expectations of
    // both.
    b.AddWord("x", Value::Code(51), /*has_term_id=*/false);
    b.AddWord("Zed", Value::Code(51), /*has_term_id=*/false);
    b.AddNgram({"wolf"}, Value::Code(40));
    b.AddNgram({"lion"}, Value::Code(50));
    b.AddNgram({"cat"}, Value::Code(60));
    b.AddNgram({"Wolf"}, Value::Code(70));
    b.AddNgram({"alpha", "beta", "wolf"}, Value::Code(10));
    b.AddNgram({"alpha", "beta", "lion"}, Value::Code(5));
    b.AddNgram({"beta", "wolf"}, Value::Code(20));
    b.AddNgram({"beta", "lion"}, Value::Code(30));
    b.AddNgram({"beta", "Wolf"}, Value::Code(80));
    b.AddNgram({"alpha", "</S>"}, Value::Code(1));
    b.AddNgram({"alpha", "beta"}, Value::Code(15));
    bytes_ = model_writer::BuildModelBytes(&b);
    // The model starts from default parameters; those set above reach it only through the
    // parameter block in the bytes.
    lm_.reset(new LoudsLm(LoudsLmParams()));
    ASSERT_TRUE(lm_->Map(bytes_.data(), bytes_.size()));
    ASSERT_EQ(lm_->max_order(), 3);
  }

  std::vector<uint16_t> Ids(const std::vector<std::string>& words) const {
    return lm_->GetTermIds(words);
  }

  // Map uses these bytes in place, so they must outlive lm_; declared first, they are destroyed
  // after it.
  std::string bytes_;
  std::unique_ptr<LoudsLm> lm_;
};

TEST_F(LoudsLmScoringTest, BackOffCapitalisationAndLexiconFallBack) {
  float x_log_prob = 0;
  ASSERT_TRUE(lm_->lexicon()->GetTermLogProb(lm_->lexicon()->FindNode("x", 1), &x_log_prob));
  struct Case {
    const char* name;
    std::vector<std::string> context;
    std::vector<StringPiece> terms;
    float expected;
  };
  // Back-off is counted from the query's length, capped at the order, and unknown context words
  // count too: {"beta", "nothing"} then "wolf" leaves only the unigram, two positions short,
  // giving -2 - Cost(40). {"beta"} then "Wolf" is a two-word query fully matched by a bigram, so
  // nothing is added. The capital's -2 comes only when a query with context falls to the unigram
  // or the lexicon.
  const Case cases[] = {
      {"trigram stored", {"alpha", "beta"}, {"wolf"}, -Cost(10)},
      {"bigram only", {"beta", "beta"}, {"wolf"}, -1.0f - Cost(20)},
      {"unigram only", {"alpha", "beta"}, {"cat"}, -2.0f - Cost(60)},
      {"context word without an id", {"nothing", "beta"}, {"wolf"}, -1.0f - Cost(20)},
      {"context word without an id ends the context", {"beta", "nothing"}, {"wolf"},
       -2.0f - Cost(40)},
      {"capital by unigram back-off", {"alpha", "alpha"}, {"Wolf"}, -2.0f - 2.0f - Cost(70)},
      {"capital by a stored bigram", {"alpha", "beta"}, {"beta", "Wolf"}, -1.0f - Cost(80)},
      {"capital by a stored bigram after one word", {"beta"}, {"Wolf"}, -Cost(80)},
      {"earlier terms are context", {}, {"alpha", "beta", "wolf"}, -Cost(10)},
      {"lexicon fall-back after one word", {"beta"}, {"x"}, x_log_prob - 1.0f},
      {"lexicon fall-back with a capital", {"beta"}, {"Zed"}, x_log_prob - 1.0f - 2.0f},
      {"lexicon fall-back alone", {}, {"x"}, x_log_prob},
      {"lexicon fall-back alone, capital", {}, {"Zed"}, x_log_prob},
      {"unigram without context", {}, {"wolf"}, -Cost(40)},
      {"capital unigram without context", {}, {"Wolf"}, -Cost(70)},
      {"context only", {"alpha", "beta"}, {}, -Cost(15)},
      {"ids only, trigram stored", {"alpha", "beta", "wolf"}, {}, -Cost(10)},
      {"ids only, unigram back-off", {"alpha", "beta", "cat"}, {}, -2.0f - Cost(60)},
      {"ids only, capital by unigram back-off", {"alpha", "alpha", "Wolf"}, {},
       -2.0f - 2.0f - Cost(70)},
      {"ids only, capital by a stored bigram", {"alpha", "beta", "Wolf"}, {}, -1.0f - Cost(80)},
  };
  for (const Case& c : cases) {
    float log_prob = 1.0f;
    ASSERT_TRUE(lm_->GetLogProb(Ids(c.context), c.terms, &log_prob)) << c.name;
    EXPECT_FLOAT_EQ(log_prob, c.expected) << c.name;
  }
  // 1.0 cannot be a log probability, so finding it unchanged at the end shows that failed calls
  // leave the output alone.
  float log_prob = 1.0f;
  EXPECT_FALSE(lm_->GetLogProb(Ids({"beta"}), {"nothing"}, &log_prob));
  EXPECT_FALSE(lm_->GetLogProb({}, {"alph"}, &log_prob)) << "a prefix, not a word";
  EXPECT_FALSE(lm_->GetLogProb({}, {}, &log_prob));
  EXPECT_EQ(log_prob, 1.0f);
}

TEST_F(LoudsLmScoringTest, TermIdSequences) {
  const std::vector<uint16_t> context = Ids({"alpha", "nothing", "beta", "wolf"});
  EXPECT_EQ(context[1], 2);
  const uint16_t cat = Ids({"cat"})[0];
  const uint16_t beta = context[2], wolf = context[3];
  // The limit of 3 is filled before the walk reaches the unknown id, which lies just behind
  // "beta".
  EXPECT_EQ(lm_->BuildTermIdSequence(context, {"cat"}, 3),
            (std::vector<uint16_t>{beta, wolf, cat}));
  EXPECT_EQ(lm_->BuildTermIdSequence(context, {"cat"}, 9),
            (std::vector<uint16_t>{beta, wolf, cat}))
      << "stops at the unknown context id";
  EXPECT_EQ(lm_->BuildTermIdSequence(context, {"nothing", "cat"}, 9),
            (std::vector<uint16_t>{cat}))
      << "an unknown term drops the context";
  // The walk starts at the last term, so an unknown one there leaves nothing.
  EXPECT_TRUE(lm_->BuildTermIdSequence(context, {"cat", "nothing"}, 9).empty());
  EXPECT_EQ(lm_->BuildTermIdSequence(context, {"beta", "cat"}, 1),
            (std::vector<uint16_t>{cat}));
}

TEST_F(LoudsLmScoringTest, PredictionKeepsTheBestKWithoutReservedWords) {
  std::map<std::string, float> out;
  // "beta" has three continuations, with codes 20, 30 and 80; k = 2 drops "Wolf" at 80.
  lm_->PredictNextTerms({}, {"beta"}, 2, &out);
  EXPECT_THAT(out, UnorderedElementsAre(Pair("wolf", -Cost(20)), Pair("lion", -Cost(30))));

  out.clear();
  lm_->PredictNextTerms({}, {"beta"}, 0, &out);
  EXPECT_TRUE(out.empty());

  // "</S>" is the best continuation of "alpha": it takes a place in the
  // list and is then dropped.
  lm_->PredictNextTerms({}, {"alpha"}, 1, &out);
  EXPECT_TRUE(out.empty());
  lm_->PredictNextTerms({}, {"alpha"}, 2, &out);
  EXPECT_THAT(out, UnorderedElementsAre(Pair("beta", -Cost(15))));

  // A word reached through several contexts keeps its best score; the map
  // is added to, not cleared.
  out = {{"lion", 0.0f}};
  // "wolf" gets -Cost(10) from the two-word context, beating -1 - Cost(20) from "beta" alone. The
  // 0 already stored for "lion" beats both of its scores.
  lm_->PredictNextTerms(Ids({"alpha"}), {"beta"}, 10, &out);
  EXPECT_THAT(out, UnorderedElementsAre(Pair("wolf", -Cost(10)), Pair("lion", 0.0f),
                                        Pair("Wolf", -1.0f - Cost(80))));

  out.clear();
  lm_->PredictNextTerms({}, {"nothing"}, 5, &out);
  EXPECT_TRUE(out.empty()) << "no context id remains";
}

TEST_F(LoudsLmScoringTest, UnigramFloorAppliesAfterTwoContextWords) {
  LoudsLmParams params;
  params.set_min_prediction_unigram_logp(-4.5f);  // between wolf's and lion's
  Load(params);
  std::map<std::string, float> out;
  lm_->PredictNextTerms(Ids({"alpha"}), {"beta"}, 10, &out);
  EXPECT_FLOAT_EQ(out.at("wolf"), -Cost(10));
  // The unigram of "lion", code 50, is about -4.9 and under the floor, so its trigram with code 5
  // is passed over and the backed-off bigram remains.
  EXPECT_FLOAT_EQ(out.at("lion"), -1.0f - Cost(30)) << "only the one-word context offers it";
}

TEST(BestKTest, KeepsTheKHighestScores) {
  LoudsLm::BestK best(3);
  const float scores[] = {-5, -1, -7, -3, -2, -9, -4};
  // The first three scores fill the list; then -3 displaces -7 and -2 displaces -5, while -9 and
  // -4 fail to beat the lowest kept score.
  for (uint16_t i = 0; i < 7; ++i) best.Offer(i, scores[i]);
  std::vector<std::pair<uint16_t, float>> kept = best.Take();
  // Take promises no order, so the pairs are sorted by id before comparing.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::pair<uint16_t, float>>{{1, -1}, {3, -3}, {4, -2}}));

  LoudsLm::BestK two(2);
  two.Offer(1, -1);
  EXPECT_EQ(two.Take().size(), 1u) << "while filling every pair is kept";
  LoudsLm::BestK none(0);
  none.Offer(1, 0);
  EXPECT_TRUE(none.Take().empty());
}

}  // namespace
}  // namespace louds
}  // namespace lm
}  // namespace keyboard
