/*
 * Exercises the n-gram store through its public methods, with each test building its own small
 * store and comparing counts, scores and listings with values worked out by hand. Expected scores
 * use the store's denominator floors, 10000 for unigrams and 100 for longer n-grams, and a
 * back-off of -1 for each dropped id. Two tests write a store to bytes and read it back, one to
 * compare the contents and one to get a trie that runs full.
 */
#include "inputmethod/keyboard/lm/triemap/triemap-lm.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/lm/dict-buffers/testing/stream_capture.h"
#include "testing/log_capture.h"

namespace keyboard {
namespace lm {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using testing::ReadStoredBlock;
using testing::StoredBlock;

// The lexicon keeps ids 0 to 3 for reserved words. The ids rise from a to d, which the
// expectations on sorted output depend on.
constexpr uint32_t a = 4, b = 5, c = 6, d = 7;
const float kInf = std::numeric_limits<float>::infinity();

TEST(TrieMapLmTest, IncrementsCountEveryNgramEndingInTheTerm) {
  TrieMapLm lm;
  EXPECT_EQ(lm.GetLogProb({a}), -kInf);
  EXPECT_EQ(lm.IncrementCount(a, {}, 1, 5), 1);
  // The total is 1 here, so the floor of 10000 serves as denominator.
  EXPECT_THAT(lm.GetLogProb({a}), FloatEq(logf(1.0f / 10000)));
  EXPECT_EQ(lm.total_count(), 1);

  TrieMapLm bigram;
  // The context a is missing and is created with the delta, so both unigrams hold 3 and the total
  // is 6.
  EXPECT_EQ(bigram.IncrementCount(b, {a}, 3, 7), 3);
  EXPECT_EQ(bigram.GetCount({a}), 3);
  EXPECT_EQ(bigram.GetCount({b}), 3);
  EXPECT_EQ(bigram.GetCount({a, b}), 3);
  EXPECT_EQ(bigram.total_count(), 6);
  EXPECT_THAT(bigram.GetLogProb({a, b}), FloatEq(logf(3.0f / 100)));
  // c is not stored, so one back-off leads to the unigram b; the next case drops two ids.
  EXPECT_THAT(bigram.GetLogProb({c, b}), FloatEq(logf(3.0f / 10000) - 1.0f));
  EXPECT_THAT(bigram.GetLogProb({d, c, b}), FloatEq(logf(3.0f / 10000) - 2.0f));

  // Counts reaching 0 take the n-grams below them away.
  EXPECT_EQ(bigram.IncrementCount(b, {a}, -3, 8), 0);
  EXPECT_EQ(bigram.GetCount({b}), 0);
  EXPECT_EQ(bigram.GetCount({a, b}), 0);
  // Lowering b leaves its context a alone, so only b's 3 leave the total.
  EXPECT_EQ(bigram.GetCount({a}), 3);
  EXPECT_EQ(bigram.total_count(), 3);
}

TEST(TrieMapLmTest, ALoweredCountBelowItsExtensionsDropsThem) {
  TrieMapLm lm;
  lm.IncrementCount(b, {a}, 5, 1);
  lm.IncrementCount(c, {a}, 5, 1);
  // The second call finds a at 5 and raises it to the sum of its two extensions.
  EXPECT_EQ(lm.GetCount({a}), 10);
  // The new count of 6 is less than the extensions' 10, so both are dropped and a alone is stored
  // again.
  EXPECT_EQ(lm.IncrementCount(a, {}, -4, 2), 6);
  EXPECT_EQ(lm.GetCount({a, b}), 0);
  EXPECT_EQ(lm.GetCount({a, c}), 0);
  std::vector<TrieMapLm::NgramRecord> records;
  lm.GetNgramsStartingWith(a, 0, &records);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].count, 6);
  EXPECT_EQ(records[0].timestamp, 2);
}

TEST(TrieMapLmTest, SetCountRaisesPrefixesOnly) {
  TrieMapLm lm;
  // a is created with 7 and is the only root entry, so the total is 7. Unlike IncrementCount,
  // SetCount stores no unigram for b.
  EXPECT_EQ(lm.SetCount({a, b}, 7, 3), 7);
  EXPECT_EQ(lm.GetCount({a}), 7);
  EXPECT_EQ(lm.GetCount({a, b}), 7);
  EXPECT_EQ(lm.GetCount({b}), 0);
  lm.SetCount({a, c}, 5, 4);
  // The children now sum to 7 + 5, which lifts a from 7 to 12.
  EXPECT_EQ(lm.GetCount({a}), 12);
  // A lowered prefix keeps what it is given; its children score at most 0.
  lm.SetCount({a, b}, 700, 5);
  EXPECT_EQ(lm.GetCount({a}), 705);
  lm.SetCount({a}, 1, 6);
  EXPECT_EQ(lm.GetCount({a}), 1);
  // 700 over the floor of 100 has a positive logarithm, which is capped at 0.
  EXPECT_EQ(lm.GetLogProb({a, b}), 0.0f);
}

