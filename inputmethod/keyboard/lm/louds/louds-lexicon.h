// The vocabulary of a static model: a LOUDS trie over the words' UTF-8
// bytes with a quantised log-probability per word, optional look-ahead
// values for prefixes, and the mapping between words and the term ids that
// label the n-gram trie. Loaded with its model and never changed.
//
// Term ids: the reserved terms are 0 to 3 and not in the trie. Without a
// term-id map, terminal t has term id t + 4; with one, only terminals whose
// map bit is set have one, 4 + the set bits before t.
#ifndef INPUTMETHOD_KEYBOARD_LM_LOUDS_LOUDS_LEXICON_H_
#define INPUTMETHOD_KEYBOARD_LM_LOUDS_LOUDS_LEXICON_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "inputmethod/keyboard/lm/louds/louds-trie.h"
#include "inputmethod/keyboard/lm/louds/marisa-io.h"
#include "nlp/common/internal/quantizer.h"
#include "strings/stringpiece.h"

namespace keyboard {
namespace lm {
namespace louds {

class LoudsLexicon {
 public:
  using Trie = LoudsTrie<char, unsigned char>;

  LoudsLexicon();
  ~LoudsLexicon();
  LoudsLexicon(const LoudsLexicon&) = delete;
  LoudsLexicon& operator=(const LoudsLexicon&) = delete;

  // The node at the end of the byte path; -1 when it leaves the trie.
  // Always inline, like the search it ends in: the calls would cost a tenth
  // of a look-up.
  __attribute__((always_inline)) int32_t FindNode(const char* word, int32_t length) const {
    return length <= 0 ? 0 : FindNonEmpty(word, length);
  }
  // FindNode of a length above 0.
  __attribute__((always_inline)) int32_t FindNonEmpty(const char* word, int32_t length) const {
    // Through a byte pointer to the path's end and 64-bit node ids, so that
    // the steps need no counts and no widening.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(word);
    const unsigned char* const end = p + length;
    uint64_t node = 0;
    // A word's first bytes name its node in one step: each byte adds its
    // part to the table's index, a byte no word has there takes the index
    // past the table.
    const uint32_t depth = prefix_depth_;
    if (depth != 0) {
      const uint32_t* const adds = prefix_adds_.data();
      uint64_t index;
      if (static_cast<uint32_t>(length) >= depth) {
        index = uint64_t{adds[p[0]]} + adds[256 + p[1]];
        if (depth == 3) index += adds[512 + p[2]];
        p += depth;
      } else {
        // A shorter word's missing bytes take the slots past the spans.
        index = prefix_ends_[length];
        for (int32_t j = 0; j < length; ++j) index += adds[256 * j + p[j]];
        p = end;
      }
      if (index >= num_prefix_nodes_) return -1;
      node = prefix_nodes_[index];
      if (node == 0) return -1;
      if (p == end) return static_cast<int32_t>(node);
    }
    // The nodes below the table answer a byte from their rows; deeper, the
    // walk takes first children and searches only past them.
    const ByteRow* const rows = byte_rows_.data();
    const unsigned char* const cells = byte_cells_.data();
    const unsigned char* const labels = trie_->label_bytes();
    const uint64_t num_rows = num_byte_rows_;
    const uint64_t row_first = first_row_node_;
    // The walk is at depth prefix_depth_ or below, where the rows begin.
    while (node - row_first < num_rows) {
      const ByteRow& row = rows[node - row_first];
      const uint32_t byte = *p;
      const uint32_t cell = byte - row.low;
      if (cell >= row.width) return -1;
      // A byte between the children's leads to a child of another label.
      node = row.first_child + uint64_t{cells[uint64_t{row.cells} + cell]};
      if (labels[node] != byte) return -1;
      if (++p == end) return static_cast<int32_t>(node);
    }
    return trie_->FindAlong(node, reinterpret_cast<const char*>(p),
                            reinterpret_cast<const char*>(end));
  }
  // False when no word ends at the node.
  bool GetTermLogProb(int32_t node_id, float* log_prob) const;
  // False when the node has no look-ahead value (or the lexicon has none).
  bool GetPrefixLogProb(int32_t node_id, float* log_prob) const;
  // 2 ("<UNK>") for a word that is not in the trie, is not a word end, or
  // has no term id.
  uint32_t GetTermId(StringPiece word) const;
  // The empty string when the id names no word.
  std::string GetTermString(uint32_t term_id) const;

