/*
 * Copies the word out of each decoder result, keeping duplicates; no results give an empty vector.
 */
#include "inputmethod/keyboard/decoder/internal/testing/result-words.h"

namespace keyboard {
namespace decoder {

std::vector<std::string> ResultWords(const std::vector<DecoderResult>& results) {
  std::vector<std::string> words;
  for (const DecoderResult& r : results) words.push_back(r.word());
  return words;
}

}  // namespace decoder
}  // namespace keyboard
