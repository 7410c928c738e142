// The dynamic (learning) language model: the user's words in a
// TrieMapLexicon and their n-gram counts in a TrieMapLm, seen by the decoder
// through its lexicon and language-model interfaces, and stored in a file of
// its own:
//   9B C1 3A FE  magic        05 2F AD 3D  version
//   [4-byte big-endian length][lexicon trie bytes]
//   [4-byte big-endian length][n-gram trie bytes]
// Bytes after the n-gram block are ignored. A loaded model keeps the file
// mapped privately and writable, and both stores work on the mapped bytes.
//
// No call is thread-safe: scoring may write into the stores, so every call,
// scorers' included, must be serialised with all others.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_LM_DYNAMIC_DYNAMIC_LM_H_
#define INPUTMETHOD_KEYBOARD_DECODER_LM_DYNAMIC_DYNAMIC_LM_H_

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "inputmethod/keyboard/decoder/internal/language-model-interface.h"
#include "inputmethod/keyboard/decoder/internal/lexicon-interface.h"
#include "inputmethod/keyboard/lm/dict-buffers/mmapped_buffer.h"
#include "inputmethod/keyboard/lm/triemap/triemap-lexicon.h"
#include "inputmethod/keyboard/lm/triemap/triemap-lm.h"
#include "strings/stringpiece.h"

namespace keyboard {
namespace decoder {
namespace lm {

constexpr uint32_t kDynamicLmMagic = 0x9BC13AFE;
constexpr uint32_t kDynamicLmVersion = 0x052FAD3D;

// One record of a model's listing.
struct DynamicLmEntry {
  std::string term;  // the n-gram's words joined by " "
  int32_t count;
  int32_t timestamp;
};

// What a Load found at the path, for a caller that must tell a damaged file,
// which may be moved aside, from one that is only out of reach now.
struct DynamicLmFileCheck {
  enum Outcome {
    kLoaded,
    kMissing,        // nothing at the path (no log line)
    kNotRegularFile, // a directory, FIFO, socket, device or dangling link
    kUnreadable,     // the file could not be opened, examined or mapped
    kDamaged,        // the file was read and refused
  };
  Outcome outcome = kUnreadable;
  // The regular file that was read (kLoaded and kDamaged).
  dev_t device = 0;
  ino_t inode = 0;
};

// The system calls a save makes. Tests replace them to inject faults; the
// writes themselves go through the stream that fdopen returns.
struct DynamicLmFileOps {
  int (*open)(const char* path, int flags, mode_t mode);
  FILE* (*fdopen)(int fd, const char* mode);
  int (*close)(int fd);
  int (*fflush)(FILE* stream);
  int (*fsync)(int fd);
  int (*fclose)(FILE* stream);
  int (*rename)(const char* from, const char* to);
  int (*remove)(const char* path);

  // The C library's own.
  static const DynamicLmFileOps& System();
};

// The model's words as a lexicon walked code point by code point. A node's
// position holds the word store's level in its low 32 bits and the key (the
// same code point as the label) in its high 32 bits.
class DynamicLexicon : public LexiconInterface {
 public:
  DynamicLexicon(std::unique_ptr<::keyboard::lm::TrieMapLexicon> lexicon, float prefix_logp);
  ~DynamicLexicon() override;

  LexiconNode Root() const override;
  std::string GetTermString(const LexiconNode& node) const override;
  void GetChildren(const LexiconNode& node, std::vector<LexiconNode>* children) const override;
  // prefix_logp for every word.
  bool GetTermLogProb(const LexiconNode& node, float* log_prob) const override;
  // prefix_logp for every node.
  bool GetPrefixLogProb(const LexiconNode& node, float* log_prob) const override;
  bool IsTerminal(const LexiconNode& node) const override;
  bool HasPrefixLogProbs() const override { return true; }
  bool HasCodepointLabels() const override { return true; }

  ::keyboard::lm::TrieMapLexicon* trie_map_lexicon() const { return lexicon_.get(); }
  float prefix_logp() const { return prefix_logp_; }

 private:
  std::unique_ptr<::keyboard::lm::TrieMapLexicon> lexicon_;
  float prefix_logp_;
};

class DynamicLm : public LanguageModelInterface {
 public:
  // An empty model. An order below 1 cannot count anything and is raised
  // to 1 with an ERROR line; the vocabulary limit is truncated toward zero.
  // The caller keeps prefix_logp at most 0.
  DynamicLm(int32_t max_ngram_order, float prefix_logp, float max_vocabulary_size);
  ~DynamicLm() override;
  DynamicLm(const DynamicLm&) = delete;
  DynamicLm& operator=(const DynamicLm&) = delete;

  // Never null; the second context is not read.
  LanguageModelScorerInterface* NewScorerOrNull(const StringPiece& context,
                                                const StringPiece& second_context) override;
  bool CanPredict() override { return true; }
  // The lexicon holds the term as a user word.
  bool IsInVocabulary(const StringPiece& term) override;

