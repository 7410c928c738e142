/*
 * Checks serialised bit vectors and tries the slow way, recounting bits and visiting each child.
 * ConsumesAsBitVector reads the raw vectors and recomputes the rank records and select samples
 * from the units. The two trie checks share IsWellFormed, which walks the LOUDS bits in node order
 * and hands each edge to a rule object: one rule follows UTF-8 sequences, the other term ids. The
 * rules keep state from parent to child, so they depend on that order.
 */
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
  // Labels compare as unsigned values: a signed char holding byte 0xC3 is -61 but must sort as
  // 195, after the ASCII bytes.
  auto key = [](Label label) {
    return static_cast<uint32_t>(static_cast<typename std::make_unsigned<Label>::type>(label));
  };
  const BitVector& louds = trie.louds();
  const BitVector& terminals = trie.terminals();
  const uint32_t n = louds.num_1s();
  // Each of the n nodes is one set bit, and clear bits end the super-root and every node's child
  // list, so n + 1 are clear. Bits 1 0 1 0 0 have n = 2 and size 5. The 64-bit sum cannot wrap.
  if (n == 0 || uint64_t{louds.size()} != 2 * uint64_t{n} + 1) return false;
  if (!louds.Get(0) || louds.Get(1)) return false;
  if (!louds.has_select0() || (needs_select1 && !louds.has_select1())) return false;
  if (static_cast<uint32_t>(trie.num_nodes()) != n) return false;
  const uint32_t num_values = static_cast<uint32_t>(trie.num_terminals());
  if (trie.has_explicit_terminals()) {
    if (terminals.size() != n || num_values != terminals.num_1s()) return false;
    if (needs_select1 && !terminals.has_select1()) return false;
  } else if (num_values != n - 1) {
    // With implicit terminals every node but the root has a value.
    return false;
  }
  const uint32_t size = louds.size();
  // Nodes are numbered in the order of their set bits, the root being 0. Bits 0 and 1 are the
  // super-root, so the root's children start at bit 2. The n - 1 set bits left keep child below n.
  int32_t child = 1;
  int32_t parent = 0;
  for (uint32_t position = 2; position < size;) {
    const uint32_t end = louds.NextClear(position);
    if (end == size) return false;
    const int32_t count = static_cast<int32_t>(end - position);
    // A parent must have a smaller id than its children. Without this a node could be listed as
    // its own child, and a rule would read state for a parent that was never visited as a child.
    if (count > 0 && child <= parent) return false;
    uint32_t previous = 0;
    for (int32_t i = 0; i < count; ++i, ++child) {
      const uint32_t label = key(trie.label(child));
      // Sibling labels must rise strictly, so duplicates fail as well.
      if (i > 0 && label <= previous) return false;
      if (!rule->Child(parent, child, label)) return false;
      previous = label;
    }
    if (!rule->EndOfChildren(parent++, count)) return false;
    position = end + 1;
    if (position == size) break;
    // Each further clear bit up to the next set one ends the list of a childless node. In 1 0 1 0
    // 0 the walk gives node 0 one child, then bit 4 closes node 1 with none.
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
    // Children of the root must carry ids 0, 1, 2, ... without gaps, so node 1 has id 0. Deeper
    // labels must name one of those unigrams; their count is known by then because the root's list
    // ends first.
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
      // Stores how many continuation bytes must still follow this node. For E2 82 AC the three
      // nodes owe 2, 1 and 0.
      owed_[child] = byte < 0x80 ? 0 : byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    } else {
      if (!continuation) return false;
      owed_[child] = owed - 1;
    }
    return true;
  }
  // A leaf may not stop inside a character.
  bool EndOfChildren(int32_t node, int32_t count) { return count > 0 || owed_[node] == 0; }

 private:
  std::vector<uint8_t> owed_;
};

// Set bits of the units before bit i, counted one by one.
uint32_t Rank1(const Vector<uint32_t>& units, uint32_t i) {
  uint32_t ones = 0;
  for (uint32_t j = 0; j < i; ++j) ones += (units[j / 32] >> (j % 32)) & 1u;
  return ones;
}

uint32_t PopCount(uint32_t x) {
  uint32_t count = 0;
  // Clears the lowest set bit each round: 1100 becomes 1000, then 0, giving 2.
  for (; x != 0; x &= x - 1) ++count;
  return count;
}

