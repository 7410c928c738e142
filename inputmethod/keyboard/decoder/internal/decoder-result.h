// One decoded candidate, and the test every part of the decoder uses to
// decide whether a log-domain score is possible at all.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_DECODER_RESULT_H_
#define INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_DECODER_RESULT_H_

#include <limits>
#include <string>
#include <utility>

namespace keyboard {
namespace decoder {

// Scores are 32-bit log-domain values, higher is better; negative infinity
// means impossible. NaN compares false, so it is unusable too.
inline constexpr float kLowestUsableScore = std::numeric_limits<float>::lowest();
inline bool IsUsableScore(float score) { return score >= kLowestUsableScore; }

class DecoderResult {
 public:
  DecoderResult() = default;
  DecoderResult(std::string word, float spatial_score, float lm_score)
      : word_(std::move(word)), spatial_score_(spatial_score), lm_score_(lm_score) {}

  // UTF-8; several words are joined by one space.
  const std::string& word() const { return word_; }
  void set_word(std::string word) { word_ = std::move(word); }

  // 0 for a pure next-word prediction.
  float spatial_score() const { return spatial_score_; }
  void set_spatial_score(float score) { spatial_score_ = score; }

  // Includes the scores of the words before the last one.
  float lm_score() const { return lm_score_; }
  void set_lm_score(float score) { lm_score_ = score; }

  float total_score() const { return spatial_score_ + lm_score_; }

 private:
  std::string word_;
  float spatial_score_ = 0.0f;
  float lm_score_ = 0.0f;
};

}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_DECODER_RESULT_H_
