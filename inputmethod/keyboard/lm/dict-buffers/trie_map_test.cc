/*
 * Checks TrieMap both by its answers and by the exact bytes it stores. Layout spells out an
 * expected image entry by entry, and comparing it with StoredBlock or StoredBytes ties the tests
 * to the order in which tables and value blocks are allocated: from a free list first, then from
 * the tail. Keys are picked for the slots their permuted bits select, so a few puts force a chosen
 * nesting. The limit tests plant free-list heads in large loaded buffers to reach indexes that
 * ordinary writes would take long to reach. The validation tests damage known good images one
 * field at a time, and the last test runs a trie and a std::map model side by side.
 */
#include "inputmethod/keyboard/lm/dict-buffers/trie_map.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/lm/dict-buffers/testing/stream_capture.h"
#include "testing/log_capture.h"

namespace keyboard {
namespace lm {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::StoredBlock;
using testing::StoredBytes;

// Expected trie bytes: free-list heads and entries, everything else zero.
class Layout {
 public:
  // Entries take 7 bytes each after the 128-byte header, so Layout(2) is 142 bytes long. Layout(0)
  // is the header alone, enough where only free-list heads are compared. Whatever is not set stays
  // zero, which reads as an empty free list in a head and as an empty bitmap entry in an entry.
  explicit Layout(int entries) : bytes_(128 + 7 * entries, '\0') {}
  Layout& Head(int n, uint32_t index) {
    Put(3 * (n - 1), index, 3);
    return *this;
  }
  Layout& Entry(int i, uint32_t a, uint32_t b) {
    Put(128 + 7 * i, a, 4);
    Put(128 + 7 * i + 4, b, 3);
    return *this;
  }
  // The reference lives no longer than the Layout. On a temporary, as in Layout(2).Entry(0, 2,
  // 1).bytes(), it must be copied or used up within the same full expression.
  const std::string& bytes() const { return bytes_; }
  // The block WriteToFile stores: the length, then the bytes.
  std::string Block() const { return BigEndian32(bytes_.size()) + bytes_; }

  static std::string BigEndian32(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
  }

