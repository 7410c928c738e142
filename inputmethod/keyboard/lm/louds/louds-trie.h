// A LOUDS trie: the tree's shape is one bit string (1 0, then for each node
// in level order one 1 per child and a 0), so node ids, children and parents
// come from rank and select and the trie is used straight from its file.
//
// Node ids are level order with the root 0; the children of a node have
// consecutive ids and strictly increasing labels (compared unsigned).
// Terminal ids: with explicit terminals, the set bits of terminals_ before
// the node; without, every node but the root is terminal with id node - 1.
#ifndef INPUTMETHOD_KEYBOARD_LM_LOUDS_LOUDS_TRIE_H_
#define INPUTMETHOD_KEYBOARD_LM_LOUDS_LOUDS_TRIE_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "inputmethod/keyboard/lm/louds/marisa-io.h"
#include "mobile/base/logging.h"
#include "util/memory/default_init_allocator.h"

namespace keyboard {
namespace lm {
namespace louds {

namespace internal {

// 16 bytes of labels (as unsigned keys) or table entries, worked lane by
// lane in vector registers.
template <typename Key>
struct Lanes;
template <>
struct Lanes<unsigned char> {
  typedef unsigned char type __attribute__((vector_size(16)));
};
template <>
struct Lanes<unsigned short> {
  typedef unsigned short type __attribute__((vector_size(16)));
};
template <>
struct Lanes<unsigned int> {
  typedef unsigned int type __attribute__((vector_size(16)));
};
template <typename Label>
using LabelLanes = typename Lanes<typename std::make_unsigned<Label>::type>::type;

// Whether any lane of a comparison's result is set.
template <typename Mask>
bool AnyLane(Mask mask) {
  static_assert(sizeof(Mask) == 16, "lanes fill 16 bytes");
  uint64_t halves[2];
  std::memcpy(halves, &mask, sizeof(halves));
  return (halves[0] | halves[1]) != 0;
}

template <typename Label>
LabelLanes<Label> LoadLanes(const unsigned char* bytes, uint32_t i) {
  LabelLanes<Label> lanes;
  std::memcpy(&lanes, bytes + uint64_t{i} * sizeof(Label), sizeof(lanes));
  return lanes;
}

// For each byte of shape bits: the number of its set bits before each of its
// clear bits, in order (lanes past its clear bits repeat the count of all its
// set bits), and its number of clear bits.
template <typename Entry>
struct ClearRankTable {
  constexpr ClearRankTable() : rank(), count() {
    for (int b = 0; b < 256; ++b) {
      int ones = 0;
      int zeros = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if ((b >> bit) & 1) {
          ++ones;
        } else {
          rank[b][zeros++] = static_cast<Entry>(ones);
        }
      }
      count[b] = static_cast<unsigned char>(zeros);
      for (int lane = zeros; lane < 8; ++lane) rank[b][lane] = static_cast<Entry>(ones);
    }
  }
  Entry rank[256][8];
  unsigned char count[256];
};
template <typename Entry>
inline constexpr ClearRankTable<Entry> kClearRanks{};

// Lane masks, all ones where a bit of the byte is set: 8 lanes of 16 bits
// (the byte's bit i for lane i), or 8 lanes of 8 bits.
struct LaneMaskTable {
  constexpr LaneMaskTable() : wide(), narrow() {
    for (int b = 0; b < 256; ++b) {
      for (int bit = 0; bit < 8; ++bit) {
        if ((b >> bit) & 1) {
          wide[b][bit] = 0xFFFF;
          narrow[b][bit] = 0xFF;
        }
      }
    }
  }
  unsigned short wide[256][8];
  unsigned char narrow[256][8];
};
inline constexpr LaneMaskTable kLaneMasks;

// Whether every label c in [max(begin, 1), end) that is not above label
// c - 1 starts a run, bit c % 64 of starts[(c - begin) / 64] being set for
// those that do; begin is a multiple of 64.
template <typename Label>
bool DescentsOnlyAtStarts(const unsigned char* bytes, uint32_t begin, uint32_t end,
                          const uint64_t* starts) {
  using Key = typename std::make_unsigned<Label>::type;
  using Lanes = LabelLanes<Label>;
  constexpr uint32_t kLanes = 16 / sizeof(Key);
  auto start_bit = [starts, begin](uint32_t c) {
    return (starts[(c - begin) / 64] >> (c % 64)) & 1u;
  };
  auto key_at = [bytes](uint32_t c) {
    Key key;
    std::memcpy(&key, bytes + uint64_t{c} * sizeof(Key), sizeof(Key));
    return key;
  };
  bool bad = false;
  // Plain through the first word of children (label 0 has no left
  // neighbour), then a word of them at a time.
  uint32_t c = begin == 0 ? 1 : begin;
  for (; c < end && c < 64; ++c) bad |= key_at(c) <= key_at(c - 1) && !start_bit(c);
  using Mask = decltype(Lanes() <= Lanes());
  Mask wrong = {};
  for (; c + 64 <= end; c += 64) {
    const uint64_t word = starts[(c - begin) / 64];
    for (uint32_t j = 0; j < 64; j += kLanes) {
      Mask at_starts;
      if (sizeof(Key) == 2) {
        std::memcpy(&at_starts, kLaneMasks.wide[(word >> j) & 0xFFu], sizeof(at_starts));
      } else {
        // Two halves joined in registers: stores of halves read back whole
        // would stall.
        using Halves = uint64_t __attribute__((vector_size(16)));
        uint64_t low, high;
        std::memcpy(&low, kLaneMasks.narrow[(word >> j) & 0xFFu], 8);
        std::memcpy(&high, kLaneMasks.narrow[(word >> (j + 8)) & 0xFFu], 8);
        at_starts = reinterpret_cast<Mask>(Halves{low, high});
      }
      wrong |= (LoadLanes<Label>(bytes, c + j) <= LoadLanes<Label>(bytes, c + j - 1)) & ~at_starts;
    }
  }
  bad |= AnyLane(wrong);
  for (; c < end; ++c) bad |= key_at(c) <= key_at(c - 1) && !start_bit(c);
  return !bad;
}
template <typename Label>
bool DescentsOnlyAtStarts(const unsigned char* bytes, uint32_t n, const uint64_t* starts) {
  return DescentsOnlyAtStarts<Label>(bytes, 0, n, starts);
}

// Whether a label in [begin, end) is at least limit.
template <typename Label>
bool AnyLabelAtLeast(const unsigned char* bytes, uint32_t begin, uint32_t end, uint32_t limit) {
  using Key = typename std::make_unsigned<Label>::type;
  constexpr uint32_t kLanes = 16 / sizeof(Key);
  if (limit > std::numeric_limits<Key>::max()) return false;
  const Key bound = static_cast<Key>(limit);
  const LabelLanes<Label> bounds = LabelLanes<Label>() + bound;
  decltype(bounds >= bounds) at_least = {};
  uint32_t c = begin;
  for (; c + kLanes <= end; c += kLanes) at_least |= LoadLanes<Label>(bytes, c) >= bounds;
  bool found = AnyLane(at_least);
  for (; c < end; ++c) {
    Key key;
    std::memcpy(&key, bytes + uint64_t{c} * sizeof(Key), sizeof(Key));
    found |= key >= bound;
  }
  return found;
}

}  // namespace internal

template <typename Label, typename Value>
class LoudsTrie {
 public:
  LoudsTrie() = default;
  virtual ~LoudsTrie() = default;
  LoudsTrie(const LoudsTrie&) = delete;
  LoudsTrie& operator=(const LoudsTrie&) = delete;

