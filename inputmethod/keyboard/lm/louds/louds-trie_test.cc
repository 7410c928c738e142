/*
 * Checks LoudsTrie by serializing small tries from hand-written or generated bits, mapping the
 * bytes back, and comparing navigation with known answers or plain loops. TrieSection builds the
 * bytes and MappedTrieOf owns them while it consumes, validates and exposes the trie, so a test
 * asserts well_formed before it navigates. The first tests share one seven-node trie, and a
 * further group feeds sections that parse but must fail validation. The later tests call the child
 * tables and the vector scans in internal directly, in 16-byte lanes and, where available, 32-byte
 * ones.
 */
#include "inputmethod/keyboard/lm/louds/louds-trie.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"

namespace keyboard {
namespace lm {
namespace louds {
namespace {

using ByteTrie = LoudsTrie<char, unsigned char>;
using model_writer::MakeBitVector;
using model_writer::SelectTables;
using model_writer::SerializeTrie;
using model_writer::TrieImage;

// Characters other than '0' and '1' are dropped, so literals can use spaces to set off each node's
// group: "10 1110" gives six bits. Empty text gives an empty vector.
std::vector<bool> BitsOf(const std::string& text) {
  std::vector<bool> bits;
  for (char c : text) {
    if (c == '0' || c == '1') bits.push_back(c == '1');
  }
  return bits;
}

// One trie section from its louds bits, labels, terminal bits and values.
template <typename Label>
std::string TrieSection(const std::string& louds, const std::vector<Label>& labels,
                        const std::string& terminals, const std::vector<unsigned char>& values,
                        bool explicit_terminals, bool louds_select0 = true,
                        bool louds_select1 = true) {
  using Stored = typename std::conditional<sizeof(Label) == 1, uint8_t, uint16_t>::type;
  TrieImage<Stored> image;
  // The two select flags affect the louds bits alone, which lets a test leave out one kind of
  // sample and keep the shape itself valid.
  image.louds = MakeBitVector(BitsOf(louds), SelectTables{louds_select0, louds_select1});
  image.labels.assign(labels.begin(), labels.end());
  image.terminals = MakeBitVector(BitsOf(terminals));
  image.values = values;
  image.has_explicit_terminals = explicit_terminals;
  return SerializeTrie(image);
}
using ::testing::ElementsAre;

// The words a, ab, abc, b, c, cd: nodes 0 (root), 1 a, 2 b, 3 c, 4 ab, 5 cd, 6 abc.
const char kLouds[] = "10 1110 10 0 10 10 0 0";
// Indexed by node id. Entry 0 belongs to the root, whose label is on no path: "abc" is spelled by
// entries 1, 4 and 6.
const std::vector<char> kLabels = {0, 'a', 'b', 'c', 'b', 'd', 'c'};

// A rule that adds no condition of its own, so well_formed reflects what the trie itself checks.
struct PassAll {
  bool Finish() const { return true; }
};

// Keeps the section's bytes alive for the mapped trie.
template <typename Trie>
struct MappedTrieOf {
  // The section moves into bytes before the body maps it, and the trie must not outlive that
  // string. Both flags start false, so a failure at an early step leaves the later one false too.
  explicit MappedTrieOf(std::string section, bool needs_select1 = true)
      : bytes(std::move(section)) {
    Mapper mapper;
    mapper.Open(bytes.data(), bytes.size());
    // Consume must take the section to its last byte: if even one more byte can be skipped,
    // something was left over and consumed stays false.
    consumed = trie.Consume(&mapper) && !mapper.Skip(1);
    PassAll rule;
    well_formed = consumed && trie.IsWellFormed(&rule, needs_select1);
  }
  std::string bytes;
  Trie trie;
  bool consumed = false;
  bool well_formed = false;
};
using MappedTrie = MappedTrieOf<ByteTrie>;

// The length is passed explicitly, so an empty string is a path of zero labels and ends at the
// root, node 0.
int32_t FindText(const ByteTrie& trie, const std::string& text) {
  return trie.Find(text.data(), static_cast<int32_t>(text.size()));
}

TEST(LoudsTrieTest, FindWalksLabelsAndMissesCleanly) {
  MappedTrie m(TrieSection(kLouds, kLabels, "", {1, 2, 3, 4, 5, 6}, false));
  ASSERT_TRUE(m.well_formed);
  struct Case {
    const char* path;
    int32_t node;
  };
  // The misses fail in different places: "x" at the root, "ad" at a node whose one child is b, and
  // "abcd" and "bb" at leaves that still have a label to match.
  const Case cases[] = {{"", 0},   {"a", 1},  {"c", 3},   {"ab", 4},   {"abc", 6},
                        {"cd", 5}, {"x", -1}, {"ad", -1}, {"abcd", -1}, {"bb", -1}};
  for (const Case& c : cases) EXPECT_EQ(FindText(m.trie, c.path), c.node) << c.path;
}

TEST(LoudsTrieTest, ChildrenParentsAndNodeText) {
  MappedTrie m(TrieSection(kLouds, kLabels, "", {1, 2, 3, 4, 5, 6}, false));
  ASSERT_TRUE(m.well_formed);
  // Seeded with sentinels because GetChildren appends: the old entries must survive ahead of the
  // new ones. The vectors are cleared before the leaf is queried, so that empty means nothing was
  // added.
  std::vector<char> labels = {'z'};
  std::vector<int32_t> nodes = {99};
  m.trie.GetChildren(0, &labels, &nodes);
  EXPECT_THAT(labels, ElementsAre('z', 'a', 'b', 'c'));
  EXPECT_THAT(nodes, ElementsAre(99, 1, 2, 3));
  labels.clear();
  nodes.clear();
  m.trie.GetChildren(6, &labels, &nodes);
  EXPECT_TRUE(labels.empty());
  EXPECT_TRUE(nodes.empty());

  EXPECT_EQ(m.trie.GetParent(1), 0);
  EXPECT_EQ(m.trie.GetParent(5), 3);
  EXPECT_EQ(m.trie.GetParent(6), 4);
  std::string text = "x";
  m.trie.AppendNodeText(6, &text);
  EXPECT_EQ(text, "xabc");
  text.clear();
  // The root's placeholder label must not show up in the text, so node 0 appends nothing.
  m.trie.AppendNodeText(0, &text);
  EXPECT_EQ(text, "");
}

TEST(LoudsTrieTest, TerminalIdsWithAndWithoutExplicitTerminals) {
  MappedTrie implicit(TrieSection(kLouds, kLabels, "", {1, 2, 3, 4, 5, 6}, false));
  ASSERT_TRUE(implicit.well_formed);
  // Without explicit terminals each node but the root is a terminal and its id is the node id less
  // one: node 5 has id 4, whose value is the fifth, 5.
  EXPECT_EQ(implicit.trie.GetTerminalId(0), -1);
  EXPECT_EQ(implicit.trie.GetTerminalId(5), 4);
  EXPECT_EQ(implicit.trie.GetNodeId(4), 5);
  EXPECT_EQ(implicit.trie.GetValue(4), 5);

  // Words a, c, ab, abc: nodes 1, 3, 4, 6.
  MappedTrie with_bits(TrieSection(kLouds, kLabels, "0101101", {10, 30, 40, 60}, true));
  // With explicit bits a terminal id is the number of set bits before the node. In 0101101 node 4
  // has two before it, at 1 and 3, so its id is 2. Node 2 has a clear bit and gets -1.
  ASSERT_TRUE(with_bits.well_formed);
  const ByteTrie& trie = with_bits.trie;
  EXPECT_EQ(trie.GetTerminalId(0), -1);
  EXPECT_EQ(trie.GetTerminalId(2), -1);
  EXPECT_EQ(trie.GetTerminalId(4), 2);
  EXPECT_EQ(trie.GetTerminalId(6), 3);
  EXPECT_EQ(trie.GetTerminalId(7), -1) << "past the terminal bits";
  EXPECT_EQ(trie.GetNodeId(2), 4);
  EXPECT_EQ(trie.GetValue(trie.GetTerminalId(6)), 60);
}

TEST(LoudsTrieTest, RootOnlyTrie) {
  for (bool explicit_terminals : {false, true}) {
    // The smallest valid shape: one node takes 2 * 1 + 1 = 3 bits, the super-root's "10" and the
    // root's own "0". The root is no terminal, so there are no values, and the explicit form still
    // needs its one clear bit.
    MappedTrie m(TrieSection("100", std::vector<char>{0}, explicit_terminals ? "0" : "", {},
                             explicit_terminals));
    ASSERT_TRUE(m.well_formed);
    EXPECT_EQ(FindText(m.trie, ""), 0);
    EXPECT_EQ(FindText(m.trie, "a"), -1);
    EXPECT_EQ(m.trie.GetTerminalId(0), -1);
    std::vector<char> labels;
    std::vector<int32_t> nodes;
    m.trie.GetChildren(0, &labels, &nodes);
    EXPECT_TRUE(nodes.empty());
  }
}

TEST(LoudsTrieTest, GetValueOutsideTheValuesIsFatal) {
  MappedTrie m(TrieSection(kLouds, kLabels, "0101101", {10, 30, 40, 60}, true));
  ASSERT_TRUE(m.well_formed);
  // Four values make ids 0 to 3 valid, so 4 is the first one past the end.
  EXPECT_DEATH(m.trie.GetValue(4), "Check failed: terminal_id < values_.size\\(\\) ");
  // A negative id has to fail the same upper-bound check, so the -1 that GetTerminalId returns for
  // a non-terminal cannot be passed on unchecked.
  EXPECT_DEATH(m.trie.GetNodeId(-1), "Check failed: terminal_id < values_.size\\(\\) ");
}

TEST(LoudsTrieTest, RefusesShapesNavigationCannotSurvive) {
  const std::vector<unsigned char> six = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char* name;
    std::string section;
  };
  // Cases keep the other counts consistent where they can, so that the named defect is what gets
  // refused. "10 10 0 10" has the right 7 bits for 3 nodes, but its last group makes node 2 a
  // child of node 2. "010110" has three set bits and three values, and is only one bit short of
  // the seven nodes.
  const Case cases[] = {
      {"super-root with two children", TrieSection("11000", std::vector<char>{0, 'a'}, "", {1}, false)},
      {"bit count not 2n + 1", TrieSection("10 1110 10 0 10 10 0 0 0", kLabels, "", six, false)},
      {"children of no node", TrieSection("10 0 0 1", std::vector<char>{0, 'a'}, "", {1}, false)},
      {"node listed as its own child", TrieSection("10 10 0 10", std::vector<char>{0, 'a', 'b'}, "", {1, 2}, false)},
      {"labels out of order", TrieSection(kLouds, std::vector<char>{0, 'b', 'a', 'c', 'b', 'd', 'c'}, "", six, false)},
      {"repeated label", TrieSection(kLouds, std::vector<char>{0, 'a', 'a', 'c', 'b', 'd', 'c'}, "", six, false)},
      {"a label short", TrieSection(kLouds, std::vector<char>{0, 'a', 'b', 'c', 'b', 'd'}, "", six, false)},
      {"a value short", TrieSection(kLouds, kLabels, "", {1, 2, 3, 4, 5}, false)},
      {"terminal bits short", TrieSection(kLouds, kLabels, "010110", {1, 2, 3}, true)},
      {"a value per terminal", TrieSection(kLouds, kLabels, "0101101", {1, 2, 3}, true)},
      {"no select-0 samples", TrieSection(kLouds, kLabels, "", six, false, false, true)},
      {"no select-1 samples", TrieSection(kLouds, kLabels, "", six, false, true, false)},
  };
  for (const Case& c : cases) {
    MappedTrie m(c.section);
    // The section must still parse, which shows that the refusal comes from IsWellFormed and not
    // from a failed read.
    EXPECT_TRUE(m.consumed) << c.name;
    EXPECT_FALSE(m.well_formed) << c.name;
  }
}

TEST(LoudsTrieTest, SixteenBitLabelsCompareNumerically) {
  using IdTrie = LoudsTrie<unsigned short, unsigned char>;
  MappedTrieOf<IdTrie> m(
      TrieSection("10 1110 0 0 0", std::vector<unsigned short>{0, 2, 300, 65535}, "", {1, 2, 3}, false),
      /*needs_select1=*/false);
  ASSERT_TRUE(m.well_formed);
  const IdTrie& trie = m.trie;
  // 65535 would be -1 as a signed 16-bit number and sort before 2, so finding it as the last child
  // needs an unsigned comparison.
  const unsigned short path[] = {65535};
  EXPECT_EQ(trie.Find(path, 1), 3);
  const unsigned short missing[] = {299};
  EXPECT_EQ(trie.Find(missing, 1), -1);
}

// The child search finds every label of a root with windows of every size
// class it enters by, up to all 2^16 labels, and misses the keys between.
TEST(LoudsTrieTest, SixteenBitSearchFindsEveryChildOfWideNodes) {
  using IdTrie = LoudsTrie<unsigned short, unsigned char>;
  struct Case {
    uint32_t children;
    uint32_t gap;  // between consecutive labels
  };
  // Each pair keeps the largest label, (children - 1) * gap, within 16 bits: 32767 * 2 = 65534. A
  // gap of 1 leaves no holes between labels, so there the misses can only lie past the last one.
  const Case cases[] = {{9, 2},    {16, 2},    {17, 3},    {255, 2},  {256, 2},
                        {257, 2},  {4097, 7},  {32768, 2}, {40000, 1}, {65536, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.children << " children");
    std::string louds = "10" + std::string(c.children, '1') + "0" + std::string(c.children, '0');
    std::vector<unsigned short> labels = {0};
    for (uint32_t i = 0; i < c.children; ++i) labels.push_back(static_cast<unsigned short>(i * c.gap));
    MappedTrieOf<IdTrie> m(
        TrieSection(louds, labels, "", std::vector<unsigned char>(c.children, 1), false),
        /*needs_select1=*/false);
    ASSERT_TRUE(m.well_formed);
    const IdTrie& trie = m.trie;
    for (uint32_t key = 0; key < 65536; ++key) {
      const unsigned short path[] = {static_cast<unsigned short>(key)};
      // Child i holds label i * gap and is node i + 1. With 17 children and a gap of 3, key 48 is
      // child 16 and so node 17, key 49 falls between labels, and key 51 would be child 17, which
      // does not exist.
      const bool stored = key % c.gap == 0 && key / c.gap < c.children;
      ASSERT_EQ(trie.Find(path, 1), stored ? static_cast<int32_t>(key / c.gap) + 1 : -1) << key;
    }
  }
}

// The child tables give every indexed node the children its counts say,
// over shapes whose density changes from long runs of children (a clear
// bit a word or fewer) to one child or none a node, and back.
template <typename Label>
void CompareChildTables() {
  using Trie = LoudsTrie<Label, unsigned char>;
  std::mt19937 random(11);
  for (uint32_t target : {3u, 200u, 5000u, 40000u}) {
    // Child counts in level order, a stretch of wide nodes, then of narrow.
    std::vector<uint32_t> counts;
    uint32_t nodes = 1;
    for (uint32_t v = 0; v < nodes; ++v) {
      // Nodes 0 to 299 are wide, 300 to 599 narrow, and so on. A wide node has at most 256
      // children, so labels 0 to 255 stay distinct even in one byte.
      const bool wide = v / 300 % 2 == 0;
      uint32_t count = wide ? random() % 257 : random() % 3;
      // The cap keeps nodes from passing target, and testing nodes >= target first keeps the
      // unsigned subtraction from wrapping. Once target is reached the remaining nodes become
      // leaves and the loop runs out.
      count = nodes >= target ? 0 : std::min(count, target - nodes);
      counts.push_back(count);
      nodes += count;
    }
    std::string louds = "10";
    std::vector<Label> labels = {0};
    for (uint32_t count : counts) {
      louds += std::string(count, '1') + "0";
      for (uint32_t i = 0; i < count; ++i) labels.push_back(static_cast<Label>(i));
    }
    // Indexes one node, about a third of them, and all of them. The loop below still asks for
    // every node, so ranges past the indexed part must be right as well.
    for (uint32_t indexed : {1u, nodes / 3, nodes}) {
      SCOPED_TRACE(testing::Message() << nodes << " nodes, " << indexed << " indexed");
      MappedTrieOf<Trie> m(TrieSection(louds, labels, "", std::vector<unsigned char>(nodes - 1, 1),
                                       false),
                           /*needs_select1=*/false);
      ASSERT_TRUE(m.well_formed);
      ASSERT_GT(m.trie.IndexChildren(indexed, ~uint64_t{0}), 0u);
      // Children are numbered consecutively in level order, so a running total gives each range,
      // starting at 1 because the root is node 0. Counts of 2, 0, 3 give [1, 3), [3, 3) and [3,
      // 6): a leaf has an empty range placed at the next first child.
      uint32_t first = 1;
      for (uint32_t v = 0; v < nodes; ++v) {
        uint32_t lo, end;
        m.trie.ChildRange(static_cast<int32_t>(v), &lo, &end);
        ASSERT_EQ(lo, first) << v;
        ASSERT_EQ(end, first + counts[v]) << v;
        first += counts[v];
      }
    }
  }
}

// The narrow table's pass over its groups gives each entry its offset from
// the group's base and the children mark, in lanes of either width, from
// first children that wrap around 2^16 on the way.
TEST(LoudsTrieTest, NarrowChildGroupsMatchAPlainLoop) {
  std::mt19937 random(17);
  constexpr uint32_t kBases = 40;
  // Starts above 2^16 so that the 16-bit copy has already lost its high part. The loop adds one
  // entry more than the groups hold, because the last node's mark depends on the first child after
  // it.
  std::vector<uint32_t> firsts = {70000};
  for (uint32_t v = 0; v < kBases * 64; ++v) {
    const uint32_t gap = random() % 4 == 0 ? 0 : random() % 257;
    firsts.push_back(firsts.back() + gap);
  }
  // Narrowing keeps each value modulo 2^16: 70000 becomes 4464.
  std::vector<uint16_t> raw(firsts.begin(), firsts.end());
  std::vector<uint16_t> expected(kBases * 64);
  for (uint32_t v = 0; v < kBases * 64; ++v) {
    // Subtracts the first child of the node's own group of 64. At most 63 gaps of up to 256 add up
    // to 16128, so an offset never reaches the 0x8000 bit that marks a node with children.
    const uint32_t offset = firsts[v] - firsts[v / 64 * 64];
    expected[v] = static_cast<uint16_t>(offset | (firsts[v + 1] > firsts[v] ? 0x8000 : 0));
  }
  std::vector<bool> widths = {false};
  if (internal::HasWideLanes()) widths.push_back(true);
  for (bool wide : widths) {
    SCOPED_TRACE(wide ? "32-byte lanes" : "16-byte lanes");
    // The pass rewrites its array in place, so each width starts from a fresh copy. The full
    // firsts[0] goes in separately, since the bases are 32-bit and cannot be recovered from the
    // narrowed values alone.
    std::vector<uint16_t> offsets = raw;
    std::vector<uint32_t> bases(kBases);
#ifdef MQ_WIDE_LANES
    if (wide) internal::WideMarkChildGroups(offsets.data(), bases.data(), kBases, firsts[0]);
#endif
    if (!wide) {
      internal::MarkChildGroups<internal::Lanes<unsigned short>::type>(offsets.data(),
                                                                       bases.data(), kBases,
                                                                       firsts[0]);
    }
    for (uint32_t j = 0; j < kBases; ++j) ASSERT_EQ(bases[j], firsts[j * 64]) << j;
    // Drops the extra closing entry, which has no expected value.
    offsets.pop_back();
    EXPECT_EQ(offsets, expected);
  }
}

TEST(LoudsTrieTest, ChildTablesMatchTheShapeAtEveryDensity) {
  CompareChildTables<char>();
  CompareChildTables<unsigned short>();
}

// The vector scans over labels agree with plain loops at every length and
// start, across their lane and block boundaries, for both label widths.
template <typename Label>
void CompareLabelScans(bool wide) {
  using Key = typename std::make_unsigned<Label>::type;
  std::mt19937 random(7);
  for (uint32_t size : {1u, 2u, 15u, 16u, 17u, 33u, 2031u, 2033u, 4100u}) {
    // A spread of 3 gives many equal neighbours and falls, while the full spread reaches the top
    // bit, where signed and unsigned order differ.
    for (Key spread : {Key{3}, static_cast<Key>(~Key{0})}) {
      std::vector<Key> keys(size);
      // Widened to 32 bits before adding one, since the largest 16-bit key plus one would not fit
      // in its own type.
      for (Key& key : keys) key = static_cast<Key>(random() % (uint32_t{spread} + 1));
      std::vector<unsigned char> bytes(size * sizeof(Key));
      std::memcpy(bytes.data(), keys.data(), bytes.size());
      // Captures bytes by reference, so the later memcpy changes what the next call scans.
      auto descents = [&](const std::vector<uint64_t>& starts, uint32_t limit) {
        return internal::DescentsOnlyAtStarts<Label>(bytes.data(), size, starts.data(), limit,
                                                     wide);
      };
      // Random run starts: the keys may fall only at one.
      std::vector<uint64_t> starts(size / 64 + 2);
      bool only_at_starts = true;
      for (uint32_t c = 1; c < size; ++c) {
        const bool start = random() % 4 == 0;
        if (start) starts[c / 64] |= uint64_t{1} << (c % 64);
        // An equal neighbour counts as a fall: within a run the labels must strictly increase.
        only_at_starts &= start || keys[c] > keys[c - 1];
      }
      EXPECT_EQ(descents(starts, internal::kAnyLabel), only_at_starts) << size;
      // Every fall at a start, but one.
      for (uint32_t c = 1; c < size; ++c) {
        if (keys[c] <= keys[c - 1]) starts[c / 64] |= uint64_t{1} << (c % 64);
      }
      EXPECT_TRUE(descents(starts, internal::kAnyLabel));
      // Walks back to the last fall, clears its start bit and expects a refusal for that one
      // position. Keys that only rise have no fall to expose, and then nothing is checked here.
      for (uint32_t c = size - 1; c >= 1 && size > 1; --c) {
        if (keys[c] > keys[c - 1]) continue;
        starts[c / 64] &= ~(uint64_t{1} << (c % 64));
        EXPECT_FALSE(descents(starts, internal::kAnyLabel)) << size << " fall at " << c;
        break;
      }
      // With every fall at a start, a bound alone decides: one label at the
      // largest key, in the plain head, the word loop or the tail, is
      // refused by a limit of that key and no other; the first label is
      // never bound.
      constexpr Key kTop = std::numeric_limits<Key>::max();
      for (uint32_t at : {0u, 1u, 63u, 64u, 100u, size - 1}) {
        if (at >= size) continue;
        std::vector<Key> bounded(keys);
        // Lowers every key below the top so that the one at the chosen position is the only top
        // key.
        for (Key& key : bounded) key = std::min<Key>(key, kTop - 1);
        bounded[at] = kTop;
        std::memcpy(bytes.data(), bounded.data(), bytes.size());
        // The starts are worked out again because the clamping and the planted key change which
        // neighbours fall.
        std::vector<uint64_t> falls(size / 64 + 2);
        for (uint32_t c = 1; c < size; ++c) {
          if (bounded[c] <= bounded[c - 1]) falls[c / 64] |= uint64_t{1} << (c % 64);
        }
        // Computed in 32 bits so that kTop + 1 does not wrap to 0. For bytes with the top key at
        // position 1, a limit of 255 refuses the scan and 256 accepts it.
        for (uint32_t limit : {0u, uint32_t{kTop} - 1, uint32_t{kTop}, uint32_t{kTop} + 1,
                               internal::kAnyLabel}) {
          bool below = true;
          // Starts at 1 to match the unbounded first label, so a single label passes even a limit
          // of 0.
          for (uint32_t c = 1; c < size; ++c) below &= bounded[c] < limit;
          EXPECT_EQ(descents(falls, limit), below)
              << size << " largest at " << at << " limit " << limit;
        }
      }
    }
  }
}

TEST(LoudsTrieTest, LabelScansMatchPlainLoops) {
  // The 16-byte form is always tested, and the 32-byte form joins it only when HasWideLanes()
  // reports it.
  std::vector<bool> widths = {false};
  if (internal::HasWideLanes()) widths.push_back(true);
  for (bool wide : widths) {
    SCOPED_TRACE(wide ? "32-byte lanes" : "16-byte lanes");
    CompareLabelScans<char>(wide);
    CompareLabelScans<unsigned short>(wide);
  }
}

}  // namespace
}  // namespace louds
}  // namespace lm
}  // namespace keyboard
