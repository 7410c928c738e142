// An in-memory language model for tests: unigram and bigram tables, negative
// infinity for unknown words, and configurable next-word predictions.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_FAKE_LANGUAGE_MODEL_H_
#define INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_FAKE_LANGUAGE_MODEL_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "inputmethod/keyboard/decoder/internal/language-model-interface.h"

namespace keyboard {
namespace decoder {

class FakeLanguageModel : public LanguageModelInterface {
 public:
  using Predictions = std::vector<std::pair<std::string, float>>;

  FakeLanguageModel() = default;

  // A word is known once it has a unigram.
  void SetUnigram(const std::string& word, float log_prob);
  // Used instead of the unigram when the word follows previous.
  void SetBigram(const std::string& previous, const std::string& word, float log_prob);
  // Candidates offered after a previous word ("" for an empty history), in
  // this order. Once any are set, CanPredict is true and scorers predict.
  void SetPredictions(const std::string& previous, Predictions predictions);
  // With false, NewScorerOrNull answers null.
  void set_can_make_scorers(bool can) { can_make_scorers_ = can; }

  // Every context a scorer was asked for, in order.
  std::vector<std::string> contexts() const {
    std::lock_guard<std::mutex> lock(contexts_mutex_);
    return contexts_;
  }

  // Log-probability of word after previous ("" when it has none).
  float WordLogProb(const std::string& previous, const std::string& word) const;
  // The candidates after previous, at most max_count of them.
  Predictions PredictionsAfter(const std::string& previous, int32_t max_count) const;

  LanguageModelScorerInterface* NewScorerOrNull(const StringPiece& context,
                                                const StringPiece& second_context) override;
  bool CanPredict() override { return !predictions_.empty(); }
  bool IsInVocabulary(const StringPiece& term) override;

 private:
  std::map<std::string, float> unigrams_;
  std::map<std::pair<std::string, std::string>, float> bigrams_;
  std::map<std::string, Predictions> predictions_;
  bool can_make_scorers_ = true;
  // Sessions on several threads ask for scorers at once.
  mutable std::mutex contexts_mutex_;
  std::vector<std::string> contexts_;
};

// Scores words after the last word of its context; keeps the base class's
// empty Predict.
class FakeLanguageModelScorer : public LanguageModelScorerInterface {
 public:
  FakeLanguageModelScorer(const FakeLanguageModel* model, std::string last_context_word)
      : model_(model), last_context_word_(std::move(last_context_word)) {}

  float AuxiliaryLogProb(int32_t index) override;
  // Sum over the words, each scored after the one before it (the first after
  // the context's last word); negative infinity as soon as one is unknown.
  float Score(const std::vector<StringPiece>& words) override;

 protected:
  // The word the next prediction follows: the last of the words, else the
  // context's last word.
  std::string PreviousWord(const std::vector<StringPiece>& words) const;

  const FakeLanguageModel* const model_;
  const std::string last_context_word_;
};

// Made instead of the plain scorer when the model has predictions.
class FakePredictingScorer : public FakeLanguageModelScorer {
 public:
  using FakeLanguageModelScorer::FakeLanguageModelScorer;

  void Predict(const std::vector<StringPiece>& words, int32_t num_requested,
               std::vector<std::pair<std::string, float>>* predictions) override;
};

}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_FAKE_LANGUAGE_MODEL_H_
