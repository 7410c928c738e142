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
    // The top nodes answer a byte from their rows, the rest by search.
    const ByteRow* const rows = byte_rows_.data();
    const unsigned char* const cells = byte_cells_.data();
    const unsigned char* const labels = trie_->label_bytes();
    const uint32_t num_rows = num_byte_rows_;
    uint32_t node = 0;
    int32_t i = 0;
    // A word's first two bytes name its node at depth two in one step.
    if (length >= 2 && pair_width0_ != 0) {
      const uint32_t c0 = static_cast<unsigned char>(word[0]) - pair_low0_;
      const uint32_t c1 = static_cast<unsigned char>(word[1]) - pair_low1_;
      if (c0 >= pair_width0_ || c1 >= pair_width1_) return -1;
      node = pair_nodes_[c0 * pair_width1_ + c1];
      if (node == 0) return -1;
      i = 2;
    }
    for (; i < length && node < num_rows; ++i) {
      const ByteRow& row = rows[node];
      const unsigned char byte = static_cast<unsigned char>(word[i]);
      const uint32_t cell = byte - row.low;
      if (cell >= row.width) return -1;
      // A byte between the children's leads to a child of another label.
      node = row.first_child + cells[row.cells + cell];
      if (labels[node] != byte) return -1;
    }
    return trie_->FindFrom(static_cast<int32_t>(node), word + i, length - i);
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
  // a table of the nodes at depth two by their two bytes; then rows of
  // children by byte for as many of the first nodes (the top levels, which
  // every look-up passes) as fit, so that their steps need no search either.
  // Returns the bytes taken.
  uint64_t BuildTables(uint64_t budget);

  // The trie rules and UTF-8 rules, for a consumed trie; when they hold,
  // the trie's select hints are built.
  static bool TrieFollowsRules(Trie* trie);

  // Consume the lexicon section and check it in one pass; on failure the
  // reason goes to *error and the lexicon is not to be used.
  bool Map(Mapper* mapper, std::string* error);
  bool Read(Reader* reader, std::string* error);
  // Map and Read in two halves, so that other work can go on between
  // them: Consume takes the section (term_id_limit is then known),
  // CheckSection holds it to every rule and builds the select hints. Only a
  // lexicon that passed both is to be used.
  bool Consume(Mapper* mapper, std::string* error);
  bool Consume(Reader* reader, std::string* error);
  bool CheckSection(std::string* error) { return Check(error); }

 private:
  template <typename Source>
  bool Load(Source* source, std::string* error);
  bool Check(std::string* error);
  // Trie::GetTerminalId, from the terminal table when there is one.
  int32_t TerminalId(int32_t node_id) const;
  // The terminal table, when its 9/64 byte per node fit in budget; returns
  // its bytes.
  uint64_t IndexTerminals(uint64_t budget);
  void ClearTables();
  // The pair table, when it fits in budget; returns its bytes.
  uint64_t IndexPairs(uint64_t budget);

  std::unique_ptr<Trie> trie_;
  bool has_prefix_logps_ = false;
  float range_ = 0.0f;
  uint32_t num_term_ids_ = 0;
  BitVector term_id_map_;
  BitVector prefix_logp_bits_;
  Vector<unsigned char> prefix_logps_;
  std::unique_ptr<Quantizer> quantizer_;
  // The children of node v < num_byte_rows_ by byte: for a byte b with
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
  // The node at depth two reached by bytes b0, b1, when b0 - pair_low0_ <
  // pair_width0_ and b1 - pair_low1_ < pair_width1_: pair_nodes_[(b0 -
  // pair_low0_) * pair_width1_ + b1 - pair_low1_], 0 when there is none.
  // Outside those spans no word has the bytes. pair_width0_ is 0 without
  // the table.
  UninitVector<uint16_t> pair_nodes_;
  uint32_t pair_low0_ = 0;
  uint32_t pair_width0_ = 0;
  uint32_t pair_low1_ = 0;
  uint32_t pair_width1_ = 0;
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
