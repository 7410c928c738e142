// A trie over loaded bytes may add only TrieMap::kMaxLoadedExtensionSize
// bytes. A store whose loaded trie runs low on room moves it into a copy of
// its bytes that the store owns, where it starts a fresh extension; the
// copy answers exactly as the trie did and stores the same block.
#ifndef INPUTMETHOD_KEYBOARD_LM_TRIEMAP_TRIE_RELOCATION_H_
#define INPUTMETHOD_KEYBOARD_LM_TRIEMAP_TRIE_RELOCATION_H_

#include <cstdint>
#include <memory>

#include "inputmethod/keyboard/lm/dict-buffers/trie_map.h"

namespace keyboard {
namespace lm {

// Room a single update may need, with a wide margin (a word of thousands of
// letters, or an n-gram level rewritten many times over).
constexpr int32_t kTrieRoomReserve = 0x40000;

// The trie lies over bytes it does not own and has less than the reserve
// left to add.
bool TrieRunsLow(const TrieMap& trie);

// A trie over a copy of the trie's block held in *bytes (which the caller
// keeps for the new trie's life).
std::unique_ptr<TrieMap> RelocateTrie(const TrieMap& trie, std::unique_ptr<uint8_t[]>* bytes);

// A store's step before an update: relocates *trie into *owned_bytes (which
// the store keeps for the trie's life) when it runs low; else nothing.
void MakeTrieRoom(std::unique_ptr<TrieMap>* trie, std::unique_ptr<uint8_t[]>* owned_bytes);

}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_TRIEMAP_TRIE_RELOCATION_H_