TEST(TrieMapLmTest, CountsSaturateAtTheLargestStoredCount) {
  TrieMapLm lm;
  lm.SetCount({a}, TrieMapLm::kMaxCount - 1, 1);
  // The exact result would be kMaxCount + 1.
  EXPECT_EQ(lm.IncrementCount(a, {}, 2, 2), TrieMapLm::kMaxCount);
  EXPECT_EQ(lm.IncrementCount(a, {}, 0x7FFFFFFF, 3), TrieMapLm::kMaxCount);
  lm.SetCount({b}, int64_t{1} << 40, 4);
  EXPECT_EQ(lm.GetCount({b}), TrieMapLm::kMaxCount);
  // Both unigrams are saturated, and the 64-bit total goes past what one entry can hold.
  EXPECT_EQ(lm.total_count(), 2 * TrieMapLm::kMaxCount);
  // Saturated extensions sum past their saturated prefix; lowering the
  // prefix drops them, so no extension ever outcounts it.
  lm.IncrementCount(c, {b}, 0x7FFFFFFF, 5);
  lm.IncrementCount(d, {b}, 0x7FFFFFFF, 5);
  EXPECT_EQ(lm.GetCount({b, c}), TrieMapLm::kMaxCount);
  EXPECT_EQ(lm.GetCount({b}), TrieMapLm::kMaxCount);
  // The two saturated extensions sum to twice kMaxCount, far above the lowered count, so they go.
  EXPECT_EQ(lm.IncrementCount(b, {}, -1, 6), TrieMapLm::kMaxCount - 1);
  EXPECT_EQ(lm.GetCount({b, c}), 0);
  EXPECT_EQ(lm.GetCount({b, d}), 0);
  // The unigram c is saturated too, and the total over a, b, c and d is just under four times
  // kMaxCount, so the score is close to ln(1/4) - 1.
  EXPECT_EQ(lm.GetLogProb({b, c}), std::log(static_cast<float>(TrieMapLm::kMaxCount) /
                                            static_cast<float>(lm.total_count())) -
                                       1.0f)
      << "backs off to the unigram c";
  EXPECT_LE(lm.GetLogProb({a}), 0.0f);
}

TEST(TrieMapLmTest, PredictsTheBestValueOverEveryContextSuffix) {
  TrieMapLm lm;
  lm.IncrementCount(c, {a, b}, 2, 1);  // a b c
  lm.IncrementCount(d, {b}, 4, 1);     // b d
  std::map<uint32_t, float> next;
  // The context b stands at 6 by now, the sum of its extensions 2 and 4, so the floor of 100 is
  // the denominator for both suffixes.
  lm.PredictNextTerms({a, b}, &next);
  // From "a b": c = ln(2/100). From "b": c = ln(2/100) - 1, d = ln(4/100) - 1.
  EXPECT_THAT(next, ElementsAre(Pair(c, FloatEq(logf(2.0f / 100))),
                                Pair(d, FloatEq(logf(4.0f / 100) - 1.0f))));
}

TEST(TrieMapLmTest, ListingFiltersByTimestampsAsSignedNumbers) {
  TrieMapLm lm;
  lm.IncrementCount(b, {a}, 1, 10);
  lm.IncrementCount(c, {a}, 1, 30);
  lm.IncrementCount(d, {}, 1, -1);
  EXPECT_EQ(lm.NextTermId(2, 0), a);
  EXPECT_EQ(lm.NextTermId(a, 0), b);
  // d has timestamp -1, which is below 0 as a signed number, so the answer is that there is no
  // next id.
  EXPECT_EQ(lm.NextTermId(c, 0), -1);
  EXPECT_EQ(lm.NextTermId(c, -5), d);
  EXPECT_EQ(lm.NextTermId(2, 31), -1);

  // An entry older than the minimum hides its newer extensions.
  std::vector<TrieMapLm::NgramRecord> records;
  // a keeps timestamp 10 from its creation, since the later raise of its count does not touch it.
  // That hides the pair a c from time 30.
  lm.GetNgramsStartingWith(a, 20, &records);
  EXPECT_THAT(records, IsEmpty());
  lm.GetNgramsStartingWith(a, 5, &records);
  // The three records are a, a b and a c.
  EXPECT_EQ(records.size(), 3u);
  records.clear();
  // A delta of 0 refreshes the timestamp only.
  lm.IncrementCount(a, {}, 0, 40);
  // a is now at 40 and passes, a c at 30 passes too, and a b at 10 is left out.
  lm.GetNgramsStartingWith(a, 20, &records);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_THAT(records[0].ids, ElementsAre(a));
  EXPECT_EQ(records[0].count, 2);
  EXPECT_EQ(records[0].timestamp, 40);
  EXPECT_THAT(records[1].ids, ElementsAre(a, c));
}

