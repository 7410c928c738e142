// A decoder binds one set of parameters to the lexicons and language models
// it searches, and makes decoding sessions for keyboard layouts. It is
// immutable once built; all search state lives in its sessions.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_DECODER_H_
#define INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_DECODER_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "inputmethod/keyboard/decoder/internal/decoder-interfaces.h"
#include "inputmethod/keyboard/decoder/internal/language-model-interface.h"
#include "inputmethod/keyboard/decoder/internal/lexicon-interface.h"
#include "inputmethod/keyboard/decoder/proto/decoder-params.pb.h"
#include "inputmethod/keyboard/decoder/proto/keyboard.pb.h"

namespace keyboard {
namespace decoder {

class Token;

// Token keys carry the lexicon index in 8 bits.
inline constexpr int kMaxLexicons = 127;

// Parameters reach the decoder from model files and the service, so values
// that would crash, hang or poison the search with NaN are raised to these
// floors when a decoder is built.
// The first decode takes a root token and the first letter one more.
inline constexpr int kMinTokenPoolSize = 2;
// Bounds the memory one session takes up front.
inline constexpr int kMaxTokenPoolSize = 1 << 18;
inline constexpr int kMinBeamSize = 1;
// Key and direction sigmas, in key widths and radians.
inline constexpr float kMinSigma = 1e-3f;
// In key widths; keeps a gesture from turning every raw sample into a row.
inline constexpr float kMinGestureResampleStep = 1e-2f;

// The parameters a decoder actually runs with: every field of params, with
// the clamps above applied (negative N-best capacities become 0).
DecoderParams ClampDecoderParams(const DecoderParams& params);

class Decoder : public DecoderInterface {
 public:
  // Keeps copies of the three; at most kMaxLexicons lexicons (more are cut
  // with a WARNING). The lexicons and models are not owned.
  Decoder(const DecoderParams& params, const std::vector<const LexiconInterface*>& lexicons,
          const std::vector<LanguageModelInterface*>& language_models);
  ~Decoder() override;

  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // A new session owned by the caller, or null when no keyboard can be built
  // from the layout.
  DecoderSessionInterface* CreateSession(const KeyboardLayout& layout) const override;

  // Makes the token the root hypothesis over all lexicons.
  void InitRootToken(Token* token) const;

  // The lexicon's position in the list; fatal when it is not there.
  int GetLexiconIndex(const LexiconInterface* lexicon) const {
    for (size_t i = 0; i < lexicons_.size(); ++i) {
      if (lexicons_[i] == lexicon) return static_cast<int>(i);
    }
    LexiconNotFound();
  }

  const DecoderParams& params() const { return params_; }
  const std::vector<const LexiconInterface*>& lexicons() const { return lexicons_; }
  const std::vector<LanguageModelInterface*>& language_models() const {
    return language_models_;
  }

 private:
  [[noreturn]] static void LexiconNotFound();

  DecoderParams params_;
  std::vector<const LexiconInterface*> lexicons_;
  std::vector<LanguageModelInterface*> language_models_;
};

// Stateless; the service builds a new decoder through it after every change
// of models or parameters.
class DecoderFactory : public DecoderFactoryInterface {
 public:
  ~DecoderFactory() override;

  std::unique_ptr<DecoderInterface> CreateDecoder(
      const DecoderParams& params, const std::vector<const LexiconInterface*>& lexicons,
      const std::vector<LanguageModelInterface*>& language_models) const override;
};

}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_DECODER_H_
