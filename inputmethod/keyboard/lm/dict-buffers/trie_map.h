// A map from 32-bit keys to 56-bit values in which any key can own a child
// level, so that levels chain keys into sequences (code points into words,
// term ids into n-grams). Inside a level, keys are placed by a hash-trie of
// 32-slot tables indexed by 5-bit groups of a bit permutation of the key.
//
// Everything lives in one BufferWithExtendableBuffer whose bytes are exactly
// the block stored in a dynamic model file (all integers big-endian):
//   0 + 3(n-1), n = 1..32: head of the free list of n-entry tables (3 bytes)
//   96:   32 reserved zero bytes
//   128 + 7i: entry i, word A (4 bytes) then word B (3 bytes)
// Word B tells the kind of an entry:
//   B & 0xC00000 == 0:  bitmap entry, A = occupancy bitmap of a table,
//                       B = index of the table's first entry
//   B & 0x800000:       linked value entry, A = key, B & 0x7FFFFF = index t
//                       of a value block: entry t holds the value, entry t+1
//                       is the bitmap entry of the key's child level
//   B == 0x7FFFFF:      tombstone of a removed key, A = the key it held
//   otherwise:          plain value entry, A = key, B & 0x3FFFFF = value
// Entry 0 is the bitmap entry of the root level. A level is named by the
// index of its bitmap entry.
//
// Every operation is safe on any bytes: reads outside the buffer fail, and
// every walk is iterative with a bounded depth. Loaded bytes should still
// pass ValidateBuffer before use, since damaged ones give wrong answers.
#ifndef INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_TRIE_MAP_H_
#define INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_TRIE_MAP_H_

#include <cstdint>
#include <cstdio>
#include <vector>

#include "inputmethod/keyboard/lm/dict-buffers/buffer_with_extendable_buffer.h"

namespace keyboard {
namespace lm {

class TrieMap {
 public:
  static constexpr int32_t kRootLevel = 0;
  // Largest extension of a new trie (0x7FFFFF entries), which is also the
  // largest buffer any trie holds, and the most a loaded one may add.
  static constexpr uint32_t kMaxBufferSize = 0x37FFFF9;
  static constexpr uint32_t kMaxLoadedExtensionSize = 0x100000;
  // Largest value high part Put accepts.
  static constexpr uint32_t kMaxHighValue = 0xFFFFFF;

  // The answer of a look-up or a walk step. An absent key gives
  // {0, 0, false, -1}.
  struct Result {
    uint32_t mLowValue;   // value bits 0 to 31
    uint32_t mHighValue;  // value bits 32 to 55
    bool mIsValid;        // the key is present
    int32_t mNextLevel;   // child level index, -1 when the key has none
  };

  // One table being walked: {entry count, first entry index, next position}.
  struct WalkFrame {
    int32_t entry_count;
    int32_t first_index;
    int32_t next_position;
  };
  // The frames of a walk, one per table depth at most, kept inline so that
  // a walk allocates nothing.
  class WalkStack {
   public:
    static constexpr size_t kCapacity = 7;
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    void clear() { size_ = 0; }
    void push_back(const WalkFrame& frame) { frames_[size_++] = frame; }
    void pop_back() { --size_; }
    WalkFrame& back() { return frames_[size_ - 1]; }

   private:
    WalkFrame frames_[kCapacity];
    size_t size_ = 0;
  };

  // A new empty trie: 128 zero bytes and the empty root entry (135 bytes).
  TrieMap();
  // A trie over stored bytes, read and written in place, which may add up
  // to kMaxLoadedExtensionSize bytes without passing kMaxBufferSize in all.
  // The bytes must outlive the trie.
  TrieMap(uint8_t* bytes, int32_t size);
  ~TrieMap();
  TrieMap(const TrieMap&) = delete;
  TrieMap& operator=(const TrieMap&) = delete;

  // Checks stored bytes before a trie is made over them, in one linear
  // iterative pass with bounded memory: the size is 128 + 7k with k >= 1
  // and at most kMaxBufferSize;
  // every index lies inside the buffer; every table and value block is
  // reached exactly once from the root (no cycles, no sharing); tables nest
  // at most 7 deep and each key sits on the slot path of its own bits; the
  // free lists lie inside the buffer and share no entry with each other or
  // with reachable entries. True when all hold; otherwise false after one
  // ERROR line naming the fault (callers add none of their own).
  static bool ValidateBuffer(const uint8_t* bytes, int32_t size);

  // The key's entry in the level. Writes nothing.
  Result LookUp(uint32_t key, int32_t level) const;
  // Stores the value for the key, adding the key when absent. False when
  // high exceeds kMaxHighValue or the buffer cannot grow (no stored key or
  // value changes then).
  bool Put(uint32_t key, uint32_t low, uint32_t high, int32_t level);
  // The key's child level, made empty for a key that has none yet; -1 when
  // the key is absent or the buffer cannot grow.
  int32_t GetNextLevel(uint32_t key, int32_t level);
  // True when the key was present; it and its whole child level, down to
  // every depth, are removed.
  bool Remove(uint32_t key, int32_t level);

  // Starts a walk of the level: *stack holds its one root frame afterwards
  // (none for a level index that names no bitmap entry).
  void StartWalk(int32_t level, WalkStack* stack) const;
  // The next live key of the walked level, its result and its key in *key;
  // a result with mIsValid false when the level is exhausted. The order is
  // that of the permuted key bits. Child levels are not visited.
  Result NextEntry(WalkStack* stack, uint32_t* key) const;

  // [4-byte big-endian length][every byte up to the tail]; false on a short
  // write.
  bool WriteToFile(FILE* stream) const;

  const BufferWithExtendableBuffer& buffer() const { return buffer_; }

 private:
  BufferWithExtendableBuffer buffer_;
};

}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_TRIE_MAP_H_
