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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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
// set bits), that count in every lane, and its number of clear bits.
template <typename Entry>
struct ClearRankTable {
  constexpr ClearRankTable() : rank(), ones(), count() {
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
      for (int lane = 0; lane < 8; ++lane) this->ones[b][lane] = static_cast<Entry>(ones);
    }
  }
  Entry rank[256][8];
  Entry ones[256][8];
  unsigned char count[256];
};
template <typename Entry>
inline constexpr ClearRankTable<Entry> kClearRanks{};

#if !defined(__SSE2__)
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
#endif

// No bound on the labels of DescentsOnlyAtStarts.
inline constexpr uint32_t kAnyLabel = std::numeric_limits<uint32_t>::max();

// Over the 64 labels from c (a multiple of 64, c > 0) with run starts
// word: a bit set for each label not above its left neighbour that starts
// no run, and into over the lanes of labels above top.
#if defined(__SSE2__)
// Compares come out as a lane mask, so the starts apply as bits.
template <typename Key>
inline uint64_t FallsOutsideStarts(const unsigned char* bytes, uint32_t c, uint64_t word, Key top,
                                   __m128i* over) {
  auto load = [](const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  const __m128i zero = _mm_setzero_si128();
  uint64_t falls = 0;
#pragma GCC unroll 4
  for (uint32_t j = 0; j < 64; j += 16) {
    const unsigned char* const at = bytes + uint64_t{c + j} * sizeof(Key);
    uint32_t not_above;
    if (sizeof(Key) == 2) {
      const __m128i tops = _mm_set1_epi16(static_cast<short>(top));
      const __m128i low = load(at), high = load(at + 16);
      // x <= y exactly when x - y saturates to 0.
      const __m128i low_falls = _mm_cmpeq_epi16(_mm_subs_epu16(low, load(at - 2)), zero);
      const __m128i high_falls = _mm_cmpeq_epi16(_mm_subs_epu16(high, load(at + 14)), zero);
      not_above = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low_falls, high_falls)));
      *over = _mm_or_si128(*over,
                           _mm_or_si128(_mm_subs_epu16(low, tops), _mm_subs_epu16(high, tops)));
    } else {
      const __m128i tops = _mm_set1_epi8(static_cast<char>(top));
      const __m128i keys = load(at);
      not_above = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(keys, load(at - 1)), zero)));
      *over = _mm_or_si128(*over, _mm_subs_epu8(keys, tops));
    }
    falls |= uint64_t{not_above} << j;
  }
  return falls & ~word;
}
#endif

#ifdef MQ_WIDE_LANES
// FallsOutsideStarts over the words of labels from *c on while 64 remain,
// in 32-byte lanes: whether any label falls outside its starts or is above
// top. Only for a processor that has the lanes (HasWideLanes).
template <typename Key>
__attribute__((target("avx2"))) bool WideFallsOutsideStarts(const unsigned char* bytes,
                                                             uint32_t* c, uint32_t end,
                                                             const uint64_t* words, Key top) {
  using Wide = __m256i;
  const Wide zero = _mm256_setzero_si256();
  Wide over = zero;
  uint64_t wrong = 0;
  uint32_t from_c = *c;
  for (; from_c + 64 <= end; from_c += 64, ++words) {
    const unsigned char* const at = bytes + uint64_t{from_c} * sizeof(Key);
    uint64_t falls = 0;
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
      // 32 labels, and each one's left neighbour.
      const unsigned char* const from = at + 32 * sizeof(Key) * half;
      const Wide* const keys = reinterpret_cast<const Wide*>(from);
      const Wide* const lefts = reinterpret_cast<const Wide*>(from - sizeof(Key));
      uint32_t not_above;
      if (sizeof(Key) == 2) {
        const Wide tops = _mm256_set1_epi16(static_cast<short>(top));
        const Wide low = _mm256_loadu_si256(keys), high = _mm256_loadu_si256(keys + 1);
        // x <= y exactly when x - y saturates to 0.
        const Wide low_falls =
            _mm256_cmpeq_epi16(_mm256_subs_epu16(low, _mm256_loadu_si256(lefts)), zero);
        const Wide high_falls =
            _mm256_cmpeq_epi16(_mm256_subs_epu16(high, _mm256_loadu_si256(lefts + 1)), zero);
        // Packing works within 16-byte halves; the quarters go back in order.
        const Wide packed =
            _mm256_permute4x64_epi64(_mm256_packs_epi16(low_falls, high_falls), 0xD8);
        not_above = static_cast<uint32_t>(_mm256_movemask_epi8(packed));
        over = _mm256_or_si256(
            over, _mm256_or_si256(_mm256_subs_epu16(low, tops), _mm256_subs_epu16(high, tops)));
      } else {
        const Wide tops = _mm256_set1_epi8(static_cast<char>(top));
        const Wide bytes32 = _mm256_loadu_si256(keys);
        not_above = static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_subs_epu8(bytes32, _mm256_loadu_si256(lefts)), zero)));
        over = _mm256_or_si256(over, _mm256_subs_epu8(bytes32, tops));
      }
      falls |= uint64_t{not_above} << (32 * half);
    }
    wrong |= falls & ~*words;
  }
  *c = from_c;
  return wrong != 0 || !_mm256_testz_si256(over, over);
}
#endif

