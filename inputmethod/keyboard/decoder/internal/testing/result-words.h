// The words of decoder results, for tests that compare them.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_RESULT_WORDS_H_
#define INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_RESULT_WORDS_H_

#include <string>
#include <vector>

#include "inputmethod/keyboard/decoder/internal/decoder-result.h"

namespace keyboard {
namespace decoder {

// Each result's word, in the results' order.
std::vector<std::string> ResultWords(const std::vector<DecoderResult>& results);

}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_RESULT_WORDS_H_