  // The node reached from the root along the path; -1 when a label is
  // missing; 0 for the empty path.
  int32_t Find(const Label* path, int32_t length) const { return FindFrom(0, path, length); }
  // The same from any node.
  int32_t FindFrom(int32_t node, const Label* path, int32_t length) const;

  // The children of a node are the ids [*first, *end): from the child
  // table when the node is in it, else from one select and, for long runs,
  // a second. Always inline: every step of a walk takes one.
  __attribute__((always_inline)) void ChildRange(int32_t node, uint32_t* first,
                                                 uint32_t* end) const {
    const uint32_t v = static_cast<uint32_t>(node);
    if (v < num_indexed_) {
      *first = IndexedFirstChild(v);
      *end = IndexedFirstChild(v + 1);
      return;
    }
    // start has node + 1 clear bits before it, so the first child is
    // rank1(start) = start - node - 1; the run of set bits there is the
    // children, and the clear bit that ends it is select0(node + 1).
    uint32_t stop;
    const uint32_t start = louds_.Select0AndNext(v, &stop) + 1;
    *first = start - v - 1;
    if (stop == 0 && !louds_.FindClearNear(start, &stop)) stop = BitVectorSelect0(louds_, v + 1);
    *end = *first + (stop - start);
  }

  // Bytes of the shape's select hints, which CheckAndHintSelects builds (one
  // per 64 clear bits): known from the sizes before.
  uint64_t select_hint_bytes() const {
    return (uint64_t{louds_.num_0s()} + 63) / 64 * sizeof(uint32_t);
  }

