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

namespace keyboard {
namespace lm {
namespace louds {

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
  // a second.
  void ChildRange(int32_t node, uint32_t* first, uint32_t* end) const {
    const uint32_t v = static_cast<uint32_t>(node);
    if (v < num_indexed_) {
      *first = IndexedFirstChild(v);
      *end = IndexedFirstChild(v + 1);
      return;
    }
    const uint32_t start = BitVectorSelect0(louds_, v) + 1;
    // start has node + 1 clear bits before it, so the first child is
    // rank1(start) = start - node - 1; the run of set bits there is the
    // children, and the clear bit that ends it is select0(node + 1).
    *first = start - v - 1;
    uint32_t stop;
    if (!louds_.FindClearNear(start, &stop)) stop = BitVectorSelect0(louds_, v + 1);
    *end = *first + (stop - start);
  }

  // Builds the shape's select hints (BitVector::HintSelect0), so that every
  // step finds a node's children in a short scan; returns their bytes.
  uint64_t HintSelects() {
    louds_.HintSelect0();
    return louds_.select0_hint_bytes();
  }
  // Bytes HintSelects will take.
  uint64_t SelectHintBytes() const { return (louds_.num_0s() / 64 + 1) * sizeof(uint32_t); }

  // Builds the child table of as many of the nodes [0, num_nodes) as fit
  // in budget bytes, so that their children need no select; returns its
  // bytes. Entries take 16 bits beside a 32-bit base per 32 nodes for byte
  // labels, else 32 bits. Call once, after a successful IsWellFormed.
  uint64_t IndexChildren(uint32_t num_nodes, uint64_t budget);

  // Calls fn(node, first child, number of children) for the nodes
  // [0, num_nodes) in order, in one pass over the shape, while fn returns
  // true. Needs a well-formed trie.
  template <typename Fn>
  void ForEachChildRun(uint32_t num_nodes, Fn fn) const;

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
    if (node_id < 0 || static_cast<uint32_t>(node_id) >= BitVectorSize(terminals_) ||
        !BitVectorGet(terminals_, node_id)) {
      return -1;
    }
    return static_cast<int32_t>(BitVectorRank1(terminals_, node_id));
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
  // not match the nodes, missing select samples. The rule sees every child
  // in order, Child(parent, child, label), and the end of every node's
  // children, EndOfChildren(node, count); either may refuse by returning
  // false. needs_select1: GetParent or GetNodeId will be asked.
  template <typename Rule>
  bool IsWellFormed(Rule* rule, bool needs_select1) const;

 private:
  static constexpr uint32_t kScanChildren = 8;

  static uint32_t Key(Label label) {
    return static_cast<typename std::make_unsigned<Label>::type>(label);
  }

