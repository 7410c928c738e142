/*
 * Turns words and n-grams into the bytes of a LOUDS model in two stages that meet in ModelImage.
 * ModelBuilder gathers its inputs unchecked; Build then validates them, numbers trie nodes through
 * BuildShape, derives term ids from the lexicon's node order, and packs each bit sequence with
 * MakeBitVector. The lexicon has to come first, since n-gram keys are made of its term ids.
 * SerializeModel walks the finished image once and writes its fields as they stand, through a Sink
 * that handles byte order and padding. BuildSyntheticModel runs both stages on generated data, and
 * WriteFile puts the bytes on disk by way of a temporary file and a rename.
 */
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <unordered_set>

#include "inputmethod/keyboard/lm/base/constants.h"
#include "inputmethod/keyboard/lm/louds/proto/louds-lm.pb.h"
#include "mobile/base/logging.h"
#include "nlp/common/internal/quantizer.h"

namespace keyboard {
namespace lm {
namespace louds {
namespace model_writer {
namespace {

// MakeBitVector splits a block into eight 64-bit sub-blocks and packs their counts into fixed bit
// fields, so this cannot change on its own.
constexpr uint32_t kBlockBits = 512;
constexpr uint32_t kSelectStep = 512;
// Ids below this belong to the reserved terms; the first lexicon word with a term id gets exactly
// this one.
constexpr int kFirstWordId = static_cast<int>(kFirstUnreservedId);
constexpr int kIdLimit = 65536;  // term ids are 16-bit labels

// ---------------------------------------------------------------------------
// Little-endian output with piece offsets.

class Sink {
 public:
  // The pieces pointer may be null, and then marks are dropped. Offsets count from the start of
  // the output string, so they are model offsets only if it began empty.
  Sink(std::string* out, const SerializeOptions& options, std::vector<Piece>* pieces)
      : out_(out), filler_(options.filler), pieces_(pieces) {}

  void Mark(const std::string& name) {
    if (pieces_ != nullptr) pieces_->push_back(Piece{name, out_->size()});
  }
  void U8(uint8_t v) { out_->push_back(static_cast<char>(v)); }
  void U16(uint16_t v) {
    U8(v & 0xFF);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8((v >> (8 * i)) & 0xFF);
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) U8((v >> (8 * i)) & 0xFF);
  }
  void F32(float f) {
    // The float's bits are copied out through memcpy, as a pointer cast would break the aliasing
    // rules; 25.0f is 0x41C80000 and is written 00 00 C8 41.
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    U32(bits);
  }
  // Padding and reserved bytes both come through here, so both carry the filler byte chosen in the
  // options.
  void Skip(size_t n) { out_->append(n, static_cast<char>(filler_)); }
  // Pads the n bytes just written (a vector's contents) to a multiple of 8.
  void PadAfter(uint64_t n) { Skip((8 - n % 8) % 8); }

  // Writes the count, the contents, then the padding. The count excludes padding and is known
  // before the contents are written, so the CHECK stops a callback whose output disagrees with it.
  // Nineteen u32 units give a count of 76 and 4 bytes of padding.
  template <typename EachByteWriter>
  void Vector(uint64_t byte_count, EachByteWriter write) {
    U64(byte_count);
    const size_t before = out_->size();
    write();
    CHECK(out_->size() - before == byte_count);
    PadAfter(byte_count);
  }