 private:
  // Fills from the last byte backwards, dropping 8 bits of the value each time, which gives
  // big-endian order: 0x400005 in 3 bytes becomes 40 00 05. Bits above the given size are lost
  // without notice.
  void Put(size_t position, uint32_t value, int size) {
    for (int i = size - 1; i >= 0; --i, value >>= 8)
      bytes_[position + i] = static_cast<char>(value);
  }
  std::string bytes_;
};

// The key whose permuted bits are h: h bit 4q + m comes from key bit 8m + j.
uint32_t KeyWithPermutedBits(uint32_t h) {
  static constexpr int kQ[8] = {0, 2, 4, 6, 1, 3, 5, 7};
  uint32_t key = 0;
  for (int m = 0; m < 4; ++m) {
    for (int j = 0; j < 8; ++j) {
      // Since kQ is a permutation of 0 to 7, distinct h give distinct keys. For h = 0x100, bit 8
      // is 4 * kQ[1] + 0, so key bit 1 is set and the key is 2; bit 8 of h is bit 3 of the second
      // 5-bit group, so key 2 takes slot 0 at depth 0 and slot 8 at depth 1.
      if (h >> (4 * kQ[j] + m) & 1) key |= 1u << (8 * m + j);
    }
  }
  return key;
}

void ExpectValue(const TrieMap& trie, uint32_t key, int32_t level, uint32_t low, uint32_t high,
                 int32_t next_level) {
  const TrieMap::Result result = trie.LookUp(key, level);
  EXPECT_TRUE(result.mIsValid) << key;
  EXPECT_EQ(result.mLowValue, low) << key;
  EXPECT_EQ(result.mHighValue, high) << key;
  EXPECT_EQ(result.mNextLevel, next_level) << key;
}

// Pins the whole absent answer, not just mIsValid: callers may pass mNextLevel on as a level, so
// it has to be -1 rather than 0, which would name the root.
void ExpectAbsent(const TrieMap& trie, uint32_t key, int32_t level) {
  const TrieMap::Result result = trie.LookUp(key, level);
  EXPECT_FALSE(result.mIsValid) << key;
  EXPECT_EQ(result.mLowValue, 0u) << key;
  EXPECT_EQ(result.mHighValue, 0u) << key;
  EXPECT_EQ(result.mNextLevel, -1) << key;
}

// The keys of one level in walk order.
std::vector<uint32_t> WalkKeys(const TrieMap& trie, int32_t level) {
  std::vector<uint32_t> keys;
  TrieMap::WalkStack stack;
  trie.StartWalk(level, &stack);
  // Left unset because NextEntry writes it only along with a valid result, and it is read only
  // then.
  uint32_t key;
  while (trie.NextEntry(&stack, &key).mIsValid) keys.push_back(key);
  return keys;
}

TEST(TrieMapLayoutTest, NewTrieIsTheHeaderAndAnEmptyRoot) {
  TrieMap trie;
  EXPECT_EQ(StoredBlock(trie), Layout(1).Block());
  EXPECT_EQ(StoredBlock(trie).size(), 4u + 135u);
  ExpectAbsent(trie, 0, 0);
  EXPECT_THAT(WalkKeys(trie, 0), ElementsAre());
}

TEST(TrieMapLayoutTest, FirstKeyAppendsAOneEntryTable) {
  TrieMap trie;
  ASSERT_TRUE(trie.Put(1, 5, 0, 0));
  // Key 1 has permuted bit 0 set, hence slot 1 and the bitmap 1 << 1 = 2. The value entry's word B
  // is the plain marker 0x400000 with the value 5 in its low 22 bits.
  EXPECT_EQ(StoredBlock(trie), Layout(2).Entry(0, 2, 1).Entry(1, 1, 0x400005).Block());
  EXPECT_EQ(StoredBlock(trie).substr(0, 4), Layout::BigEndian32(142));
  ExpectValue(trie, 1, 0, 5, 0, -1);
}

TEST(TrieMapLayoutTest, KeysSharingASlotPartOneTableDeeper) {
  TrieMap trie;
  ASSERT_TRUE(trie.Put(0, 10, 0, 0));
  // Entry 1 held key 0 as a value. It is rewritten as the bitmap entry of the new table at entries
  // 2 and 3, and key 0 moves down into entry 2, so the root table itself neither moves nor grows.
  ASSERT_TRUE(trie.Put(2, 20, 0, 0));
  // 0 and 2 share slot 0, then take slots 0 and 8 of a 2-entry table.
  EXPECT_EQ(StoredBytes(trie), Layout(4)
                                   .Entry(0, 1, 1)
                                   .Entry(1, 1u << 0 | 1u << 8, 2)
                                   .Entry(2, 0, 0x40000A)
                                   .Entry(3, 2, 0x400014)
                                   .bytes());
  ExpectValue(trie, 0, 0, 10, 0, -1);
  ExpectValue(trie, 2, 0, 20, 0, -1);
  EXPECT_THAT(WalkKeys(trie, 0), ElementsAre(0u, 2u));
}

// A table has exactly one entry for each bit set in its bitmap, so a key on an unused slot
// replaces an n-entry table by one of n + 1 entries. Word A of a freed table's first entry becomes
// the link to the next free table, 0 at the end of the list. Its word B keeps the old contents,
// which is why entries 1 and 2 still show 0x400001.
TEST(TrieMapLayoutTest, GrowingTablesGoToTheirFreeLists) {
  TrieMap trie;
  ASSERT_TRUE(trie.Put(0x100, 1, 0, 0));
  ASSERT_TRUE(trie.Put(0x10000, 2, 0, 0));
  ASSERT_TRUE(trie.Put(0x1000000, 3, 0, 0));
  // Slots 2, 4 and 8; the 1- and 2-entry tables replaced on the way head
  // their free lists, with only their first entries relinked.
  EXPECT_EQ(StoredBytes(trie), Layout(7)
                                   .Head(1, 1)
                                   .Head(2, 2)
                                   .Entry(0, 1u << 2 | 1u << 4 | 1u << 8, 4)
                                   .Entry(1, 0, 0x400001)
                                   .Entry(2, 0, 0x400001)
                                   .Entry(3, 0x10000, 0x400002)
                                   .Entry(4, 0x100, 0x400001)
                                   .Entry(5, 0x10000, 0x400002)
                                   .Entry(6, 0x1000000, 0x400003)
                                   .bytes());
  // A new key in slot 1 takes a 4-entry table from the tail and frees the 3.
  ASSERT_TRUE(trie.Put(1, 4, 0, 0));
  // The first nine bytes are the heads of the 1-, 2- and 3-entry lists.
  EXPECT_EQ(StoredBytes(trie).substr(0, 9),
            Layout(0).Head(1, 1).Head(2, 2).Head(3, 4).bytes().substr(0, 9));
  EXPECT_THAT(WalkKeys(trie, 0), ElementsAre(1u, 0x100u, 0x10000u, 0x1000000u));
  // Keys 0 and 2 part in a 2-entry table taken off its free list.
  ASSERT_TRUE(trie.Put(0, 5, 0, 0));
  ASSERT_TRUE(trie.Put(2, 6, 0, 0));
  // Bytes 3 to 5 are the head of the 2-entry list. The table at entry 2 was alone in it, so taking
  // that table for keys 0 and 2 leaves the head at zero.
  EXPECT_EQ(StoredBytes(trie).substr(3, 3), std::string(3, '\0'));
  ExpectValue(trie, 2, 0, 6, 0, -1);
}

// A depth-1 table, a value block with a child level, and a free 1-entry
// table, as ChildLevelsAndFreedTables builds them.
Layout GoodLayout() {
  // The chained calls yield an lvalue reference to the temporary; std::move lets the returned
  // Layout take its bytes instead of copying them. Entry 1 is the root's former one-entry table:
  // its link is 0 and its word B still holds the index 2 that was copied to entry 7.
  return std::move(Layout(9)
                       .Head(1, 1)
                       .Entry(0, 1u << 0 | 1u << 2, 7)
                       .Entry(1, 0, 2)
                       .Entry(2, 0, 0x40000A)
                       .Entry(3, 2, 0x800004)
                       .Entry(4, 0, 20)
                       .Entry(5, 1u << 1, 6)
                       .Entry(6, 7, 0x400001)
                       .Entry(7, 1u << 0 | 1u << 8, 2)
                       .Entry(8, 0x100, 0x400003));
}

TEST(TrieMapLayoutTest, ChildLevelsAndFreedTables) {
  TrieMap trie;
  ASSERT_TRUE(trie.Put(0, 10, 0, 0));
  ASSERT_TRUE(trie.Put(2, 20, 0, 0));
  // Key 2's plain value moves to a value block at entries 4 and 5, and the level is named by the
  // block's second entry, hence 5.
  ASSERT_EQ(trie.GetNextLevel(2, 0), 5);
  ASSERT_TRUE(trie.Put(7, 1, 0, 5));
  // Key 0x100 opens slot 2, so the root table moves from entry 1 to entries 7 and 8. Only the
  // bitmap entry that names the deeper table is copied; entries 2 to 6 stay where they are, and so
  // level index 5 remains usable.
  ASSERT_TRUE(trie.Put(0x100, 3, 0, 0));
  EXPECT_EQ(StoredBytes(trie), GoodLayout().bytes());
  ExpectValue(trie, 2, 0, 20, 0, 5);
  ExpectValue(trie, 7, 5, 1, 0, -1);
  EXPECT_EQ(trie.GetNextLevel(2, 0), 5);
  EXPECT_EQ(trie.GetNextLevel(9, 0), -1);
}

// One value to store, with block telling whether it needs a value block or fits in word B of its
// own entry.
struct ValueCase {
  uint32_t low;
  uint32_t high;
  bool block;
};

// The plain form ends at 0x3FFFFE, not 0x3FFFFF: 0x400000 | 0x3FFFFF is 0x7FFFFF, the mark of a
// tombstone. Any nonzero high part also needs a block.
TEST(TrieMapValueTest, SmallValuesArePlainAndOthersTakeABlock) {
  const ValueCase cases[] = {
      {0, 0, false}, {0x3FFFFE, 0, false},         {0x3FFFFF, 0, true},
      {0, 1, true},  {0xFFFFFFFF, 0xFFFFFF, true}, {0x12345678, 0xABCDEF, true},
  };
  for (const ValueCase& c : cases) {
    TrieMap trie;
    ASSERT_TRUE(trie.Put(1, c.low, c.high, 0));
    // A value block brings an empty child level with it, so a large value alone makes mNextLevel 3
    // (block at entry 2, level at entry 3), although GetNextLevel was not called.
    ExpectValue(trie, 1, 0, c.low, c.high, c.block ? 3 : -1);
    Layout expected(c.block ? 4 : 2);
    expected.Entry(0, 2, 1);
    if (c.block) {
      // The 56 bits are split 32 and 24: for low 0x12345678 and high 0xABCDEF, word A is
      // 0xABCDEF12 and word B is 0x345678. Entry 3, the empty child level, stays zero.
      expected.Entry(1, 1, 0x800002).Entry(2, c.high << 8 | c.low >> 24, c.low & 0xFFFFFF);
    } else {
      expected.Entry(1, 1, 0x400000 | c.low);
    }
    EXPECT_EQ(StoredBytes(trie), expected.bytes()) << c.low << " " << c.high;
  }
}

// The refusal has to come before anything is written, for a stored key and for a new one alike, so
// the bytes are compared as a whole.
TEST(TrieMapValueTest, HighPartAbove24BitsIsRefused) {
  TrieMap trie;
  ASSERT_TRUE(trie.Put(1, 5, 0, 0));
  const std::string before = StoredBytes(trie);
  EXPECT_FALSE(trie.Put(1, 5, 0x1000000, 0));
  EXPECT_FALSE(trie.Put(2, 5, 0x1000000, 0));
  EXPECT_EQ(StoredBytes(trie), before);
}

// Once a key has a block, every later value goes there, even one that would fit the plain form.
// Going back to a plain entry would drop the only link to the child level.
TEST(TrieMapValueTest, UpdatesKeepTheChildLevel) {
  TrieMap trie;
  ASSERT_TRUE(trie.Put(1, 5, 0, 0));
  ASSERT_TRUE(trie.Put(1, 6, 0, 0));
  ExpectValue(trie, 1, 0, 6, 0, -1);
  const int32_t child = trie.GetNextLevel(1, 0);
  ASSERT_EQ(child, 3);
  ExpectValue(trie, 1, 0, 6, 0, 3);
  ASSERT_TRUE(trie.Put(9, 1, 0, child));
  // Small or large, the new value goes to the block and the child stays.
  ASSERT_TRUE(trie.Put(1, 7, 0, 0));
  ExpectValue(trie, 1, 0, 7, 0, 3);
  ASSERT_TRUE(trie.Put(1, 0xFFFFFFFF, 0x10, 0));
  ExpectValue(trie, 1, 0, 0xFFFFFFFF, 0x10, 3);
  ExpectValue(trie, 9, child, 1, 0, -1);
}

// The 32 permuted bits give six groups of 5 and a last one of 2, so keys that differ only in bits
// 30 and 31 part at depth 6. The top bits of 0x12345678 are 00, which puts a, b and c in slots 0,
// 1 and 2 there; the absent key checked below would take slot 3 of the same table.
TEST(TrieMapConflictTest, KeysDifferingOnlyInTheTopBitsNestSixTablesDeep) {
  const uint32_t a = KeyWithPermutedBits(0x12345678);
  const uint32_t b = KeyWithPermutedBits(0x12345678 ^ 0x40000000);
  const uint32_t c = KeyWithPermutedBits(0x12345678 ^ 0x80000000);
  TrieMap trie;
  ASSERT_TRUE(trie.Put(a, 1, 0, 0));
  ASSERT_TRUE(trie.Put(b, 2, 0, 0));
  ASSERT_TRUE(trie.Put(c, 3, 0x77, 0));
  // One entry for a, then five 1-entry tables and the 2-entry one of depth
  // 6 for b, then a 3-entry table (and c's value block) replacing it.
  EXPECT_EQ(StoredBytes(trie).size(), 128u + 7 * (1 + 1 + 5 + 2 + 3 + 2));
  ExpectValue(trie, a, 0, 1, 0, -1);
  ExpectValue(trie, b, 0, 2, 0, -1);
  ExpectValue(trie, c, 0, 3, 0x77, 13);
  ExpectAbsent(trie, KeyWithPermutedBits(0x12345678 ^ 0xC0000000), 0);
  EXPECT_THAT(WalkKeys(trie, 0), ElementsAre(a, b, c));
  const std::string bytes = StoredBytes(trie);
  EXPECT_TRUE(TrieMap::ValidateBuffer(reinterpret_cast<const uint8_t*>(bytes.data()),
                                      static_cast<int32_t>(bytes.size())));
}

TEST(TrieMapRemoveTest, RemovedKeysBecomeReusedTombstones) {
  TrieMap trie;
  ASSERT_TRUE(trie.Put(1, 0x3FFFFF, 0, 0));
  EXPECT_EQ(StoredBytes(trie),
            Layout(4).Entry(0, 2, 1).Entry(1, 1, 0x800002).Entry(2, 0, 0x3FFFFF).bytes());
  // A tombstone leaves the table's size and the bitmap alone, so no other entry has to move. The
  // freed block's first entry looks unchanged because its new link, 0, equals the word A that the
  // value 0x3FFFFF already had.
  ASSERT_TRUE(trie.Remove(1, 0));
  // The key stays in word A; its value block heads the 2-entry free list.
  EXPECT_EQ(
      StoredBytes(trie),
      Layout(4).Head(2, 2).Entry(0, 2, 1).Entry(1, 1, 0x7FFFFF).Entry(2, 0, 0x3FFFFF).bytes());
  ExpectAbsent(trie, 1, 0);
  EXPECT_FALSE(trie.Remove(1, 0));
  EXPECT_EQ(trie.GetNextLevel(1, 0), -1);
  EXPECT_THAT(WalkKeys(trie, 0), ElementsAre());
  // The same key takes the tombstone back and its block off the free list.
  ASSERT_TRUE(trie.Put(1, 7, 0x12, 0));
  EXPECT_EQ(StoredBytes(trie),
            Layout(4).Entry(0, 2, 1).Entry(1, 1, 0x800002).Entry(2, 0x1200, 7).bytes());
  ExpectValue(trie, 1, 0, 7, 0x12, 3);
}

TEST(TrieMapRemoveTest, AnotherKeyOnTheSameSlotReusesTheTombstone) {
  TrieMap trie;
  ASSERT_TRUE(trie.Put(0, 1, 0, 0));
  ASSERT_TRUE(trie.Remove(0, 0));
  const size_t size = StoredBytes(trie).size();
  // A tombstone counts as a free place for whichever key reaches its slot. Were it treated as a
  // conflict, key 2 would need a table at depth 1 and the buffer would grow.
  ASSERT_TRUE(trie.Put(2, 9, 0, 0));  // slot 0 at depth 0, like key 0
  EXPECT_EQ(StoredBytes(trie).size(), size);
  ExpectValue(trie, 2, 0, 9, 0, -1);
  ExpectAbsent(trie, 0, 0);
  EXPECT_THAT(WalkKeys(trie, 0), ElementsAre(2u));
}

TEST(TrieMapRemoveTest, RemovingAKeyRemovesItsChildLevelsToEveryDepth) {
  TrieMap trie;
  ASSERT_TRUE(trie.Put(1, 1, 0, 0));
  const int32_t child = trie.GetNextLevel(1, 0);
  ASSERT_TRUE(trie.Put(7, 2, 0, child));
  ASSERT_TRUE(trie.Put(9, 3, 0, child));
  ASSERT_TRUE(trie.Put(0, 3, 0, child));
  ASSERT_TRUE(trie.Put(2, 3, 0, child));  // a deeper table in the child level
  const int32_t grandchild = trie.GetNextLevel(7, child);
  ASSERT_TRUE(trie.Put(8, 4, 0, grandchild));
  ASSERT_TRUE(trie.Put(5, 4, 0, 0));

  ASSERT_TRUE(trie.Remove(1, 0));
  ExpectAbsent(trie, 1, 0);
  // The old level indexes are used on purpose: the bitmap entries of the freed levels have to be
  // empty as well, or a caller still holding such an index would find removed keys.
  for (uint32_t key : {7u, 9u, 0u, 2u}) ExpectAbsent(trie, key, child);
  ExpectAbsent(trie, 8, grandchild);
  EXPECT_THAT(WalkKeys(trie, child), ElementsAre());
  EXPECT_THAT(WalkKeys(trie, grandchild), ElementsAre());
  EXPECT_THAT(WalkKeys(trie, 0), ElementsAre(5u));
  // Both value blocks went to the free list, the grandchild's last.
  const std::string bytes = StoredBytes(trie);
  // Layout(0).Head(1, ...) serves only to encode the index in three bytes. It is compared with
  // bytes 3 to 5, the head of the 2-entry list, since value blocks are two entries long;
  // grandchild - 1 is the first entry of that block.
  EXPECT_EQ(bytes.substr(3, 3), Layout(0).Head(1, grandchild - 1).bytes().substr(0, 3));
  EXPECT_TRUE(TrieMap::ValidateBuffer(reinterpret_cast<const uint8_t*>(bytes.data()),
                                      static_cast<int32_t>(bytes.size())));
  // New blocks come from the freed ones.
  ASSERT_TRUE(trie.Put(1, 1, 5, 0));
  // The block freed last is handed out first, so key 1 now gets the level index that once was the
  // grandchild. It has to come back empty, without key 8.
  ExpectValue(trie, 1, 0, 1, 5, grandchild);
  ExpectAbsent(trie, 8, grandchild);
}

TEST(TrieMapRemoveTest, ALevelOfTombstonesWalksEmpty) {
  TrieMap trie;
  for (uint32_t key : {1u, 2u, 0u, 0x100u}) ASSERT_TRUE(trie.Put(key, key, 0, 0));
  for (uint32_t key : {1u, 2u, 0u, 0x100u}) ASSERT_TRUE(trie.Remove(key, 0));
  TrieMap::WalkStack stack;
  trie.StartWalk(0, &stack);
  // A sentinel: a walk that finds no live key must leave *key untouched.
  uint32_t key = 12345;
  const TrieMap::Result result = trie.NextEntry(&stack, &key);
  EXPECT_FALSE(result.mIsValid);
  EXPECT_EQ(result.mNextLevel, -1);
  EXPECT_EQ(key, 12345u);
  EXPECT_TRUE(stack.empty());
}

TEST(TrieMapLevelTest, LevelIndexesThatNameNoBitmapEntryFindNothing) {
  TrieMap trie;
  ASSERT_TRUE(trie.Put(1, 5, 0, 0));
  // Entry 1 is a value entry; 2 and beyond do not exist.
  for (int32_t level : {1, 2, -1, 0x7FFFFFFF}) {
    ExpectAbsent(trie, 1, level);
    EXPECT_FALSE(trie.Put(1, 1, 0, level)) << level;
    EXPECT_EQ(trie.GetNextLevel(1, level), -1) << level;
    EXPECT_FALSE(trie.Remove(1, level)) << level;
    EXPECT_THAT(WalkKeys(trie, level), ElementsAre()) << level;
  }
  EXPECT_EQ(StoredBytes(trie), Layout(2).Entry(0, 2, 1).Entry(1, 1, 0x400005).bytes());
}

TEST(TrieMapLoadedTest, ALoadedTrieWritesInPlaceAndAppends) {
  TrieMap original;
  ASSERT_TRUE(original.Put(1, 5, 0, 0));
  std::string bytes = StoredBytes(original);
  TrieMap loaded(reinterpret_cast<uint8_t*>(&bytes[0]), static_cast<int32_t>(bytes.size()));
  ExpectValue(loaded, 1, 0, 5, 0, -1);
  ASSERT_TRUE(loaded.Put(1, 6, 0, 0));
  // The update landed in the caller's own string, so bytes changes without being read back from
  // the trie. Only the new 2-entry table for slots 1 and 2 goes to the extension, 14 bytes; the
  // old table at entry 1 joins the free list in place.
  EXPECT_EQ(bytes, Layout(2).Entry(0, 2, 1).Entry(1, 1, 0x400006).bytes());
  ASSERT_TRUE(loaded.Put(0x100, 7, 0, 0));
  EXPECT_EQ(loaded.buffer().used_extension_size(), 14);
  ExpectValue(loaded, 0x100, 0, 7, 0, -1);
  EXPECT_EQ(StoredBlock(loaded), Layout(4)
                                     .Head(1, 1)
                                     .Entry(0, 1u << 1 | 1u << 2, 2)
                                     .Entry(1, 0, 0x400006)
                                     .Entry(2, 1, 0x400006)
                                     .Entry(3, 0x100, 0x400007)
                                     .Block());
}

TEST(TrieMapLoadedTest, AFullExtensionStillTakesUpdatesInPlace) {
  TrieMap fresh;
  std::string bytes = StoredBytes(fresh);
  TrieMap loaded(reinterpret_cast<uint8_t*>(&bytes[0]), static_cast<int32_t>(bytes.size()));
  uint32_t key = 0;
  while (loaded.Put(key, key, 0, 0)) ++key;
  ASSERT_GT(key, 10000u);
  EXPECT_LE(loaded.buffer().used_extension_size(), 0x100000);
  // The largest table has 32 entries, so a request that no longer fits leaves less than 33
  // entries, or 231 bytes, unused.
  EXPECT_GT(loaded.buffer().used_extension_size(), 0x100000 - 33 * 7);
  ExpectAbsent(loaded, key, 0);
  // Replaced 2-entry tables serve as value blocks until none is left.
  uint32_t last = key;
  // Runs down from the last stored key and gives each a child level until the free 2-entry tables
  // run out. Afterwards last is the first key that got none and so still has a plain value, while
  // the keys above it have blocks.
  while (loaded.GetNextLevel(--last, 0) != -1) {
  }
  ASSERT_GT(last, 1000u);
  ExpectValue(loaded, last, 0, last, 0, -1);
  EXPECT_FALSE(loaded.Put(last, 0x3FFFFF, 0, 0));
  EXPECT_FALSE(loaded.Put(last, 1, 1, 0));
  ExpectValue(loaded, last, 0, last, 0, -1);
  // An existing key still takes any value that needs no new block.
  EXPECT_TRUE(loaded.Put(3, 0x3FFFFE, 0, 0));
  ExpectValue(loaded, 3, 0, 0x3FFFFE, 0, -1);
  // This value needs a block, but key - 1 received one in the loop above, so nothing has to be
  // allocated.
  EXPECT_TRUE(loaded.Put(key - 1, 0xFFFFFFFF, 0xFFFFFF, 0));
  ExpectValue(loaded, key - 1, 0, 0xFFFFFFFF, 0xFFFFFF, loaded.GetNextLevel(key - 1, 0));
  for (uint32_t k = 0; k < last; k += 97) {
    if (k != 3) ExpectValue(loaded, k, 0, k, 0, -1);
  }
}

// Loaded bytes of `entries` entries whose free-list heads are given.
std::vector<uint8_t> BigBuffer(int32_t entries) {
  return std::vector<uint8_t>(128 + 7 * static_cast<size_t>(entries), 0);
}
// May be called after a trie was made over the same bytes: the trie reads them in place and sees
// the new head at its next allocation.
void SetHead(std::vector<uint8_t>* bytes, int n, uint32_t index) {
  for (int i = 2; i >= 0; --i, index >>= 8) (*bytes)[3 * (n - 1) + i] = static_cast<uint8_t>(index);
}

// A bitmap entry has only 22 bits for the index of its table, since the top two bits of word B
// must be 0. A table therefore has to lie wholly below entry 0x400000, wherever it comes from;
// here the tail starts at entry 0x400002.
TEST(TrieMapLimitTest, TablesStayBelowEntry0x400000) {
  std::vector<uint8_t> bytes = BigBuffer(0x400002);
  TrieMap trie(bytes.data(), static_cast<int32_t>(bytes.size()));
  // The tail is past the limit: a new table cannot be appended.
  EXPECT_FALSE(trie.Put(1, 5, 0, 0));
  EXPECT_EQ(trie.buffer().used_extension_size(), 0);
  ExpectAbsent(trie, 1, 0);
  // A free 1-entry table below the limit is taken.
  SetHead(&bytes, 1, 0x3FFFF0);
  ASSERT_TRUE(trie.Put(1, 5, 0, 0));
  ExpectValue(trie, 1, 0, 5, 0, -1);
  // A free 2-entry table there would end past it.
  SetHead(&bytes, 2, 0x3FFFFF);
  EXPECT_FALSE(trie.Put(0x100, 6, 0, 0));
  ExpectAbsent(trie, 0x100, 0);
  EXPECT_EQ(trie.buffer().used_extension_size(), 0);
  SetHead(&bytes, 2, 0x3FFFFE);
  ASSERT_TRUE(trie.Put(0x100, 6, 0, 0));
  ExpectValue(trie, 0x100, 0, 6, 0, -1);
  ExpectValue(trie, 1, 0, 5, 0, -1);
  // Value blocks may still be appended.
  EXPECT_EQ(trie.GetNextLevel(1, 0), 0x400003);
}

// The tail lies at entry 0x800000, one more than 23 bits can name. The planted 1-entry table lets
// key 1 be stored at all without growth; a child level, a value equal to the tombstone pattern and
// a high part each need a block and must fail.
TEST(TrieMapLimitTest, ValueBlocksStayBelowEntry0x800000) {
  std::vector<uint8_t> bytes = BigBuffer(0x800000);
  SetHead(&bytes, 1, 1);
  TrieMap trie(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_TRUE(trie.Put(1, 5, 0, 0));
  // Every caller sees the failed growth; the entry stays as it was.
  EXPECT_EQ(trie.GetNextLevel(1, 0), -1);
  EXPECT_FALSE(trie.Put(1, 0x3FFFFF, 0, 0));
  EXPECT_FALSE(trie.Put(1, 5, 1, 0));
  ExpectValue(trie, 1, 0, 5, 0, -1);
  EXPECT_EQ(trie.buffer().used_extension_size(), 0);
  // The highest block there can be: entries 0x7FFFFE and 0x7FFFFF, the latter being the level.
  SetHead(&bytes, 2, 0x7FFFFE);
  EXPECT_EQ(trie.GetNextLevel(1, 0), 0x7FFFFF);
  ExpectValue(trie, 1, 0, 5, 0, 0x7FFFFF);
}

// No trie holds more than the largest buffer: loaded bytes over it are
// refused, and a loaded trie stops growing there, so that every block it
// stores can be loaded again.
TEST(TrieMapLimitTest, NoTrieHoldsMoreThanTheLargestBuffer) {
  // Rounds the limit down to a whole number of entries: 58720249 - 128 holds 8388588 entries with
  // 5 bytes left over, giving 58720244. One entry more is 58720251, the size the error line
  // reports.
  constexpr int32_t kLargest = 128 + 7 * ((TrieMap::kMaxBufferSize - 128) / 7);
  std::vector<uint8_t> bytes = BigBuffer((kLargest - 128) / 7 + 1);
  {
    testing_support::LogCapture log;
    EXPECT_FALSE(TrieMap::ValidateBuffer(bytes.data(), kLargest + 7));
    EXPECT_THAT(log.TextsAt(6), ElementsAre(HasSubstr(
                                    "Damaged TrieMap buffer: its size 58720251 is over the "
                                    "largest a trie holds, 58720249.")));
  }
  // An all-zero buffer is an empty root, empty free lists and entries that nothing refers to; such
  // unreferenced entries are no fault.
  EXPECT_TRUE(TrieMap::ValidateBuffer(bytes.data(), kLargest));
  // Key 1 in a free table at entry 1; its child level needs a value block
  // of 14 bytes at the tail (below entry 0x800000), with room for it only
  // below the largest buffer.
  for (const int32_t size : {kLargest, kLargest - 14}) {
    // The trie of the previous round wrote into these bytes, so the header and entries 0 and 1 are
    // cleared again. The rest is still zero, as the block was appended outside the vector.
    std::fill(bytes.begin(), bytes.begin() + 128 + 14, 0);
    SetHead(&bytes, 1, 1);
    TrieMap trie(bytes.data(), size);
    ASSERT_TRUE(trie.Put(1, 5, 0, 0)) << size;
    // With 14 bytes to spare, the block takes the last two entries below the limit and the level
    // is the very last, 8388587. With none to spare the call fails, and in both rounds the tail
    // ends at kLargest.
    EXPECT_EQ(trie.GetNextLevel(1, 0), size == kLargest ? -1 : (kLargest - 128) / 7 - 1) << size;
    EXPECT_EQ(trie.buffer().tail_position(), kLargest) << size;
  }
}

// Key 0 at the end of tables nested on slot 0 down to depth 6, whose table
// has the given bitmap and first entry {0, b}.
Layout DeepLayout(uint32_t depth6_bitmap, uint32_t b) {
  Layout layout(9);
  layout.Entry(0, 1, 1);
  for (int i = 1; i <= 5; ++i) layout.Entry(i, 1, i + 1);
  // Entry i of the chain belongs to the table of depth i - 1, so entry 6 names the table of depth
  // 6 at entry 7. Passing b = 8 turns entry 7 into a bitmap entry and so claims a table at depth
  // 7; with a plain value in b, entry 8 is unreferenced.
  layout.Entry(6, depth6_bitmap, 7).Entry(7, 0, b).Entry(8, 0, 0x400000);
  return layout;
}

bool Validate(const std::string& bytes) {
  return TrieMap::ValidateBuffer(reinterpret_cast<const uint8_t*>(bytes.data()),
                                 static_cast<int32_t>(bytes.size()));
}

TEST(TrieMapValidationTest, BuffersTheTrieWritesPass) {
  EXPECT_TRUE(Validate(GoodLayout().bytes()));
  EXPECT_TRUE(Validate(Layout(1).bytes()));
  EXPECT_TRUE(Validate(DeepLayout(1, 0x400000).bytes()));
}

// A damaged image, with the text its single error line must contain.
struct DamageCase {
  const char* name;
  std::string bytes;
  const char* fault;
};

TEST(TrieMapValidationTest, DamagedBuffersAreRefusedWithOneErrorLine) {
  const std::string good = GoodLayout().bytes();
  // Each case changes one field of a good image, so that one rule alone is broken. Sizes matter:
  // GoodLayout has entries 0 to 8, so a two-slot root table or a value block at entry 8 would need
  // entry 9, and a 32-entry free table at entry 1 would run far past the end. In the free list
  // cycle, entry 1 links to itself.
  const DamageCase cases[] = {
      {"truncated entry", good.substr(0, good.size() - 3), "is not 128 + 7k"},
      {"no root", good.substr(0, 128), "is not 128 + 7k"},
      {"empty", "", "is not 128 + 7k"},
      {"root holds a value", Layout(GoodLayout()).Entry(0, 5, 0x400001).bytes(),
       "entry 0 is not a bitmap"},
      {"root table past the end", Layout(GoodLayout()).Entry(0, 5, 8).bytes(), "lies outside"},
      {"root table on entry 0", Layout(GoodLayout()).Entry(0, 5, 0).bytes(), "lies outside"},
      {"child level shares a table", Layout(GoodLayout()).Entry(5, 2, 7).bytes(), "reuses entry 7"},
      {"child level cycles to its parent's table",
       Layout(GoodLayout()).Entry(5, 1u << 0 | 1u << 8, 2).bytes(), "reuses entry 2"},
      {"key off its slot in a child level", Layout(GoodLayout()).Entry(6, 8, 0x400001).bytes(),
       "key of entry 6 is off its slot"},
      {"key off its slot at depth 1", Layout(GoodLayout()).Entry(2, 1, 0x40000A).bytes(),
       "key of entry 2 is off its slot"},
      {"tombstone off its slot", Layout(GoodLayout()).Entry(8, 0x101, 0x7FFFFF).bytes(),
       "key of entry 8 is off its slot"},
      {"value block past the end", Layout(GoodLayout()).Entry(3, 2, 0x800008).bytes(),
       "value block at entry 8 lies outside"},
      {"value block on a table", Layout(GoodLayout()).Entry(3, 2, 0x800007).bytes(),
       "reuses entry 7"},
      {"value block on entry 0", Layout(GoodLayout()).Entry(3, 2, 0x800000).bytes(),
       "lies outside"},
      {"child level is a value", Layout(GoodLayout()).Entry(5, 2, 0x400006).bytes(),
       "child level of entry 3 is not a bitmap"},
      {"tables nested past depth 6", DeepLayout(1, 8).bytes(), "nests tables deeper"},
      {"depth-6 table uses slot 4", DeepLayout(0x10, 0x400000).bytes(), "uses a slot above 3"},
      {"free list past the end", Layout(GoodLayout()).Head(1, 9).bytes(), "free table at entry 9"},
      {"free table in use", Layout(GoodLayout()).Head(1, 7).bytes(), "reuses entry 7"},
      {"free list cycle", Layout(GoodLayout()).Entry(1, 1, 2).bytes(), "reuses entry 1"},
      {"free lists overlap", Layout(GoodLayout()).Head(32, 1).bytes(), "free table at entry 1"},
      {"free list into the header", Layout(GoodLayout()).Head(2, 0xFFFFFF).bytes(), "lies outside"},
  };
  for (const DamageCase& c : cases) {
    testing_support::LogCapture capture;
    EXPECT_FALSE(Validate(c.bytes)) << c.name;
    EXPECT_THAT(capture.TextsAt(6), ElementsAre(HasSubstr(c.fault))) << c.name;
    EXPECT_THAT(capture.TextsAt(6), ElementsAre(HasSubstr("Damaged TrieMap buffer: "))) << c.name;
    // Even unchecked, the damaged bytes are never read outside the buffer.
    std::string bytes = c.bytes;
    TrieMap trie(bytes.empty() ? nullptr : reinterpret_cast<uint8_t*>(&bytes[0]),
                 static_cast<int32_t>(bytes.size()));
    // The answers are not compared; the calls merely have to return. The puts cover both a plain
    // value and one that needs a block, and since they change the copy, later levels meet bytes
    // that are damaged and then written to.
    for (int32_t level : {0, 1, 3, 5, 7}) {
      WalkKeys(trie, level);
      for (uint32_t key : {0u, 2u, 7u, 0x100u, 1u}) {
        trie.LookUp(key, level);
        trie.GetNextLevel(key, level);
        trie.Put(key, key + 1, 0, level);
        trie.Put(key + 0x1000, 0xFFFFFFFF, 3, level);
      }
      WalkKeys(trie, level);
      trie.Remove(2, level);
      trie.Remove(0, level);
    }
  }
}

// A seeded mix of puts, updates, child levels and removals over keys that
// collide at every depth, checked against a model after every step.
class ModelChecker {
 public:
  using Path = std::vector<uint32_t>;
  struct Value {
    uint32_t low;
    uint32_t high;
  };

  explicit ModelChecker(TrieMap* trie) : trie_(trie) {}

  // The level a path's last key lives in, made when missing; -1 when a
  // prefix key is absent.
  int32_t LevelOf(const Path& path, bool create) {
    int32_t level = 0;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      if (create) {
        level = trie_->GetNextLevel(path[i], level);
      } else {
        const TrieMap::Result result = trie_->LookUp(path[i], level);
        level = result.mIsValid ? result.mNextLevel : -1;
      }
      if (level < 0) return -1;
    }
    return level;
  }

  void Put(const Path& path, Value value) {
    const Path prefix(path.begin(), path.end() - 1);
    // A path is stored only under a stored prefix. As Remove erases all extensions too, the model
    // holds every prefix of each of its paths, and LevelOf cannot meet an absent key here.
    if (!prefix.empty() && model_.count(prefix) == 0) return;
    const int32_t level = LevelOf(path, true);
    ASSERT_GE(level, 0);
    ASSERT_TRUE(trie_->Put(path.back(), value.low, value.high, level));
    model_[path] = value;
    for (size_t n = 1; n < path.size(); ++n)
      with_child_.insert(Path(path.begin(), path.begin() + n));
  }

  void Remove(const Path& path) {
    const int32_t level = LevelOf(path, false);
    const bool present = model_.count(path) > 0;
    EXPECT_EQ(level >= 0 && trie_->Remove(path.back(), level), present);
    // Paths sort lexicographically, so a path and all its extensions are neighbours starting at
    // lower_bound(path). The loop erases that run, matching the removal of whole child levels in
    // the trie. Parents stay in with_child_, as a level that has lost its last key still exists.
    for (auto it = model_.lower_bound(path); it != model_.end() && StartsWith(it->first, path);) {
      with_child_.erase(it->first);
      it = model_.erase(it);
    }
  }

  void Check(const TrieMap& trie) const {
    for (const auto& [path, value] : model_) {
      int32_t level = 0;
      for (size_t i = 0; i + 1 < path.size(); ++i) level = trie.LookUp(path[i], level).mNextLevel;
      const TrieMap::Result result = trie.LookUp(path.back(), level);
      ASSERT_TRUE(result.mIsValid);
      EXPECT_EQ(result.mLowValue, value.low);
      EXPECT_EQ(result.mHighValue, value.high);
      // Checked one way only: a value that needs a block also gives a key a child level, without
      // any key below it.
      if (with_child_.count(path) > 0) {
        EXPECT_GE(result.mNextLevel, 0);
      }
    }
    CheckLevel(trie, 0, {});
  }

 private:
  static bool StartsWith(const Path& path, const Path& prefix) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
  }

