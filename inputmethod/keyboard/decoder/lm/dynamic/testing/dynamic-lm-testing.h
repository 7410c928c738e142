// Test support for dynamic models: a text dump of everything a model
// answers.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_LM_DYNAMIC_TESTING_DYNAMIC_LM_TESTING_H_
#define INPUTMETHOD_KEYBOARD_DECODER_LM_DYNAMIC_TESTING_DYNAMIC_LM_TESTING_H_

#include <string>
#include <vector>

#include "inputmethod/keyboard/decoder/lm/dynamic/dynamic-lm.h"

namespace keyboard {
namespace decoder {
namespace lm {
namespace testing {

// Every id, count, listing record, score and prediction the model gives
// for the words (each also tried as a one- and two-word context), as text
// with exact float bits. Scoring may write into the stores. The listing
// takes time quadratic in the vocabulary; large models leave it out.
std::string Snapshot(DynamicLm* lm, const std::vector<std::string>& words,
                     bool with_listing = true);

}  // namespace testing
}  // namespace lm
}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_LM_DYNAMIC_TESTING_DYNAMIC_LM_TESTING_H_
