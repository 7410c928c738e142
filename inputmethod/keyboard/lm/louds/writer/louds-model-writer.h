// Writes static LOUDS model files for tests, benchmarks and tools.
//
// Written from the file layout alone and sharing no code with the loader, so
// that a misreading of the format on one side shows up as a failing test on
// the other.
//
// Two levels:
//
//  * Images (`BitVectorImage`, `TrieImage`, `LexiconImage`, `ModelImage`) hold
//    every field of the file as it is stored, rank records and select samples
//    included. `MakeBitVector` computes a correct image from bits; tests then
//    tamper with any field (drop a select table, add a unit, break a count)
//    and serialise with `SerializeModel`, which writes exactly what the image
//    says and never fixes anything up.
//
//  * `ModelBuilder` makes a consistent `ModelImage` from words, prefix values
//    and n-grams:
//
//      ModelBuilder b;
//      b.AddWord("the", Value::LogProb(-2.0f));
//      b.AddWord("cat", Value::LogProb(-6.5f));
//      b.AddNgram({"the", "cat"}, Value::LogProb(-1.5f));
//      ModelImage image;
//      std::string error;
//      CHECK(b.Build(&image, &error)) << error;
//      std::string bytes = SerializeModel(image);
//      int cat_id = b.TermId("cat");
//
// Damaged files, from a correct image or its bytes:
//  * wrong magic: image.magic = 1;
//  * truncation: bytes.substr(0, n), with n taken from the `Piece` offsets
//    that SerializeModel reports (say, one byte into "ngrams.labels");
//  * unit counts: bv.units.push_back(0) adds a whole unit (still valid, any
//    whole number is); bv.units_tail = "\x01" makes a count that is not a
//    multiple of 4; bv.units.pop_back() leaves bits uncovered;
//  * absent select tables: bv.select0.clear() or SelectTables{false, false}
//    through ModelOptions::select_tables; ForEachBitVector visits all six;
//  * bad counts and shapes: set size, num_ones, ranks, labels, values,
//    range or num_term_ids directly;
//  * junk around a region: EmbedInRegion; padding and skipped fields:
//    SerializeOptions::filler.
//
// Term ids are not chosen by the caller: the file gives word t of the
// lexicon's level order the id t + 4 (or, with a term-id map, 4 + its rank
// among the mapped words), so ask `TermId` after `Build`.
#ifndef INPUTMETHOD_KEYBOARD_LM_LOUDS_WRITER_LOUDS_MODEL_WRITER_H_
#define INPUTMETHOD_KEYBOARD_LM_LOUDS_WRITER_LOUDS_MODEL_WRITER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace keyboard {
namespace lm {
class LoudsLmParams;
}  // namespace lm
}  // namespace keyboard