// Whether every label c in [max(begin, 1), end) that is not above label
// c - 1 starts a run, bit c % 64 of starts[(c - begin) / 64] being set for
// those that do, and is below limit; begin is a multiple of 64. The lanes
// are 32 bytes wide when wide_lanes is true, which only a processor that
// has them may be given (HasWideLanes).
template <typename Label>
bool DescentsOnlyAtStarts(const unsigned char* bytes, uint32_t begin, uint32_t end,
                          const uint64_t* starts, uint32_t limit = kAnyLabel,
                          bool wide_lanes = HasWideLanes()) {
  using Key = typename std::make_unsigned<Label>::type;
  uint32_t c = begin == 0 ? 1 : begin;
  if (c >= end) return true;
  if (limit == 0) return false;
  const Key top = static_cast<Key>(std::min<uint32_t>(limit - 1, std::numeric_limits<Key>::max()));
  auto start_bit = [starts, begin](uint32_t c) {
    return (starts[(c - begin) / 64] >> (c % 64)) & 1u;
  };
  auto key_at = [bytes](uint32_t c) {
    Key key;
    std::memcpy(&key, bytes + uint64_t{c} * sizeof(Key), sizeof(Key));
    return key;
  };
  auto bad_at = [&](uint32_t c) {
    const Key key = key_at(c);
    return (key <= key_at(c - 1) && !start_bit(c)) || key > top;
  };
  bool bad = false;
  // Plain through the first word of children (label 0 has no left
  // neighbour), then a word of them at a time.
  for (; c < end && c < 64; ++c) bad |= bad_at(c);
#ifdef MQ_WIDE_LANES
  if (wide_lanes) {
    bad |= WideFallsOutsideStarts<Key>(bytes, &c, end, starts + (c - begin) / 64, top);
  }
#endif
  (void)wide_lanes;
#if defined(__SSE2__)
  __m128i over = _mm_setzero_si128();
  uint64_t wrong = 0;
  for (; c + 64 <= end; c += 64) {
    wrong |= FallsOutsideStarts<Key>(bytes, c, starts[(c - begin) / 64], top, &over);
  }
  bad |= wrong != 0 || _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) != 0xFFFF;
#else
  using Lanes = LabelLanes<Label>;
  constexpr uint32_t kLanes = 16 / sizeof(Key);
  using Mask = decltype(Lanes() <= Lanes());
  const Lanes tops = Lanes() + top;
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
      const Lanes keys = LoadLanes<Label>(bytes, c + j);
      wrong |= ((keys <= LoadLanes<Label>(bytes, c + j - 1)) & ~at_starts) | (keys > tops);
    }
  }
  bad |= AnyLane(wrong);
#endif
  for (; c < end; ++c) bad |= bad_at(c);
  return !bad;
}
template <typename Label>
bool DescentsOnlyAtStarts(const unsigned char* bytes, uint32_t n, const uint64_t* starts,
                          uint32_t limit = kAnyLabel, bool wide_lanes = HasWideLanes()) {
  return DescentsOnlyAtStarts<Label>(bytes, 0, n, starts, limit, wide_lanes);
}

