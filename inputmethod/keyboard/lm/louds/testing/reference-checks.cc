#include "inputmethod/keyboard/lm/louds/testing/reference-checks.h"

#include <type_traits>
#include <vector>

namespace keyboard {
namespace lm {
namespace louds {
namespace reference {
namespace {

// Walks the shape child by child: the rule sees every child in order,
// Child(parent, child, label), and the end of every node's children,
// EndOfChildren(node, count).
template <typename Trie, typename Rule>
bool IsWellFormed(const Trie& trie, Rule* rule, bool needs_select1) {
  using Label = decltype(trie.label(0));
  auto key = [](Label label) {
    return static_cast<uint32_t>(static_cast<typename std::make_unsigned<Label>::type>(label));
  };
  const BitVector& louds = trie.louds();
  const BitVector& terminals = trie.terminals();
  const uint32_t n = louds.num_1s();
  if (n == 0 || uint64_t{louds.size()} != 2 * uint64_t{n} + 1) return false;
  if (!louds.Get(0) || louds.Get(1)) return false;
  if (!louds.has_select0() || (needs_select1 && !louds.has_select1())) return false;
  if (static_cast<uint32_t>(trie.num_nodes()) != n) return false;
  const uint32_t num_values = static_cast<uint32_t>(trie.num_terminals());
  if (trie.has_explicit_terminals()) {
    if (terminals.size() != n || num_values != terminals.num_1s()) return false;
    if (needs_select1 && !terminals.has_select1()) return false;
  } else if (num_values != n - 1) {
    return false;
  }
  const uint32_t size = louds.size();
  int32_t child = 1;
  int32_t parent = 0;
  for (uint32_t position = 2; position < size;) {
    const uint32_t end = louds.NextClear(position);
    if (end == size) return false;
    const int32_t count = static_cast<int32_t>(end - position);
    if (count > 0 && child <= parent) return false;
    uint32_t previous = 0;
    for (int32_t i = 0; i < count; ++i, ++child) {
      const uint32_t label = key(trie.label(child));
      if (i > 0 && label <= previous) return false;
      if (!rule->Child(parent, child, label)) return false;
      previous = label;
    }
    if (!rule->EndOfChildren(parent++, count)) return false;
    position = end + 1;
    if (position == size) break;
    const uint32_t next = louds.NextSet(position);
    for (; position < next; ++position) {
      if (!rule->EndOfChildren(parent++, 0)) return false;
    }
  }
  return true;
}

class NgramRule {
 public:
  bool Child(int32_t parent, int32_t child, uint32_t term_id) {
    return parent == 0 ? term_id == static_cast<uint32_t>(child - 1) : term_id < unigrams_;
  }
  bool EndOfChildren(int32_t node, int32_t count) {
    if (node == 0) unigrams_ = count;
    return true;
  }
  uint32_t unigrams() const { return unigrams_; }

 private:
  uint32_t unigrams_ = 0;
};

class Utf8Rule {
 public:
  explicit Utf8Rule(int32_t num_nodes) : owed_(num_nodes, 0) {}

  bool Child(int32_t parent, int32_t child, uint32_t byte) {
    const bool continuation = (byte & 0xC0) == 0x80;
    const uint8_t owed = owed_[parent];
    if (owed == 0) {
      if (continuation) return false;
      owed_[child] = byte < 0x80 ? 0 : byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    } else {
      if (!continuation) return false;
      owed_[child] = owed - 1;
    }
    return true;
  }
  bool EndOfChildren(int32_t node, int32_t count) { return count > 0 || owed_[node] == 0; }

 private:
  std::vector<uint8_t> owed_;
};

}  // namespace

bool LexiconTrieFollowsRules(const LoudsLexicon::Trie& trie) {
  Utf8Rule utf8(trie.num_nodes());
  return IsWellFormed(trie, &utf8, /*needs_select1=*/true);
}

bool CheckNgramTrie(const LoudsLm::NgramTrie& trie, const LoudsLexicon& lexicon,
                    uint32_t* num_unigrams, std::string* error) {
  NgramRule rule;
  bool ok = IsWellFormed(trie, &rule, /*needs_select1=*/false);
  if (ok && trie.has_explicit_terminals()) {
    const BitVector& terminals = trie.terminals();
    ok = !terminals.Get(0) && terminals.num_1s() == static_cast<uint32_t>(trie.num_nodes() - 1);
  }
  if (!ok) {
    *error = "n-gram trie breaks the trie rules";
    return false;
  }
  if (rule.unigrams() < lexicon.term_id_limit()) {
    *error = "n-gram unigrams do not cover the lexicon's term ids";
    return false;
  }
  *num_unigrams = rule.unigrams();
  return true;
}

}  // namespace reference
}  // namespace louds
}  // namespace lm
}  // namespace keyboard