namespace keyboard {
namespace lm {
namespace louds {
namespace model_writer {

inline constexpr uint32_t kModelMagic = 0xEFA31CB9u;
inline constexpr int32_t kCurrentFormatVersion = 86736212;

// ---------------------------------------------------------------------------
// Images: the stored fields, one for one.

// Rank record of one 512-bit block: abs = set bits before the block; lo and
// hi pack the set bits among the block's first 64, 128, ..., 448 bits.
struct RankRecord {
  uint32_t abs = 0;
  uint32_t lo = 0;
  uint32_t hi = 0;
};

struct BitVectorImage {
  std::vector<uint32_t> units;  // bit i is bit i % 32 of units[i / 32]
  // Raw bytes stored after the units and counted in the units' byte count;
  // one to three bytes make a count that is not a whole number of units.
  std::string units_tail;
  uint32_t size = 0;      // number of bits
  uint32_t num_ones = 0;  // number of set bits
  std::vector<RankRecord> ranks;
  std::vector<uint32_t> select0;  // positions of clear bits 0, 512, ..., then size
  std::vector<uint32_t> select1;  // positions of set bits 0, 512, ..., then size
};

struct SelectTables {
  bool select0 = true;
  bool select1 = true;
};

// A correct image of the bits: ceil(size / 32) units, one rank record per
// started 512-bit block plus the final one, and the select tables asked for.
// No bits at all give the 40-byte empty form (every table empty).
BitVectorImage MakeBitVector(const std::vector<bool>& bits, SelectTables tables = SelectTables());

// Bit i of a bit vector image (false beyond the units).
bool ImageBit(const BitVectorImage& bv, uint32_t i);

template <typename Label>
struct TrieImage {
  BitVectorImage louds;
  std::vector<Label> labels;           // by node id; entry 0 (the root's) is 0
  BitVectorImage terminals;            // empty when has_explicit_terminals is 0
  std::vector<uint8_t> values;         // by terminal id
  uint8_t has_explicit_terminals = 1;  // stored byte; any non-zero is true
};

struct LexiconImage {
  TrieImage<uint8_t> trie;
  BitVectorImage term_id_map;         // one bit per terminal id
  BitVectorImage prefix_logp_bits;    // one bit per node id
  std::vector<uint8_t> prefix_logps;  // one code per set bit, node order
  uint8_t has_prefix_logps = 0;
  float range = 25.0f;
  uint32_t num_term_ids = 0;  // 0: every word has a term id
};

struct ModelImage {
  uint32_t magic = kModelMagic;
  std::string params;  // LoudsLmParams wire bytes (empty: none)
  LexiconImage lexicon;
  TrieImage<uint16_t> ngrams;
  uint32_t max_order = 0;
};

// Calls fn for each of the model's six bit vectors with its dotted name
// ("lexicon.trie.louds", "lexicon.trie.terminals", "lexicon.term_id_map",
// "lexicon.prefix_logp_bits", "ngrams.louds", "ngrams.terminals"), in file
// order. Handy for tables of damaged files.
void ForEachBitVector(ModelImage* image,
                      const std::function<void(const std::string& name, BitVectorImage* bv)>& fn);

// ---------------------------------------------------------------------------
// Serialisation.

struct SerializeOptions {
  // Written into padding and into the skipped fields; a loader must not care.
  uint8_t filler = 0;
};

// Where each stored piece starts, by dotted name ("magic", "params",
// "lexicon.trie.louds", "lexicon.trie.louds.size", ..., "max_order"), in
// file order, followed by "end" at the total length.
struct Piece {
  std::string name;
  size_t offset;
};

std::string SerializeBitVector(const BitVectorImage& bv,
                               const SerializeOptions& options = SerializeOptions());
std::string SerializeTrie(const TrieImage<uint8_t>& trie,
                          const SerializeOptions& options = SerializeOptions());
std::string SerializeTrie(const TrieImage<uint16_t>& trie,
                          const SerializeOptions& options = SerializeOptions());
std::string SerializeModel(const ModelImage& image,
                           const SerializeOptions& options = SerializeOptions(),
                           std::vector<Piece>* pieces = nullptr);

// ---------------------------------------------------------------------------
// Building a consistent model.

// A stored 8-bit value, given as a log-probability (quantised with the
// range that applies) or as the raw code.
struct Value {
  static Value LogProb(float logp) { return Value{false, logp, 0}; }
  static Value Code(uint8_t code) { return Value{true, 0.0f, code}; }
  bool is_code;
  float logp;
  uint8_t code;
};

// The code nearest to -logp * 255 / max, clamped to 0..255.
uint8_t EncodeLogProb(float logp, float max);

struct ModelOptions {
  float lexicon_range = 25.0f;  // quantiser range of lexicon values
  float quantizer_max = 25.0f;  // for n-gram values; SetParams takes the params'
  // Explicit terminals in the lexicon trie; false needs every non-root node to
  // be a word.
  bool lexicon_explicit_terminals = true;
  // Writes a term-id map even when every word has a term id.
  bool force_term_id_map = false;
  // Gives every non-root node the best word log-probability at or below it,
  // unless AddPrefixValue set one.
  bool derive_prefix_logps = false;
  // Writes the prefix flag set even without prefix values.
  bool force_prefix_logps = false;
  // Unigram of a reserved id, or of a word, when no n-gram gives one. A word's
  // unigram defaults to its lexicon log-probability; these codes apply to
  // reserved ids and, with unigrams_from_lexicon false, to words too.
  bool unigrams_from_lexicon = true;
  uint8_t missing_unigram_code = 255;
  // Value of an n-gram trie node that is only a prefix of given n-grams.
  uint8_t missing_ngram_code = 255;
  // 0: the length of the longest n-gram.
  uint32_t max_order = 0;
  SelectTables select_tables;  // for every non-empty bit vector written
};

class ModelBuilder {
 public:
  ModelBuilder() = default;

