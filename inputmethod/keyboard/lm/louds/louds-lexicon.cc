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
  explicit Utf8Rule(const LoudsLexicon::Trie& trie) : trie_(trie) {}

  // A continuation byte exactly where the parent owes one, and every node
  // that owes has children. Each node's debt goes to its children; only
  // bytes of multi-byte code points owe, so runs of plain ASCII nodes,
  // whose debts are all nothing, are passed over a group at a time.
  bool Finish() {
    const uint32_t n = static_cast<uint32_t>(trie_.num_nodes());
    const unsigned char* const labels = trie_.label_bytes();
    // The debts are written only below owed_end, each node's once (zero
    // between children of nodes that owe nothing), as children's ranges
    // follow on; from owed_end on, nothing is owed and nothing read. Their
    // room is taken at the first debt, so a plain ASCII lexicon takes none.
    uint8_t* owes = nullptr;
    uint32_t owed_end = 0;
    auto owed_by = [&owes, &owed_end](uint32_t v) -> uint8_t {
      return v < owed_end ? owes[v] : 0;
    };
    using Lanes = internal::LabelLanes<char>;
    auto owed_lanes = [&owes, &owed_end](uint32_t c) {
      Lanes owed = {};
      if (c + kLanes <= owed_end) {
        std::memcpy(&owed, owes + c, kLanes);
      } else if (c < owed_end) {
        std::memcpy(&owed, owes + c, owed_end - c);
      }
      return owed;
    };
    // Hands node v's debt to its children; false when it owes and has none.
    auto hand_down = [this, n, labels, &owes, &owed_end, &owed_by](uint32_t v) {
      const uint8_t own = owed_by(v);
      const uint8_t debt = own != 0 ? own - 1 : kLeadOwes.at[labels[v]];
      if (debt == 0) return true;
      if (owes == nullptr) {
        parent_owes_.resize(n);
        owes = parent_owes_.data();
      }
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
    // Whether the bytes [c, c + count) are all below 0x80, count a multiple
    // of 8: plain ASCII, which owes nothing and has no continuation byte.
    auto plain = [labels](uint32_t c, uint32_t count) {
      uint64_t high = 0;
      for (uint32_t i = 0; i < count; i += 8) {
        uint64_t word;
        std::memcpy(&word, labels + c + i, sizeof(word));
        high |= word;
      }
      return (high & 0x8080808080808080u) == 0;
    };
    decltype(Lanes() == Lanes()) wrong = {};
    // The root owes nothing; its label is no byte of a word.
    uint32_t c = 1;
    for (; c + kLanes <= n; c += kLanes) {
      // Plain bytes where nothing is owed have nothing to hand down and
      // nothing wrong: passed over four groups at a time where they last.
      if (c >= owed_end) {
        while (c + 4 * kLanes <= n && plain(c, 4 * kLanes)) c += 4 * kLanes;
        if (c + kLanes > n) break;
        if (plain(c, kLanes)) continue;
      }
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
  // By node: what its parent owes; never zeroed first, and sized only
  // once something is owed.
  UninitVector<uint8_t> parent_owes_;
};

// The set bits of each byte below each of its bits: a look-up where a
// masked count takes a dozen steps.
struct BitsBelowTable {
  constexpr BitsBelowTable() : count() {
    for (int b = 0; b < 256; ++b) {
      for (int bit = 1; bit < 8; ++bit) {
        count[b][bit] = static_cast<unsigned char>(count[b][bit - 1] + ((b >> (bit - 1)) & 1));
      }
    }
  }
  unsigned char count[256][8];
};
constexpr BitsBelowTable kBitsBelow;

}  // namespace

LoudsLexicon::LoudsLexicon() : trie_(new Trie), quantizer_(new EqualSizeBinQuantizer(0.0f, 8)) {}

LoudsLexicon::~LoudsLexicon() = default;

// Always inline: beside the inlined walk the compiler would call it.
inline __attribute__((always_inline)) bool LoudsLexicon::FindTerminal(int32_t node_id,
                                                                     uint32_t* terminal) const {
  // A negative node is past the bits too.
  const uint32_t v = static_cast<uint32_t>(node_id);
  if (v >= terminal_table_nodes_) {
    const int32_t terminal_id = trie_->GetTerminalId(node_id);
    *terminal = static_cast<uint32_t>(terminal_id);
    return terminal_id >= 0;
  }
  const uint32_t bits = trie_->terminals().Byte(v / 8);
  if (((bits >> (v % 8)) & 1u) == 0) return false;
  *terminal = terminal_bases_[v / 8 / kBytesPerTerminalBase] + terminal_counts_[v / 8] +
              kBitsBelow.count[bits][v % 8];
  return true;
}

bool LoudsLexicon::GetTermLogProb(int32_t node_id, float* log_prob) const {
  uint32_t terminal_id;
  if (node_id < 0 || !FindTerminal(node_id, &terminal_id)) return false;
  *log_prob = -quantizer_->Decode(trie_->GetValue(static_cast<int32_t>(terminal_id)));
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
  if (__builtin_expect(reserved < kFirstUnreservedId, 0)) return reserved;
  const int32_t length = static_cast<int32_t>(word.size());
  // The empty word is the root's, which the walk need not take.
  const int32_t node = length <= 0 ? 0 : FindNonEmpty(word.data(), length);
  uint32_t terminal_id;
  if (!FindTerminal(node, &terminal_id)) return kUnknownId;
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
  first_row_node_ = 0;
  prefix_depth_ = 0;
  prefix_adds_.clear();
  prefix_nodes_.clear();
  num_prefix_nodes_ = 0;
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

uint64_t LoudsLexicon::IndexPrefixes(uint32_t depth, uint64_t budget) {
  const unsigned char* const labels = trie_->label_bytes();
  // The nodes at depth d are [begin[d], end[d]), as each level's children
  // follow on; the bytes at position j are the labels at depth j + 1.
  uint32_t begin[4] = {0, 0, 0, 0};
  uint32_t end[4] = {1, 0, 0, 0};
  uint32_t low[3], span[3];
  for (uint32_t d = 1; d <= depth; ++d) {
    // Siblings' labels rise: the span runs from the lowest first child's
    // label to the highest last child's.
    uint32_t lowest = 255, highest = 0;
    begin[d] = end[d] = 0;
    for (uint32_t v = begin[d - 1]; v < end[d - 1]; ++v) {
      uint32_t first, stop;
      trie_->ChildRange(static_cast<int32_t>(v), &first, &stop);
      if (v == begin[d - 1]) begin[d] = first;
      end[d] = stop;
      if (first == stop) continue;
      lowest = std::min<uint32_t>(lowest, labels[first]);
      highest = std::max<uint32_t>(highest, labels[stop - 1]);
    }
    if (begin[d] >= end[d]) return 0;
    low[d - 1] = lowest;
    span[d - 1] = highest - lowest + 1;
  }
  // Nodes past 16 bits would not fit the entries.
  if (end[depth] - 1 > 0xFFFFu) return 0;
  // Positions after the first have one more slot, for words that end
  // before them.
  uint64_t stride[3];
  uint64_t size = 1;
  for (uint32_t j = depth; j-- > 0;) {
    stride[j] = size;
    size *= span[j] + (j > 0 ? 1 : 0);
  }
  const uint64_t bytes = size * sizeof(uint16_t) + uint64_t{depth} * 256 * sizeof(uint32_t);
  if (bytes > budget || size >= kPastPrefixes) return 0;
  prefix_adds_.resize(uint64_t{depth} * 256);
  uint32_t* const adds = prefix_adds_.data();
  for (uint32_t j = 0; j < depth; ++j) {
    for (uint32_t b = 0; b < 256; ++b) {
      adds[256 * j + b] =
          b - low[j] < span[j] ? static_cast<uint32_t>((b - low[j]) * stride[j]) : kPastPrefixes;
    }
  }
  for (uint32_t taken = 1; taken < depth; ++taken) {
    uint64_t slots = 0;
    for (uint32_t j = taken; j < depth; ++j) slots += span[j] * stride[j];
    prefix_ends_[taken] = static_cast<uint32_t>(slots);
  }
  prefix_nodes_.resize(size);
  uint16_t* const nodes = prefix_nodes_.data();
  std::fill(nodes, nodes + size, uint16_t{0});
  // A node's index is its parent's plus its byte's part, and the slots of
  // the positions past it.
  auto ends_after = [this, depth](uint32_t taken) {
    return taken < depth ? prefix_ends_[taken] : 0u;
  };
  for (uint32_t c = begin[1]; c < end[1]; ++c) {
    const uint64_t at1 = adds[labels[c]];
    nodes[at1 + ends_after(1)] = static_cast<uint16_t>(c);
    uint32_t first2, stop2;
    trie_->ChildRange(static_cast<int32_t>(c), &first2, &stop2);
    for (uint32_t g = first2; g < stop2; ++g) {
      const uint64_t at2 = at1 + adds[256 + labels[g]];
      nodes[at2 + ends_after(2)] = static_cast<uint16_t>(g);
      if (depth < 3) continue;
      uint32_t first3, stop3;
      trie_->ChildRange(static_cast<int32_t>(g), &first3, &stop3);
      for (uint32_t h = first3; h < stop3; ++h) {
        nodes[at2 + adds[512 + labels[h]]] = static_cast<uint16_t>(h);
      }
    }
  }
  num_prefix_nodes_ = size;
  prefix_depth_ = depth;
  first_row_node_ = begin[depth];
  return bytes;
}

uint64_t LoudsLexicon::BuildTables(uint64_t budget) {
  ClearTables();
  uint64_t used = IndexTerminals(budget);
  // The child table next: without it a step beyond the rows needs a select.
  used += trie_->IndexChildren(static_cast<uint32_t>(trie_->num_nodes()), budget - used);
  // Three bytes a step where that fits, else two.
  used += IndexPrefixes(3, budget - used);
  if (prefix_depth_ == 0) used += IndexPrefixes(2, budget - used);
  // A row spans its node's lowest to highest child byte; a cell holds the
  // child's index among its siblings. Rows begin below the prefix table and
  // end above depth kRowDepths: deeper, nodes have about one child each
  // (1.2 at depth four of a 65,000-word lexicon), which the walk takes by
  // its first child in fewer steps than a row, and rows there would take
  // most of a large model's table memory. The rows that fit are sized
  // first, so that each table is allocated once.
  const uint32_t num_nodes = static_cast<uint32_t>(trie_->num_nodes());
  const unsigned char* const labels = trie_->label_bytes();
  const uint32_t row_first = first_row_node_;
  // Each level's children begin at its first node's first child.
  uint32_t rows_end = 0;
  for (uint32_t d = 0; d < kRowDepths && rows_end < num_nodes; ++d) {
    uint32_t first, unused;
    trie_->ChildRange(static_cast<int32_t>(rows_end), &first, &unused);
    rows_end = first;
  }
  uint32_t num_rows = 0;
  uint64_t num_cells = 0;
  for (; row_first + num_rows < rows_end; ++num_rows) {
    uint32_t first, end;
    trie_->ChildRange(static_cast<int32_t>(row_first + num_rows), &first, &end);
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
  for (uint32_t r = 0; r < num_rows; ++r) {
    uint32_t first, end;
    trie_->ChildRange(static_cast<int32_t>(row_first + r), &first, &end);
    const uint32_t low = first == end ? 0 : labels[first];
    const uint32_t width = first == end ? 0 : labels[end - 1] - low + 1;
    rows[r] = ByteRow{first, cells, static_cast<uint16_t>(low), static_cast<uint16_t>(width)};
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