  // Builds the child table of as many of the nodes [0, num_nodes) as fit
  // in budget bytes, so that their children need no select; returns its
  // bytes. Entries take 16 bits beside a 32-bit base per 64 nodes for byte
  // labels, else 32 bits. Call once, after a successful IsWellFormed.
  uint64_t IndexChildren(uint32_t num_nodes, uint64_t budget);
  // The bytes IndexChildren(num_nodes, budget) will take: a function of the
  // sizes alone, known before the trie is checked.
  uint64_t ChildTableBytes(uint32_t num_nodes, uint64_t budget) const {
    const uint32_t n = ChildTableNodes(num_nodes, budget);
    return n == 0 ? 0 : ChildTableBytesOf(uint64_t{n} + 1);
  }

  Label label(int32_t node) const { return labels_[static_cast<uint32_t>(node)]; }
  // Whether a label (compared unsigned) of the nodes [begin, end) is at
  // least limit.
  bool AnyLabelAtLeast(uint32_t begin, uint32_t end, uint32_t limit) const {
    return internal::AnyLabelAtLeast<Label>(labels_.bytes(), begin, end, limit);
  }
  // The labels' bytes, by node id.
  const unsigned char* label_bytes() const { return labels_.bytes(); }

  // Appends the label and node id of every child, in label order.
  void GetChildren(int32_t node, std::vector<Label>* labels,
                   std::vector<int32_t>* nodes) const;

  // Node 0 for a child of the root.
  int32_t GetParent(int32_t node) const {
    return static_cast<int32_t>(BitVectorSelect1(louds_, node)) - node - 1;
  }

  // -1 when the node carries no value.
  int32_t GetTerminalId(int32_t node_id) const {
    if (!has_explicit_terminals_) return node_id > 0 ? node_id - 1 : -1;
    // A negative node is past the bits too.
    const uint32_t v = static_cast<uint32_t>(node_id);
    if (v >= terminals_.size()) return -1;
    uint32_t terminal_id;
    if (!terminals_.GetAndRank1(v, &terminal_id)) return -1;
    return static_cast<int32_t>(terminal_id);
  }

  int32_t GetNodeId(int32_t terminal) const {
    if (!has_explicit_terminals_) return terminal + 1;
    const uint32_t terminal_id = terminal;
    CHECK(terminal_id < values_.size());
    return static_cast<int32_t>(BitVectorSelect1(terminals_, terminal_id));
  }

  Value GetValue(int32_t terminal) const {
    const uint32_t terminal_id = terminal;
    CHECK(terminal_id < values_.size());
    return values_[terminal_id];
  }

  // Appends the labels from the root down to the node (nothing for the root).
  template <typename Text>
  void AppendNodeText(int32_t node, Text* text) const {
    const auto start = text->size();
    for (; node > 0; node = GetParent(node)) text->push_back(labels_[node]);
    std::reverse(text->begin() + start, text->end());
  }