// The pass of the narrow child table over its groups of 64 entries, the
// first children modulo 2^16: each group's base is its first node's first
// child, the first one given, each next one that plus the children of 64
// nodes, fewer than 2^16, so the entries' difference gives them. Each entry
// then becomes its offset from the base, its top bit marking a node with
// children. The entry after the last group is read, not written. Entries
// are the lanes, 16 or 32 bytes of them.
template <typename Entries>
inline __attribute__((always_inline)) void MarkChildGroups(uint16_t* offsets, uint32_t* bases,
                                                           uint32_t num_bases, uint32_t base) {
  constexpr uint32_t kGroup = 64;
  constexpr unsigned short kHasChildren = 0x8000;
  constexpr uint32_t kPerLanes = sizeof(Entries) / sizeof(uint16_t);
  uint16_t base_entry = offsets[0];
  for (uint32_t j = 0; j < num_bases; ++j) {
    const uint32_t node = j * kGroup;
    base += static_cast<uint16_t>(offsets[node] - base_entry);
    base_entry = offsets[node];
    bases[j] = base;
    // Unrolled: the loop's own steps would cost as much as its work.
#pragma GCC unroll 8
    for (uint32_t u = node; u < node + kGroup; u += kPerLanes) {
      // A node has children when the next one's first child is past its
      // own: by 1 to 256, which sets the top bit of 2^15 - 1 plus the gap
      // (taken modulo 2^16).
      Entries entries, next;
      std::memcpy(&entries, offsets + u, sizeof(entries));
      std::memcpy(&next, offsets + u + 1, sizeof(next));
      const Entries has = (next - entries + static_cast<unsigned short>(kHasChildren - 1)) &
                          kHasChildren;
      entries = (entries - static_cast<unsigned short>(base)) | has;
      std::memcpy(offsets + u, &entries, sizeof(entries));
    }
  }
}
#ifdef MQ_WIDE_LANES
// MarkChildGroups in 32-byte lanes, only for a processor that has them
// (HasWideLanes).
__attribute__((target("avx2"))) inline void WideMarkChildGroups(uint16_t* offsets,
                                                                 uint32_t* bases,
                                                                 uint32_t num_bases,
                                                                 uint32_t base) {
  typedef unsigned short Wide __attribute__((vector_size(32)));
  MarkChildGroups<Wide>(offsets, bases, num_bases, base);
}
#endif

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
  // FindFrom along [path, end) by pointer, for byte labels only.
  int32_t FindAlong(uint64_t node, const Label* path, const Label* end) const {
    return FirstChildWalk</*kSearchOutOfLine=*/true>(node, path, end);
  }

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
    return uint64_t{louds_.select0_hint_count()} * sizeof(uint32_t);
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
  // Mapper or a Reader; on failure nothing is changed. Without check, the
  // bit vectors' own consistency is left to IsConsistent(), which must hold
  // before anything but the sizes is asked.
  template <typename Source>
  bool Consume(Source* source, bool check = true);
  bool IsConsistent() const { return louds_.IsConsistent() && terminals_.IsConsistent(); }

  // One linear pass over the shape, refusing what navigation could not
  // survive: a malformed LOUDS string, a child whose id is not above its
  // parent's, labels out of order, label, terminal or value counts that do
  // not match the nodes, missing select samples, and a label of a node but
  // the root that is not below label_limit (compared unsigned), which the
  // pass reads anyway. Once all that holds, the rule's Finish() refuses or
  // accepts the content. needs_select1: GetParent or GetNodeId will be
  // asked.
  template <typename Rule>
  bool IsWellFormed(Rule* rule, bool needs_select1,
                    uint32_t label_limit = internal::kAnyLabel) const {
    Descents descents(labels_.bytes(), label_limit);
    return CountsFitShape(needs_select1) && ScanLoudsShape(louds_, &descents, nullptr) &&
           rule->Finish();
  }
  // IsWellFormed, with the shape's select hints gathered by its pass and
  // kept when the shape holds (before the rule, which may select), so that
  // every step finds a node's children in a short scan.
  template <typename Rule>
  bool CheckAndHintSelects(Rule* rule, bool needs_select1,
                           uint32_t label_limit = internal::kAnyLabel) {
    Descents descents(labels_.bytes(), label_limit);
    return CountsFitShape(needs_select1) && louds_.ScanShapeAndHint(&descents) &&
           rule->Finish();
  }

 private:
  static constexpr uint32_t kScanChildren = 8;

  // FindFrom with every step inline; the byte tries' FindFrom calls it out
  // of line past their child table.
  int32_t Walk(int32_t node, const Label* path, int32_t length) const;
  int32_t WalkOutOfLine(int32_t node, const Label* path, int32_t length) const;
  // FindFrom of byte tries from node v along [path, end), through their
  // child table's first children; a step to another child searches inline,
  // or in SearchingWalkOutOfLine, which goes on to the end.
  template <bool kSearchOutOfLine>
  int32_t FirstChildWalk(uint64_t v, const Label* path, const Label* end) const;
  int32_t SearchingWalkOutOfLine(uint64_t v, uint64_t first, const Label* path,
                                 const Label* end) const;
  // The child of indexed node v (first child first, whose label is not the
  // key) with the key's label, or kNoChild.
  static constexpr uint64_t kNoChild = ~uint64_t{0};
  uint64_t SearchPastFirst(uint64_t v, uint64_t first, uint32_t key) const;
  // The first of the nodes [lo, end) whose label is not below key, or end.
  uint32_t LowerBound(uint32_t lo, uint32_t end, uint32_t key) const;
  uint32_t KeyAt(uint32_t node) const {
    Label label;
    std::memcpy(&label, labels_.bytes() + uint64_t{node} * sizeof(Label), sizeof(Label));
    return Key(label);
  }

  // IsWellFormed's checks before the shape pass.
  bool CountsFitShape(bool needs_select1) const;
  // The shape pass hands over, by child id, the children that start a run,
  // where alone labels may fall.
  struct Descents final : RunStartsSink {
    Descents(const unsigned char* labels, uint32_t limit) : labels(labels), limit(limit) {}
    bool Take(uint32_t begin, uint32_t end, const uint64_t* words) override {
      return internal::DescentsOnlyAtStarts<Label>(labels, begin, end, words, limit);
    }
    const unsigned char* labels;
    uint32_t limit;
  };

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
  if (!kNarrowChildTable) return Walk(node, path, length);
  if (length <= 0) return node;
  return FindAlong(static_cast<uint32_t>(node), path, path + length);
}

