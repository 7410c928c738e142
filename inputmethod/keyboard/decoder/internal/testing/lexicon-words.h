// Words of any lexicon, found as the decoder walks it: for fuzz targets and
// tests that must reach stored words without knowing them.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_LEXICON_WORDS_H_
#define INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_LEXICON_WORDS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "inputmethod/keyboard/decoder/internal/lexicon-interface.h"

namespace keyboard {
namespace decoder {

// Up to max_words words of at most max_depth code points, found breadth
// first through code-point cursors; each level expands a bounded frontier.
std::vector<std::string> SomeWords(const LexiconInterface& lexicon, size_t max_words,
                                   int max_depth);

}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_LEXICON_WORDS_H_