  bool has_explicit_terminals() const { return has_explicit_terminals_; }
  const BitVector& louds() const { return louds_; }
  const BitVector& terminals() const { return terminals_; }
  int32_t num_nodes() const { return static_cast<int32_t>(labels_.size()); }
  int32_t num_terminals() const { return static_cast<int32_t>(values_.size()); }

  // Takes one trie section (louds, labels, terminals, values, flag) from a
  // Mapper or a Reader; on failure nothing is changed.
  template <typename Source>
  bool Consume(Source* source);

  // One linear pass over the shape, refusing what navigation could not
  // survive: a malformed LOUDS string, a child whose id is not above its
  // parent's, labels out of order, label, terminal or value counts that do
  // not match the nodes, missing select samples. Once all that holds, the
  // rule's Finish() refuses or accepts the content. needs_select1: GetParent
  // or GetNodeId will be asked.
  template <typename Rule>
  bool IsWellFormed(Rule* rule, bool needs_select1) const {
    return CheckShape(needs_select1, nullptr) && rule->Finish();
  }
  // IsWellFormed, with the shape's select hints gathered by its pass and
  // kept when the shape holds (before the rule, which may select), so that
  // every step finds a node's children in a short scan.
  template <typename Rule>
  bool CheckAndHintSelects(Rule* rule, bool needs_select1) {
    UninitVector<uint32_t> hints;
    return CheckShape(needs_select1, &hints) && louds_.AdoptSelect0Hints(std::move(hints)) &&
           rule->Finish();
  }

 private:
  static constexpr uint32_t kScanChildren = 8;

  // IsWellFormed but for the rule, gathering the positions of every 64th
  // clear bit of the shape into select0_hints when it is given.
  bool CheckShape(bool needs_select1, UninitVector<uint32_t>* select0_hints) const;

  static uint32_t Key(Label label) {
    return static_cast<typename std::make_unsigned<Label>::type>(label);
  }

