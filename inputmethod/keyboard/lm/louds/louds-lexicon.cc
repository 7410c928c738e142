#include "inputmethod/keyboard/lm/louds/louds-lexicon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "inputmethod/keyboard/lm/base/constants.h"

namespace keyboard {
namespace lm {
namespace louds {
namespace {

// The continuation bytes a byte asks for below it when it begins a code
// point (a continuation byte there is refused anyway).
struct LeadOwesTable {
  constexpr LeadOwesTable() : at() {
    for (int b = 0x80; b < 256; ++b) at[b] = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  }
  uint8_t at[256];
};
constexpr LeadOwesTable kLeadOwes;

// The decoder spells words a code point at a time: below every code-point
// boundary (the root included) a lead byte, below every lead byte its
// continuation bytes, and no node left owing a continuation byte.
class Utf8Rule {
 public:
  explicit Utf8Rule(const LoudsLexicon::Trie& trie)
      : trie_(trie), parent_owes_(trie.num_nodes()) {}

  // A continuation byte exactly where the parent owes one, and every node
  // that owes has children. Each node's debt goes to its children; only
  // bytes of multi-byte code points owe, so runs of plain ASCII nodes,
  // whose debts are all nothing, are passed over a group at a time.
  bool Finish() {
    const uint32_t n = static_cast<uint32_t>(trie_.num_nodes());
    const unsigned char* const labels = trie_.label_bytes();
    // The debts are written only below owed_end, each node's once (zero
    // between children of nodes that owe nothing), as children's ranges
    // follow on; from owed_end on, nothing is owed and nothing read. A plain
    // ASCII lexicon writes none of them.
    uint8_t* const owes = parent_owes_.data();
    uint32_t owed_end = 0;
    auto owed_by = [owes, &owed_end](uint32_t v) -> uint8_t {
      return v < owed_end ? owes[v] : 0;
    };
    using Lanes = internal::LabelLanes<char>;
    auto owed_lanes = [owes, &owed_end](uint32_t c) {
      Lanes owed = {};
      if (c + kLanes <= owed_end) {
        std::memcpy(&owed, owes + c, kLanes);
      } else if (c < owed_end) {
        std::memcpy(&owed, owes + c, owed_end - c);
      }
      return owed;
    };
    // Hands node v's debt to its children; false when it owes and has none.
    auto hand_down = [this, labels, owes, &owed_end, &owed_by](uint32_t v) {
      const uint8_t own = owed_by(v);
      const uint8_t debt = own != 0 ? own - 1 : kLeadOwes.at[labels[v]];
      if (debt == 0) return true;
      uint32_t first, stop;
      trie_.ChildRange(static_cast<int32_t>(v), &first, &stop);
      // The shape holds, so first is not below owed_end.
      std::memset(owes + owed_end, 0, first - owed_end);
      std::memset(owes + first, debt, stop - first);
      owed_end = stop;
      return first != stop;
    };
    auto wrong_at = [labels, &owed_by](uint32_t v) {
      return ((labels[v] & 0xC0) == 0x80) != (owed_by(v) != 0);
    };
    decltype(Lanes() == Lanes()) wrong = {};
    // The root owes nothing; its label is no byte of a word.
    uint32_t c = 1;
    for (; c + kLanes <= n; c += kLanes) {
      Lanes byte;
      std::memcpy(&byte, labels + c, kLanes);
      Lanes owed = owed_lanes(c);
      if (internal::AnyLane((byte >= 0x80) | (owed != 0))) {
        for (uint32_t v = c; v < c + kLanes; ++v) {
          if (!hand_down(v)) return false;
        }
        // The group's debts are final now: a node's parent comes before it.
        owed = owed_lanes(c);
      }
      wrong |= ((byte & 0xC0) == 0x80) ^ (owed != 0);
    }
    bool bad = internal::AnyLane(wrong);
    for (; c < n; ++c) {
      if (!hand_down(c)) return false;
      bad |= wrong_at(c);
    }
    return !bad;
  }

 private:
  static constexpr uint32_t kLanes = sizeof(internal::LabelLanes<char>);

