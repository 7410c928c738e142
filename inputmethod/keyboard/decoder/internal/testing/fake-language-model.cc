/*
 * Answers scoring and prediction requests from in-memory tables that the setters fill.
 * NewScorerOrNull cuts the context down to its last word and binds that to a scorer, which looks
 * everything up in the model through a plain pointer, so the model must outlive its scorers. Table
 * changes therefore reach existing scorers, but whether a scorer predicts is fixed when it is
 * made.
 */
#include "inputmethod/keyboard/decoder/internal/testing/fake-language-model.h"

#include <algorithm>
#include <limits>

namespace keyboard {
namespace decoder {
namespace {

constexpr float kImpossible = -std::numeric_limits<float>::infinity();

// Only spaces separate words, and trailing ones are skipped: for "a the ", end is 4 and space is
// 1, so three characters from 2 give "the". Empty or all-space text gives "".
std::string LastWordOf(const StringPiece& text) {
  const std::string s = text.ToString();
  const size_t end = s.find_last_not_of(' ');
  if (end == std::string::npos) return "";
  const size_t space = s.rfind(' ', end);
  const size_t begin = space == std::string::npos ? 0 : space + 1;
  return s.substr(begin, end + 1 - begin);
}

}  // namespace

void FakeLanguageModel::SetUnigram(const std::string& word, float log_prob) {
  unigrams_[word] = log_prob;
}

void FakeLanguageModel::SetBigram(const std::string& previous, const std::string& word,
                                  float log_prob) {
  bigrams_[{previous, word}] = log_prob;
}

void FakeLanguageModel::SetPredictions(const std::string& previous, Predictions predictions) {
  predictions_[previous] = std::move(predictions);
}

float FakeLanguageModel::WordLogProb(const std::string& previous,
                                     const std::string& word) const {
  const auto unigram = unigrams_.find(word);
  // The unigram decides whether a word is known, so a bigram alone leaves it impossible.
  if (unigram == unigrams_.end()) return kImpossible;
  const auto bigram = bigrams_.find({previous, word});
  return bigram != bigrams_.end() ? bigram->second : unigram->second;
}

FakeLanguageModel::Predictions FakeLanguageModel::PredictionsAfter(
    const std::string& previous, int32_t max_count) const {
  const auto found = predictions_.find(previous);
  // A negative count must stop here, as the cast to size_t below would make it huge.
  if (found == predictions_.end() || max_count <= 0) return {};
  const Predictions& all = found->second;
  const size_t count = std::min(all.size(), static_cast<size_t>(max_count));
  return Predictions(all.begin(), all.begin() + count);
}

LanguageModelScorerInterface* FakeLanguageModel::NewScorerOrNull(
    const StringPiece& context, const StringPiece& second_context) {
  (void)second_context;
  {
    // Recorded before the refusal check, so refused requests show up in contexts() too.
    std::lock_guard<std::mutex> lock(contexts_mutex_);
    contexts_.push_back(context.ToString());
  }
  if (!can_make_scorers_) return nullptr;
  if (CanPredict()) return new FakePredictingScorer(this, LastWordOf(context));
  return new FakeLanguageModelScorer(this, LastWordOf(context));
}

bool FakeLanguageModel::IsInVocabulary(const StringPiece& term) {
  return unigrams_.count(term.ToString()) > 0;
}

float FakeLanguageModelScorer::AuxiliaryLogProb(int32_t index) {
  (void)index;
  return kImpossible;
}

float FakeLanguageModelScorer::Score(const std::vector<StringPiece>& words) {
  // An empty list returns this 0, which is probability 1.
  float total = 0.0f;
  std::string previous = last_context_word_;
  for (const StringPiece& word : words) {
    std::string current = word.ToString();
    const float log_prob = model_->WordLogProb(previous, current);
    if (log_prob == kImpossible) return kImpossible;
    total += log_prob;
    previous = std::move(current);
  }
  return total;
}

std::string FakeLanguageModelScorer::PreviousWord(const std::vector<StringPiece>& words) const {
  return words.empty() ? last_context_word_ : words.back().ToString();
}

void FakePredictingScorer::Predict(const std::vector<StringPiece>& words, int32_t num_requested,
                                   std::vector<std::pair<std::string, float>>* predictions) {
  // PredictionsAfter returns a copy, so moving strings out leaves the model's table intact.
  for (auto& candidate : model_->PredictionsAfter(PreviousWord(words), num_requested)) {
    predictions->push_back(std::move(candidate));
  }
}

}  // namespace decoder
}  // namespace keyboard
