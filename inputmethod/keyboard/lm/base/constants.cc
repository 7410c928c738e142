/*
 * Converts reserved terms to ids and back through one table, so the table order must match the id
 * constants.
 */
#include "inputmethod/keyboard/lm/base/constants.h"

#include <cstring>

#include "mobile/base/logging.h"

namespace keyboard {
namespace lm {
namespace {

// Indexed by id; each text has its own length.
constexpr const char* kReservedTerms[] = {"<S>", "</S>", "<UNK>", "<NONE>"};

}  // namespace

namespace internal {

uint32_t BracketedReservedTermId(StringPiece term) {
  uint32_t id;
  // The four texts are 3 to 6 bytes long, so the length leaves one candidate and a single
  // comparison of equal lengths decides. "<foo>" has 5 bytes, is compared with "<UNK>" and yields
  // 4.
  switch (term.size()) {
    case 3: id = kSentenceStartId; break;
    case 4: id = kSentenceEndId; break;
    case 5: id = kUnknownId; break;
    case 6: id = kNoneId; break;
    default: return kFirstUnreservedId;
  }
  return std::memcmp(term.data(), kReservedTerms[id], term.size()) == 0 ? id
                                                                        : kFirstUnreservedId;
}

}  // namespace internal

bool IsReservedTerm(StringPiece term) { return ReservedTermId(term) < kFirstUnreservedId; }

std::string GetReservedTermString(uint32_t term_id) {
  if (term_id >= kFirstUnreservedId) {
    LOG(ERROR) << "Not a reserved termid: " << term_id;
    return std::string();
  }
  return kReservedTerms[term_id];
}

}  // namespace lm
}  // namespace keyboard
