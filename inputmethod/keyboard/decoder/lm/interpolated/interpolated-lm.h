// The one language model the decoder is given: a mixture, in the probability
// domain, of every model in use, with the weights normalised to sum to 1.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_LM_INTERPOLATED_INTERPOLATED_LM_H_
#define INPUTMETHOD_KEYBOARD_DECODER_LM_INTERPOLATED_INTERPOLATED_LM_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "inputmethod/keyboard/decoder/internal/language-model-interface.h"
#include "strings/stringpiece.h"

namespace keyboard {
namespace decoder {
namespace lm {

// Does not own its models, which must outlive it.
class InterpolatedLm : public LanguageModelInterface {
 public:
  using WeightedModels = std::vector<std::pair<LanguageModelInterface*, float>>;

  // An entry with a negative or non-finite weight is left out, with one
  // ERROR line naming it; the rest are normalised. When they cannot be (no
  // positive weight is left), the list is refused with one more ERROR line
  // and the model makes no scorers.
  explicit InterpolatedLm(WeightedModels lms);
  ~InterpolatedLm() override;

  // Null without models, for a refused list, or when a model makes none.
  LanguageModelScorerInterface* NewScorerOrNull(const StringPiece& context,
                                                const StringPiece& second_context) override;
  // The mixture's scorers predict all the same.
  bool CanPredict() override { return false; }
  bool IsInVocabulary(const StringPiece& term) override;

 private:
  // The entries kept, in the order given.
  WeightedModels lms_;
  // Normalised weight of each entry of lms_; empty when the list is refused.
  std::vector<float> normalised_weights_;
};

// One scorer per model, all bound to the same context. Owns them.
class InterpolatedLmScorer : public LanguageModelScorerInterface {
 public:
  using WeightedScorers = std::vector<std::pair<LanguageModelScorerInterface*, float>>;

  // can_predict holds each model's CanPredict, in the order of scorers.
  InterpolatedLmScorer(WeightedScorers scorers, std::vector<bool> can_predict);
  ~InterpolatedLmScorer() override;

  InterpolatedLmScorer(const InterpolatedLmScorer&) = delete;
  InterpolatedLmScorer& operator=(const InterpolatedLmScorer&) = delete;

  // Negative infinity only when every sub-scorer finds the words impossible.
  float AuxiliaryLogProb(int32_t index) override;
  float Score(const std::vector<StringPiece>& words) override;
  // Replaces *predictions with the union of the predicting sub-scorers'
  // candidates, in byte order, each with its whole mixture log-probability.
  // num_requested goes to each sub-scorer and does not bound the union.
  void Predict(const std::vector<StringPiece>& words, int32_t num_requested,
               std::vector<std::pair<std::string, float>>* predictions) override;

 private:
  WeightedScorers scorers_;
  std::vector<bool> can_predict_;
};

}  // namespace lm
}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_LM_INTERPOLATED_INTERPOLATED_LM_H_