  bool has_explicit_terminals_ = true;
  BitVector louds_;
  BitVector terminals_;
  Vector<Label> labels_;
  Vector<Value> values_;
  // The first child of node v <= num_indexed_ (for v = num_indexed_, one
  // past the last indexed node's children): child_bases_[v / 32] +
  // child_offsets_[v], or child_bases_[v] alone.
  uint32_t IndexedFirstChild(uint32_t v) const {
    return kNarrowChildTable ? child_bases_[v / kNodesPerBase] + child_offsets_[v]
                             : child_bases_[v];
  }
  // Byte labels give a node at most 256 children, so the children of 32
  // nodes stay within 16 bits of their base; wider labels take 32 bits.
  static constexpr bool kNarrowChildTable = sizeof(Label) == 1;
  static constexpr uint32_t kNodesPerBase = 32;
  uint32_t num_indexed_ = 0;
  std::vector<uint32_t> child_bases_;
  std::vector<uint16_t> child_offsets_;
};

template <typename Label, typename Value>
int32_t LoudsTrie<Label, Value>::FindFrom(int32_t node, const Label* path,
                                          int32_t length) const {
  const unsigned char* const bytes = labels_.bytes();
  auto key_at = [bytes](uint32_t i) {
    Label label;
    std::memcpy(&label, bytes + uint64_t{i} * sizeof(Label), sizeof(Label));
    return Key(label);
  };
  for (int32_t i = 0; i < length; ++i) {
    uint32_t lo, end;
    ChildRange(node, &lo, &end);
    // The first child whose label is not below the key: a scan over a few
    // children, else a search whose steps do not branch on the labels.
    const uint32_t key = Key(path[i]);
    if (end - lo <= kScanChildren) {
      while (lo < end && key_at(lo) < key) ++lo;
    } else {
      // The answer lies in [lo, lo + count].
      for (uint32_t count = end - lo; count > 1;) {
        const uint32_t half = count / 2;
        lo = key_at(lo + half) < key ? lo + half : lo;
        count -= half;
      }
      lo += key_at(lo) < key;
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
template <typename Fn>
void LoudsTrie<Label, Value>::ForEachChildRun(uint32_t num_nodes, Fn fn) const {
  num_nodes = std::min(num_nodes, static_cast<uint32_t>(labels_.size()));
  // Node v's children are the run of set bits after its clear bit; the
  // first run starts at position 2 with node 1.
  uint32_t position = 2;
  uint32_t child = 1;
  for (uint32_t v = 0; v < num_nodes; ++v) {
    const uint32_t end = louds_.NextClear(position);
    if (!fn(v, child, end - position)) return;
    child += end - position;
    position = end + 1;
  }
}

template <typename Label, typename Value>
uint64_t LoudsTrie<Label, Value>::IndexChildren(uint32_t num_nodes, uint64_t budget) {
  num_indexed_ = 0;
  child_bases_.clear();
  child_offsets_.clear();
  constexpr bool kNarrow = kNarrowChildTable;
  auto bytes = [](uint64_t entries) {
    return kNarrow ? entries * sizeof(uint16_t) +
                         (entries + kNodesPerBase - 1) / kNodesPerBase * sizeof(uint32_t)
                   : entries * sizeof(uint32_t);
  };
  // Entries for the nodes [0, n], n the most that fit.
  uint64_t n = std::min(num_nodes, static_cast<uint32_t>(labels_.size()));
  if (bytes(n + 1) > budget) {
    n = budget / (kNarrow ? sizeof(uint16_t) : sizeof(uint32_t));
    while (n > 0 && bytes(n + 1) > budget) --n;
  }
  if (n == 0) return 0;
  if (kNarrow) child_offsets_.resize(n + 1);
  child_bases_.resize(kNarrow ? (n + kNodesPerBase) / kNodesPerBase : n + 1);
  // Node v's children start after clear bit v, with the set bits before it:
  // the first child is select0(v) - v, and node v + 1's marks the end.
  uint32_t v = 0;
  louds_.ForEachClearBit([this, &v, n](uint32_t position) {
    const uint32_t first = position - v;
    if (!kNarrow) {
      child_bases_[v] = first;
    } else {
      if (v % kNodesPerBase == 0) child_bases_[v / kNodesPerBase] = first;
      child_offsets_[v] = static_cast<uint16_t>(first - child_bases_[v / kNodesPerBase]);
    }
    return ++v <= n;
  });
  num_indexed_ = static_cast<uint32_t>(n);
  return bytes(n + 1);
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
template <typename Rule>
bool LoudsTrie<Label, Value>::IsWellFormed(Rule* rule, bool needs_select1) const {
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
  // n ones and n + 1 zeros after "1 0": every node's children in turn, as
  // a run of ones ended by a zero; the zeros after it are leaves.
  const uint32_t size = louds_.size();
  int32_t child = 1;
  int32_t parent = 0;
  for (uint32_t position = 2; position < size;) {
    const uint32_t end = louds_.NextClear(position);
    if (end == size) return false;
    const int32_t count = static_cast<int32_t>(end - position);
    // Ids grow with the level order, so the first child bounds them all.
    if (count > 0 && child <= parent) return false;
    uint32_t previous = 0;
    for (int32_t i = 0; i < count; ++i, ++child) {
      const uint32_t label = Key(labels_[child]);
      if (i > 0 && label <= previous) return false;
      if (!rule->Child(parent, child, label)) return false;
      previous = label;
    }
    if (!rule->EndOfChildren(parent++, count)) return false;
    position = end + 1;
    if (position == size) break;
    const uint32_t next = louds_.NextSet(position);
    for (; position < next; ++position) {
      if (!rule->EndOfChildren(parent++, 0)) return false;
    }
  }
  return true;
}

}  // namespace louds
}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_LOUDS_LOUDS_TRIE_H_
