// The four reserved terms every lexicon and model shares, with fixed ids,
// so that an id from a static file, a dynamic file and a decoder result
// mean the same word everywhere.
#ifndef INPUTMETHOD_KEYBOARD_LM_BASE_CONSTANTS_H_
#define INPUTMETHOD_KEYBOARD_LM_BASE_CONSTANTS_H_

#include <cstdint>
#include <string>

#include "strings/stringpiece.h"

namespace keyboard {
namespace lm {

// "<S>" 0, "</S>" 1, "<UNK>" 2, "<NONE>" 3; ordinary terms from 4 on.
constexpr uint32_t kSentenceStartId = 0;
constexpr uint32_t kSentenceEndId = 1;
constexpr uint32_t kUnknownId = 2;
constexpr uint32_t kNoneId = 3;
constexpr uint32_t kFirstUnreservedId = 4;

// Exactly one of the four texts, byte for byte.
bool IsReservedTerm(StringPiece term);

namespace internal {
// ReservedTermId for a term that starts with '<'.
uint32_t BracketedReservedTermId(StringPiece term);
}  // namespace internal

// 0 to 3 for a reserved term; kFirstUnreservedId for every other term.
inline uint32_t ReservedTermId(StringPiece term) {
  // Every word is asked, and words seldom start as the reserved texts do.
  if (term.empty() || term[0] != '<') return kFirstUnreservedId;
  return internal::BracketedReservedTermId(term);
}

// The text of ids 0 to 3; the empty string, with an ERROR, for any other.
std::string GetReservedTermString(uint32_t term_id);

}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_BASE_CONSTANTS_H_
