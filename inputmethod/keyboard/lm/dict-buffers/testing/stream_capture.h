// What a writer of stdio streams writes, captured in memory.
#ifndef INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_TESTING_STREAM_CAPTURE_H_
#define INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_TESTING_STREAM_CAPTURE_H_

#include <cstdio>
#include <functional>
#include <string>

#include "inputmethod/keyboard/lm/dict-buffers/trie_map.h"

namespace keyboard {
namespace lm {
namespace testing {

// The bytes write puts into a memory stream; aborts when write fails.
std::string CaptureStream(const std::function<bool(FILE*)>& write);

// The stored block of the trie: 4-byte length, then its buffer.
std::string StoredBlock(const TrieMap& trie);
// The trie's buffer alone, as a loaded trie would hold it.
std::string StoredBytes(const TrieMap& trie);

}  // namespace testing
}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_TESTING_STREAM_CAPTURE_H_