  ModelOptions& options() { return options_; }

  // A lexicon word (UTF-8 bytes, non-empty). Without a term id the model
  // gets a term-id map in which the word's bit is clear.
  ModelBuilder& AddWord(const std::string& word, Value value, bool has_term_id = true);
  // A look-ahead value for the node spelled by prefix (a word or a prefix of
  // one); the first one makes the lexicon carry prefix values.
  ModelBuilder& AddPrefixValue(const std::string& prefix, Value value);
  // An n-gram over lexicon words with term ids or the reserved texts "<S>",
  // "</S>", "<UNK>", "<NONE>"; oldest word first. A one-word n-gram sets that
  // word's unigram.
  ModelBuilder& AddNgram(const std::vector<std::string>& words, Value value);
  // The same by term ids, which must be ids the lexicon gives.
  ModelBuilder& AddNgramIds(const std::vector<uint16_t>& ids, Value value);
  ModelBuilder& AddNgramIds(const uint16_t* ids, size_t count, Value value);
  // Stores params' wire bytes and takes its quantizer_max for n-gram values.
  ModelBuilder& SetParams(const keyboard::lm::LoudsLmParams& params);
  // Stores these bytes as the parameter block; options().quantizer_max stays.
  ModelBuilder& SetRawParams(const std::string& bytes);

  // Builds the image; false with a message on a duplicate word or n-gram, an
  // unknown n-gram word or prefix, more than 65536 term ids, or options that
  // cannot hold.
  bool Build(ModelImage* image, std::string* error);

  // After a successful Build: the term id of a word (the reserved texts give
  // 0..3), -1 for a word without one.
  int TermId(const std::string& word) const;
  // After a successful Build: the word of each term id (reserved texts first).
  const std::vector<std::string>& words_by_term_id() const { return words_by_term_id_; }

 private:
  struct WordEntry {
    std::string text;
    Value value;
    bool has_term_id;
  };
  struct WordNgram {
    std::vector<std::string> words;
    Value value;
  };

  ModelOptions options_;
  std::string params_;
  std::vector<WordEntry> words_;
  std::vector<std::pair<std::string, Value>> prefixes_;
  std::vector<WordNgram> word_ngrams_;
  // N-grams by id, flat: n-gram i is ids_[starts_[i] .. starts_[i + 1]).
  std::vector<uint16_t> ngram_ids_;
  std::vector<uint32_t> ngram_starts_ = {0};
  std::vector<Value> ngram_values_;
  std::unordered_map<std::string, int> term_ids_;
  std::vector<std::string> words_by_term_id_;
};

// Builds and serialises; fatal on a builder error (for tests with fixed input).
std::string BuildModelBytes(ModelBuilder* builder,
                            const SerializeOptions& options = SerializeOptions());

// ---------------------------------------------------------------------------
// Synthetic models for benchmarks.

struct SyntheticModel {
  ModelImage image;  // what bytes serialises
  std::string bytes;
  std::vector<std::string> words_by_term_id;  // reserved texts first
  // Every stored bigram and trigram, as term ids, oldest first.
  std::vector<std::array<uint16_t, 2>> bigrams;
  std::vector<std::array<uint16_t, 3>> trigrams;
};

// num_words distinct lower-case words with Zipf-like log-probabilities, all
// their unigrams, and about num_ngrams n-grams in all (unigrams included):
// bigrams, and trigrams extending stored bigrams. The same arguments always
// give the same bytes. num_words is at most 65532.
SyntheticModel BuildSyntheticModel(int num_words, int num_ngrams, uint32_t seed = 1);

// ---------------------------------------------------------------------------
// Files and regions.

// A model inside a larger file: junk_before bytes (of fill) in front, then the
// model, then junk_after bytes. offset and length name the model's region.
struct Region {
  std::string file;
  int32_t offset;
  int32_t length;
};
Region EmbedInRegion(const std::string& model, size_t junk_before, size_t junk_after,
                     char fill = '\x5a');

// Writes bytes to a temporary file beside path, fsyncs it and renames it
// over path; false, with path untouched, when any step fails. The file gets
// a plain create's mode, 0666 less the umask.
bool WriteFile(const std::string& path, const std::string& bytes);

}  // namespace model_writer
}  // namespace louds
}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_LOUDS_WRITER_LOUDS_MODEL_WRITER_H_