template <typename Label, typename Value>
template <bool kSearchOutOfLine>
inline __attribute__((always_inline)) int32_t LoudsTrie<Label, Value>::FirstChildWalk(
    uint64_t v, const Label* path, const Label* end) const {
  // Node ids in 64 bits, so that they index without widening.
  const unsigned char* const bytes = labels_.bytes();
  const uint16_t* const offsets = child_offsets_.data();
  const uint32_t* const bases = child_bases_.data();
  const uint64_t indexed = num_indexed_;
  for (; path != end; ++path) {
    // Children come after their parent: past the table, the walk stays past.
    if (v >= indexed) {
      return WalkOutOfLine(static_cast<int32_t>(v), path, static_cast<int32_t>(end - path));
    }
    const uint64_t entry = offsets[v];
    if (entry < kHasChildren) return -1;
    uint64_t lo = bases[v / kNodesPerBase] + entry - kHasChildren;
    const uint32_t key = Key(*path);
    if (__builtin_expect(bytes[lo] != key, 0)) {
      // Out of line, the walk goes on from there: nothing waits on the call.
      if (kSearchOutOfLine) return SearchingWalkOutOfLine(v, lo, path, end);
      lo = SearchPastFirst(v, lo, key);
      if (lo == kNoChild) return -1;
    }
    v = lo;
  }
  return static_cast<int32_t>(v);
}