  // The walk of a level yields exactly the model's keys one below prefix.
  void CheckLevel(const TrieMap& trie, int32_t level, const Path& prefix) const {
    std::set<uint32_t> expected;
    for (auto it = model_.lower_bound(prefix); it != model_.end() && StartsWith(it->first, prefix);
         ++it) {
      if (it->first.size() == prefix.size() + 1) expected.insert(it->first.back());
    }
    TrieMap::WalkStack stack;
    trie.StartWalk(level, &stack);
    std::set<uint32_t> walked;
    uint32_t key;
    for (TrieMap::Result result = trie.NextEntry(&stack, &key); result.mIsValid;
         result = trie.NextEntry(&stack, &key)) {
      EXPECT_TRUE(walked.insert(key).second) << key;
      Path path = prefix;
      path.push_back(key);
      const auto it = model_.find(path);
      ASSERT_NE(it, model_.end()) << key;
      EXPECT_EQ(result.mLowValue, it->second.low);
      EXPECT_EQ(result.mHighValue, it->second.high);
      if (result.mNextLevel >= 0) CheckLevel(trie, result.mNextLevel, path);
    }
    EXPECT_EQ(walked, expected);
  }

  TrieMap* trie_;
  std::map<Path, Value> model_;
  std::set<Path> with_child_;
};

TEST(TrieMapRandomTest, MatchesAMapThroughPutsUpdatesAndRemovals) {
  // The seed is fixed, and values are drawn with % and & instead of library distributions, whose
  // results differ between implementations, so a failing step can be repeated.
  std::mt19937 random(20261226);
  // Keys that share permuted bits up to every depth, plus plain small ones.
  std::vector<uint32_t> keys;
  for (int i = 0; i < 40; ++i) keys.push_back(i);
  for (int depth = 1; depth <= 6; ++depth) {
    const uint32_t base = static_cast<uint32_t>(random());
    for (uint32_t top = 0; top < 4; ++top) {
      const uint32_t shift = depth == 6 ? 30 : 5 * depth;
      // The four keys of a round share the low bits of base, so they agree in the groups of depths
      // 0 to depth - 1 and part at that depth: for depth 2, bits 0 to 9 are shared and bits 10 and
      // 11 differ. At depth 6 the shift of 30 already reaches the top two bits, so they are not
      // set a second time.
      const uint32_t h =
          (base & ((1u << shift) - 1)) | (top << shift) | (depth == 6 ? 0 : top << 30);
      keys.push_back(KeyWithPermutedBits(h));
    }
  }
  keys.push_back(0xFFFFFFFF);
  keys.push_back(0xFFFFFFFE);
  auto any_key = [&] { return keys[random() % keys.size()]; };
  auto any_value = [&]() -> ModelChecker::Value {
    // Case 1 draws 0x3FFFFE, 0x3FFFFF or 0x400000, on both sides of the limit between plain values
    // and blocks, so updates often switch a key's form.
    switch (random() % 4) {
      case 0:
        return {static_cast<uint32_t>(random() % 0x3FFFFF), 0};
      case 1:
        return {0x3FFFFE + static_cast<uint32_t>(random() % 3), 0};
      case 2:
        return {static_cast<uint32_t>(random()), static_cast<uint32_t>(random() & 0xFFFFFF)};
      default:
        return {static_cast<uint32_t>(random() % 16), 0};
    }
  };

  TrieMap trie;
  ModelChecker model(&trie);
  for (int step = 0; step < 3000; ++step) {
    ModelChecker::Path path(1 + random() % 3);
    for (uint32_t& key : path) key = any_key();
    if (random() % 4 == 0) {
      model.Remove(path);
    } else {
      model.Put(path, any_value());
    }
    // Check and CheckLevel use ASSERT macros, which leave only the function they are in; this
    // wrapper stops the test at the first bad step and reports its number.
    ASSERT_NO_FATAL_FAILURE(model.Check(trie)) << step;
    if (step % 100 == 99) {
      // What is stored passes validation and reads back the same.
      std::string bytes = StoredBytes(trie);
      ASSERT_TRUE(Validate(bytes)) << step;
      // The trie works on bytes in place, so the string is declared first and outlives it.
      TrieMap loaded(reinterpret_cast<uint8_t*>(&bytes[0]), static_cast<int32_t>(bytes.size()));
      ASSERT_NO_FATAL_FAILURE(model.Check(loaded)) << step;
    }
  }
}

}  // namespace
}  // namespace lm
}  // namespace keyboard
