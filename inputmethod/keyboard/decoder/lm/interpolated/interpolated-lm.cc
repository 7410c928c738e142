/*
 * Mixes several language models into one by adding their weighted probabilities and returning the
 * logarithm of the sum. The constructor chooses the models that take part and scales their weights
 * to sum to about 1. NewScorerOrNull then makes one scorer per model for a context and hands them
 * to an InterpolatedLmScorer, which owns them and combines their answers. Models, weights, scorers
 * and prediction flags are matched by index, so their orders must agree.
 */
#include "inputmethod/keyboard/decoder/lm/interpolated/interpolated-lm.h"

#include <cmath>
#include <limits>
#include <map>

#include "mobile/base/logging.h"

namespace keyboard {
namespace decoder {
namespace lm {
namespace {

// std::exp turns this back into 0, so a mixture used inside another one then adds nothing to the
// outer sum.
constexpr float kImpossible = -std::numeric_limits<float>::infinity();

// A sum of 0 or NaN (compares neither below nor above 0) is impossible.
float LogOfMixture(float sum) { return (sum < 0.0f || sum > 0.0f) ? std::log(sum) : kImpossible; }

}  // namespace

InterpolatedLm::InterpolatedLm(WeightedModels lms) {
  if (lms.empty()) return;
  // A negative weight could make a mixture negative, and its log NaN; such
  // an entry, or one with a non-finite weight, is left out on its own so the
  // other models still score.
  for (size_t i = 0; i < lms.size(); ++i) {
    const float weight = lms[i].second;
    if (weight >= 0.0f && std::isfinite(weight)) {
      lms_.push_back(lms[i]);
    } else {
      LOG(ERROR) << "Interpolation weight " << weight << " of model " << i
                 << " is negative or not finite; the model is left out";
    }
  }
  float sum = 0.0f;
  for (const auto& entry : lms_) sum += entry.second;
  // Weights 3 and 1 give a reciprocal of 0.25 and become 0.75 and 0.25. If all are 0, the
  // reciprocal is infinite and 0 times it is NaN, which the loop below catches.
  const float reciprocal = 1.0f / sum;
  std::vector<float> weights;
  // All weights 0 (or none left) give no finite weight; a sum that overflows
  // would give every weight 0 and every score negative infinity.
  bool usable = std::isfinite(sum) && !lms_.empty();
  for (const auto& entry : lms_) {
    const float weight = entry.second * reciprocal;
    if (!std::isfinite(weight)) usable = false;
    weights.push_back(weight);
  }
  if (!usable) {
    LOG(ERROR) << "Interpolation weights cannot be normalised (" << lms_.size()
               << " models, weights summing to " << sum << ")";
    // lms_ may hold entries here; it is the empty normalised_weights_ that makes NewScorerOrNull
    // return null.
    return;
  }
  normalised_weights_ = std::move(weights);
}

InterpolatedLm::~InterpolatedLm() = default;

LanguageModelScorerInterface* InterpolatedLm::NewScorerOrNull(const StringPiece& context,
                                                              const StringPiece& second_context) {
  if (normalised_weights_.empty()) return nullptr;
  InterpolatedLmScorer::WeightedScorers scorers;
  std::vector<bool> can_predict;
  for (size_t i = 0; i < lms_.size(); ++i) {
    LanguageModelScorerInterface* scorer = lms_[i].first->NewScorerOrNull(context, second_context);
    if (scorer == nullptr) {
      LOG(ERROR) << "NewScorerOrNull should not return null";
      // One null fails the whole mixture, and the scorers made so far have no other owner yet.
      for (auto& made : scorers) delete made.first;
      return nullptr;
    }
    scorers.emplace_back(scorer, normalised_weights_[i]);
    can_predict.push_back(lms_[i].first->CanPredict());
  }
  return new InterpolatedLmScorer(std::move(scorers), std::move(can_predict));
}

// Answers false without asking the models, so false does not mean that they all lack the term.
bool InterpolatedLm::IsInVocabulary(const StringPiece& term) {
  (void)term;
  return false;
}

InterpolatedLmScorer::InterpolatedLmScorer(WeightedScorers scorers, std::vector<bool> can_predict)
    : scorers_(std::move(scorers)), can_predict_(std::move(can_predict)) {}

InterpolatedLmScorer::~InterpolatedLmScorer() {
  for (auto& entry : scorers_) delete entry.first;
}

float InterpolatedLmScorer::AuxiliaryLogProb(int32_t index) {
  if (scorers_.empty()) return kImpossible;
  float sum = 0.0f;
  for (auto& entry : scorers_) sum += std::exp(entry.first->AuxiliaryLogProb(index)) * entry.second;
  return LogOfMixture(sum);
}

float InterpolatedLmScorer::Score(const std::vector<StringPiece>& words) {
  if (scorers_.empty()) return kImpossible;
  float sum = 0.0f;
  // With weights 0.75 and 0.25, probabilities 0.2 and 0.4 add up to 0.15 + 0.1 = 0.25, and the
  // result is log 0.25.
  for (auto& entry : scorers_) sum += std::exp(entry.first->Score(words)) * entry.second;
  return LogOfMixture(sum);
}

void InterpolatedLmScorer::Predict(const std::vector<StringPiece>& words, int32_t num_requested,
                                   std::vector<std::pair<std::string, float>>* predictions) {
  predictions->clear();
  struct Candidate {
    float probability = 0.0f;
    std::vector<bool> predicted_by;
  };
  // Ordered, so the union comes out in byte order.
  std::map<std::string, Candidate> candidates;
  std::vector<std::pair<std::string, float>> answer;
  for (size_t i = 0; i < scorers_.size(); ++i) {
    if (!can_predict_[i]) continue;
    // Needed because a scorer may append to the vector, as DynamicLmScorer does; old entries would
    // be counted again for the next model.
    answer.clear();
    scorers_[i].first->Predict(words, num_requested, &answer);
    for (const auto& prediction : answer) {
      Candidate& candidate = candidates[prediction.first];
      candidate.probability += std::exp(prediction.second) * scorers_[i].second;
      // Sizes the flags to all false on a word's first appearance and changes nothing later.
      candidate.predicted_by.resize(scorers_.size());
      candidate.predicted_by[i] = true;
    }
  }
  std::vector<StringPiece> extended = words;
  extended.emplace_back();
  for (auto& entry : candidates) {
    Candidate& candidate = entry.second;
    if (scorers_.size() >= 2) {
      extended.back() = StringPiece(entry.first);
      for (size_t j = 0; j < scorers_.size(); ++j) {
        // Models that did not offer the word, including those that cannot predict, add their share
        // through Score, so each word is weighed by the full mixture.
        if (candidate.predicted_by[j]) continue;
        candidate.probability += std::exp(scorers_[j].first->Score(extended)) * scorers_[j].second;
      }
    }
    // The union is neither sorted by probability nor cut to num_requested.
    predictions->emplace_back(entry.first, std::log(candidate.probability));
  }
}

}  // namespace lm
}  // namespace decoder
}  // namespace keyboard