 private:
  std::string* out_;
  uint8_t filler_;
  std::vector<Piece>* pieces_;
};

void WriteU32Vector(Sink* sink, const std::vector<uint32_t>& v) {
  sink->Vector(4 * static_cast<uint64_t>(v.size()), [&] {
    for (uint32_t x : v) sink->U32(x);
  });
}

void WriteByteVector(Sink* sink, const std::vector<uint8_t>& v) {
  sink->Vector(v.size(), [&] {
    for (uint8_t x : v) sink->U8(x);
  });
}

// The size, the set-bit count and the tables come from the image's own fields and are not
// recomputed from the units, so an image edited by hand is written with whatever disagreement it
// holds.
void WriteBitVector(Sink* sink, const std::string& name, const BitVectorImage& bv) {
  sink->Mark(name);
  sink->Mark(name + ".units");
  // The tail bytes follow the whole units inside the same vector, so the byte count need not be a
  // multiple of 4.
  sink->Vector(4 * static_cast<uint64_t>(bv.units.size()) + bv.units_tail.size(), [&] {
    for (uint32_t u : bv.units) sink->U32(u);
    for (char c : bv.units_tail) sink->U8(static_cast<uint8_t>(c));
  });
  sink->Mark(name + ".size");
  sink->U32(bv.size);
  sink->Mark(name + ".num_ones");
  sink->U32(bv.num_ones);
  sink->Mark(name + ".ranks");
  sink->Vector(12 * static_cast<uint64_t>(bv.ranks.size()), [&] {
    for (const RankRecord& r : bv.ranks) {
      sink->U32(r.abs);
      sink->U32(r.lo);
      sink->U32(r.hi);
    }
  });
  sink->Mark(name + ".select0");
  WriteU32Vector(sink, bv.select0);
  sink->Mark(name + ".select1");
  WriteU32Vector(sink, bv.select1);
}

void WriteLabels(Sink* sink, const std::vector<uint8_t>& labels) { WriteByteVector(sink, labels); }

void WriteLabels(Sink* sink, const std::vector<uint16_t>& labels) {
  sink->Vector(2 * static_cast<uint64_t>(labels.size()), [&] {
    for (uint16_t l : labels) sink->U16(l);
  });
}

// The order of the pieces is the file layout. The flag byte plus 7 skipped bytes keeps whatever
// follows at a multiple of 8.
template <typename Label>
void WriteTrie(Sink* sink, const std::string& name, const TrieImage<Label>& trie) {
  WriteBitVector(sink, name + ".louds", trie.louds);
  sink->Mark(name + ".labels");
  WriteLabels(sink, trie.labels);
  WriteBitVector(sink, name + ".terminals", trie.terminals);
  sink->Mark(name + ".values");
  WriteByteVector(sink, trie.values);
  sink->Mark(name + ".has_explicit_terminals");
  sink->U8(trie.has_explicit_terminals);
  sink->Skip(7);
}

// ---------------------------------------------------------------------------
// Trie shape from a set of keys.

template <typename Label>
struct Key {
  // A borrowed view: the labels must outlive the key and must not be moved by a reallocation.
  const Label* data;
  uint32_t size;
};

// Nodes are numbered in level order with the root as 0, while key_node is indexed by the caller's
// key order, not the sorted one.
template <typename Label>
struct Shape {
  std::vector<bool> louds;
  std::vector<Label> labels;      // by node id
  std::vector<int32_t> parent;    // by node id; -1 for the root
  std::vector<int32_t> key_node;  // by key index
  int32_t num_nodes() const { return static_cast<int32_t>(labels.size()); }
};

// Level order with children sorted by label: the nodes of depth d are the
// distinct d-label prefixes of the keys in lexicographic order, so one pass
// over the sorted keys per depth numbers them. Keys must be non-empty.
// Returns the index of a duplicated key, or -1.
template <typename Label>
int BuildShape(const std::vector<Key<Label>>& keys, Shape<Label>* shape) {
  const size_t n = keys.size();
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  auto less = [&keys](uint32_t a, uint32_t b) {
    const Key<Label>& x = keys[a];
    const Key<Label>& y = keys[b];
    return std::lexicographical_compare(x.data, x.data + x.size, y.data, y.data + y.size);
  };
  // Sorting brings equal keys together and puts a key directly before its extensions, which is
  // what lets a comparison with one neighbour find every shared prefix.
  std::sort(order.begin(), order.end(), less);
  // The passes below read the keys in sorted order: copy them so, once.
  std::vector<Label> sorted_labels;
  std::vector<Key<Label>> sorted(n);
  // All labels are appended before any pointer into sorted_labels is taken, because an insert may
  // reallocate the buffer.
  for (uint32_t i : order) {
    sorted_labels.insert(sorted_labels.end(), keys[i].data, keys[i].data + keys[i].size);
  }
  // The step expression reads sorted[k].size before k advances, so it uses the entry the body has
  // just filled.
  for (size_t k = 0, at = 0; k < n; at += sorted[k].size, ++k) {
    sorted[k] = Key<Label>{sorted_labels.data() + at, keys[order[k]].size};
  }

  // lcp[k]: labels the k-th sorted key shares with the one before it.
  std::vector<uint32_t> lcp(n, 0);
  uint32_t max_len = 0;
  for (size_t k = 0; k < n; ++k) {
    const Key<Label>& key = sorted[k];
    // An empty key would end at the root and never receive a node; Build rejects empty words and
    // empty n-grams before calling.
    CHECK(key.size > 0);
    max_len = std::max(max_len, key.size);
    if (k == 0) continue;
    const Key<Label>& prev = sorted[k - 1];
    uint32_t l = 0;
    while (l < key.size && l < prev.size && key.data[l] == prev.data[l]) ++l;
    // Sorted, so a key no longer than its shared prefix equals the one before.
    if (l == key.size) return static_cast<int>(order[k]);
    // For the keys "a", "ab", "b" the shared lengths are 0, 1, 0.
    lcp[k] = l;
  }

  // The root is node 0 with a zero label that belongs to no key.
  shape->labels.assign(1, Label());
  shape->parent.assign(1, -1);
  shape->key_node.assign(n, -1);
  std::vector<uint32_t> child_count(1, 0);
  int32_t level_start = 0;  // first node id of depth d - 1
  for (uint32_t d = 1; d <= max_len; ++d) {
    const int32_t next_level_start = shape->num_nodes();
    // Starts one before the first node of the level above, because the first key that owns a node
    // there moves it forward. At depth 1 the root is the only possible parent.
    int32_t parent_id = d == 1 ? 0 : level_start - 1;
    for (size_t k = 0; k < n; ++k) {
      const Key<Label>& key = sorted[k];
      // This repeats the test by which the previous pass created a node, so parent_id follows
      // those nodes one by one. It must come before the skip below: a key ending at depth d - 1
      // has no node at depth d, yet its own node still has to be counted. With "a", "ab", "b" at
      // depth 2, "a" moves the parent to node 1, "ab" becomes node 3 under it, and "b" moves the
      // parent to node 2.
      if (d > 1 && key.size >= d - 1 && lcp[k] < d - 1) ++parent_id;
      // A shared length of d or more means the preceding key already has this prefix, and so its
      // node exists.
      if (key.size < d || lcp[k] >= d) continue;
      const int32_t id = shape->num_nodes();
      shape->labels.push_back(key.data[d - 1]);
      shape->parent.push_back(parent_id);
      child_count.push_back(0);
      ++child_count[parent_id];
      // Goes through order to store the node under the caller's index for the key.
      if (key.size == d) shape->key_node[order[k]] = id;
    }
    level_start = next_level_start;
  }

  // After the opening 1 0, each node in id order adds a 1 per child and a closing 0. That is one 1
  // per node and one 0 more than there are nodes, hence the 2n + 1 reserved. "a", "ab", "b" give
  // 10 110 10 0 0, nine bits for four nodes.
  shape->louds.clear();
  shape->louds.reserve(2 * shape->labels.size() + 1);
  shape->louds.push_back(true);
  shape->louds.push_back(false);
  for (uint32_t c : child_count) {
    shape->louds.insert(shape->louds.end(), c, true);
    shape->louds.push_back(false);
  }
  return -1;
}

// Returns false so that a caller can report and leave in one statement; a null error string is
// accepted.
bool Fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

// The quantiser works on costs, so the log-probability is negated first: -5.0 with maximum 25
// becomes 51. A value given as a code passes through unchanged, whatever the quantiser.
uint8_t ToCode(const Value& v, const EqualSizeBinQuantizer& q) {
  return v.is_code ? v.code : static_cast<uint8_t>(q.Encode(-v.logp));
}

// Used to carry a lexicon value over to the n-gram quantiser, whose maximum may differ, so that
// the same code would stand for another cost there.
float ToLogProb(const Value& v, const EqualSizeBinQuantizer& q) {
  return v.is_code ? -q.Decode(v.code) : v.logp;
}

}  // namespace

// ---------------------------------------------------------------------------

BitVectorImage MakeBitVector(const std::vector<bool>& bits, SelectTables tables) {
  BitVectorImage bv;
  // No bits means no rank records and no samples at all, not even the closing ones that a single
  // bit would bring.
  if (bits.empty()) return bv;
  const uint32_t size = static_cast<uint32_t>(bits.size());
  bv.size = size;
  bv.units.assign((size + 31) / 32, 0);
  for (uint32_t i = 0; i < size; ++i) {
    if (!bits[i]) continue;
    bv.units[i / 32] |= 1u << (i % 32);
    // Tested before the count goes up, so sample k is the position of set bit 512 * k. For 600
    // bits with every eighth one clear, the samples are 0 and 585, then the closing 600.
    if (tables.select1 && bv.num_ones % kSelectStep == 0) bv.select1.push_back(i);
    ++bv.num_ones;
  }
  if (tables.select0) {
    uint32_t zeros = 0;
    for (uint32_t i = 0; i < size; ++i) {
      if (bits[i]) continue;
      if (zeros % kSelectStep == 0) bv.select0.push_back(i);
      ++zeros;
    }
    // The size closes the table whether or not a clear bit was found, so a requested table is
    // never empty for non-empty input.
    bv.select0.push_back(size);
  }
  if (tables.select1) bv.select1.push_back(size);

  // Counts within a block, bits past the end taken as zero: in the last block
  // every sub-block beyond the end then holds the block's total, as stored.
  const uint32_t blocks = (size + kBlockBits - 1) / kBlockBits;
  // One record more than there are blocks: the extra one holds the total, so a block's count is
  // always the difference between two neighbouring records. 512 bits give two records, 513 give
  // three.
  bv.ranks.resize(blocks + 1);
  uint32_t before = 0;
  for (uint32_t b = 0; b < blocks; ++b) {
    // rel[j] is the count before sub-block j, so rel[0] is always 0 and is not stored.
    uint32_t rel[8] = {0};
    uint32_t count = 0;
    for (uint32_t j = 0; j < 8; ++j) {
      rel[j] = count;
      for (uint32_t i = b * kBlockBits + 64 * j; i < b * kBlockBits + 64 * (j + 1); ++i) {
        if (i < size && bits[i]) ++count;
      }
    }
    RankRecord& r = bv.ranks[b];
    r.abs = before;
    // The field widths follow the largest possible counts: 64 fits in 7 bits, 128 and 192 in 8
    // each, 256 in 9, which fills the word. The counts in hi reach 320, 384 and 448 and take 9
    // bits each, so no field can run into the next.
    r.lo = rel[1] | rel[2] << 7 | rel[3] << 15 | rel[4] << 23;
    r.hi = rel[5] | rel[6] << 9 | rel[7] << 18;
    before += count;
  }
  bv.ranks[blocks].abs = bv.num_ones;
  return bv;
}

// Looks only at the whole units: a position beyond them reads as clear, and neither the size field
// nor the tail bytes are consulted.
bool ImageBit(const BitVectorImage& bv, uint32_t i) {
  return i / 32 < bv.units.size() && ((bv.units[i / 32] >> (i % 32)) & 1) != 0;
}

// The names and their order match the marks SerializeModel makes, so a vector found here can be
// looked up among the pieces. The pointers lead into the image, and fn may change it.
void ForEachBitVector(ModelImage* image,
                      const std::function<void(const std::string& name, BitVectorImage* bv)>& fn) {
  fn("lexicon.trie.louds", &image->lexicon.trie.louds);
  fn("lexicon.trie.terminals", &image->lexicon.trie.terminals);
  fn("lexicon.term_id_map", &image->lexicon.term_id_map);
  fn("lexicon.prefix_logp_bits", &image->lexicon.prefix_logp_bits);
  fn("ngrams.louds", &image->ngrams.louds);
  fn("ngrams.terminals", &image->ngrams.terminals);
}

std::string SerializeBitVector(const BitVectorImage& bv, const SerializeOptions& options) {
  std::string out;
  Sink sink(&out, options, nullptr);
  WriteBitVector(&sink, "", bv);
  return out;
}

std::string SerializeTrie(const TrieImage<uint8_t>& trie, const SerializeOptions& options) {
  std::string out;
  Sink sink(&out, options, nullptr);
  WriteTrie(&sink, "", trie);
  return out;
}

std::string SerializeTrie(const TrieImage<uint16_t>& trie, const SerializeOptions& options) {
  std::string out;
  Sink sink(&out, options, nullptr);
  WriteTrie(&sink, "", trie);
  return out;
}

std::string SerializeModel(const ModelImage& image, const SerializeOptions& options,
                           std::vector<Piece>* pieces) {
  std::string out;
  Sink sink(&out, options, pieces);
  sink.Mark("magic");
  sink.U32(image.magic);
  // A lone 4-byte field is followed by 4 skipped bytes throughout, which keeps each section and
  // each 64-bit count at a multiple of 8.
  sink.Skip(4);
  sink.Mark("params");
  sink.Vector(image.params.size(), [&] {
    for (char c : image.params) sink.U8(static_cast<uint8_t>(c));
  });

  const LexiconImage& lex = image.lexicon;
  WriteTrie(&sink, "lexicon.trie", lex.trie);
  WriteBitVector(&sink, "lexicon.term_id_map", lex.term_id_map);
  WriteBitVector(&sink, "lexicon.prefix_logp_bits", lex.prefix_logp_bits);
  sink.Mark("lexicon.prefix_logps");
  WriteByteVector(&sink, lex.prefix_logps);
  sink.Mark("lexicon.has_prefix_logps");
  sink.U8(lex.has_prefix_logps);
  sink.Skip(7);
  sink.Mark("lexicon.range");
  sink.F32(lex.range);
  sink.Skip(4);
  sink.Mark("lexicon.num_term_ids");
  sink.U32(lex.num_term_ids);
  sink.Skip(4);

  WriteTrie(&sink, "ngrams", image.ngrams);
  sink.Mark("max_order");
  sink.U32(image.max_order);
  sink.Skip(4);
  // The last mark equals the total length, so the piece before it also has an end offset.
  sink.Mark("end");
  return out;
}

uint8_t EncodeLogProb(float logp, float max) {
  return static_cast<uint8_t>(EqualSizeBinQuantizer(max, 8).Encode(-logp));
}

// ---------------------------------------------------------------------------

ModelBuilder& ModelBuilder::AddWord(const std::string& word, Value value, bool has_term_id) {
  // Nothing is checked yet; empty and duplicate words are reported by Build.
  words_.push_back(WordEntry{word, value, has_term_id});
  return *this;
}

// A prefix given twice takes the later value, and a given value replaces one derived from the
// words below that prefix.
ModelBuilder& ModelBuilder::AddPrefixValue(const std::string& prefix, Value value) {
  prefixes_.emplace_back(prefix, value);
  return *this;
}

// Words stay as text until Build, because term ids depend on the shape of the whole lexicon and
// not on the order of the calls.
ModelBuilder& ModelBuilder::AddNgram(const std::vector<std::string>& words, Value value) {
  word_ngrams_.push_back(WordNgram{words, value});
  return *this;
}

ModelBuilder& ModelBuilder::AddNgramIds(const std::vector<uint16_t>& ids, Value value) {
  return AddNgramIds(ids.data(), ids.size(), value);
}

// All ids lie in one flat array, and n-gram i runs from starts[i] to starts[i + 1]. Adding {4, 5}
// and then {6} gives the starts 0, 2, 3; an empty n-gram leaves two equal starts, which Build
// reports.
ModelBuilder& ModelBuilder::AddNgramIds(const uint16_t* ids, size_t count, Value value) {
  ngram_ids_.insert(ngram_ids_.end(), ids, ids + count);
  ngram_starts_.push_back(static_cast<uint32_t>(ngram_ids_.size()));
  ngram_values_.push_back(value);
  return *this;
}

// Sets the n-gram quantiser along with the parameter bytes so that the two agree; SetRawParams
// replaces only the bytes.
ModelBuilder& ModelBuilder::SetParams(const keyboard::lm::LoudsLmParams& params) {
  params_ = params.SerializeAsString();
  options_.quantizer_max = params.quantizer_max();
  return *this;
}

ModelBuilder& ModelBuilder::SetRawParams(const std::string& bytes) {
  params_ = bytes;
  return *this;
}

// Gives -1 for a word without a term id, and for every word until Build has filled the map.
int ModelBuilder::TermId(const std::string& word) const {
  auto it = term_ids_.find(word);
  return it == term_ids_.end() ? -1 : it->second;
}

// The inputs are only read, so Build can be called again and starts afresh each time. Once the
// image has been reset, a failure leaves it partly filled.
bool ModelBuilder::Build(ModelImage* image, std::string* error) {
  const ModelOptions& opt = options_;
  // Written as negated comparisons so that NaN is refused too.
  if (!(opt.lexicon_range >= 0.0f) || !(opt.quantizer_max >= 0.0f)) {
    return Fail(error, "quantiser ranges must be non-negative; set a bad range on the image");
  }
  const EqualSizeBinQuantizer lex_q(opt.lexicon_range, 8);
  const EqualSizeBinQuantizer ngram_q(opt.quantizer_max, 8);
  term_ids_.clear();
  words_by_term_id_.clear();
  *image = ModelImage();
  image->params = params_;

  // Lexicon trie.
  std::vector<Key<uint8_t>> word_keys;
  word_keys.reserve(words_.size());
  for (const WordEntry& w : words_) {
    if (w.text.empty()) return Fail(error, "empty lexicon word");
    // The keys point into the text of words_, which Build does not change.
    word_keys.push_back(Key<uint8_t>{reinterpret_cast<const uint8_t*>(w.text.data()),
                                     static_cast<uint32_t>(w.text.size())});
  }
  Shape<uint8_t> lex;
  const int dup = BuildShape(word_keys, &lex);
  if (dup >= 0) return Fail(error, "duplicate lexicon word \"" + words_[dup].text + "\"");
  const int32_t num_nodes = lex.num_nodes();
  std::vector<int32_t> word_at_node(num_nodes, -1);
  for (size_t i = 0; i < words_.size(); ++i) {
    // Each word has a node of its own here, since duplicates and empty words have already been
    // turned away.
    word_at_node[lex.key_node[i]] = static_cast<int32_t>(i);
  }
  // Without terminal bits a value is found by node id alone, so a node that is no word would shift
  // the values after it. "a" and "ab" pass with two nodes below the root; "ab" by itself also
  // makes two and fails.
  if (!opt.lexicon_explicit_terminals && static_cast<size_t>(num_nodes - 1) != words_.size()) {
    return Fail(error, "without explicit terminals every lexicon node must be a word");
  }

  LexiconImage& li = image->lexicon;
  li.range = opt.lexicon_range;
  li.trie.louds = MakeBitVector(lex.louds, opt.select_tables);
  li.trie.labels = lex.labels;
  li.trie.has_explicit_terminals = opt.lexicon_explicit_terminals ? 1 : 0;
  std::vector<bool> is_word(num_nodes, false);
  std::vector<int32_t> terminal_words;  // word index by terminal id
  // Terminal ids count the word nodes in node order, so shorter words come first: "b" before "ab".
  // Values are pushed in the same pass and therefore share that numbering.
  for (int32_t v = 1; v < num_nodes; ++v) {
    if (word_at_node[v] < 0) continue;
    is_word[v] = true;
    terminal_words.push_back(word_at_node[v]);
    li.trie.values.push_back(ToCode(words_[word_at_node[v]].value, lex_q));
  }
  if (opt.lexicon_explicit_terminals) li.trie.terminals = MakeBitVector(is_word, opt.select_tables);

  // Term ids follow terminal order.
  const bool use_map =
      opt.force_term_id_map ||
      std::any_of(words_.begin(), words_.end(), [](const WordEntry& w) { return !w.has_term_id; });
  // The reserved terms are placed first so that a word's position in this list is its term id.
  for (int id = 0; id < kFirstWordId; ++id) words_by_term_id_.push_back(GetReservedTermString(id));
  std::vector<bool> map_bits;
  for (int32_t w : terminal_words) {
    // Without a map every word has an id, since a single word lacking one is enough to turn the
    // map on.
    const bool has_id = !use_map || words_[w].has_term_id;
    // One bit per terminal id; a word's term id is the first word id plus the number of set bits
    // before its own. Bits 1, 0, 1 give the first word id 4 and the third word id 5.
    map_bits.push_back(has_id);
    if (!has_id) continue;
    // Checked before the word is added, so the highest id handed out is 65535, the last that a
    // 16-bit label can hold.
    if (words_by_term_id_.size() >= static_cast<size_t>(kIdLimit)) {
      return Fail(error, "more words with term ids than 16-bit ids can hold (at most " +
                             std::to_string(kIdLimit - kFirstWordId) + ")");
    }
    term_ids_.emplace(words_[w].text, static_cast<int>(words_by_term_id_.size()));
    words_by_term_id_.push_back(words_[w].text);
  }
  // Assigned after the words and by overwriting, so text spelled like a reserved term resolves to
  // the reserved id.
  for (int id = 0; id < kFirstWordId; ++id) term_ids_[words_by_term_id_[id]] = id;
  if (use_map) {
    li.term_id_map = MakeBitVector(map_bits, opt.select_tables);
    // The count includes the reserved ids and is set only when there is a map.
    li.num_term_ids = static_cast<uint32_t>(words_by_term_id_.size());
  }

  // Prefix look-ahead values, by node.
  const bool has_prefixes = !prefixes_.empty() || opt.derive_prefix_logps || opt.force_prefix_logps;
  // Forcing the table with no values to put in it gives all-clear bits and no codes, but still
  // sets the flag.
  if (has_prefixes) {
    std::vector<int> code_at_node(num_nodes, -1);
    if (opt.derive_prefix_logps) {
      // Children have larger ids than their parents.
      std::vector<int> best(num_nodes, 256);
      // Going down through the ids finishes all children before their parent. Smaller codes are
      // likelier, so the minimum is the best word at or below the node, with 256 standing for none
      // yet: "a" at 51 with "ab" at 30 below it gets 30. The root is left out and has no derived
      // value.
      for (int32_t v = num_nodes - 1; v > 0; --v) {
        if (word_at_node[v] >= 0) {
          best[v] = std::min<int>(best[v], ToCode(words_[word_at_node[v]].value, lex_q));
        }
        if (best[v] <= 255) code_at_node[v] = best[v];
        best[lex.parent[v]] = std::min(best[lex.parent[v]], best[v]);
      }
    }
    if (!prefixes_.empty()) {
      std::unordered_map<std::string, int32_t> node_of_text;
      std::vector<std::string> text(num_nodes);
      for (int32_t v = 1; v < num_nodes; ++v) {
        // A parent has a smaller id, so its text is already complete. The root is not entered in
        // the map, so an empty prefix is reported as unknown.
        text[v] = text[lex.parent[v]];
        text[v].push_back(static_cast<char>(lex.labels[v]));
        node_of_text.emplace(text[v], v);
      }
      for (const auto& p : prefixes_) {
        auto it = node_of_text.find(p.first);
        if (it == node_of_text.end()) {
          return Fail(error, "prefix \"" + p.first + "\" is not in the lexicon");
        }
        code_at_node[it->second] = ToCode(p.second, lex_q);
      }
    }
    std::vector<bool> bits(num_nodes, false);
    // Codes are stored only for nodes whose bit is set, in node order, so the number of set bits
    // before a node is the index of its code.
    for (int32_t v = 0; v < num_nodes; ++v) {
      if (code_at_node[v] < 0) continue;
      bits[v] = true;
      li.prefix_logps.push_back(static_cast<uint8_t>(code_at_node[v]));
    }
    li.prefix_logp_bits = MakeBitVector(bits, opt.select_tables);
    li.has_prefix_logps = 1;
  }

  // N-gram keys: the given ones, then every unigram not given.
  const size_t num_ids = words_by_term_id_.size();
  // Working copies: the unigrams added below must not pile up in the builder when Build runs
  // again.
  std::vector<uint16_t> ids = ngram_ids_;
  std::vector<uint32_t> starts = ngram_starts_;
  std::vector<Value> values = ngram_values_;
  for (const WordNgram& g : word_ngrams_) {
    for (const std::string& w : g.words) {
      const int id = TermId(w);
      // Also reached by a word that is in the lexicon but was added without a term id.
      if (id < 0) return Fail(error, "n-gram word \"" + w + "\" has no term id");
      ids.push_back(static_cast<uint16_t>(id));
    }
    starts.push_back(static_cast<uint32_t>(ids.size()));
    values.push_back(g.value);
  }
  std::vector<bool> has_unigram(num_ids, false);
  for (size_t i = 0; i < values.size(); ++i) {
    if (starts[i + 1] == starts[i]) return Fail(error, "empty n-gram");
    for (uint32_t j = starts[i]; j < starts[i + 1]; ++j) {
      if (ids[j] >= num_ids) {
        return Fail(error, "n-gram term id " + std::to_string(ids[j]) + " is not in the lexicon");
      }
    }
    if (starts[i + 1] - starts[i] == 1) has_unigram[ids[starts[i]]] = true;
  }
  std::unordered_map<std::string, const WordEntry*> entry_of_word;
  if (opt.unigrams_from_lexicon) {
    for (const WordEntry& w : words_) entry_of_word.emplace(w.text, &w);
  }
  // Afterwards every term id has a unigram, and as children are sorted by label, the unigram of id
  // i is always node i + 1.
  for (size_t id = 0; id < num_ids; ++id) {
    if (has_unigram[id]) continue;
    ids.push_back(static_cast<uint16_t>(id));
    starts.push_back(static_cast<uint32_t>(ids.size()));
    Value v = Value::Code(opt.missing_unigram_code);
    if (id >= static_cast<size_t>(kFirstWordId) && opt.unigrams_from_lexicon) {
      // Goes through the log-probability because the value may be a lexicon code, which means
      // something else under the n-gram maximum.
      v = Value::LogProb(ToLogProb(entry_of_word.at(words_by_term_id_[id])->value, lex_q));
    }
    values.push_back(v);
  }

  // The keys point into ids, so they are made only after the last append; a later one could move
  // the array.
  std::vector<Key<uint16_t>> ngram_keys(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    ngram_keys[i] = Key<uint16_t>{ids.data() + starts[i], starts[i + 1] - starts[i]};
  }
  Shape<uint16_t> ng;
  const int dup_ngram = BuildShape(ngram_keys, &ng);
  if (dup_ngram >= 0) {
    std::string text;
    for (uint32_t j = 0; j < ngram_keys[dup_ngram].size; ++j) {
      text += (j ? " " : "") + words_by_term_id_[ngram_keys[dup_ngram].data[j]];
    }
    return Fail(error, "duplicate n-gram \"" + text + "\"");
  }
  TrieImage<uint16_t>& ni = image->ngrams;
  ni.louds = MakeBitVector(ng.louds, opt.select_tables);
  ni.labels = ng.labels;
  ni.has_explicit_terminals = 0;
  // Every node below the root has a value here, at its id minus 1. Nodes that are only prefixes of
  // given n-grams keep this fill: with {4, 5, 6} given and {4, 5} not, the node of {4, 5} holds
  // the missing code.
  ni.values.assign(ng.num_nodes() - 1, opt.missing_ngram_code);
  uint32_t longest = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    ni.values[ng.key_node[i] - 1] = ToCode(values[i], ngram_q);
    longest = std::max(longest, ngram_keys[i].size);
  }
  // Zero asks for the longest n-gram's length; any other setting is stored as given, whatever
  // lengths are present.
  image->max_order = opt.max_order != 0 ? opt.max_order : longest;
  return true;
}

// For inputs expected to build: a failure ends the program with the builder's message and is not
// returned.
std::string BuildModelBytes(ModelBuilder* builder, const SerializeOptions& options) {
  ModelImage image;
  std::string error;
  CHECK(builder->Build(&image, &error)) << error;
  return SerializeModel(image, options);
}

// ---------------------------------------------------------------------------

namespace {

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    // Relies on unsigned 64-bit arithmetic wrapping, which the language defines.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  // In [0, n), small values far more likely (roughly Zipf-like).
  uint32_t Skewed(uint32_t n, double power) {
    // A power above 1 pulls the draw towards 0: n = 26, power 2 and a draw of 0.5 give 6. The cap
    // covers a product that rounds up to n, and n must not be 0 or n - 1 would wrap.
    return std::min(n - 1, static_cast<uint32_t>(n * std::pow(Uniform(), power)));
  }

