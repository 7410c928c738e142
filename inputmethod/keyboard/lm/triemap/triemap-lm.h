// The n-gram store of a dynamic model: counts and timestamps of term-id
// sequences in a TrieMap whose bytes are the n-gram block of the model file,
// scored with a simple back-off.
//
// Keys are term ids; the root level holds the unigrams and the child level
// of an n-gram's last entry holds the ids that extend it. Every entry's
// value is {low = timestamp, high = count}. Counts are kept at least the sum
// of their one-word extensions by the increments; arithmetic on them is
// 64-bit and what is stored saturates at kMaxCount.
#ifndef INPUTMETHOD_KEYBOARD_LM_TRIEMAP_TRIEMAP_LM_H_
#define INPUTMETHOD_KEYBOARD_LM_TRIEMAP_TRIEMAP_LM_H_

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "inputmethod/keyboard/lm/dict-buffers/trie_map.h"

namespace keyboard {
namespace lm {

class TrieMapLm {
 public:
  // The largest count an entry can hold.
  static constexpr int64_t kMaxCount = TrieMap::kMaxHighValue;

  struct NgramRecord {
    std::vector<uint32_t> ids;
    int32_t count;
    int32_t timestamp;
  };

  // A new, empty store.
  TrieMapLm();
  ~TrieMapLm();
  TrieMapLm(const TrieMapLm&) = delete;
  TrieMapLm& operator=(const TrieMapLm&) = delete;

  // Adds delta to every stored n-gram that ends in term after a suffix of
  // preceding (oldest first), creating them when delta is positive, and
  // returns the term's unigram count afterwards (0 when it has none).
  int64_t IncrementCount(uint32_t term, const std::vector<uint32_t>& preceding, int32_t delta,
                         int32_t timestamp);
  // Sets the n-gram's count (clamped to 0..kMaxCount) and timestamp, raising
  // its prefixes to their children's sums; returns the new total.
  int64_t SetCount(const std::vector<uint32_t>& ids, int64_t count, int32_t timestamp);
  int64_t GetCount(const std::vector<uint32_t>& ids);

  // Back-off log-probability of the last id after the others; negative
  // infinity when nothing matches; never above 0.
  float GetLogProb(const std::vector<uint32_t>& ids);
  // For every id that follows a suffix of the context, its best
  // log-probability (kept when larger than the map's value).
  void PredictNextTerms(const std::vector<uint32_t>& context, std::map<uint32_t, float>* out);
  void CollectNextTerms(const std::vector<uint32_t>& context, size_t start, float offset,
                        std::map<uint32_t, float>* out);

  // The smallest unigram id above id whose timestamp is at least the
  // minimum; -1 when there is none.
  int32_t NextTermId(int32_t id, int32_t min_timestamp) const;
  // Appends the term's unigram and its extensions whose timestamps are at
  // least the minimum (an older entry hides everything below it).
  void GetNgramsStartingWith(uint32_t term, int32_t min_timestamp,
                             std::vector<NgramRecord>* out) const;
  // Appends every unigram with its count, in walk order.
  void ListUnigrams(std::vector<std::pair<uint32_t, int64_t>>* out) const;
  // Removes every n-gram that holds one of the ids; returns the new total.
  int64_t Prune(const std::vector<uint32_t>& ids);
  // Appends every distinct id the store holds at any position, in order.
  void CollectTermIds(std::vector<uint32_t>* ids) const;
  // Calls visit(id) for every entry of every level, allocating only the walk.
  template <typename Visit>
  void VisitKeys(Visit visit) const;

  int64_t SumCounts(int32_t level) const;
  // Raises the counts of ids[first..e) for e from end down to first + 1 to
  // their children's sums.
  void PropagateCounts(const std::vector<uint32_t>& ids, size_t first, size_t end);

  // The n-gram block: [length][the trie's bytes].
  bool WriteToFile(FILE* stream) const;
  // A store over the block at *position, used in place; null after one
  // ERROR line when the block does not fit or is damaged.
  static std::unique_ptr<TrieMapLm> Read(uint8_t* bytes, int64_t count, int64_t* position);

  int64_t total_count() const { return total_count_; }
  const TrieMap& trie() const { return *trie_; }
  // Moves a loaded trie that runs low on room into bytes of its own (see
  // trie-relocation.h); nothing it answers or stores changes.
  void MakeRoom();

  float backoff_logp() const { return backoff_logp_; }
  // How often the trie could not grow; each time, the update stopped there.
  int64_t growth_failures() const { return growth_failures_; }
  bool out_of_space() const { return growth_failures_ > 0; }

 private:
  explicit TrieMapLm(std::unique_ptr<TrieMap> trie);

  // The level below ids[first..end), walking down from the root; -1 when
  // the prefix is not stored. The count of its last entry goes to *count.
  int32_t FindLevel(const std::vector<uint32_t>& ids, size_t first, size_t end, int64_t* count);
  // Stores {timestamp, count clamped to 0..kMaxCount}; notes a failure.
  bool Store(uint32_t key, int64_t count, uint32_t timestamp, int32_t level);
  // Removes the key and everything below it.
  void Erase(uint32_t key, int32_t level);
  // The child level of a stored key found as *found, made when missing;
  // notes a failure.
  int32_t ChildLevel(uint32_t key, int32_t level, const TrieMap::Result& found);

  // The trie's bytes once it has moved out of the loaded ones.
  std::unique_ptr<uint8_t[]> owned_bytes_;
  std::unique_ptr<TrieMap> trie_;
  const int32_t min_unigram_denominator_ = 10000;
  const int32_t min_ngram_denominator_ = 100;
  const float backoff_logp_ = -1.0f;
  int64_t total_count_ = 0;
  // The unigrams as (id, timestamp) in increasing id order, for listings,
  // which ask for one next id at a time; rebuilt after root changes.
  mutable std::vector<std::pair<int32_t, int32_t>> unigram_index_;
  mutable bool unigram_index_valid_ = false;
  int64_t growth_failures_ = 0;
};

template <typename Visit>
void TrieMapLm::VisitKeys(Visit visit) const {
  std::vector<TrieMap::WalkStack> walks(1);
  trie_->StartWalk(TrieMap::kRootLevel, &walks[0]);
  while (!walks.empty()) {
    uint32_t key;
    const TrieMap::Result entry = trie_->NextEntry(&walks.back(), &key);
    if (!entry.mIsValid) {
      walks.pop_back();
      continue;
    }
    visit(key);
    if (entry.mNextLevel >= 0) {
      walks.emplace_back();
      trie_->StartWalk(entry.mNextLevel, &walks.back());
    }
  }
}

}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_TRIEMAP_TRIEMAP_LM_H_
