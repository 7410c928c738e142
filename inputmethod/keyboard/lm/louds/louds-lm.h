// A static language model: its parameters, lexicon and n-gram trie, loaded
// once from a model file that is either mapped (and used in place) or read
// into memory, then scored read-only from any number of threads.
//
// File layout, little-endian, every piece starting at a multiple of 8:
// magic 0xEFA31CB9 and 4 skipped bytes; the parameter block (a vector of
// bytes holding a LoudsLmParams); the lexicon section; the n-gram trie
// section; the maximum order as 32 bits and 4 skipped bytes. Bytes after
// that are ignored. Loading checks every piece against the region or file
// and the content rules navigation relies on, in one linear pass.
#ifndef INPUTMETHOD_KEYBOARD_LM_LOUDS_LOUDS_LM_H_
#define INPUTMETHOD_KEYBOARD_LM_LOUDS_LOUDS_LM_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "inputmethod/keyboard/lm/louds/louds-lexicon.h"
#include "inputmethod/keyboard/lm/louds/louds-trie.h"
#include "inputmethod/keyboard/lm/louds/marisa-io.h"
#include "inputmethod/keyboard/lm/louds/proto/louds-lm.pb.h"
#include "nlp/common/internal/quantizer.h"
#include "strings/stringpiece.h"
#include "util/memory/scoped_mmap.h"

namespace keyboard {
namespace lm {
namespace louds {

constexpr uint32_t kLoudsLmMagic = 0xEFA31CB9u;

class LoudsLm {
 public:
  using NgramTrie = LoudsTrie<unsigned short, unsigned char>;

  // Up to K (term id, score) pairs with the highest scores. Filling, pairs
  // are appended; at the (K + 1)-th they become a min-heap whose lowest pair
  // sits in a spare last slot, and from then on a pair enters only when its
  // score beats the lowest kept one.
  class BestK {
   public:
    explicit BestK(int32_t k) : k_(k > 0 ? k : 0) {}
    void Offer(uint16_t term_id, float score);
    // The kept pairs, in no particular order.
    std::vector<std::pair<uint16_t, float>> Take();

   private:
    size_t k_;
    bool heap_ = false;
    std::vector<std::pair<uint16_t, float>> pairs_;
  };

  // A model whose lexicon and n-gram sections reach these sizes checks and
  // indexes its n-gram trie on a second thread while the caller checks the
  // lexicon and builds its tables (a mapped model of their sum starts the
  // thread before it reads a section); smaller ones load on the calling
  // thread alone. A thread costs the caller about 50 us to start, and the
  // work it takes must be worth several times that: in fresh processes, two
  // threads gained nothing at two thirds of these sizes.
  static constexpr uint64_t kParallelLexiconBytes = 256 * 1024;
  static constexpr uint64_t kParallelNgramBytes = 1024 * 1024;

  explicit LoudsLm(const LoudsLmParams& params);
  ~LoudsLm();
  LoudsLm(const LoudsLm&) = delete;
  LoudsLm& operator=(const LoudsLm&) = delete;

  // Maps [offset, offset + length) of the file and loads the model in place.
  bool MapFromFile(const std::string& path, int32_t offset, int32_t length);
  // Loads from a region that stays mapped as long as the model.
  bool Map(const void* address, size_t length);
  // Reads the whole file into memory.
  bool ReadFromFile(const std::string& path);
  bool Read(Reader* reader);

  // The words' term ids (2 for unknown words) as 16-bit ids, in order.
  std::vector<uint16_t> GetTermIds(const std::vector<std::string>& words) const;

  // Up to limit ids, oldest first, ending with the last term: the terms
  // from the last backwards and, when all had ids, the context ids from the
  // newest backwards, each walk stopping at the first unknown id.
  std::vector<uint16_t> BuildTermIdSequence(const std::vector<uint16_t>& context_ids,
                                            const std::vector<StringPiece>& terms,
                                            int32_t limit) const;

  // The natural-log probability of the last term after the context ids and
  // the earlier terms; false when neither the n-grams nor the lexicon know it.
  bool GetLogProb(const std::vector<uint16_t>& context_ids,
                  const std::vector<StringPiece>& terms, float* log_prob) const;

  // Offers every continuation of the context to the list; false when the
  // context is not in the trie.
  bool CollectNextTerms(const std::vector<uint16_t>& context, float base, BestK* best) const;

  // Adds at most k next words, none reserved, keeping the best score of a
  // word already in the map.
  void PredictNextTerms(const std::vector<uint16_t>& context_ids,
                        const std::vector<StringPiece>& terms, int32_t k,
                        std::map<std::string, float>* out) const;

  // The node of an n-gram, -1 when it is not stored. Unigram t is node
  // t + 1, so the widest level needs no search.
  int32_t FindNgram(const uint16_t* ids, size_t count) const;

  const LoudsLmParams& params() const { return params_; }
  int32_t max_order() const { return max_order_; }
  const LoudsLexicon* lexicon() const { return lexicon_.get(); }
  const NgramTrie* ngram_trie() const { return ngram_trie_.get(); }

  // The n-gram trie's rules, for a consumed trie beside a lexicon of that
  // term_id_limit(); on success the number of unigrams, and the trie's
  // select hints are built, else the reason.
  static bool CheckNgramTrie(NgramTrie* trie, uint32_t term_id_limit, uint32_t* num_unigrams,
                             std::string* error);

 private:
  // length: the model's bytes when known before it is read, else 0.
  template <typename Source>
  bool Load(Source* source, const char* failed, uint64_t length);
  // Decoded cost of a value of the n-gram trie, and the unigram cost of an id.
  float Cost(unsigned char value) const { return costs_[value]; }
  float UnigramCost(uint16_t term_id) const { return Cost(ngram_trie_->GetValue(term_id)); }
  // BuildTermIdSequence into the limit ids before end; returns where the
  // sequence begins.
  uint16_t* CollectTermIds(const std::vector<uint16_t>& context_ids,
                           const std::vector<StringPiece>& terms, size_t limit,
                           uint16_t* end) const;
  // GetLogProb's score of the count known ids (oldest first, ending with
  // the word), missing positions of the order short; last_term is the
  // word's text when the query gave it.
  bool ScoreIds(const uint16_t* ids, size_t count, int64_t missing, const StringPiece* last_term,
                float* log_prob) const;
  // The capitalisation penalty when the word differs from its lower case.
  float CapitalizationPenalty(StringPiece word) const;

  LoudsLmParams params_;
  int32_t max_order_ = 0;
  std::unique_ptr<LoudsLexicon> lexicon_;
  std::unique_ptr<NgramTrie> ngram_trie_;
  ScopedMmap mmap_;
  std::unique_ptr<Quantizer> quantizer_;
  // quantizer_'s decoding of every code, so that a score needs no call.
  std::array<float, 256> costs_;
  void DecodeCosts();
  // The n-gram trie root's children: term ids 0 to num_unigrams_ - 1.
  uint32_t num_unigrams_ = 0;
};

}  // namespace louds
}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_LOUDS_LOUDS_LM_H_