TEST(TrieMapLmTest, PruneRemovesEveryNgramHoldingAnId) {
  TrieMapLm lm;
  lm.IncrementCount(c, {a, b}, 1, 1);
  lm.IncrementCount(b, {c}, 1, 1);
  lm.IncrementCount(d, {a}, 1, 1);
  const int64_t before = lm.total_count();
  // Read before the pruning, which removes it. It is 2 here, out of a total of 6.
  const int64_t b_count = lm.GetCount({b});
  EXPECT_EQ(lm.Prune({b}), before - b_count);
  EXPECT_EQ(lm.GetCount({b}), 0);
  EXPECT_EQ(lm.GetCount({a, b}), 0);
  EXPECT_EQ(lm.GetCount({c, b}), 0);
  EXPECT_EQ(lm.GetCount({a, d}), 1);
  std::vector<uint32_t> ids;
  lm.CollectTermIds(&ids);
  EXPECT_THAT(ids, ElementsAre(a, c, d));
  std::vector<std::pair<uint32_t, int64_t>> unigrams;
  lm.ListUnigrams(&unigrams);
  // a keeps its count of 2 although only the pair a d, with 1, is left below it.
  EXPECT_THAT(unigrams, UnorderedElementsAre(Pair(a, 2), Pair(c, 1), Pair(d, 1)));
}

TEST(TrieMapLmTest, ReadKeepsCountsAndRecomputesTheTotal) {
  TrieMapLm lm;
  lm.IncrementCount(c, {a, b}, 3, 9);
  lm.IncrementCount(a, {}, 2, 9);
  std::string bytes = StoredBlock(lm);
  std::unique_ptr<TrieMapLm> read = ReadStoredBlock<TrieMapLm>(&bytes);
  ASSERT_NE(read, nullptr);
  // The unigrams are a = 5, b = 3 and c = 3, so both totals are 11.
  EXPECT_EQ(read->total_count(), lm.total_count());
  EXPECT_EQ(read->GetCount({a, b, c}), 3);
  EXPECT_EQ(read->GetLogProb({a, b, c}), lm.GetLogProb({a, b, c}));

  // The first input is too short for a block, the second lacks its last three bytes. The explicit
  // length keeps the string from ending at its first zero byte.
  for (const std::string& bad : {std::string("\0\0", 2), bytes.substr(0, bytes.size() - 3)}) {
    testing_support::LogCapture log;
    // The loop variable is const, while the reader takes a pointer to a string it may change.
    std::string copy = bad;
    EXPECT_EQ(ReadStoredBlock<TrieMapLm>(&copy), nullptr);
    EXPECT_THAT(log.TextsAt(6), ElementsAre(HasSubstr("Cannot read TrieMapLm, buffer too small.")));
  }
}

TEST(TrieMapLmTest, UpdatesStopWhereTheTrieCannotGrow) {
  TrieMapLm fresh;
  // Declared before the store that is read over it, so the bytes outlive that store.
  std::string bytes = StoredBlock(fresh);
  std::unique_ptr<TrieMapLm> lm = ReadStoredBlock<TrieMapLm>(&bytes);
  ASSERT_NE(lm, nullptr);
  uint32_t id = 4;
  // Each turn adds one pair of new ids, 4 5, then 6 7, until a growth fails. MakeRoom is not
  // called, so the trie stays in its loaded bytes.
  while (!lm->out_of_space()) {
    lm->IncrementCount(id + 1, {id}, 1, 1);
    id += 2;
  }
  // Every stored n-gram is whole: no bigram without its unigrams.
  std::vector<std::pair<uint32_t, int64_t>> unigrams;
  lm->ListUnigrams(&unigrams);
  for (const auto& unigram : unigrams) {
    EXPECT_GT(unigram.second, 0);
    std::vector<TrieMapLm::NgramRecord> records;
    lm->GetNgramsStartingWith(unigram.first, 0, &records);
    for (const auto& record : records) {
      if (record.ids.size() == 2) {
        // Holds because an update stores the term's unigram first and stops when that fails.
        EXPECT_GT(lm->GetCount({record.ids[1]}), 0);
      }
    }
  }
  // A new unigram that cannot be stored answers 0 (some still fit in
  // tables given back earlier).
  for (uint32_t key = 0x7FFFFF00;; ++key) {
    // Comparing the failure count before and after tells whether this very call ran out of room;
    // keys that still fit are passed over.
    const int64_t failures = lm->growth_failures();
    const int64_t count = lm->IncrementCount(key, {}, 1, 1);
    if (lm->growth_failures() == failures) continue;
    EXPECT_EQ(count, 0);
    EXPECT_EQ(lm->GetCount({key}), 0);
    break;
  }
  EXPECT_EQ(lm->GetCount({4}), 1);
  // Changing an entry that is already stored still works when the trie is full.
  EXPECT_EQ(lm->IncrementCount(4, {}, 1, 2), 2);
}

}  // namespace
}  // namespace lm
}  // namespace keyboard
