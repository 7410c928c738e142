// What a writer of stdio streams writes, captured in memory.
#ifndef INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_TESTING_STREAM_CAPTURE_H_
#define INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_TESTING_STREAM_CAPTURE_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "inputmethod/keyboard/lm/dict-buffers/trie_map.h"

namespace keyboard {
namespace lm {
namespace testing {

// The bytes write puts into a memory stream; aborts when write fails.
std::string CaptureStream(const std::function<bool(FILE*)>& write);

// What the writer's WriteToFile(FILE*) stores; for a trie, its 4-byte
// length, then its buffer.
template <typename Writer>
std::string StoredBlock(const Writer& writer) {
  return CaptureStream([&writer](FILE* stream) { return writer.WriteToFile(stream); });
}

// What T::Read makes of a stored block from its start; the bytes must
// outlive the result.
template <typename T>
std::unique_ptr<T> ReadStoredBlock(std::string* bytes) {
  int64_t position = 0;
  return T::Read(reinterpret_cast<uint8_t*>(&(*bytes)[0]), static_cast<int64_t>(bytes->size()),
                 &position);
}

// The trie's buffer alone, as a loaded trie would hold it.
std::string StoredBytes(const TrieMap& trie);

}  // namespace testing
}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_TESTING_STREAM_CAPTURE_H_