  bool has_explicit_terminals_ = true;
  BitVector louds_;
  BitVector terminals_;
  Vector<Label> labels_;
  Vector<Value> values_;
  // The first child of node v <= num_indexed_ (for v = num_indexed_, one
  // past the last indexed node's children): child_bases_[v / 64] +
  // child_offsets_[v], or child_bases_[v] alone.
  uint32_t IndexedFirstChild(uint32_t v) const {
    return kNarrowChildTable
               ? child_bases_[v / kNodesPerBase] + (child_offsets_[v] & (kHasChildren - 1))
               : child_bases_[v];
  }
  // Byte labels give a node at most 256 children, so the children of 64
  // nodes stay within 16 bits of their base; wider labels take 32 bits.
  static constexpr bool kNarrowChildTable = sizeof(Label) == 1;
  static constexpr uint32_t kNodesPerBase = 64;
  // Within 64 nodes of at most 256 children an offset takes 14 bits; its
  // top bit marks a node with children, so that a walk that meets its
  // first child needs no end.
  static constexpr uint32_t kHasChildren = 0x8000;
  // The bytes of a child table of that many entries.
  static uint64_t ChildTableBytesOf(uint64_t entries) {
    return kNarrowChildTable ? entries * sizeof(uint16_t) +
                                   (entries + kNodesPerBase - 1) / kNodesPerBase * sizeof(uint32_t)
                             : entries * sizeof(uint32_t);
  }
  // The last node of the child table for the nodes [0, num_nodes) within
  // budget, n the most that fit (entries for [0, n]); 0 for no table.
  uint32_t ChildTableNodes(uint32_t num_nodes, uint64_t budget) const {
    uint64_t n = std::min(num_nodes, static_cast<uint32_t>(labels_.size()));
    if (ChildTableBytesOf(n + 1) > budget) {
      n = budget / (kNarrowChildTable ? sizeof(uint16_t) : sizeof(uint32_t));
      while (n > 0 && ChildTableBytesOf(n + 1) > budget) --n;
    }
    return static_cast<uint32_t>(n);
  }
  // The narrow child table of the nodes [0, last].
  void IndexNarrow(uint32_t last);
  // The first child of each node [0, last], modulo the range of Entry; the
  // room runs 64 entries past the last.
  template <typename Entry>
  void FillFirstChildren(uint32_t last, Entry* firsts) const;
  uint32_t num_indexed_ = 0;
  // Sized, then every entry written: never zeroed first.
  UninitVector<uint32_t> child_bases_;
  UninitVector<uint16_t> child_offsets_;
};

// Always inline: the call would cost a look-up a tenth of its time.
template <typename Label, typename Value>
inline __attribute__((always_inline)) int32_t LoudsTrie<Label, Value>::FindFrom(
    int32_t node, const Label* path, int32_t length) const {
  const unsigned char* const bytes = labels_.bytes();
  auto key_at = [bytes](uint32_t i) {
    Label label;
    std::memcpy(&label, bytes + uint64_t{i} * sizeof(Label), sizeof(Label));
    return Key(label);
  };
  for (int32_t i = 0; i < length; ++i) {
    uint32_t lo, end;
    // Deep in a trie of words most nodes have one child, so byte labels
    // try the first child before any search.
    const uint32_t v = static_cast<uint32_t>(node);
    if (!kNarrowChildTable) {
      ChildRange(node, &lo, &end);
    } else if (v < num_indexed_) {
      const uint32_t entry = child_offsets_[v];
      if (entry < kHasChildren) return -1;
      lo = child_bases_[v / kNodesPerBase] + entry - kHasChildren;
      if (__builtin_expect(key_at(lo) == Key(path[i]), 1)) {
        node = static_cast<int32_t>(lo);
        continue;
      }
      end = IndexedFirstChild(v + 1);
    } else {
      ChildRange(node, &lo, &end);
      if (lo < end && key_at(lo) == Key(path[i])) {
        node = static_cast<int32_t>(lo);
        continue;
      }
    }
    const uint32_t key = Key(path[i]);
    // The first child whose label is not below the key: a scan over a few
    // children, else a search whose steps do not branch on the labels.
    if (end - lo <= kScanChildren) {
      while (lo < end && key_at(lo) < key) ++lo;
    } else {
      // The answer lies in [lo, end]. A first probe leaves a window of a
      // power of two, [lo, lo + step]; each halving probe then needs no
      // count of its own. Probes go through a pointer, so that each
      // compares in place.
      using Unsigned = typename std::make_unsigned<Label>::type;
      const Unsigned narrow_key = static_cast<Unsigned>(key);
      auto below = [narrow_key](const unsigned char* label_at) {
        Unsigned label;
        std::memcpy(&label, label_at, sizeof(label));
        return label < narrow_key;
      };
      const uint32_t count = end - lo;
      const uint32_t log_step = 31 - static_cast<uint32_t>(__builtin_clz(count));
      const size_t step = size_t{1} << log_step;
      const unsigned char* at = bytes + uint64_t{lo} * sizeof(Label);
      const unsigned char* const first = at + (count - step) * sizeof(Label);
      at = below(first) ? first : at;
      // Each probe adds its half or nothing by a mask, so that it does not
      // branch on the labels.
      auto probe = [&at, below](size_t half) {
        const size_t bytes = half * sizeof(Label);
        at += bytes & (size_t{0} - below(at + bytes));
      };
      // The halving probes unrolled, entered by the window's size: each is
      // then a compare and a move. Siblings' labels differ, so 16-bit
      // labels leave at most 2^16 children; larger windows loop first.
      switch (log_step) {
        default:
          for (size_t half = step / 2; half > (size_t{1} << 15); half /= 2) probe(half);
          [[fallthrough]];
        case 16: probe(size_t{1} << 15); [[fallthrough]];
        case 15: probe(size_t{1} << 14); [[fallthrough]];
        case 14: probe(size_t{1} << 13); [[fallthrough]];
        case 13: probe(size_t{1} << 12); [[fallthrough]];
        case 12: probe(size_t{1} << 11); [[fallthrough]];
        case 11: probe(size_t{1} << 10); [[fallthrough]];
        case 10: probe(size_t{1} << 9); [[fallthrough]];
        case 9: probe(size_t{1} << 8); [[fallthrough]];
        case 8: probe(size_t{1} << 7); [[fallthrough]];
        case 7: probe(size_t{1} << 6); [[fallthrough]];
        case 6: probe(size_t{1} << 5); [[fallthrough]];
        case 5: probe(size_t{1} << 4); [[fallthrough]];
        case 4: probe(size_t{1} << 3); [[fallthrough]];
        case 3: probe(size_t{1} << 2); [[fallthrough]];
        case 2: probe(size_t{1} << 1); [[fallthrough]];
        case 1: probe(size_t{1}); [[fallthrough]];
        case 0: break;
      }
      lo = static_cast<uint32_t>((at - bytes) / sizeof(Label)) + below(at);
    }
    if (lo == end || key_at(lo) != key) return -1;
    node = static_cast<int32_t>(lo);
  }
  return node;
}

template <typename Label, typename Value>
void LoudsTrie<Label, Value>::GetChildren(int32_t node, std::vector<Label>* labels,
                                          std::vector<int32_t>* nodes) const {
  uint32_t position = BitVectorSelect0(louds_, node) + 1;
  if (!BitVectorGet(louds_, position)) return;
  // rank1(position): the bits before it are node + 1 clear ones and the rest set.
  uint32_t child = position - static_cast<uint32_t>(node) - 1;
  if (child >= labels_.size()) return;
  for (; BitVectorGet(louds_, position); ++position, ++child) {
    labels->push_back(labels_[child]);
    nodes->push_back(static_cast<int32_t>(child));
  }
}

template <typename Label, typename Value>
uint64_t LoudsTrie<Label, Value>::IndexChildren(uint32_t num_nodes, uint64_t budget) {
  num_indexed_ = 0;
  child_bases_.clear();
  child_offsets_.clear();
  constexpr bool kNarrow = kNarrowChildTable;
  // Entries for the nodes [0, n].
  const uint64_t n = ChildTableNodes(num_nodes, budget);
  if (n == 0) return 0;
  // Node v's children start after clear bit v, with the set bits before it:
  // the first child is select0(v) - v, and node v + 1's marks the end. The
  // well-formed shape has a clear bit for every node and one more.
  const uint32_t last = static_cast<uint32_t>(n);
  if (kNarrow) {
    IndexNarrow(last);
  } else {
    child_bases_.resize(uint64_t{last} + 1 + 64);
    FillFirstChildren(last, child_bases_.data());
    child_bases_.resize(uint64_t{last} + 1);
  }
  num_indexed_ = static_cast<uint32_t>(n);
  return ChildTableBytesOf(n + 1);
}

template <typename Label, typename Value>
template <typename Entry>
void LoudsTrie<Label, Value>::FillFirstChildren(uint32_t last, Entry* firsts) const {
  // A shape byte at a time: each of its clear bits starts a node, whose
  // first child is the set bits so far. All eight lanes are stored and the
  // node count moves on by the byte's clear bits, so the room runs 64 past.
  using Lanes = typename internal::Lanes<Entry>::type;
  constexpr uint32_t kPerLanes = sizeof(Lanes) / sizeof(Entry);
  const internal::ClearRankTable<Entry>& table = internal::kClearRanks<Entry>;
  uint32_t v = 0;
  uint32_t ones = 0;
  for (uint32_t k = 0; v <= last; ++k) {
    const uint64_t word = louds_.Word64(k);
    // Unrolled, so that each byte's shift is a constant.
#pragma GCC unroll 8
    for (int i = 0; i < 64; i += 8) {
      const uint32_t b = static_cast<uint32_t>(word >> i) & 0xFFu;
      for (uint32_t j = 0; j < 8; j += kPerLanes) {
        Lanes lanes;
        std::memcpy(&lanes, &table.rank[b][j], sizeof(lanes));
        lanes += static_cast<Entry>(ones);
        std::memcpy(firsts + v + j, &lanes, sizeof(lanes));
      }
      v += table.count[b];
      ones += 8 - table.count[b];
    }
  }
}

template <typename Label, typename Value>
void LoudsTrie<Label, Value>::IndexNarrow(uint32_t last) {
  using Entries = internal::Lanes<unsigned short>::type;
  child_offsets_.resize(uint64_t{last} + 1 + 64);
  uint16_t* const offsets = child_offsets_.data();
  FillFirstChildren(last, offsets);
  // The base pass below reads whole groups: the room past the last entry
  // is given values, which are then let go.
  std::fill(offsets + last + 1, offsets + last + 1 + 64, uint16_t{0});
  // The entries so far are first children modulo 2^16; each group of 64
  // takes its first node's from the select, which is all it differs by
  // (the room past the last entry takes part and is then let go).
  const uint32_t num_bases = last / kNodesPerBase + 1;
  child_bases_.resize(num_bases);
  for (uint32_t j = 0; j < num_bases; ++j) {
    const uint32_t node = j * kNodesPerBase;
    const uint32_t base = BitVectorSelect0(louds_, node) - node;
    child_bases_[j] = base;
    // Unrolled: the loop's own steps would cost as much as its work.
#pragma GCC unroll 8
    for (uint32_t u = node; u < node + kNodesPerBase; u += 8) {
      // A node has children when the next one's first child is past its
      // own: by 1 to 256, which sets the top bit of 2^15 - 1 plus the gap
      // (taken modulo 2^16).
      Entries entries, next;
      std::memcpy(&entries, offsets + u, sizeof(entries));
      std::memcpy(&next, offsets + u + 1, sizeof(next));
      const Entries has = (next - entries + static_cast<unsigned short>(kHasChildren - 1)) &
                          static_cast<unsigned short>(kHasChildren);
      entries = (entries - static_cast<unsigned short>(base)) | has;
      std::memcpy(offsets + u, &entries, sizeof(entries));
    }
  }
  child_offsets_.resize(uint64_t{last} + 1);
}

template <typename Label, typename Value>
template <typename Source>
bool LoudsTrie<Label, Value>::Consume(Source* source) {
  BitVector louds;
  Vector<Label> labels;
  BitVector terminals;
  Vector<Value> values;
  unsigned char explicit_terminals = 0;
  if (!louds.Consume(source) || !ConsumeVector(source, &labels) ||
      !terminals.Consume(source) || !ConsumeVector(source, &values) ||
      !ConsumeScalar(source, &explicit_terminals) || !source->Skip(7)) {
    return false;
  }
  has_explicit_terminals_ = explicit_terminals != 0;
  louds_ = std::move(louds);
  terminals_ = std::move(terminals);
  labels_ = std::move(labels);
  values_ = std::move(values);
  num_indexed_ = 0;
  child_bases_.clear();
  child_offsets_.clear();
  return true;
}


template <typename Label, typename Value>
bool LoudsTrie<Label, Value>::CheckShape(bool needs_select1,
                                         UninitVector<uint32_t>* select0_hints) const {
  const uint32_t n = louds_.num_1s();
  if (n == 0 || uint64_t{louds_.size()} != 2 * uint64_t{n} + 1) return false;
  if (!BitVectorGet(louds_, 0) || BitVectorGet(louds_, 1)) return false;
  if (!louds_.has_select0() || (needs_select1 && !louds_.has_select1())) return false;
  if (labels_.size() != n) return false;
  if (has_explicit_terminals_) {
    if (terminals_.size() != n || values_.size() != terminals_.num_1s()) return false;
    if (needs_select1 && !terminals_.has_select1()) return false;
  } else if (values_.size() != n - 1) {
    return false;
  }
  // The shape pass hands over, by child id, the children that start a run,
  // where alone labels may fall.
  struct Descents final : RunStartsSink {
    explicit Descents(const unsigned char* labels) : labels(labels) {}
    bool Take(uint32_t begin, uint32_t end, const uint64_t* words) override {
      return internal::DescentsOnlyAtStarts<Label>(labels, begin, end, words);
    }
    const unsigned char* labels;
  } descents(labels_.bytes());
  return ScanLoudsShape(louds_, &descents, select0_hints);
}

}  // namespace louds
}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_LOUDS_LOUDS_TRIE_H_
