// Small static models for the service tests.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_ANDROID_TESTING_STATIC_MODEL_H_
#define INPUTMETHOD_KEYBOARD_DECODER_ANDROID_TESTING_STATIC_MODEL_H_

#include <string>
#include <vector>

#include "inputmethod/keyboard/lm/louds/proto/louds-lm.pb.h"

namespace keyboard {
namespace decoder {
namespace android {

// The model file of the words, in order at log-probabilities -2, -3, -4 and
// on, with the parameters.
std::string ModelBytes(const ::keyboard::lm::LoudsLmParams& params,
                       const std::vector<std::string>& words);

}  // namespace android
}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_ANDROID_TESTING_STATIC_MODEL_H_
