/*
 * Keeps n-gram counts in nested levels of a trie and turns them into back-off scores.
 * IncrementCount and SetCount walk down from the root with ChildLevel, write through Store and
 * then lift prefixes with PropagateCounts; queries reach their level with FindLevel. Store and
 * Erase adjust total_count_, the sum of the root counts, and mark the unigram index stale, so a
 * root change that goes round them, as in Prune, must do both itself. A failed growth is counted
 * in growth_failures_, and what was stored before it stays.
 */
#include "inputmethod/keyboard/lm/triemap/triemap-lm.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "inputmethod/keyboard/lm/triemap/trie-block.h"
#include "inputmethod/keyboard/lm/triemap/trie-relocation.h"
#include "mobile/base/logging.h"

namespace keyboard {
namespace lm {
namespace {

// A count of 0 gives a logarithm of negative infinity, which falls below this bound and makes
// GetLogProb back off further.
constexpr float kLowestUsable = -std::numeric_limits<float>::max();

// Turns a negative count into 0 and, for example, 1 << 40 into kMaxCount.
int64_t Clamp(int64_t count) { return std::min<int64_t>(std::max<int64_t>(count, 0), TrieMapLm::kMaxCount); }

// ln(count / denominator) in float; never above 0, since a count can pass
// its context's when it was set by hand or saturated.
float LogRatio(int64_t count, int64_t denominator) {
  // For 700 over 100 the logarithm is about 1.95, so 0 is returned. The callers' denominators have
  // floors of 100 and 10000, which rules out a division by zero.
  return std::min(logf(static_cast<float>(count) / static_cast<float>(denominator)), 0.0f);
}

}  // namespace

TrieMapLm::TrieMapLm() : trie_(new TrieMap()) {}

// Leaves total_count_ at 0 even when the trie holds entries; Read fills it in afterwards.
TrieMapLm::TrieMapLm(std::unique_ptr<TrieMap> trie) : trie_(std::move(trie)) {}

// trie_ is declared after owned_bytes_ and is therefore destroyed first, while the bytes it may
// rest on still exist.
TrieMapLm::~TrieMapLm() = default;

bool TrieMapLm::Store(uint32_t key, int64_t count, uint32_t timestamp, int32_t level) {
  const uint32_t stored = static_cast<uint32_t>(Clamp(count));
  // The total follows every change of a root count.
  int64_t old = 0;
  // The old count has to be read before Put overwrites it: replacing a root count of 5 by 8 adds 3
  // to the total.
  if (level == TrieMap::kRootLevel) {
    const TrieMap::Result found = trie_->LookUp(key, level);
    if (found.mIsValid) old = found.mHighValue;
  }
  if (!trie_->Put(key, timestamp, stored, level)) {
    ++growth_failures_;
    return false;
  }
  if (level == TrieMap::kRootLevel) {
    total_count_ += static_cast<int64_t>(stored) - old;
    // The index holds timestamps too, so a write that leaves the count as it was still makes it
    // stale.
    unigram_index_valid_ = false;
  }
  return true;
}

void TrieMapLm::Erase(uint32_t key, int32_t level) {
  if (level == TrieMap::kRootLevel) {
    const TrieMap::Result found = trie_->LookUp(key, level);
    if (found.mIsValid) total_count_ -= found.mHighValue;
    unigram_index_valid_ = false;
  }
  trie_->Remove(key, level);
}

// found must come from a look-up of this same key and level, since its mNextLevel is returned as
// it stands. Look-ups come here too, through FindLevel, so even GetCount can add an empty level to
// the trie.
int32_t TrieMapLm::ChildLevel(uint32_t key, int32_t level, const TrieMap::Result& found) {
  if (found.mNextLevel >= 0) return found.mNextLevel;
  const int32_t next = trie_->GetNextLevel(key, level);
  if (next < 0) ++growth_failures_;
  return next;
}

// An empty range gives the root level and leaves *count alone, so callers set it to 0 beforehand
// or ignore it. After a return of -1, *count may hold the count of a shorter prefix and must not
// be used.
int32_t TrieMapLm::FindLevel(const std::vector<uint32_t>& ids, size_t first, size_t end,
                             int64_t* count) {
  int32_t level = TrieMap::kRootLevel;
  for (size_t j = first; j < end; ++j) {
    const TrieMap::Result found = trie_->LookUp(ids[j], level);
    if (!found.mIsValid) return -1;
    *count = found.mHighValue;
    level = ChildLevel(ids[j], level, found);
    if (level < 0) return -1;
  }
  return level;
}

// Each pass handles the n-gram ids[s..n). On an empty store, term b after {a} with delta 3 first
// stores b = 3, then creates the context a = 3 and below it b = 3, which leaves a total of 6 and
// returns 3.
int64_t TrieMapLm::IncrementCount(uint32_t term, const std::vector<uint32_t>& preceding,
                                  int32_t delta, int32_t timestamp) {
  std::vector<uint32_t> ids(preceding);
  ids.push_back(term);
  const size_t n = ids.size();
  const uint32_t stamp = static_cast<uint32_t>(timestamp);
  // The unigram first, then ever longer n-grams ending in the term.
  for (size_t s = n; s-- > 0;) {
    int32_t level = TrieMap::kRootLevel;
    for (size_t j = s; j + 1 < n && level >= 0; ++j) {
      TrieMap::Result found = trie_->LookUp(ids[j], level);
      if (!found.mIsValid) {
        // A missing context is created with delta as its first count. Lowering or refreshing
        // creates none, since there is nothing below it to change.
        if (delta < 1 || !Store(ids[j], delta, stamp, level)) {
          level = -1;
          break;
        }
        // The earlier result describes an absent key; ChildLevel needs that of the entry just
        // stored.
        found = trie_->LookUp(ids[j], level);
      }
      level = ChildLevel(ids[j], level, found);
    }
    // Nothing below a context that is absent or could not be made.
    if (level < 0) continue;
    const TrieMap::Result found = trie_->LookUp(term, level);
    const int64_t old = found.mIsValid ? found.mHighValue : 0;
    const int64_t updated = old + delta;
    // This also drops an entry that SetCount stored with 0 when delta is 0.
    if (updated <= 0) {
      if (found.mIsValid) Erase(term, level);
      continue;
    }
    // A lowered count must stay at least its extensions' sum: past it they
    // go, saturated counts alike (the next lowering would drop them anyway).
    if (delta < 0 && found.mNextLevel >= 0 && SumCounts(found.mNextLevel) > updated) {
      // Erase takes the extensions along and Store below puts the entry back alone. At the root, a
      // count of 10 lowered to 6 takes 10 off the total and then adds 6.
      Erase(term, level);
    }
    // Without its unigram the term gets no longer n-gram in this call. A failure at a longer
    // n-gram does not end the loop.
    if (!Store(term, updated, stamp, level) && s + 1 == n) break;
    // Only an increase can push the extensions' sum above a context's count; after a decrease the
    // contexts keep what they have.
    if (delta > 0 && s + 1 < n) PropagateCounts(ids, s, n - 1);
  }
  const TrieMap::Result unigram = trie_->LookUp(term, TrieMap::kRootLevel);
  return unigram.mIsValid ? unigram.mHighValue : 0;
}

// Goes from the longest prefix to the shortest because each raise changes the sum that the next
// one is compared with. It never lowers a count and keeps each prefix's own timestamp.
void TrieMapLm::PropagateCounts(const std::vector<uint32_t>& ids, size_t first, size_t end) {
  for (size_t e = end; e > first; --e) {
    int64_t unused;
    const int32_t level = FindLevel(ids, first, e - 1, &unused);
    if (level < 0) continue;
    const TrieMap::Result found = trie_->LookUp(ids[e - 1], level);
    if (!found.mIsValid || found.mNextLevel < 0) continue;
    // Clamped before the comparison, so a prefix already at kMaxCount is not written again when
    // its children sum to more.
    const int64_t sum = Clamp(SumCounts(found.mNextLevel));
    if (sum > found.mHighValue) Store(ids[e - 1], sum, found.mLowValue, level);
  }
}

int64_t TrieMapLm::SetCount(const std::vector<uint32_t>& ids, int64_t count, int32_t timestamp) {
  if (ids.empty()) return total_count_;
  const uint32_t stamp = static_cast<uint32_t>(timestamp);
  int32_t level = TrieMap::kRootLevel;
  for (size_t j = 0; j + 1 < ids.size(); ++j) {
    TrieMap::Result found = trie_->LookUp(ids[j], level);
    if (!found.mIsValid) {
      // Missing prefixes start with the count itself. Those made before a failure stay stored.
      if (!Store(ids[j], count, stamp, level)) return total_count_;
      found = trie_->LookUp(ids[j], level);
    }
    level = ChildLevel(ids[j], level, found);
    if (level < 0) return total_count_;
  }
  Store(ids.back(), count, stamp, level);
  // The range leaves out the last id, so the n-gram keeps the count it was given even when its own
  // extensions sum to more.
  PropagateCounts(ids, 0, ids.size() - 1);
  return total_count_;
}

int64_t TrieMapLm::GetCount(const std::vector<uint32_t>& ids) {
  // Needed because ids.size() - 1 would wrap around for an empty list.
  if (ids.empty()) return 0;
  int64_t unused;
  const int32_t level = FindLevel(ids, 0, ids.size() - 1, &unused);
  if (level < 0) return 0;
  const TrieMap::Result found = trie_->LookUp(ids.back(), level);
  return found.mIsValid ? found.mHighValue : 0;
}

// Tries the whole sequence, then drops the oldest id at a cost of backoff_logp_ each time. With
// only the unigram b = 3 stored, {d, c, b} misses twice and scores ln(3/10000) - 2.
float TrieMapLm::GetLogProb(const std::vector<uint32_t>& ids) {
  const size_t n = ids.size();
  float acc = 0.0f;
  for (size_t s = 0; s < n; ++s) {
    if (s > 0) acc += backoff_logp_;
    int64_t context_count = 0;
    const int32_t level = FindLevel(ids, s, n - 1, &context_count);
    if (level < 0) continue;
    const TrieMap::Result found = trie_->LookUp(ids[n - 1], level);
    if (!found.mIsValid) continue;
    // The floors keep rare contexts from scoring high: 3 out of a context count of 3 is rated as
    // 3/100, not as 1.
    const int64_t denominator =
        s + 1 < n ? std::max<int64_t>(context_count, min_ngram_denominator_)
                  : std::max<int64_t>(total_count_, min_unigram_denominator_);
    const float p = LogRatio(found.mHighValue, denominator);
    if (p >= kLowestUsable) return p + acc;
  }
  return -std::numeric_limits<float>::infinity();
}

// Stops at the one-word suffix, so unlike GetLogProb it never falls back to plain unigrams, and an
// empty context adds nothing.
void TrieMapLm::PredictNextTerms(const std::vector<uint32_t>& context,
                                 std::map<uint32_t, float>* out) {
  for (size_t s = 0; s < context.size(); ++s) {
    CollectNextTerms(context, s, backoff_logp_ * static_cast<float>(s), out);
  }
}

void TrieMapLm::CollectNextTerms(const std::vector<uint32_t>& context, size_t start, float offset,
                                 std::map<uint32_t, float>* out) {
  int64_t context_count = 0;
  const int32_t level = FindLevel(context, start, context.size(), &context_count);
  if (level < 0) return;
  const int64_t denominator = std::max<int64_t>(context_count, min_ngram_denominator_);
  TrieMap::WalkStack walk;
  trie_->StartWalk(level, &walk);
  uint32_t id;
  for (TrieMap::Result entry = trie_->NextEntry(&walk, &id); entry.mIsValid;
       entry = trie_->NextEntry(&walk, &id)) {
    const float p = LogRatio(entry.mHighValue, denominator) + offset;
    // emplace leaves an existing value in place, so a better one is written by hand. An id with a
    // count of 0 is still listed, at negative infinity.
    const auto inserted = out->emplace(id, p);
    if (!inserted.second && p > inserted.first->second) inserted.first->second = p;
  }
}

int32_t TrieMapLm::NextTermId(int32_t id, int32_t min_timestamp) const {
  // Although the method is const, it rewrites the mutable index here, so threads that share a
  // store must not call it at the same time.
  if (!unigram_index_valid_) {
    unigram_index_.clear();
    TrieMap::WalkStack walk;
    trie_->StartWalk(TrieMap::kRootLevel, &walk);
    uint32_t key;
    for (TrieMap::Result entry = trie_->NextEntry(&walk, &key); entry.mIsValid;
         entry = trie_->NextEntry(&walk, &key)) {
      unigram_index_.emplace_back(static_cast<int32_t>(key), static_cast<int32_t>(entry.mLowValue));
    }
    std::sort(unigram_index_.begin(), unigram_index_.end());
    unigram_index_valid_ = true;
  }
  // Paired with the largest timestamp, id sorts no lower than its own entry, so the search lands
  // on the next id: from 4 among 4, 5 and 6 it lands on 5.
  auto it = std::upper_bound(unigram_index_.begin(), unigram_index_.end(),
                             std::make_pair(id, std::numeric_limits<int32_t>::max()));
  for (; it != unigram_index_.end(); ++it) {
    if (it->second >= min_timestamp) return it->first;
  }
  return -1;
}

void TrieMapLm::GetNgramsStartingWith(uint32_t term, int32_t min_timestamp,
                                      std::vector<NgramRecord>* out) const {
  const TrieMap::Result unigram = trie_->LookUp(term, TrieMap::kRootLevel);
  if (!unigram.mIsValid || static_cast<int32_t>(unigram.mLowValue) < min_timestamp) return;
  out->push_back({{term},
                  static_cast<int32_t>(unigram.mHighValue),
                  static_cast<int32_t>(unigram.mLowValue)});
  if (unigram.mNextLevel < 0) return;
  // walks[i] goes through the level below path[0..i].
  std::vector<uint32_t> path = {term};
  // At the top of the loop path and walks have the same length. A finished level pops both, and an
  // entry without a child level takes its key off at once.
  std::vector<TrieMap::WalkStack> walks(1);
  trie_->StartWalk(unigram.mNextLevel, &walks[0]);
  while (!walks.empty()) {
    uint32_t key;
    const TrieMap::Result entry = trie_->NextEntry(&walks.back(), &key);
    if (!entry.mIsValid) {
      walks.pop_back();
      path.pop_back();
      continue;
    }
    if (static_cast<int32_t>(entry.mLowValue) < min_timestamp) continue;
    path.push_back(key);
    out->push_back({path, static_cast<int32_t>(entry.mHighValue),
                    static_cast<int32_t>(entry.mLowValue)});
    if (entry.mNextLevel < 0) {
      path.pop_back();
      continue;
    }
    walks.emplace_back();
    trie_->StartWalk(entry.mNextLevel, &walks.back());
  }
}

void TrieMapLm::ListUnigrams(std::vector<std::pair<uint32_t, int64_t>>* out) const {
  TrieMap::WalkStack walk;
  trie_->StartWalk(TrieMap::kRootLevel, &walk);
  uint32_t key;
  for (TrieMap::Result entry = trie_->NextEntry(&walk, &key); entry.mIsValid;
       entry = trie_->NextEntry(&walk, &key)) {
    out->emplace_back(key, entry.mHighValue);
  }
}

// Goes down only below entries that stay, since removing one takes its extensions too. Prefixes
// that lose an extension keep their counts.
int64_t TrieMapLm::Prune(const std::vector<uint32_t>& ids) {
  std::vector<uint32_t> sorted(ids);
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::pair<int32_t, TrieMap::WalkStack>> walks(1);
  walks[0].first = TrieMap::kRootLevel;
  trie_->StartWalk(TrieMap::kRootLevel, &walks[0].second);
  while (!walks.empty()) {
    uint32_t key;
    const int32_t level = walks.back().first;
    const TrieMap::Result entry = trie_->NextEntry(&walks.back().second, &key);
    if (!entry.mIsValid) {
      walks.pop_back();
    } else if (std::binary_search(sorted.begin(), sorted.end(), key)) {
      // Tombstones the entry and its levels; the walk goes on past it.
      trie_->Remove(key, level);
    } else if (entry.mNextLevel >= 0) {
      walks.emplace_back();
      walks.back().first = entry.mNextLevel;
      trie_->StartWalk(entry.mNextLevel, &walks.back().second);
    }
  }
  // The removals above bypass Erase, so the total is summed afresh.
  total_count_ = SumCounts(TrieMap::kRootLevel);
  unigram_index_valid_ = false;
  return total_count_;
}

void TrieMapLm::CollectTermIds(std::vector<uint32_t>* ids) const {
  VisitKeys([ids](uint32_t id) { ids->push_back(id); });
  // unique drops only neighbouring duplicates, hence the sort, which also covers ids the caller
  // already had in the list.
  std::sort(ids->begin(), ids->end());
  ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
}

// Adds up one level without going deeper; level -1 stands for no children. The 64-bit sum can pass
// kMaxCount.
int64_t TrieMapLm::SumCounts(int32_t level) const {
  if (level < 0) return 0;
  int64_t sum = 0;
  TrieMap::WalkStack walk;
  trie_->StartWalk(level, &walk);
  uint32_t key;
  for (TrieMap::Result entry = trie_->NextEntry(&walk, &key); entry.mIsValid;
       entry = trie_->NextEntry(&walk, &key)) {
    sum += entry.mHighValue;
  }
  return sum;
}

void TrieMapLm::MakeRoom() { MakeTrieRoom(&trie_, &owned_bytes_); }

bool TrieMapLm::WriteToFile(FILE* stream) const { return trie_->WriteToFile(stream); }

std::unique_ptr<TrieMapLm> TrieMapLm::Read(uint8_t* bytes, int64_t count, int64_t* position) {
  int64_t end;
  std::unique_ptr<TrieMap> trie = ReadTrieBlock(bytes, count, *position, "TrieMapLm", &end);
  if (trie == nullptr) return nullptr;
  std::unique_ptr<TrieMapLm> lm(new TrieMapLm(std::move(trie)));
  // The total is not part of the block, so it is derived from the root counts.
  lm->total_count_ = lm->SumCounts(TrieMap::kRootLevel);
  *position = end;
  return lm;
}

}  // namespace lm
}  // namespace keyboard