  const Trie& trie() const { return *trie_; }
  bool has_prefix_logps() const { return has_prefix_logps_; }
  // Every id GetTermId returns is below this.
  uint32_t term_id_limit() const;

  // Within budget bytes: a table of terminal counts, so that a word's
  // terminal id needs no rank; the trie's child table (Trie::IndexChildren);
  // a table of the nodes down to depth three (else two) by their bytes;
  // then rows of children by byte for as many of the nodes below it, down
  // to depth four (the top levels, which every look-up passes), as fit, so
  // that their steps need no search either. Returns the bytes taken.
  uint64_t BuildTables(uint64_t budget);

  // The trie rules and UTF-8 rules, for a consumed trie; when they hold,
  // the trie's select hints are built.
  static bool TrieFollowsRules(Trie* trie);

  // Consume the lexicon section and check it in one pass; on failure the
  // reason goes to *error and the lexicon is not to be used.
  bool Map(Mapper* mapper, std::string* error);
  bool Read(Reader* reader, std::string* error);
  // Map and Read in two halves, so that other work can go on between
  // them: Consume takes the section (term_id_limit is then known), Check
  // holds it to every rule and builds the select hints. Only a lexicon
  // that passed both is to be used.
  bool Consume(Mapper* mapper, std::string* error);
  bool Consume(Reader* reader, std::string* error);
  bool Check(std::string* error);

 private:
  template <typename Source>
  bool Load(Source* source, std::string* error);
  // Trie::GetTerminalId into *terminal, from the terminal table when there
  // is one; false when no word ends at the node.
  bool FindTerminal(int32_t node_id, uint32_t* terminal) const;
  // The terminal table, when its 9/64 byte per node fit in budget; returns
  // its bytes.
  uint64_t IndexTerminals(uint64_t budget);
  void ClearTables();
  // The prefix table of depth depth (2 or 3), when it fits in budget and
  // its nodes in 16 bits; returns its bytes.
  uint64_t IndexPrefixes(uint32_t depth, uint64_t budget);

  std::unique_ptr<Trie> trie_;
  bool has_prefix_logps_ = false;
  float range_ = 0.0f;
  uint32_t num_term_ids_ = 0;
  BitVector term_id_map_;
  BitVector prefix_logp_bits_;
  Vector<unsigned char> prefix_logps_;
  std::unique_ptr<Quantizer> quantizer_;
  // The children of node v by byte, for v - first_row_node_ <
  // num_byte_rows_, in row r = v - first_row_node_: for a byte b with
  // b - low < width, the child is first_child + byte_cells_[cells + b - low]
  // when that child's label is b; there is none otherwise.
  struct ByteRow {
    uint32_t first_child;
    uint32_t cells;
    uint16_t low;
    uint16_t width;
  };
  // Sized, then every entry written: never zeroed first.
  UninitVector<ByteRow> byte_rows_;
  UninitVector<unsigned char> byte_cells_;
  uint32_t num_byte_rows_ = 0;
  // The first node at depth prefix_depth_ (0 without the prefix table).
  uint32_t first_row_node_ = 0;
  // Rows are built for nodes above this depth only.
  static constexpr uint32_t kRowDepths = 5;
  // The nodes at depths 1 to prefix_depth_ (0 without the table) by their
  // bytes: the node of bytes b_0 .. b_k-1 is prefix_nodes_[index], index the
  // sum of prefix_adds_[256 j + b_j] for each byte and, for a word shorter
  // than the depth, prefix_ends_[k]; 0 when there is none. A byte outside
  // its depth's span adds kPastPrefixes, which no sum of spans reaches.
  static constexpr uint32_t kPastPrefixes = 0x40000000;
  uint32_t prefix_depth_ = 0;
  UninitVector<uint32_t> prefix_adds_;
  uint32_t prefix_ends_[3] = {};
  UninitVector<uint16_t> prefix_nodes_;
  uint64_t num_prefix_nodes_ = 0;
  // The terminals before node 8k, for each byte k of the trie's terminal
  // bits: terminal_bases_[k / 32] + terminal_counts_[k]. Empty without the
  // table.
  static constexpr uint32_t kBytesPerTerminalBase = 32;
  UninitVector<uint32_t> terminal_bases_;
  UninitVector<uint8_t> terminal_counts_;
  // The nodes the table answers for: all with it, none without, so that
  // one comparison also refuses a negative node.
  uint32_t terminal_table_nodes_ = 0;
};

}  // namespace louds
}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_LOUDS_LOUDS_LEXICON_H_
