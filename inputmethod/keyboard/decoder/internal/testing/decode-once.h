// One decode of touch input on a session, for tests.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_DECODE_ONCE_H_
#define INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_DECODE_ONCE_H_

#include <string>
#include <vector>

#include "inputmethod/keyboard/decoder/internal/decoder-interfaces.h"

namespace keyboard {
namespace decoder {

// Hands the session the touch data after the context (no second context)
// and returns what one decode finds, best first.
std::vector<DecoderResult> DecodeOnce(DecoderSessionInterface* session, const TouchData& data,
                                      const std::string& context = "");

}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_DECODE_ONCE_H_
