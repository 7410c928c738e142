// The stored form of a store's trie: a 4-byte big-endian length, then the
// trie's buffer.
#ifndef INPUTMETHOD_KEYBOARD_LM_TRIEMAP_TRIE_BLOCK_H_
#define INPUTMETHOD_KEYBOARD_LM_TRIEMAP_TRIE_BLOCK_H_

#include <cstdint>
#include <memory>

#include "inputmethod/keyboard/lm/dict-buffers/trie_map.h"

namespace keyboard {
namespace lm {

// The trie of the block at `position` in bytes[0, count), used in place,
// with *end set just past the block. Null when the block runs past the
// bytes (after the ERROR line "Cannot read <store>, buffer too small.") or
// its buffer is not a valid trie.
std::unique_ptr<TrieMap> ReadTrieBlock(uint8_t* bytes, int64_t count, int64_t position,
                                       const char* store, int64_t* end);

}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_TRIEMAP_TRIE_BLOCK_H_