template <typename Label, typename Value>
inline __attribute__((always_inline)) uint64_t LoudsTrie<Label, Value>::SearchPastFirst(
    uint64_t v, uint64_t first, uint32_t key) const {
  const uint32_t stop = IndexedFirstChild(static_cast<uint32_t>(v) + 1);
  const uint32_t lo = LowerBound(static_cast<uint32_t>(first) + 1, stop, key);
  return lo == stop || KeyAt(lo) != key ? kNoChild : lo;
}

template <typename Label, typename Value>
__attribute__((noinline)) int32_t LoudsTrie<Label, Value>::SearchingWalkOutOfLine(
    uint64_t v, uint64_t first, const Label* path, const Label* end) const {
  const uint64_t lo = SearchPastFirst(v, first, Key(*path));
  if (lo == kNoChild) return -1;
  return FirstChildWalk</*kSearchOutOfLine=*/false>(lo, path + 1, end);
}

template <typename Label, typename Value>
__attribute__((noinline)) int32_t LoudsTrie<Label, Value>::WalkOutOfLine(
    int32_t node, const Label* path, int32_t length) const {
  return Walk(node, path, length);
}

template <typename Label, typename Value>
inline __attribute__((always_inline)) int32_t LoudsTrie<Label, Value>::Walk(
    int32_t node, const Label* path, int32_t length) const {
  for (int32_t i = 0; i < length; ++i) {
    uint32_t lo, end;
    ChildRange(node, &lo, &end);
    const uint32_t key = Key(path[i]);
    // Deep in a trie of words most nodes have one child, so byte labels
    // try the first child before any search.
    if (!kNarrowChildTable || lo == end || KeyAt(lo) != key) {
      lo = LowerBound(lo, end, key);
      if (lo == end || KeyAt(lo) != key) return -1;
    }
    node = static_cast<int32_t>(lo);
  }
  return node;
}

template <typename Label, typename Value>
inline __attribute__((always_inline)) uint32_t LoudsTrie<Label, Value>::LowerBound(
    uint32_t lo, uint32_t end, uint32_t key) const {
  const unsigned char* const bytes = labels_.bytes();
  // A scan over a few children, else a search whose steps do not branch on
  // the labels.
  if (end - lo <= kScanChildren) {
    while (lo < end && KeyAt(lo) < key) ++lo;
    return lo;
  }
  // The answer lies in [lo, end]. A first probe leaves a window of a power
  // of two, [lo, lo + step]; each halving probe then needs no count of its
  // own. Probes go through a pointer, so that each compares in place.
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
  // Each probe takes its half or stays, by a conditional move where there
  // is one (the compiler would branch) and else by a mask, so that it does
  // not branch on the labels.
#if defined(__x86_64__)
  auto probe = [&at, narrow_key](size_t half) {
    const unsigned char* const probed = at + half * sizeof(Label);
    Unsigned label;
    std::memcpy(&label, probed, sizeof(label));
    if constexpr (sizeof(Label) == 2) {
      asm("cmpw %w[key], %w[label]\n\tcmovb %[probed], %[at]"
          : [at] "+r"(at)
          : [label] "rm"(label), [key] "r"(narrow_key), [probed] "r"(probed)
          : "cc");
    } else {
      asm("cmpb %b[key], %b[label]\n\tcmovb %[probed], %[at]"
          : [at] "+r"(at)
          : [label] "qm"(label), [key] "q"(narrow_key), [probed] "r"(probed)
          : "cc");
    }
  };
#else
  auto probe = [&at, below](size_t half) {
    const unsigned char* const probed = at + half * sizeof(Label);
    at += (probed - at) & (size_t{0} - below(probed));
  };
#endif
  // The halving probes unrolled, entered by the window's size: each is
  // then a compare and a move. Siblings' labels differ, so 16-bit labels
  // leave at most 2^16 children; larger windows loop first.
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
  return static_cast<uint32_t>((at - bytes) / sizeof(Label)) + below(at);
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
  // Each clear bit of the shape starts a node, whose first child is the set
  // bits before it: position - v for clear bit v. Where words hold few
  // clear bits (long runs of children, as under the unigrams) a word is
  // taken a clear bit at a time; where they are denser, a byte at a time,
  // all its lanes stored and the node count moved on by its clear bits.
  // The previous word's count chooses, as density changes slowly. Clear
  // bits past the end count as nodes too, so the room runs 64 past.
  using Lanes = typename internal::Lanes<Entry>::type;
  constexpr uint32_t kPerLanes = sizeof(Lanes) / sizeof(Entry);
  // A clear bit costs about as many steps as a byte's lane stores do per
  // two bytes of an entry.
  constexpr uint32_t kSparse = 4 * sizeof(Entry);
  const internal::ClearRankTable<Entry>& table = internal::kClearRanks<Entry>;
  const uint32_t whole_words = louds_.num_whole_words64();
  uint32_t v = 0;
  uint32_t previous_clear = 0;
  for (uint32_t k = 0; v <= last; ++k) {
    const uint64_t word = k < whole_words ? louds_.WholeWord64(k) : louds_.Word64(k);
    const uint32_t word_start = v;
    if (previous_clear <= kSparse) {
      // The set bits before the word's clear bit at p, as p + before.
      uint32_t before = k * 64 - v;
      Entry* out = firsts + v;
      for (uint64_t clear = ~word; clear != 0; clear &= clear - 1) {
        *out++ = static_cast<Entry>(before + static_cast<uint32_t>(__builtin_ctzll(clear)));
        --before;
      }
      v = static_cast<uint32_t>(out - firsts);
    } else {
      // The set bits before each byte in every lane, moved on by a table
      // row rather than counted and spread anew.
      Lanes ones = Lanes() + static_cast<Entry>(k * 64 - v);
      // Unrolled, so that each byte's shift is a constant.
#pragma GCC unroll 8
      for (int i = 0; i < 64; i += 8) {
        const uint32_t b = static_cast<uint32_t>(word >> i) & 0xFFu;
        for (uint32_t j = 0; j < 8; j += kPerLanes) {
          Lanes lanes;
          std::memcpy(&lanes, &table.rank[b][j], sizeof(lanes));
          lanes += ones;
          std::memcpy(firsts + v + j, &lanes, sizeof(lanes));
        }
        Lanes step;
        std::memcpy(&step, &table.ones[b][0], sizeof(step));
        ones += step;
        v += table.count[b];
      }
    }
    previous_clear = v - word_start;
  }
}

