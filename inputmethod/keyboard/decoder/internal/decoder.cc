/*
 * Turns caller-supplied parameters, lexicons and language models into a decoder whose settings the
 * search can run with. The factory calls the constructor, which clamps the parameters and cuts the
 * lexicon list before anything can read them. Sessions are then made from a layout, each with its
 * own keyboard and token pool, and root tokens get one trie node per lexicon. The position of a
 * lexicon in the list is its index, so the list keeps its order after construction.
 */
#include "inputmethod/keyboard/decoder/internal/decoder.h"

#include <cmath>
#include <limits>
#include <utility>

#include "inputmethod/keyboard/decoder/internal/codepoint-node.h"
#include "inputmethod/keyboard/decoder/internal/decoder-session.h"
#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "mobile/base/logging.h"

namespace keyboard {
namespace decoder {
namespace {

// Lines the decoder's records have always been reported at.
constexpr int kTooManyLexiconsLine = 29;
constexpr int kLexiconNotFoundLine = 100;

// NaN, infinities and values below the floor all become the floor.
float AtLeast(float value, float floor) {
  return std::isfinite(value) && value >= floor ? value : floor;
}

}  // namespace

// Edits a copy field by field, so values already in range, and fields without a limit, pass
// through unchanged. A pool size of 0 becomes 2, for example, while 1000 stays 1000.
DecoderParams ClampDecoderParams(const DecoderParams& params) {
  DecoderParams clamped = params;
  if (clamped.token_pool_size() < kMinTokenPoolSize) {
    clamped.set_token_pool_size(kMinTokenPoolSize);
  }
  if (clamped.token_pool_size() > kMaxTokenPoolSize) {
    clamped.set_token_pool_size(kMaxTokenPoolSize);
  }
  if (clamped.beam_size() < kMinBeamSize) clamped.set_beam_size(kMinBeamSize);
  // A capacity of 0 keeps nothing, which the N-best handles; below it is
  // meaningless.
  if (clamped.max_completion_prefixes() < 0) clamped.set_max_completion_prefixes(0);
  if (clamped.max_next_word_tokens() < 0) clamped.set_max_next_word_tokens(0);
  // Written as a negated "good" test so that NaN, which fails it, is replaced as well.
  if (!(std::isfinite(clamped.gesture_resample_step()) &&
        clamped.gesture_resample_step() >= kMinGestureResampleStep)) {
    clamped.set_gesture_resample_step(kMinGestureResampleStep);
  }
  // Touch only the sub-messages that need it, so that an absent one stays
  // absent.
  const TapSpatialParams& tap = params.tap_spatial_params();
  // NaN differs from itself and from the floor, so a NaN sigma also takes this branch. Reading
  // through params rather than clamped avoids creating the sub-message.
  if (AtLeast(tap.key_sigma(), kMinSigma) != tap.key_sigma()) {
    clamped.mutable_tap_spatial_params()->set_key_sigma(kMinSigma);
  }
  const GestureSpatialParams& gesture = params.gesture_spatial_params();
  if (AtLeast(gesture.key_sigma(), kMinSigma) != gesture.key_sigma()) {
    clamped.mutable_gesture_spatial_params()->set_key_sigma(kMinSigma);
  }
  if (AtLeast(gesture.direction_sigma(), kMinSigma) != gesture.direction_sigma()) {
    clamped.mutable_gesture_spatial_params()->set_direction_sigma(kMinSigma);
  }
  return clamped;
}

Decoder::Decoder(const DecoderParams& params,
                 const std::vector<const LexiconInterface*>& lexicons,
                 const std::vector<LanguageModelInterface*>& language_models)
    : params_(ClampDecoderParams(params)),
      lexicons_(lexicons),
      language_models_(language_models) {
  if (lexicons_.size() > static_cast<size_t>(kMaxLexicons)) {
    LOG_AT_LINE(WARNING, kTooManyLexiconsLine)
        << "Too many lexicons. Reducing to " << kMaxLexicons << ".";
    // Keeps the front of the list, so the indexes of the remaining lexicons do not change.
    lexicons_.resize(kMaxLexicons);
  }
}

Decoder::~Decoder() = default;

DecoderSessionInterface* Decoder::CreateSession(const KeyboardLayout& layout) const {
  std::unique_ptr<TokenPool> pool(new TokenPool(params_.token_pool_size()));
  std::unique_ptr<Keyboard> keyboard = Keyboard::Create(layout);
  // The pool already exists here; its unique_ptr frees it when the layout is refused.
  if (keyboard == nullptr) return nullptr;
  return new DecoderSession(this, std::move(keyboard), std::move(pool));
}

// Resets the token first because it may hold an earlier hypothesis. The lookahead is the best
// prefix value among the roots times the weight, so roots at 0 give 0.
void Decoder::InitRootToken(Token* token) const {
  *token = Token();
  token->nodes_.reserve(lexicons_.size());
  float best_prefix_logp = -std::numeric_limits<float>::infinity();
  for (const LexiconInterface* lexicon : lexicons_) {
    token->nodes_.push_back(CodepointNode::Root(lexicon));
    if (token->nodes_.back().prefix_logp() > best_prefix_logp) {
      best_prefix_logp = token->nodes_.back().prefix_logp();
    }
  }
  token->lookahead_logp_ = best_prefix_logp * params_.prefix_lookahead_weight();
}

void Decoder::LexiconNotFound() {
  LOG_AT_LINE(FATAL, kLexiconNotFoundLine) << "Check failed: false " << "Lexicon not found.";
  // Lets the function keep its noreturn promise, on which GetLexiconIndex relies for having no
  // return after its loop.
  __builtin_unreachable();
}

DecoderFactory::~DecoderFactory() = default;

std::unique_ptr<DecoderInterface> DecoderFactory::CreateDecoder(
    const DecoderParams& params, const std::vector<const LexiconInterface*>& lexicons,
    const std::vector<LanguageModelInterface*>& language_models) const {
  return std::unique_ptr<DecoderInterface>(new Decoder(params, lexicons, language_models));
}

}  // namespace decoder
}  // namespace keyboard