  // Adds the term when new and the vocabulary has room, adds delta with the
  // timestamp to every n-gram ending in it after its context (words joined
  // by " "), and returns its unigram count afterwards: 0 when refused, when
  // the word left the vocabulary, or when it could not be stored.
  int32_t AddOrIncrementTerm(StringPiece term, StringPiece context, int32_t delta,
                             int32_t timestamp);
  // Sets the count of the n-gram of the context words then the term (a
  // negative count is 0, a count above the store's maximum saturates).
  void SetNgramCount(StringPiece term, StringPiece context, int32_t count, int32_t timestamp);
  // The stored count of the n-gram of the last context words then the term.
  int32_t GetNgramCount(StringPiece term, StringPiece context);
  // Removes the words with the lowest unigram counts until as many words
  // with unigrams as the target remain, when the vocabulary has reached the
  // target; returns how many words were removed.
  int32_t PruneIfNeeded(int32_t target);
  // The word after the cursor in the listing (by id, words with a unigram
  // whose timestamp is at least the minimum); empty at the end.
  std::string GetNextTerm(StringPiece cursor, int32_t min_timestamp);
  // Appends the word's unigram and stored n-grams starting with it.
  void GetNgrams(StringPiece word, int32_t min_timestamp, std::vector<DynamicLmEntry>* out);
  // Up to n ids ending with the terms after the context ids, oldest first,
  // cut at the last word the lexicon does not hold.
  std::vector<uint32_t> GetPrecedingTermIds(const std::vector<uint32_t>& context_ids,
                                            const std::vector<StringPiece>& terms,
                                            int32_t n) const;

  // Writes the whole file to the path, created with mode 0600, and syncs it.
  bool SaveToFile(const std::string& path);
  // Writes the path with ".tmp" appended, syncs it, renames it over the
  // path and syncs the directory. On failure the old file is untouched and
  // no temporary file is left. An empty path names no file: nothing is
  // written and the save fails.
  bool Save(const std::string& path);
  // Maps the file and makes both stores work on it. Only a regular file (or
  // a link to one) is opened. Refused on a model that already holds a file.
  // On false the model is as it was; *check, when given, tells why.
  bool Load(const std::string& path, DynamicLmFileCheck* check = nullptr);

  DynamicLexicon* dynamic_lexicon() const { return dynamic_lexicon_.get(); }
  ::keyboard::lm::TrieMapLm* trie_map_lm() const { return trie_map_lm_.get(); }
  int32_t max_ngram_order() const { return max_ngram_order_; }
  int32_t max_vocabulary_size() const { return max_vocabulary_size_; }
  int32_t vocabulary_size() const { return lexicon()->vocabulary_size(); }

  // Replaces the system calls of saving; ops must outlive the model.
  void set_file_ops_for_testing(const DynamicLmFileOps* ops) { file_ops_ = ops; }

 private:
  ::keyboard::lm::TrieMapLexicon* lexicon() const { return dynamic_lexicon_->trie_map_lexicon(); }
  std::vector<uint32_t> ContextIds(StringPiece context) const;
  // Removes the word and every n-gram that holds its id.
  void RemoveWord(uint32_t id);
  // Moves a loaded store that runs low on room into memory of its own, so
  // that learning goes on past what a loaded file may add.
  void MakeRoom();
  // One ERROR line the first time either store fails to grow.
  void ReportIfFull();
  // SaveToFile; on false *error holds the errno of the step that failed.
  bool WriteModelFile(const std::string& path, int* error);

  std::unique_ptr<DynamicLexicon> dynamic_lexicon_;
  std::unique_ptr<::keyboard::lm::TrieMapLm> trie_map_lm_;
  int32_t max_ngram_order_;
  int32_t max_vocabulary_size_;
  std::unique_ptr<::keyboard::lm::MmappedBuffer> file_buffer_;
  const DynamicLmFileOps* file_ops_;
  bool reported_full_ = false;
};

// A model bound to the term ids of one context. Must not outlive it.
class DynamicLmScorer : public LanguageModelScorerInterface {
 public:
  DynamicLmScorer(DynamicLm* lm, std::vector<uint32_t> context_ids)
      : lm_(lm), context_ids_(std::move(context_ids)) {}

  float AuxiliaryLogProb(int32_t index) override;
  // The log-probability of the last word after the context and the words
  // before it, with one back-off step for each order the sequence lacks.
  float Score(const std::vector<StringPiece>& words) override;
  // Appends every user word that follows the context and the words, in
  // increasing id order; the requested number is not read.
  void Predict(const std::vector<StringPiece>& words, int32_t num_requested,
               std::vector<std::pair<std::string, float>>* predictions) override;

  const std::vector<uint32_t>& context_ids() const { return context_ids_; }

 private:
  DynamicLm* lm_;
  std::vector<uint32_t> context_ids_;
};

}  // namespace lm
}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_LM_DYNAMIC_DYNAMIC_LM_H_