bool SamplesAreConsistent(const Vector<uint32_t>& units, uint32_t size, uint32_t num_1s,
                          const Vector<uint32_t>& samples, bool set) {
  constexpr uint32_t kSamplesEvery = 512;
  if (samples.empty()) return true;
  const uint32_t count = set ? num_1s : size - num_1s;
  // One sample per started group of 512 bits of this kind, plus a closing one equal to size. For
  // 525 set bits that is 2 + 1 = 3.
  const uint64_t num_samples = (uint64_t{count} + kSamplesEvery - 1) / kSamplesEvery + 1;
  if (samples.size() != num_samples) return false;
  for (uint32_t j = 0; j + 1 < num_samples; ++j) {
    const uint32_t position = samples[j];
    // The range test comes first, since position comes from the input and indexes the units.
    if (position >= size || (((units[position / 32] >> (position % 32)) & 1u) != 0) != set) {
      return false;
    }
    const uint32_t ones = Rank1(units, position);
    const uint32_t rank = set ? ones : position - ones;
    if (uint64_t{rank} != uint64_t{j} * kSamplesEvery) return false;
  }
  return samples[samples.size() - 1] == size;
}

}  // namespace

bool ConsumesAsBitVector(Mapper* mapper) {
  constexpr uint32_t kBlockBits = 512;
  constexpr uint32_t kUnitsPerBlock = kBlockBits / 32;
  constexpr uint32_t kHiMask = 0x07FFFFFFu;
  Vector<uint32_t> units;
  uint32_t size = 0;
  uint32_t num_1s = 0;
  Vector<RankRecord> ranks;
  Vector<uint32_t> select0s;
  Vector<uint32_t> select1s;
  if (!ConsumeVector(mapper, &units) || !ConsumeScalar(mapper, &size) ||
      !ConsumeScalar(mapper, &num_1s) || !ConsumeVector(mapper, &ranks) ||
      !ConsumeVector(mapper, &select0s) || !ConsumeVector(mapper, &select1s)) {
    return false;
  }
  const uint32_t num_units = units.size();
  if (uint64_t{num_units} * 32 < size) return false;
  for (uint32_t u = size / 32; u < num_units; ++u) {
    const uint64_t first_bit = uint64_t{u} * 32;
    // Bits from size on must be zero, or the whole-unit counts below would include them. With size
    // 600, unit 18 starts at bit 576 and the mask is 0xFF000000.
    const uint32_t tail = first_bit >= size ? 0xFFFFFFFFu : ~((1u << (size % 32)) - 1u);
    if (units[u] & tail) return false;
  }
  const uint64_t num_blocks = (uint64_t{size} + kBlockBits - 1) / kBlockBits;
  if (ranks.size() != num_blocks + 1 && !(size == 0 && ranks.empty())) return false;
  uint32_t total = 0;
  for (uint32_t b = 0; b < num_blocks; ++b) {
    const RankRecord record = ranks[b];
    if (record.abs != total) return false;
    uint32_t in_block = 0;
    uint32_t rel[8] = {0};
    for (uint32_t k = 0; k < 8; ++k) {
      rel[k] = in_block;
      // Each k covers two units, 64 bits. Units past the end add nothing, so later counts in a
      // partial block repeat its total.
      for (uint32_t u = b * kUnitsPerBlock + 2 * k; u < b * kUnitsPerBlock + 2 * k + 2; ++u) {
        if (u < num_units) in_block += PopCount(units[u]);
      }
    }
    const uint32_t lo = rel[1] | rel[2] << 7 | rel[3] << 15 | rel[4] << 23;
    const uint32_t hi = rel[5] | rel[6] << 9 | rel[7] << 18;
    // The three 9-bit counts fill 27 bits of hi; its upper five bits are not compared.
    if (record.lo != lo || (record.hi & kHiMask) != hi) return false;
    total += in_block;
  }
  if (total != num_1s) return false;
  if (!ranks.empty() && ranks[ranks.size() - 1].abs != num_1s) return false;
  return SamplesAreConsistent(units, size, num_1s, select0s, false) &&
         SamplesAreConsistent(units, size, num_1s, select1s, true);
}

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
    // Explicit terminals must say the same as implicit ones: every node except the root.
    ok = !terminals.Get(0) && terminals.num_1s() == static_cast<uint32_t>(trie.num_nodes() - 1);
  }
  if (!ok) {
    *error = "n-gram trie breaks the trie rules";
    return false;
  }
  // Term ids run from 0, so a limit of 5 needs at least five unigrams. num_unigrams is written
  // only once all checks pass.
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
