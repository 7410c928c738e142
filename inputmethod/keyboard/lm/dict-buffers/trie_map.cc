#include "inputmethod/keyboard/lm/dict-buffers/trie_map.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "inputmethod/keyboard/lm/dict-buffers/byte_array_utils.h"
#include "mobile/base/logging.h"
#include "strings/stringprintf.h"

namespace keyboard {
namespace lm {
namespace {

using Buffer = BufferWithExtendableBuffer;

constexpr int32_t kHeaderSize = 128;
constexpr int32_t kEntrySize = 7;
constexpr int kFreeListCount = 32;

// Word B of an entry.
constexpr uint32_t kKindMask = 0xC00000;
constexpr uint32_t kLinkedFlag = 0x800000;
constexpr uint32_t kPlainFlag = 0x400000;
constexpr uint32_t kTombstone = 0x7FFFFF;
constexpr uint32_t kBlockIndexMask = 0x7FFFFF;
constexpr uint32_t kPlainValueMask = 0x3FFFFF;
constexpr uint32_t kMaxPlainValue = 0x3FFFFE;

// Word B holds a table's first index in 22 bits and a value block's in 23:
// what it cannot express is never allocated.
constexpr int64_t kTableIndexLimit = 0x400000;
constexpr int64_t kBlockIndexLimit = 0x800000;

// Tables nest at depths 0 to 6; depth 6 uses the two top bits of the
// permuted key only.
constexpr int kMaxDepth = 6;
static_assert(TrieMap::WalkStack::kCapacity == kMaxDepth + 1, "a walk frame for every depth");

constexpr TrieMap::Result kAbsent = {0, 0, false, -1};

struct Entry {
  uint32_t a;
  uint32_t b;
};

inline bool IsBitmap(uint32_t b) { return (b & kKindMask) == 0; }
inline bool IsTombstone(uint32_t b) { return b == kTombstone; }
inline bool IsLinked(uint32_t b) { return (b & kLinkedFlag) != 0; }

// Key bit 8m + j goes to bit 4q + m, q = 0, 2, 4, 6, 1, 3, 5, 7 for j = 0..7.
constexpr uint32_t Spread(uint32_t byte) {
  return (byte ^ byte << 7 ^ byte << 14 ^ byte << 21) & 0x11111111u;
}
// Spread of every byte: a look-up is a load where the shifts were a dozen
// operations a byte.
struct SpreadTable {
  constexpr SpreadTable() : of() {
    for (uint32_t b = 0; b < 256; ++b) of[b] = Spread(b);
  }
  uint32_t of[256];
};
constexpr SpreadTable kSpread;
inline uint32_t PermuteKey(uint32_t key) {
  return kSpread.of[key & 0xFF] ^ kSpread.of[(key >> 8) & 0xFF] << 1 ^
         kSpread.of[(key >> 16) & 0xFF] << 2 ^ kSpread.of[key >> 24] << 3;
}
inline uint32_t SlotAt(uint32_t h, int depth) { return (h >> (5 * depth)) & 31; }
// Without a popcount instruction in the baseline target the builtin is a
// library call; this is a few inline operations.
inline int32_t Popcount(uint32_t bits) {
  bits = bits - ((bits >> 1) & 0x55555555u);
  bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);
  return static_cast<int32_t>((((bits + (bits >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}
inline int32_t Rank(uint32_t bitmap, uint32_t slot) {
  return Popcount(bitmap & ((1u << slot) - 1));
}

inline int32_t EntryCount(const Buffer& buffer) {
  return (buffer.tail_position() - kHeaderSize) / kEntrySize;
}
inline int32_t EntryPosition(int32_t index) { return kHeaderSize + kEntrySize * index; }

// The entry, when it lies wholly inside one region of the content, of a
// buffer of count entries. Always inline: every step of a look-up reads one.
inline __attribute__((always_inline)) bool ReadEntryOf(const Buffer& buffer, int32_t count,
                                                       int64_t index, Entry* entry) {
  if (index < 0 || index >= count) return false;
  const int32_t position = EntryPosition(static_cast<int32_t>(index));
  const uint8_t* p;
  if (position + kEntrySize <= buffer.fixed_size()) {
    p = buffer.fixed_bytes() + position;
  } else if (position >= buffer.fixed_size()) {
    p = buffer.extension_bytes() + (position - buffer.fixed_size());
  } else {
    return false;
  }
  entry->a = ReadUintBigEndian(p, 4, 0);
  entry->b = ReadUintBigEndian(p, 3, 4);
  return true;
}
inline bool ReadEntry(const Buffer& buffer, int64_t index, Entry* entry) {
  return ReadEntryOf(buffer, EntryCount(buffer), index, entry);
}

inline bool WriteEntry(Buffer* buffer, int32_t index, uint32_t a, uint32_t b) {
  const int32_t position = EntryPosition(index);
  return buffer->WriteUint(a, 4, position) && buffer->WriteUint(b, 3, position + 4);
}
inline bool WriteWordA(Buffer* buffer, int32_t index, uint32_t a) {
  return buffer->WriteUint(a, 4, EntryPosition(index));
}
inline bool WriteWordB(Buffer* buffer, int32_t index, uint32_t b) {
  return buffer->WriteUint(b, 3, EntryPosition(index) + 4);
}

inline int32_t FreeListPosition(int32_t n) { return 3 * (n - 1); }

// The first index of n free entries, taken from the free list of n-entry
// tables or appended at the tail; -1 when the buffer cannot grow or the
// entries would not lie below limit.
int32_t Allocate(Buffer* buffer, int32_t n, int64_t limit) {
  const int32_t head = static_cast<int32_t>(buffer->ReadUint(3, FreeListPosition(n)));
  if (head > 0) {
    Entry first;
    if (head + n > EntryCount(*buffer) || head + n > limit || !ReadEntry(*buffer, head, &first)) {
      return -1;
    }
    if (!buffer->WriteUint(first.a & 0xFFFFFF, 3, FreeListPosition(n))) return -1;
    return head;
  }
  const int32_t index = EntryCount(*buffer);
  if (index + n > limit || !buffer->Extend(kEntrySize * n)) return -1;
  return index;
}

// Only the first entry is touched: it links to the previous head.
void Free(Buffer* buffer, int32_t n, int32_t index) {
  const uint32_t head = buffer->ReadUint(3, FreeListPosition(n));
  if (WriteWordA(buffer, index, head)) buffer->WriteUint(index, 3, FreeListPosition(n));
}

// Word B for the value: a plain value when it fits 22 bits, else a new
// value block with an empty child level.
bool EncodeValue(Buffer* buffer, uint32_t low, uint32_t high, uint32_t* b) {
  if (high == 0 && low <= kMaxPlainValue) {
    *b = kPlainFlag | low;
    return true;
  }
  const int32_t block = Allocate(buffer, 2, kBlockIndexLimit);
  if (block < 0 || !WriteEntry(buffer, block, high << 8 | low >> 24, low & 0xFFFFFF) ||
      !WriteEntry(buffer, block + 1, 0, 0)) {
    return false;
  }
  *b = kLinkedFlag | static_cast<uint32_t>(block);
  return true;
}

// The result of a live value entry's word B, in a buffer of count entries.
inline TrieMap::Result ValueOf(const Buffer& buffer, int32_t count, uint32_t b) {
  if (!IsLinked(b)) return {b & kPlainValueMask, 0, true, -1};
  const int32_t block = static_cast<int32_t>(b & kBlockIndexMask);
  Entry value;
  if (!ReadEntryOf(buffer, count, block, &value) || block + 1 >= count) return kAbsent;
  return {value.b | value.a << 24, value.a >> 8, true, block + 1};
}

// The level's bitmap entry.
inline bool ReadLevel(const Buffer& buffer, int32_t level, Entry* entry) {
  return ReadEntry(buffer, level, entry) && IsBitmap(entry->b);
}

// The index of the value entry or tombstone on the key's slot path that
// holds the key, or -1.
int32_t FindEntry(const Buffer& buffer, uint32_t key, int32_t level, Entry* found) {
  Entry entry;
  if (!ReadLevel(buffer, level, &entry)) return -1;
  const int32_t count = EntryCount(buffer);
  const uint32_t h = PermuteKey(key);
  for (int depth = 0; depth <= kMaxDepth; ++depth) {
    const uint32_t slot = SlotAt(h, depth);
    if ((entry.a >> slot & 1) == 0) return -1;
    const int64_t index = static_cast<int64_t>(entry.b) + Rank(entry.a, slot);
    if (!ReadEntryOf(buffer, count, index, &entry)) return -1;
    if (IsBitmap(entry.b)) continue;
    if (entry.a != key) return -1;
    *found = entry;
    return static_cast<int32_t>(index);
  }
  return -1;
}

// One table being emptied: {first index, entry count, next position, depth}.
struct RemovalFrame {
  int32_t first;
  int32_t count;
  int32_t next;
  int depth;
};

// Tombstones every key of the table under bitmap entry {bitmap, first} and
// of its deeper tables, and everything under their child levels, freeing
// their value blocks, in the order a depth-first walk meets them.
void RemoveContents(Buffer* buffer, uint32_t bitmap, uint32_t first) {
  std::vector<RemovalFrame> stack;
  if (bitmap != 0) {
    stack.push_back({static_cast<int32_t>(first), Popcount(bitmap), 0, 0});
  }
  // A sound trie meets every entry at most once; damaged bytes that share
  // tables cannot make the walk longer than that.
  for (int32_t budget = EntryCount(*buffer); !stack.empty() && budget > 0;) {
    RemovalFrame& top = stack.back();
    if (top.next == top.count) {
      stack.pop_back();
      continue;
    }
    const int64_t index = static_cast<int64_t>(top.first) + top.next++;
    const int depth = top.depth;
    --budget;
    Entry entry;
    if (!ReadEntry(*buffer, index, &entry)) continue;
    if (IsBitmap(entry.b)) {
      if (depth < kMaxDepth && entry.a != 0) {
        stack.push_back({static_cast<int32_t>(entry.b), Popcount(entry.a), 0, depth + 1});
      }
      continue;
    }
    const bool linked = IsLinked(entry.b);
    WriteWordB(buffer, static_cast<int32_t>(index), kTombstone);
    if (!linked) continue;
    // Turned into a tombstone first, so that no block is expanded twice.
    const int32_t block = static_cast<int32_t>(entry.b & kBlockIndexMask);
    Entry child;
    const bool has_child = ReadEntry(*buffer, block + 1, &child) && IsBitmap(child.b);
    Free(buffer, 2, block);
    if (has_child && child.a != 0) {
      stack.push_back({static_cast<int32_t>(child.b), Popcount(child.a), 0, 0});
    }
  }
}

// Checks stored bytes; the fault, when there is one, goes to *fault.
class Validator {
 public:
  Validator(const uint8_t* bytes, int32_t size) : bytes_(bytes), size_(size) {}

  bool Run(std::string* fault) {
    if (bytes_ == nullptr || size_ < kHeaderSize + kEntrySize ||
        (size_ - kHeaderSize) % kEntrySize != 0) {
      *fault = StringPrintf("its size %d is not 128 + 7k with k >= 1", size_);
      return false;
    }
    // Past this no index can reach, and no trie grows: such a block only
    // costs memory and time at every save.
    if (static_cast<uint32_t>(size_) > TrieMap::kMaxBufferSize) {
      *fault = StringPrintf("its size %d is over the largest a trie holds, %u", size_,
                            TrieMap::kMaxBufferSize);
      return false;
    }
    count_ = (size_ - kHeaderSize) / kEntrySize;
    seen_.assign(static_cast<size_t>(count_), false);
    return CheckLevels(fault) && CheckFreeLists(fault);
  }

 private:
  struct Pending {
    int32_t bitmap_index;
    int depth;
    uint32_t path;  // the slots that lead to the table, as permuted key bits
  };

  uint32_t A(int32_t index) const { return ReadUintBigEndian(bytes_, 4, EntryPosition(index)); }
  uint32_t B(int32_t index) const { return ReadUintBigEndian(bytes_, 3, EntryPosition(index) + 4); }

  // Marks n entries from first as used; false when one lies outside the
  // buffer or was used already.
  bool Claim(int64_t first, int64_t n, const char* what, std::string* fault) {
    if (first < 1 || first + n > count_) {
      *fault = StringPrintf("%s at entry %lld lies outside the %d entries", what,
                            static_cast<long long>(first), count_);
      return false;
    }
    for (int64_t i = first; i < first + n; ++i) {
      if (seen_[i]) {
        *fault = StringPrintf("%s at entry %lld reuses entry %lld", what,
                              static_cast<long long>(first), static_cast<long long>(i));
        return false;
      }
      seen_[i] = true;
    }
    return true;
  }

  bool CheckLevels(std::string* fault) {
    if (!IsBitmap(B(0))) {
      *fault = "entry 0 is not a bitmap entry";
      return false;
    }
    seen_[0] = true;
    std::vector<Pending> pending = {{0, 0, 0}};
    while (!pending.empty()) {
      const Pending table = pending.back();
      pending.pop_back();
      const uint32_t bitmap = A(table.bitmap_index);
      if (bitmap == 0) continue;
      if (table.depth == kMaxDepth && (bitmap & ~0xFu) != 0) {
        *fault = StringPrintf("the table of entry %d uses a slot above 3", table.bitmap_index);
        return false;
      }
      const int32_t first = static_cast<int32_t>(B(table.bitmap_index));
      if (!Claim(first, Popcount(bitmap), "a table", fault)) return false;
      int32_t index = first;
      for (uint32_t slots = bitmap; slots != 0; slots &= slots - 1, ++index) {
        const uint32_t slot = static_cast<uint32_t>(__builtin_ctz(slots));
        const uint32_t path = table.path | slot << (5 * table.depth);
        const uint32_t b = B(index);
        if (IsBitmap(b)) {
          if (table.depth == kMaxDepth) {
            *fault = StringPrintf("entry %d nests tables deeper than keys reach", index);
            return false;
          }
          pending.push_back({index, table.depth + 1, path});
          continue;
        }
        const uint32_t mask =
            table.depth == kMaxDepth ? 0xFFFFFFFFu : (1u << (5 * (table.depth + 1))) - 1;
        if ((PermuteKey(A(index)) & mask) != path) {
          *fault = StringPrintf("the key of entry %d is off its slot", index);
          return false;
        }
        if (!IsLinked(b)) continue;
        const int32_t block = static_cast<int32_t>(b & kBlockIndexMask);
        if (!Claim(block, 2, "a value block", fault)) return false;
        if (!IsBitmap(B(block + 1))) {
          *fault = StringPrintf("the child level of entry %d is not a bitmap entry", index);
          return false;
        }
        pending.push_back({block + 1, 0, 0});
      }
    }
    return true;
  }

  bool CheckFreeLists(std::string* fault) {
    for (int32_t n = 1; n <= kFreeListCount; ++n) {
      // Every step claims n new entries, so the walk ends.
      for (uint32_t index = ReadUintBigEndian(bytes_, 3, FreeListPosition(n)); index != 0;
           index = A(static_cast<int32_t>(index)) & 0xFFFFFF) {
        if (!Claim(index, n, "a free table", fault)) return false;
      }
    }
    return true;
  }

  const uint8_t* bytes_;
  int32_t size_;
  int32_t count_ = 0;
  std::vector<bool> seen_;
};

}  // namespace

TrieMap::TrieMap() : buffer_(nullptr, 0, kMaxBufferSize) {
  // The free-list heads, the reserved bytes and the empty root entry.
  CHECK(buffer_.Extend(kHeaderSize + kEntrySize));
}

// A loaded trie, too, stays within the largest buffer, so that every block
// it stores can be loaded again.
TrieMap::TrieMap(uint8_t* bytes, int32_t size)
    : buffer_(bytes, size,
              static_cast<uint32_t>(std::min<int64_t>(
                  kMaxLoadedExtensionSize,
                  std::max<int64_t>(0, static_cast<int64_t>(kMaxBufferSize) - size)))) {}

TrieMap::~TrieMap() = default;

bool TrieMap::ValidateBuffer(const uint8_t* bytes, int32_t size) {
  std::string fault;
  if (Validator(bytes, size).Run(&fault)) return true;
  LOG(ERROR) << "Damaged TrieMap buffer: " << fault << ".";
  return false;
}

TrieMap::Result TrieMap::LookUp(uint32_t key, int32_t level) const {
  Entry entry;
  if (FindEntry(buffer_, key, level, &entry) < 0 || IsTombstone(entry.b)) return kAbsent;
  return ValueOf(buffer_, EntryCount(buffer_), entry.b);
}

bool TrieMap::Put(uint32_t key, uint32_t low, uint32_t high, int32_t level) {
  if (high > kMaxHighValue) return false;
  Entry table;
  if (!ReadLevel(buffer_, level, &table)) return false;
  const uint32_t h = PermuteKey(key);
  int32_t bitmap_index = level;  // the bitmap entry of the current table
  for (int depth = 0; depth <= kMaxDepth; ++depth) {
    const uint32_t slot = SlotAt(h, depth);
    const uint32_t bit = 1u << slot;
    const int32_t rank = Rank(table.a, slot);
    if ((table.a & bit) == 0) {
      // A free slot: the table is replaced by one with an entry more.
      const int32_t n = Popcount(table.a);
      const int32_t fresh = Allocate(&buffer_, n + 1, kTableIndexLimit);
      if (fresh < 0) return false;
      for (int32_t i = 0; i < n; ++i) {
        Entry old;
        if (!ReadEntry(buffer_, static_cast<int64_t>(table.b) + i, &old) ||
            !WriteEntry(&buffer_, fresh + i + (i < rank ? 0 : 1), old.a, old.b)) {
          return false;
        }
      }
      uint32_t b;
      if (!EncodeValue(&buffer_, low, high, &b) || !WriteEntry(&buffer_, fresh + rank, key, b) ||
          !WriteEntry(&buffer_, bitmap_index, table.a | bit, static_cast<uint32_t>(fresh))) {
        return false;
      }
      if (n > 0) Free(&buffer_, n, static_cast<int32_t>(table.b));
      return true;
    }
    const int32_t index = static_cast<int32_t>(table.b) + rank;
    Entry entry;
    if (!ReadEntry(buffer_, index, &entry)) return false;
    if (IsBitmap(entry.b)) {
      bitmap_index = index;
      table = entry;
      continue;
    }
    if (IsTombstone(entry.b) || entry.a == key) {
      if (IsLinked(entry.b)) {
        // The child level stays.
        const int32_t block = static_cast<int32_t>(entry.b & kBlockIndexMask);
        Entry value;
        return ReadEntry(buffer_, block, &value) &&
               WriteEntry(&buffer_, block, high << 8 | low >> 24, low & 0xFFFFFF);
      }
      uint32_t b;
      return EncodeValue(&buffer_, low, high, &b) && WriteEntry(&buffer_, index, key, b);
    }
    // Another key holds the slot: the two move one table deeper.
    if (depth == kMaxDepth) return false;
    const uint32_t other_slot = SlotAt(PermuteKey(entry.a), depth + 1);
    const uint32_t next_slot = SlotAt(h, depth + 1);
    if (other_slot == next_slot) {
      const int32_t fresh = Allocate(&buffer_, 1, kTableIndexLimit);
      if (fresh < 0 || !WriteEntry(&buffer_, fresh, entry.a, entry.b) ||
          !WriteEntry(&buffer_, index, 1u << next_slot, static_cast<uint32_t>(fresh))) {
        return false;
      }
      bitmap_index = index;
      table = {1u << next_slot, static_cast<uint32_t>(fresh)};
      continue;
    }
    const int32_t fresh = Allocate(&buffer_, 2, kTableIndexLimit);
    uint32_t b;
    if (fresh < 0 || !EncodeValue(&buffer_, low, high, &b)) return false;
    const int32_t mine = next_slot < other_slot ? fresh : fresh + 1;
    const int32_t theirs = next_slot < other_slot ? fresh + 1 : fresh;
    return WriteEntry(&buffer_, mine, key, b) && WriteEntry(&buffer_, theirs, entry.a, entry.b) &&
           WriteEntry(&buffer_, index, 1u << next_slot | 1u << other_slot,
                      static_cast<uint32_t>(fresh));
  }
  return false;
}

int32_t TrieMap::GetNextLevel(uint32_t key, int32_t level) {
  Entry entry;
  const int32_t index = FindEntry(buffer_, key, level, &entry);
  if (index < 0 || IsTombstone(entry.b)) return -1;
  if (IsLinked(entry.b)) {
    const int32_t block = static_cast<int32_t>(entry.b & kBlockIndexMask);
    return block + 1 < EntryCount(buffer_) ? block + 1 : -1;
  }
  const int32_t block = Allocate(&buffer_, 2, kBlockIndexLimit);
  if (block < 0 || !WriteEntry(&buffer_, block, 0, entry.b & kPlainValueMask) ||
      !WriteEntry(&buffer_, block + 1, 0, 0) ||
      !WriteWordB(&buffer_, index, kLinkedFlag | static_cast<uint32_t>(block))) {
    return -1;
  }
  return block + 1;
}

bool TrieMap::Remove(uint32_t key, int32_t level) {
  Entry entry;
  const int32_t index = FindEntry(buffer_, key, level, &entry);
  if (index < 0 || IsTombstone(entry.b)) return false;
  WriteWordB(&buffer_, index, kTombstone);
  if (IsLinked(entry.b)) {
    const int32_t block = static_cast<int32_t>(entry.b & kBlockIndexMask);
    Entry child;
    const bool has_child = ReadLevel(buffer_, block + 1, &child);
    Free(&buffer_, 2, block);
    if (has_child) RemoveContents(&buffer_, child.a, child.b);
  }
  return true;
}

void TrieMap::StartWalk(int32_t level, WalkStack* stack) const {
  stack->clear();
  Entry entry;
  if (!ReadLevel(buffer_, level, &entry)) return;
  stack->push_back({Popcount(entry.a), static_cast<int32_t>(entry.b), 0});
}

TrieMap::Result TrieMap::NextEntry(WalkStack* stack, uint32_t* key) const {
  const int32_t count = EntryCount(buffer_);
  for (;;) {
    while (!stack->empty() && stack->back().next_position >= stack->back().entry_count) {
      stack->pop_back();
    }
    if (stack->empty()) return kAbsent;
    WalkFrame& top = stack->back();
    const int64_t index = static_cast<int64_t>(top.first_index) + top.next_position++;
    Entry entry;
    if (!ReadEntryOf(buffer_, count, index, &entry) || IsTombstone(entry.b)) continue;
    if (IsBitmap(entry.b)) {
      // One frame per depth at most.
      if (stack->size() <= static_cast<size_t>(kMaxDepth)) {
        stack->push_back({Popcount(entry.a), static_cast<int32_t>(entry.b), 0});
      }
      continue;
    }
    const Result result = ValueOf(buffer_, count, entry.b);
    if (!result.mIsValid) continue;
    *key = entry.a;
    return result;
  }
}

bool TrieMap::WriteToFile(FILE* stream) const { return WriteBufferToFile(stream, buffer_); }

}  // namespace lm
}  // namespace keyboard
