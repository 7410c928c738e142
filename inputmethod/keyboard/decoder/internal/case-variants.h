// Drops capitalised results that an earlier lower-case result with the same
// letters beats by a margin (the lexicons may hold a word in several
// capitalisations).
#ifndef INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_CASE_VARIANTS_H_
#define INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_CASE_VARIANTS_H_

#include <vector>

#include "inputmethod/keyboard/decoder/internal/decoder-result.h"

namespace keyboard {
namespace decoder {

// A result with capitals is dropped when a lower-case result spelling its
// lower-cased word came earlier and margin + that result's total is above
// its own total. Kept results keep their order and scores.
std::vector<DecoderResult> MergeCaseVariants(const std::vector<DecoderResult>& results,
                                             float margin);

}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_CASE_VARIANTS_H_
