// What the decoder offers the service: a factory of decoders, decoders that
// make sessions for a keyboard layout, and sessions that decode touch input.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_DECODER_INTERFACES_H_
#define INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_DECODER_INTERFACES_H_

#include <memory>
#include <string>
#include <vector>

#include "inputmethod/keyboard/decoder/internal/decoder-result.h"
#include "inputmethod/keyboard/decoder/internal/language-model-interface.h"
#include "inputmethod/keyboard/decoder/internal/lexicon-interface.h"
#include "inputmethod/keyboard/decoder/proto/decoder-debug.pb.h"
#include "inputmethod/keyboard/decoder/proto/decoder-params.pb.h"
#include "inputmethod/keyboard/decoder/proto/keyboard.pb.h"
#include "inputmethod/keyboard/decoder/proto/touch-points.pb.h"

namespace keyboard {
namespace decoder {

// Asks one decode to record what it did. The caller owns the record and the
// message.
struct DecodeDebugRequest {
  // Filled by the decode; null records nothing.
  DecoderDebug* debug = nullptr;
};

// Used by one thread at a time. SetTouchData comes before each Decode; a
// session keeps its search state when new touch data extends the old.
class DecoderSessionInterface {
 public:
  virtual ~DecoderSessionInterface() = default;

  // Fills the results, best first; they must come in empty. The request may
  // be null.
  virtual void Decode(std::vector<DecoderResult>* results,
                      const DecodeDebugRequest* debug_request) = 0;
  virtual void SetTouchData(const TouchData& touch_data, const std::string& context,
                            const std::string& second_context) = 0;
};

// Read-only once built. It and its sessions keep plain pointers to the
// lexicons and models and never delete them, not even in their destructors.
class DecoderInterface {
 public:
  virtual ~DecoderInterface() = default;

  // A new session owned by the caller, or null when no keyboard can be built
  // from the layout.
  virtual DecoderSessionInterface* CreateSession(const KeyboardLayout& layout) const = 0;
};

class DecoderFactoryInterface {
 public:
  virtual ~DecoderFactoryInterface() = default;

  // The lexicons and models must outlive the decoder and its sessions.
  virtual std::unique_ptr<DecoderInterface> CreateDecoder(
      const DecoderParams& params, const std::vector<const LexiconInterface*>& lexicons,
      const std::vector<LanguageModelInterface*>& language_models) const = 0;
};

}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_DECODER_INTERFACES_H_