template <typename Label, typename Value>
void LoudsTrie<Label, Value>::IndexNarrow(uint32_t last) {
  child_offsets_.resize(uint64_t{last} + 1 + 64);
  uint16_t* const offsets = child_offsets_.data();
  FillFirstChildren(last, offsets);
  // The base pass below reads whole groups: the room past the last entry
  // is given values, which are then let go.
  std::fill(offsets + last + 1, offsets + last + 1 + 64, uint16_t{0});
  // The entries so far are first children modulo 2^16; each group of 64
  // takes its first node's as its base, which is all it differs by (the
  // room past the last entry takes part and is then let go). The first
  // base comes from the select; each next one is that plus the children
  // of 64 nodes, fewer than 2^16, so the entries' difference gives them.
  const uint32_t num_bases = last / kNodesPerBase + 1;
  child_bases_.resize(num_bases);
  const uint32_t first_base = BitVectorSelect0(louds_, 0);
#ifdef MQ_WIDE_LANES
  if (internal::HasWideLanes()) {
    internal::WideMarkChildGroups(offsets, child_bases_.data(), num_bases, first_base);
  } else
#endif
  {
    internal::MarkChildGroups<internal::Lanes<unsigned short>::type>(offsets, child_bases_.data(),
                                                                     num_bases, first_base);
  }
  child_offsets_.resize(uint64_t{last} + 1);
}

template <typename Label, typename Value>
template <typename Source>
bool LoudsTrie<Label, Value>::Consume(Source* source, bool check) {
  BitVector louds;
  Vector<Label> labels;
  BitVector terminals;
  Vector<Value> values;
  unsigned char explicit_terminals = 0;
  if (!louds.Consume(source, check) || !ConsumeVector(source, &labels) ||
      !terminals.Consume(source, check) || !ConsumeVector(source, &values) ||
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
bool LoudsTrie<Label, Value>::CountsFitShape(bool needs_select1) const {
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
  return true;
}

}  // namespace louds
}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_LOUDS_LOUDS_TRIE_H_
