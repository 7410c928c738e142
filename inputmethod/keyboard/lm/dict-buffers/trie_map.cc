#include "inputmethod/keyboard/lm/dict-buffers/trie_map.h"

namespace keyboard {
namespace lm {

TrieMap::TrieMap() : buffer_(nullptr, 0, kMaxBufferSize) {}
TrieMap::TrieMap(uint8_t* bytes, int32_t size) : buffer_(bytes, size, kMaxLoadedExtensionSize) {}
TrieMap::~TrieMap() = default;
bool TrieMap::ValidateBuffer(const uint8_t*, int32_t) { return false; }
TrieMap::Result TrieMap::LookUp(uint32_t, int32_t) const { return {0, 0, false, -1}; }
bool TrieMap::Put(uint32_t, uint32_t, uint32_t, int32_t) { return false; }
int32_t TrieMap::GetNextLevel(uint32_t, int32_t) { return -1; }
bool TrieMap::Remove(uint32_t, int32_t) { return false; }
void TrieMap::StartWalk(int32_t, WalkStack* stack) const { stack->clear(); }
TrieMap::Result TrieMap::NextEntry(WalkStack*, uint32_t*) const { return {0, 0, false, -1}; }
bool TrieMap::WriteToFile(FILE* stream) const { return WriteBufferToFile(stream, buffer_); }

}  // namespace lm
}  // namespace keyboard
