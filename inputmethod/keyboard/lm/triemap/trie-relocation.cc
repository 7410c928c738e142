/*
 * Gives a trie over loaded bytes new room to grow. MakeTrieRoom asks TrieRunsLow, has RelocateTrie
 * join both parts of the buffer in a new allocation, and swaps trie and bytes in the store.
 */
#include "inputmethod/keyboard/lm/triemap/trie-relocation.h"

#include <cstring>
#include <utility>

namespace keyboard {
namespace lm {

bool TrieRunsLow(const TrieMap& trie) {
  const BufferWithExtendableBuffer& buffer = trie.buffer();
  // A trie without a fixed part lies over no loaded bytes, so it is left where it is.
  return buffer.fixed_size() > 0 &&
         static_cast<int64_t>(buffer.used_extension_size()) + kTrieRoomReserve >
             static_cast<int64_t>(TrieMap::kMaxLoadedExtensionSize);
}

std::unique_ptr<TrieMap> RelocateTrie(const TrieMap& trie, std::unique_ptr<uint8_t[]>* bytes) {
  const BufferWithExtendableBuffer& buffer = trie.buffer();
  const int32_t fixed = buffer.fixed_size();
  const int32_t extension = buffer.used_extension_size();
  bytes->reset(new uint8_t[static_cast<size_t>(fixed) + static_cast<size_t>(extension)]);
  if (fixed > 0) std::memcpy(bytes->get(), buffer.fixed_bytes(), static_cast<size_t>(fixed));
  if (extension > 0) {
    std::memcpy(bytes->get() + fixed, buffer.extension_bytes(), static_cast<size_t>(extension));
  }
  // The old extension sits directly behind the fixed part, and both together become the new trie's
  // fixed part.
  return std::unique_ptr<TrieMap>(new TrieMap(bytes->get(), fixed + extension));
}

void MakeTrieRoom(std::unique_ptr<TrieMap>* trie, std::unique_ptr<uint8_t[]>* owned_bytes) {
  if (!TrieRunsLow(**trie)) return;
  std::unique_ptr<uint8_t[]> bytes;
  std::unique_ptr<TrieMap> moved = RelocateTrie(**trie, &bytes);
  // The old trie may lie over the old bytes: it goes first.
  *trie = std::move(moved);
  *owned_bytes = std::move(bytes);
}

}  // namespace lm
}  // namespace keyboard
