/*
 * Loads the touch data and context into the session, then decodes once into a fresh vector, with
 * null as Decode's second argument.
 */
#include "inputmethod/keyboard/decoder/internal/testing/decode-once.h"

namespace keyboard {
namespace decoder {

std::vector<DecoderResult> DecodeOnce(DecoderSessionInterface* session, const TouchData& data,
                                      const std::string& context) {
  session->SetTouchData(data, context, "");
  std::vector<DecoderResult> results;
  session->Decode(&results, nullptr);
  return results;
}

}  // namespace decoder
}  // namespace keyboard