  const LoudsLexicon::Trie& trie_;
  // By node: what its parent owes; never zeroed first.
  UninitVector<uint8_t> parent_owes_;
};

// The set bits of each byte: a look-up where a count takes a dozen steps.
struct BitsInByteTable {
  constexpr BitsInByteTable() : count() {
    for (int b = 1; b < 256; ++b) count[b] = static_cast<unsigned char>(count[b / 2] + b % 2);
  }
  unsigned char count[256];
};
constexpr BitsInByteTable kBitsInByte;

}  // namespace

LoudsLexicon::LoudsLexicon() : trie_(new Trie), quantizer_(new EqualSizeBinQuantizer(0.0f, 8)) {}

LoudsLexicon::~LoudsLexicon() = default;

// Always inline: beside the inlined walk the compiler would call it.
inline __attribute__((always_inline)) int32_t LoudsLexicon::TerminalId(int32_t node_id) const {
  const BitVector& terminals = trie_->terminals();
  // A negative node is past the bits too.
  const uint32_t v = static_cast<uint32_t>(node_id);
  if (v >= terminal_table_nodes_) return trie_->GetTerminalId(node_id);
  const uint32_t bits = terminals.Byte(v / 8);
  if (((bits >> (v % 8)) & 1u) == 0) return -1;
  return static_cast<int32_t>(terminal_bases_[v / 8 / kBytesPerTerminalBase] +
                              terminal_counts_[v / 8] +
                              kBitsInByte.count[bits & ((1u << (v % 8)) - 1)]);
}

bool LoudsLexicon::GetTermLogProb(int32_t node_id, float* log_prob) const {
  if (node_id < 0) return false;
  const int32_t terminal_id = TerminalId(node_id);
  if (terminal_id < 0) return false;
  *log_prob = -quantizer_->Decode(trie_->GetValue(terminal_id));
  return true;
}

bool LoudsLexicon::GetPrefixLogProb(int32_t node_id, float* log_prob) const {
  uint32_t rank;
  if (!has_prefix_logps_ || node_id < 0 ||
      static_cast<uint32_t>(node_id) >= BitVectorSize(prefix_logp_bits_) ||
      !prefix_logp_bits_.GetAndRank1(static_cast<uint32_t>(node_id), &rank)) {
    return false;
  }
  *log_prob = -quantizer_->Decode(prefix_logps_[rank]);
  return true;
}

uint32_t LoudsLexicon::GetTermId(StringPiece word) const {
  const uint32_t reserved = ReservedTermId(word);
  if (reserved < kFirstUnreservedId) return reserved;
  const int32_t terminal_id = TerminalId(FindNode(word.data(), word.size()));
  if (terminal_id < 0) return kUnknownId;
  if (num_term_ids_ == 0) return terminal_id + kFirstUnreservedId;
  uint32_t mapped;
  if (!term_id_map_.GetAndRank1(terminal_id, &mapped)) return kUnknownId;
  return kFirstUnreservedId + mapped;
}

std::string LoudsLexicon::GetTermString(uint32_t term_id) const {
  if (term_id < kFirstUnreservedId) return GetReservedTermString(term_id);
  uint32_t terminal_id;
  if (num_term_ids_ == 0) {
    terminal_id = term_id - kFirstUnreservedId;
    // An id from the n-gram trie beyond the words names no word.
    if (terminal_id >= static_cast<uint32_t>(trie_->num_terminals())) return std::string();
  } else if (term_id < num_term_ids_) {
    terminal_id = BitVectorSelect1(term_id_map_, term_id - kFirstUnreservedId);
  } else {
    return std::string();
  }
  std::string text;
  trie_->AppendNodeText(trie_->GetNodeId(terminal_id), &text);
  return text;
}

uint32_t LoudsLexicon::term_id_limit() const {
  return kFirstUnreservedId + (num_term_ids_ == 0 ? trie_->num_terminals()
                                                  : term_id_map_.num_1s());
}

void LoudsLexicon::ClearTables() {
  byte_rows_.clear();
  byte_cells_.clear();
  num_byte_rows_ = 0;
  pair_nodes_.clear();
  pair_width0_ = 0;
  terminal_bases_.clear();
  terminal_counts_.clear();
  terminal_table_nodes_ = 0;
}

uint64_t LoudsLexicon::IndexTerminals(uint64_t budget) {
  if (!trie_->has_explicit_terminals()) return 0;
  const BitVector& terminals = trie_->terminals();
  // A word at a time: its eight bytes' counts are the count since the base
  // plus the running counts within the word, at most 248 in a base's span.
  constexpr uint32_t kWordsPerBase = kBytesPerTerminalBase / 8;
  const uint32_t num_words = terminals.num_words64();
  const uint32_t num_bases = (num_words + kWordsPerBase - 1) / kWordsPerBase;
  const uint64_t bytes = uint64_t{num_words} * 8 + uint64_t{num_bases} * sizeof(uint32_t);
  if (bytes > budget) return 0;
  terminal_bases_.resize(num_bases);
  terminal_counts_.resize(uint64_t{num_words} * 8);
  uint32_t total = 0;
  uint64_t since_base = 0;  // in every byte
  for (uint32_t k = 0; k < num_words; ++k) {
    if (k % kWordsPerBase == 0) {
      terminal_bases_[k / kWordsPerBase] = total;
      since_base = 0;
    }
    const uint64_t running = internal::RunningByteCounts(terminals.Word64(k));
    const uint64_t counts = since_base + (running << 8);
    std::memcpy(&terminal_counts_[uint64_t{k} * 8], &counts, sizeof(counts));
    const uint32_t in_word = static_cast<uint32_t>(running >> 56);
    total += in_word;
    since_base += in_word * 0x0101010101010101u;
  }
  terminal_table_nodes_ = terminals.size();
  return bytes;
}

uint64_t LoudsLexicon::IndexPairs(uint64_t budget) {
  uint32_t first0, end0;
  trie_->ChildRange(0, &first0, &end0);
  if (first0 == end0) return 0;
  const unsigned char* const labels = trie_->label_bytes();
  // The second bytes' span over every child of the root.
  uint32_t low1 = 256, high1 = 0, last = 0;
  for (uint32_t c = first0; c < end0; ++c) {
    uint32_t first, end;
    trie_->ChildRange(static_cast<int32_t>(c), &first, &end);
    if (first == end) continue;
    low1 = std::min<uint32_t>(low1, labels[first]);
    high1 = std::max<uint32_t>(high1, labels[end - 1]);
    last = end - 1;
  }
  // Nodes past 16 bits would not fit the entries.
  if (low1 > high1 || last > 0xFFFFu) return 0;
  const uint32_t low0 = labels[first0];
  const uint32_t width0 = labels[end0 - 1] - low0 + 1;
  const uint32_t width1 = high1 - low1 + 1;
  const uint64_t bytes = uint64_t{width0} * width1 * sizeof(uint16_t);
  if (bytes > budget) return 0;
  pair_nodes_.resize(uint64_t{width0} * width1);
  uint16_t* const nodes = pair_nodes_.data();
  std::fill(nodes, nodes + pair_nodes_.size(), uint16_t{0});
  for (uint32_t c = first0; c < end0; ++c) {
    uint32_t first, end;
    trie_->ChildRange(static_cast<int32_t>(c), &first, &end);
    uint16_t* const row = nodes + (labels[c] - low0) * width1;
    for (uint32_t g = first; g < end; ++g) row[labels[g] - low1] = static_cast<uint16_t>(g);
  }
  pair_low0_ = low0;
  pair_width0_ = width0;
  pair_low1_ = low1;
  pair_width1_ = width1;
  return bytes;
}

uint64_t LoudsLexicon::BuildTables(uint64_t budget) {
  ClearTables();
  uint64_t used = IndexTerminals(budget);
  // The child table next: without it a step beyond the rows needs a select.
  used += trie_->IndexChildren(static_cast<uint32_t>(trie_->num_nodes()), budget - used);
  used += IndexPairs(budget - used);
  // A row spans its node's lowest to highest child byte; a cell holds the
  // child's index among its siblings. The rows that fit are sized first, so
  // that each table is allocated once.
  const uint32_t num_nodes = static_cast<uint32_t>(trie_->num_nodes());
  const unsigned char* const labels = trie_->label_bytes();
  uint32_t num_rows = 0;
  uint64_t num_cells = 0;
  for (; num_rows < num_nodes; ++num_rows) {
    uint32_t first, end;
    trie_->ChildRange(static_cast<int32_t>(num_rows), &first, &end);
    const uint32_t width = first == end ? 0 : labels[end - 1] - labels[first] + 1;
    if (used + sizeof(ByteRow) + width > budget) break;
    used += sizeof(ByteRow) + width;
    num_cells += width;
  }
  // Each row clears its cells a lane group at a time, with room past the
  // last; cells between the children's bytes lead to the first child, whose
  // label then differs.
  constexpr uint32_t kClear = sizeof(internal::LabelLanes<char>);
  const internal::LabelLanes<char> zeros = {};
  byte_rows_.resize(num_rows);
  byte_cells_.resize(num_cells + kClear);
  // Through plain pointers: byte stores could otherwise alias the tables'
  // own pointers, which would then be read again after every one.
  ByteRow* const rows = byte_rows_.data();
  unsigned char* const out = byte_cells_.data();
  uint32_t cells = 0;
  for (uint32_t v = 0; v < num_rows; ++v) {
    uint32_t first, end;
    trie_->ChildRange(static_cast<int32_t>(v), &first, &end);
    const uint32_t low = first == end ? 0 : labels[first];
    const uint32_t width = first == end ? 0 : labels[end - 1] - low + 1;
    rows[v] = ByteRow{first, cells, static_cast<uint16_t>(low), static_cast<uint16_t>(width)};
    // Clears run past the row into the next ones' cells, which those rows
    // write after; always the first group, so that no branch guesses.
    std::memcpy(out + cells, &zeros, kClear);
    for (uint32_t z = kClear; z < width; z += kClear) std::memcpy(out + cells + z, &zeros, kClear);
    for (uint32_t c = first; c < end; ++c) {
      out[cells + labels[c] - low] = static_cast<unsigned char>(c - first);
    }
    cells += width;
  }
  byte_cells_.resize(num_cells);
  num_byte_rows_ = static_cast<uint32_t>(byte_rows_.size());
  return used;
}

bool LoudsLexicon::Map(Mapper* mapper, std::string* error) {
  return Consume(mapper, error) && Check(error);
}
bool LoudsLexicon::Read(Reader* reader, std::string* error) {
  return Consume(reader, error) && Check(error);
}
bool LoudsLexicon::Consume(Mapper* mapper, std::string* error) { return Load(mapper, error); }
bool LoudsLexicon::Consume(Reader* reader, std::string* error) { return Load(reader, error); }

template <typename Source>
bool LoudsLexicon::Load(Source* source, std::string* error) {
  // Tables of what was there before would mislead.
  ClearTables();
  unsigned char has_prefix_logps = 0;
  if (!trie_->Consume(source) || !term_id_map_.Consume(source) ||
      !prefix_logp_bits_.Consume(source) || !ConsumeVector(source, &prefix_logps_) ||
      !ConsumeScalar(source, &has_prefix_logps) || !source->Skip(7) ||
      !ConsumeScalar(source, &range_) || !source->Skip(4) ||
      !ConsumeScalar(source, &num_term_ids_) || !source->Skip(4)) {
    *error = "lexicon section is truncated or malformed";
    return false;
  }
  has_prefix_logps_ = has_prefix_logps != 0;
  return true;
}

bool LoudsLexicon::TrieFollowsRules(Trie* trie) {
  Utf8Rule utf8(*trie);
  return trie->CheckAndHintSelects(&utf8, /*needs_select1=*/true);
}

bool LoudsLexicon::Check(std::string* error) {
  if (!std::isfinite(range_) || range_ < 0.0f) {
    std::ostringstream text;
    text << "invalid lexicon quantizer range " << range_;
    *error = text.str();
    return false;
  }
  if (!TrieFollowsRules(trie_.get())) {
    *error = "lexicon trie breaks the trie or UTF-8 rules";
    return false;
  }
  // The map is read only when there is a term-id count, and must then hold
  // one bit per word and a word for every id below the count.
  if (num_term_ids_ != 0) {
    const bool fits =
        BitVectorSize(term_id_map_) == static_cast<uint32_t>(trie_->num_terminals()) &&
        (num_term_ids_ <= kFirstUnreservedId ||
         (term_id_map_.has_select1() &&
          num_term_ids_ - kFirstUnreservedId <= term_id_map_.num_1s()));
    if (!fits) {
      *error = "term-id map does not match the words";
      return false;
    }
  }
  if (has_prefix_logps_ && prefix_logps_.size() != prefix_logp_bits_.num_1s()) {
    *error = "prefix values do not match their bits";
    return false;
  }
  quantizer_.reset(new EqualSizeBinQuantizer(range_, 8));
  return true;
}

}  // namespace louds
}  // namespace lm
}  // namespace keyboard
