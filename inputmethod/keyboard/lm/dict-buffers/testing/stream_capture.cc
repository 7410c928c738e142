/*
 * Runs a stdio writer against an in-memory stream and returns its bytes; StoredBytes then drops
 * the 4-byte length that precedes a trie's buffer.
 */
#include "inputmethod/keyboard/lm/dict-buffers/testing/stream_capture.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "mobile/base/logging.h"

namespace keyboard {
namespace lm {
namespace testing {

std::string CaptureStream(const std::function<bool(FILE*)>& write) {
  char* data = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&data, &size);
  CHECK(stream != nullptr);
  const bool ok = write(stream);
  // data and size are final only once the stream is closed.
  CHECK(fclose(stream) == 0);
  std::string bytes(data, size);
  free(data);
  CHECK(ok);
  return bytes;
}

std::string StoredBytes(const TrieMap& trie) { return StoredBlock(trie).substr(4); }

}  // namespace testing
}  // namespace lm
}  // namespace keyboard
