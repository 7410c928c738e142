// A language model, and a scorer that binds it to one context.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_LANGUAGE_MODEL_INTERFACE_H_
#define INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_LANGUAGE_MODEL_INTERFACE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "strings/stringpiece.h"

namespace keyboard {
namespace decoder {

// Scores are natural-log probabilities; negative infinity means the model
// cannot score the words. A dynamic model may write into its stores while it
// scores, so no operation here is const.
class LanguageModelScorerInterface {
 public:
  virtual ~LanguageModelScorerInterface() = default;

  // Not called by the decoder; the leaf scorers answer negative infinity.
  virtual float AuxiliaryLogProb(int32_t index) = 0;
  // The words following the bound context.
  virtual float Score(const std::vector<StringPiece>& words) = 0;
  // Appends next-word candidates after the context and the words, each with
  // its log-probability. This default appends nothing, so a scorer that does
  // not predict may simply be asked.
  virtual void Predict(const std::vector<StringPiece>& words, int32_t num_requested,
                       std::vector<std::pair<std::string, float>>* predictions) {
    (void)words;
    (void)num_requested;
    (void)predictions;
  }
};

class LanguageModelInterface {
 public:
  virtual ~LanguageModelInterface() = default;

  // A scorer bound to the text typed before the current input, owned by the
  // caller; null when none can be made. Leaf models read only the context.
  virtual LanguageModelScorerInterface* NewScorerOrNull(
      const StringPiece& context, const StringPiece& second_context) = 0;
  virtual bool CanPredict() = 0;
  virtual bool IsInVocabulary(const StringPiece& term) = 0;
};

}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_LANGUAGE_MODEL_INTERFACE_H_
