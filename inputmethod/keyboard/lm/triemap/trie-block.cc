/*
 * Opens a length-prefixed trie inside a larger buffer: the length is checked against the bytes
 * left, then the trie's own validation runs, and only then is a map laid over the bytes.
 */
#include "inputmethod/keyboard/lm/triemap/trie-block.h"

#include "inputmethod/keyboard/lm/dict-buffers/byte_array_utils.h"
#include "mobile/base/logging.h"

namespace keyboard {
namespace lm {

std::unique_ptr<TrieMap> ReadTrieBlock(uint8_t* bytes, int64_t count, int64_t position,
                                       const char* store, int64_t* end) {
  int64_t at = position;
  // Testing for four bytes first keeps the length read in bounds. With 16 bytes left, a length of
  // up to 12 fits.
  if (count - at < 4 || static_cast<int64_t>(ReadUintBigEndian(bytes + at, 4, 0)) > count - at - 4) {
    LOG(ERROR) << "Cannot read " << store << ", buffer too small.";
    return nullptr;
  }
  const int32_t size = static_cast<int32_t>(ReadUintBigEndian(bytes + at, 4, 0));
  at += 4;
  if (!TrieMap::ValidateBuffer(bytes + at, size)) return nullptr;
  *end = at + size;
  return std::unique_ptr<TrieMap>(new TrieMap(bytes + at, size));
}

}  // namespace lm
}  // namespace keyboard