 private:
  uint64_t state_;
};

}  // namespace

SyntheticModel BuildSyntheticModel(int num_words, int num_ngrams, uint32_t seed) {
  CHECK(num_words > 0 && num_words <= kIdLimit - kFirstWordId);
  Random random(seed);
  ModelBuilder builder;
  builder.options().derive_prefix_logps = true;

  std::unordered_set<std::string> seen;
  for (int rank = 0; rank < num_words;) {
    const int length = 2 + static_cast<int>(random.Skewed(9, 1.5));
    std::string word;
    for (int i = 0; i < length; ++i)
      word.push_back(static_cast<char>('a' + random.Skewed(26, 1.3)));
    // A repeated word is drawn again without advancing the rank, so the loop ends with exactly
    // num_words distinct words.
    if (!seen.insert(word).second) continue;
    // Log-probabilities fall from -3.0 at rank 0 to about -9.9 at rank 99.
    builder.AddWord(word, Value::LogProb(-3.0f - 1.5f * std::log(1.0f + rank)));
    ++rank;
  }

  // Term ids 4 .. 4 + num_words - 1 belong to the words whatever their order.
  const uint32_t n = static_cast<uint32_t>(num_words);
  auto random_id = [&](double power) {
    return static_cast<uint16_t>(kFirstWordId + random.Skewed(n, power));
  };
  auto random_logp = [&] {
    return Value::LogProb(static_cast<float>(-0.5 - 11.5 * random.Uniform()));
  };
  // num_ngrams counts the unigrams too, which Build adds for each word and reserved term. For 1000
  // words and 11004 n-grams, 10000 remain: 6000 bigrams and 4000 trigrams. Bigrams are capped at
  // the number of distinct pairs.
  const int64_t rest =
      std::max<int64_t>(0, static_cast<int64_t>(num_ngrams) - num_words - kFirstWordId);
  const int64_t num_bigrams = std::min<int64_t>(rest * 3 / 5, static_cast<int64_t>(n) * n);
  const int64_t num_trigrams = rest - num_bigrams;

  SyntheticModel model;
  std::unordered_set<uint32_t> bigram_set;
  bigram_set.reserve(num_bigrams * 2);
  // Skewed draws repeat often, so the attempts are bounded; a small vocabulary may end with fewer
  // n-grams than asked for.
  for (int64_t tries = 0;
       static_cast<int64_t>(model.bigrams.size()) < num_bigrams && tries < 20 * num_bigrams;
       ++tries) {
    const std::array<uint16_t, 2> g = {random_id(2.0), random_id(1.5)};
    if (!bigram_set.insert(static_cast<uint32_t>(g[0]) << 16 | g[1]).second) continue;
    model.bigrams.push_back(g);
    builder.AddNgramIds(g.data(), g.size(), random_logp());
  }
  std::unordered_set<uint64_t> trigram_set;
  trigram_set.reserve(num_trigrams * 2);
  for (int64_t tries = 0; static_cast<int64_t>(model.trigrams.size()) < num_trigrams &&
                          !model.bigrams.empty() && tries < 20 * num_trigrams;
       ++tries) {
    // Each trigram extends a bigram already drawn, so its two-word prefix has a value of its own
    // and not the missing code. The loop condition keeps an empty list from reaching this draw.
    const std::array<uint16_t, 2>& b =
        model.bigrams[random.Skewed(static_cast<uint32_t>(model.bigrams.size()), 1.5)];
    const std::array<uint16_t, 3> g = {b[0], b[1], random_id(1.5)};
    const uint64_t key =
        static_cast<uint64_t>(g[0]) << 32 | static_cast<uint64_t>(g[1]) << 16 | g[2];
    if (!trigram_set.insert(key).second) continue;
    model.trigrams.push_back(g);
    builder.AddNgramIds(g.data(), g.size(), random_logp());
  }

  std::string error;
  CHECK(builder.Build(&model.image, &error)) << error;
  model.bytes = SerializeModel(model.image);
  model.words_by_term_id = builder.words_by_term_id();
  return model;
}

// ---------------------------------------------------------------------------

Region EmbedInRegion(const std::string& model, size_t junk_before, size_t junk_after, char fill) {
  // Offset and length are 32-bit signed, so the padding before the model and the model itself must
  // each stay below 2 GiB.
  Region r;
  r.file.assign(junk_before, fill);
  r.file += model;
  r.file.append(junk_after, fill);
  r.offset = static_cast<int32_t>(junk_before);
  r.length = static_cast<int32_t>(model.size());
  return r;
}

namespace {

// Creates a new file beside path under a name no other file has. Unlike
// mkstemp's 0600, the mode is a plain create's (0666 less the umask): the
// model is read by other users and processes. O_EXCL makes the name ours
// whatever stood there (a link included), so a name taken is only skipped.
int CreateTemporary(const std::string& path, std::string* temporary) {
  // The counter separates threads and calls within a process, and the process id separates
  // processes.
  static std::atomic<uint32_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temporary = path + "." + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
    const int fd = open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a taken name is worth another attempt; any other error would recur, so it is returned
    // at once as a negative descriptor.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool WriteFile(const std::string& path, const std::string& bytes) {
  // A temporary file beside the target, renamed over it once all of it is
  // on disk: a failed write never leaves a truncated model where a good one
  // was, and a file mapped elsewhere is never rewritten in place.
  const size_t slash = path.rfind('/');
  // The slash is kept so that a file directly under the root gives "/" and not an empty path.
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string temporary;
  const int fd = CreateTemporary(path, &temporary);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted call wrote nothing, so the same range is tried again; a short write moves
    // done forward and the loop sends the rest.
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 counts as failure, as otherwise the loop might never end.
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on
  // incomplete contents.
  ok = ok && fsync(fd) == 0;
  // close stands first so that it runs even after a failure, and its own error counts as well.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  // Syncing the directory makes the rename itself durable. The new file is already in place by
  // then, so the outcome does not alter the result.
  const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace model_writer
}  // namespace louds
}  // namespace lm
}  // namespace keyboard
