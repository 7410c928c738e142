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
  static uint32_t Key(Label label) {
    return static_cast<typename std::make_unsigned<Label>::type>(label);
  }

  bool has_explicit_terminals_ = true;
  BitVector louds_;
  BitVector terminals_;
  Vector<Label> labels_;
  Vector<Value> values_;
};

template <typename Label, typename Value>
int32_t LoudsTrie<Label, Value>::FindFrom(int32_t node, const Label* path,
                                          int32_t length) const {
  for (int32_t i = 0; i < length; ++i) {
    const uint32_t start = BitVectorSelect0(louds_, node) + 1;
    if (!BitVectorGet(louds_, start)) return -1;
    // The node's children end at the next clear bit.
    const uint32_t end = louds_.NextClear(start);
    // Children are the node ids [first, first + end - start), by label;
    // start has node + 1 clear bits before it, so first is rank1(start).
    const int64_t first = int64_t{start} - node - 1;
    int64_t lo = first;
    int64_t hi = first + (end - start) - 1;
    const uint32_t key = Key(path[i]);
    node = -1;
    while (lo <= hi) {
      const int64_t middle = lo + (hi - lo) / 2;
      const uint32_t label = Key(labels_[static_cast<uint32_t>(middle)]);
      if (key < label) {
        hi = middle - 1;
      } else if (key > label) {
        lo = middle + 1;
      } else {
        node = static_cast<int32_t>(middle);
        break;
      }
    }
    if (node < 0) return -1;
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
