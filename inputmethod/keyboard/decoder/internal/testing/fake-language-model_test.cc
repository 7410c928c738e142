/*
 * Checks the fake model through the scorers it hands out: sums with bigrams and unknown words,
 * predictions appended up to the requested number, and the record of contexts. Each test starts
 * from the same three unigrams and one bigram, and asks for a new scorer per call, so changes to
 * the model's settings show in the next one.
 */
#include "inputmethod/keyboard/decoder/internal/testing/fake-language-model.h"

#include <limits>
#include <memory>

#include "gtest/gtest.h"

namespace keyboard {
namespace decoder {
namespace {

constexpr float kImpossible = -std::numeric_limits<float>::infinity();

class FakeLanguageModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_.SetUnigram("the", -1.0f);
    model_.SetUnigram("cat", -5.0f);
    model_.SetUnigram("sat", -6.0f);
    // Differs from cat's unigram of -5, so a score shows which table was used.
    model_.SetBigram("the", "cat", -2.0f);
  }

  std::unique_ptr<LanguageModelScorerInterface> Scorer(const char* context) {
    return std::unique_ptr<LanguageModelScorerInterface>(
        model_.NewScorerOrNull(StringPiece(context), StringPiece("")));
  }

  FakeLanguageModel model_;
};

TEST_F(FakeLanguageModelTest, ScoresWithBigramsAfterTheContextsLastWord) {
  const struct {
    const char* context;
    std::vector<StringPiece> words;
    float expected;
  } kCases[] = {
      {"", {"cat"}, -5.0f},
      {"the ", {"cat"}, -2.0f},           // bigram after the context
      {"a the ", {"cat", "sat"}, -8.0f},  // only the last context word counts
      {"", {"the", "cat"}, -3.0f},        // bigram inside the words
      {"the ", {"cat", "dog"}, kImpossible},
      {"the ", {}, 0.0f},
  };
  // The third case adds -2 for the bigram and -6 for sat, giving -8; whole numbers this small are
  // exact in float, so EXPECT_EQ can compare them directly.
  for (const auto& c : kCases) {
    EXPECT_EQ(Scorer(c.context)->Score(c.words), c.expected) << "context '" << c.context << "'";
  }
  EXPECT_EQ(Scorer("")->AuxiliaryLogProb(7), kImpossible);
  EXPECT_TRUE(model_.IsInVocabulary("cat"));
  EXPECT_FALSE(model_.IsInVocabulary("dog"));
}

TEST_F(FakeLanguageModelTest, PredictsOnlyOnceConfigured) {
  // The entry already present shows that Predict appends and does not clear.
  std::vector<std::pair<std::string, float>> out = {{"kept", 0.0f}};
  EXPECT_FALSE(model_.CanPredict());
  Scorer("the ")->Predict({}, 5, &out);
  EXPECT_EQ(out.size(), 1u);

  model_.SetPredictions("the", {{"cat", -2.0f}, {"dog", -3.0f}, {"end", -9.0f}});
  model_.SetPredictions("", {{"the", -1.0f}});
  EXPECT_TRUE(model_.CanPredict());
  // Two of the three candidates join the kept entry, making 3.
  Scorer("the ")->Predict({}, 2, &out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1], std::make_pair(std::string("cat"), -2.0f));
  EXPECT_EQ(out[2], std::make_pair(std::string("dog"), -3.0f));

  out.clear();
  Scorer("")->Predict({"the"}, 10, &out);  // the words extend the context
  EXPECT_EQ(out.size(), 3u);
  out.clear();
  Scorer("")->Predict({}, 10, &out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].first, "the");
}

TEST_F(FakeLanguageModelTest, RecordsContextsAndCanRefuseScorers) {
  EXPECT_NE(Scorer("a b "), nullptr);
  model_.set_can_make_scorers(false);
  // The refused request still counts in contexts() below.
  EXPECT_EQ(Scorer("c "), nullptr);
  EXPECT_EQ(model_.contexts(), (std::vector<std::string>{"a b ", "c "}));
}

}  // namespace
}  // namespace decoder
}  // namespace keyboard
