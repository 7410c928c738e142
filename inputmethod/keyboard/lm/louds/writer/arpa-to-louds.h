// Builds a static LOUDS model from a standard ARPA back-off n-gram file.
//
// Log10 probabilities become natural-log costs; "<s>", "</s>" and "<unk>"
// become the reserved terms "<S>", "</S>" and "<UNK>"; every other unigram
// is a lexicon word whose log-probability is its unigram's. Back-off weights
// have no place in the model and are dropped.
#ifndef INPUTMETHOD_KEYBOARD_LM_LOUDS_WRITER_ARPA_TO_LOUDS_H_
#define INPUTMETHOD_KEYBOARD_LM_LOUDS_WRITER_ARPA_TO_LOUDS_H_

#include <istream>
#include <string>
#include <vector>

#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"

namespace keyboard {
namespace lm {
namespace louds {
namespace model_writer {

struct ArpaOptions {
  // Quantiser maximum of both the n-gram values and the lexicon.
  float quantizer_max = 25.0f;
  int32_t content_version = 0;
  // Look-ahead values for every lexicon prefix (best word below it).
  bool prefix_logps = false;
};

// False with a message naming the line on malformed input, a count past 64
// bits, a word or line past its limit (input_limits), a word that is not
// UTF-8, an n-gram word that is not a unigram, or more words than the
// 16-bit term ids hold; false too when the quantiser maximum is not a
// positive finite number.
bool ArpaToModel(std::istream& arpa, const ArpaOptions& options, ModelImage* image,
                 std::vector<std::string>* words_by_term_id, std::string* error);

}  // namespace model_writer
}  // namespace louds
}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_LOUDS_WRITER_ARPA_TO_LOUDS_H_
