#include "inputmethod/keyboard/lm/base/constants.h"

#include <cstring>

#include "mobile/base/logging.h"

namespace keyboard {
namespace lm {
namespace {

// Indexed by id; each text has its own length.
constexpr const char* kReservedTerms[] = {"<S>", "</S>", "<UNK>", "<NONE>"};

}  // namespace

uint32_t ReservedTermId(StringPiece term) {
  // Every word is asked, and words seldom start as the reserved texts do.
  if (term.empty() || term[0] != '<') return kFirstUnreservedId;
  uint32_t id;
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
