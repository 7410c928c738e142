// Loads of models large enough that the n-gram trie is checked on a
// second thread: the same answers, the same refusals with the same error,
// and the same load when no thread can be had. Run under ThreadSanitizer
// too.
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/lm/louds/louds-lm.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"
#include "testing/log_capture.h"
#include "testing/temp_file.h"

namespace keyboard {
namespace lm {
namespace louds {
namespace {

using model_writer::ModelImage;
using model_writer::SerializeModel;
using model_writer::SyntheticModel;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using testing_support::TempFile;

// Past both thresholds by a margin: a lexicon of about 330 kB beside an
// n-gram trie of about 1.3 MB. Built once.
const SyntheticModel& Large() {
  static const SyntheticModel* const model =
      new SyntheticModel(model_writer::BuildSyntheticModel(32000, 400000));
  return *model;
}

// A mapper of the model's sections from the lexicon on (the synthetic
// model has no parameter block).
Mapper Sections(const std::string& bytes) {
  constexpr uint64_t kHeader = 16;
  Mapper mapper;
  mapper.Open(bytes.data() + kHeader, bytes.size() - kHeader);
  return mapper;
}

// The sizes of the lexicon and n-gram sections, taken as the load takes
// them.
std::pair<uint64_t, uint64_t> SectionBytes(const std::string& bytes) {
  Mapper mapper = Sections(bytes);
  std::string error;
  LoudsLexicon lexicon;
  EXPECT_TRUE(lexicon.Consume(&mapper, &error)) << error;
  const uint64_t lexicon_bytes = mapper.position();
  LoudsLm::NgramTrie trie;
  EXPECT_TRUE(trie.Consume(&mapper));
  return {lexicon_bytes, mapper.position() - lexicon_bytes};
}

// Every word's id and the score of every stored bigram after its first
// word, as bits.
std::vector<uint32_t> Answers(const LoudsLm& lm, const SyntheticModel& model) {
  std::vector<uint32_t> answers;
  for (const std::string& word : model.words_by_term_id) {
    answers.push_back(lm.lexicon()->GetTermId(word));
  }
  for (const auto& bigram : model.bigrams) {
    float log_prob = 0.0f;
    const bool found = lm.GetLogProb({bigram[0], bigram[1]}, {}, &log_prob);
    uint32_t bits;
    std::memcpy(&bits, &log_prob, sizeof(bits));
    answers.push_back(found ? bits : 0xFFFFFFFFu);
  }
  return answers;
}

TEST(LoudsLmParallelTest, TheLargeModelIsPastBothThresholds) {
  const auto sizes = SectionBytes(Large().bytes);
  EXPECT_GE(sizes.first, LoudsLm::kParallelLexiconBytes);
  EXPECT_GE(sizes.second, LoudsLm::kParallelNgramBytes);
}

// Whether every word's id and every stored n-gram's node are those of the
// plain tries, walked without tables.
bool AnswersAsPlainTries(const LoudsLm& lm, const SyntheticModel& model) {
  Mapper mapper = Sections(model.bytes);
  std::string error;
  LoudsLexicon plain;
  LoudsLm::NgramTrie plain_trie;
  if (!plain.Map(&mapper, &error) || !plain_trie.Consume(&mapper)) return false;
  for (const std::string& word : model.words_by_term_id) {
    if (lm.lexicon()->GetTermId(word) != plain.GetTermId(word)) return false;
  }
  for (const auto& bigram : model.bigrams) {
    const int32_t node = plain_trie.FindFrom(bigram[0] + 1, &bigram[1], 1);
    if (node <= 0 || lm.FindNgram(bigram.data(), 2) != node) return false;
  }
  for (const auto& trigram : model.trigrams) {
    const int32_t node = plain_trie.FindFrom(trigram[0] + 1, &trigram[1], 2);
    if (node <= 0 || lm.FindNgram(trigram.data(), 3) != node) return false;
  }
  return true;
}

// The tables built beside the n-gram checks answer as the plain walks,
// mapped and read.
TEST(LoudsLmParallelTest, ALargeModelAnswersAsItsPlainTries) {
  const SyntheticModel& model = Large();
  LoudsLm mapped{LoudsLmParams()};
  ASSERT_TRUE(mapped.Map(model.bytes.data(), model.bytes.size()));
  EXPECT_TRUE(AnswersAsPlainTries(mapped, model));
  TempFile file(model.bytes);
  LoudsLm read{LoudsLmParams()};
  ASSERT_TRUE(read.ReadFromFile(file.path()));
  EXPECT_TRUE(AnswersAsPlainTries(read, model));
  EXPECT_TRUE(Answers(read, model) == Answers(mapped, model));
}

// The load's budget needs every table's size before the checks: the sizes
// computed up front are those the tables then take.
TEST(LoudsLmParallelTest, TableSizesAreKnownBeforeTheChecks) {
  Mapper mapper = Sections(Large().bytes);
  std::string error;
  LoudsLexicon lexicon;
  ASSERT_TRUE(lexicon.Consume(&mapper, &error));
  LoudsLm::NgramTrie trie;
  ASSERT_TRUE(trie.Consume(&mapper));
  const uint64_t lexicon_hints = lexicon.trie().select_hint_bytes();
  const uint64_t trie_hints = trie.select_hint_bytes();
  ASSERT_TRUE(lexicon.Check(&error)) << error;
  uint32_t num_unigrams = 0;
  ASSERT_TRUE(LoudsLm::CheckNgramTrie(&trie, lexicon.term_id_limit(), &num_unigrams, &error))
      << error;
  // The hints the checks then keep.
  EXPECT_EQ(lexicon.trie().louds().select0_hint_bytes(), lexicon_hints);
  EXPECT_EQ(trie.louds().select0_hint_bytes(), trie_hints);
  EXPECT_GT(trie_hints, 0u);
  // Budgets from none to all, through every few entries of the cut.
  const uint32_t nodes = num_unigrams + 1;
  for (uint64_t budget : {uint64_t{0}, uint64_t{3}, uint64_t{4}, uint64_t{4000}, uint64_t{4001},
                          uint64_t{nodes} * 2, uint64_t{nodes} * 4, uint64_t{nodes} * 4 + 4,
                          uint64_t{1} << 40}) {
    const uint64_t expected = trie.ChildTableBytes(nodes, budget);
    EXPECT_EQ(trie.IndexChildren(nodes, budget), expected) << budget;
  }
}

// Each damaged large model is refused with the error the one-thread load
// gave, and the model loaded before keeps answering as it did.
TEST(LoudsLmParallelTest, DamageIsReportedInFileOrder) {
  const SyntheticModel& model = Large();
  auto damage_lexicon = [](ModelImage* m) {
    std::swap(m->lexicon.trie.labels[1], m->lexicon.trie.labels[2]);
  };
  auto damage_ngrams = [](ModelImage* m) { m->ngrams.labels.back() = 65535; };
  auto no_order = [](ModelImage* m) { m->max_order = 0; };
  // The n-gram section's bit vectors are found consistent after the
  // lexicon's check: counts that disagree with the units, and units that do
  // not hold the size (which the table budget reads around).
  auto damage_ranks = [](ModelImage* m) { m->ngrams.louds.ranks[1].abs ^= 1; };
  auto overstate_size = [](ModelImage* m) {
    m->ngrams.louds.size = static_cast<uint32_t>(m->ngrams.louds.units.size()) * 32 + 1;
  };
  const std::string lexicon_error = "lexicon trie breaks the trie or UTF-8 rules";
  const std::string ngram_error = "n-gram trie breaks the trie rules";
  const std::string truncated = "n-gram trie section is truncated or malformed";
  struct Case {
    const char* name;
    std::vector<std::function<void(ModelImage*)>> damage;
    // Bytes cut from the end: 8 drop the maximum order, more reach into
    // the n-gram section.
    size_t cut;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"lexicon", {damage_lexicon}, 0, lexicon_error},
      {"n-gram trie", {damage_ngrams}, 0, ngram_error},
      {"both", {damage_lexicon, damage_ngrams}, 0, lexicon_error},
      {"lexicon, no order", {damage_lexicon, no_order}, 0, lexicon_error},
      {"n-gram trie, no order", {damage_ngrams, no_order}, 0, ngram_error},
      {"order", {no_order}, 0, "invalid maximum order 0"},
      {"lexicon, order cut", {damage_lexicon}, 8, lexicon_error},
      {"n-gram trie, order cut", {damage_ngrams}, 8, ngram_error},
      {"order cut", {}, 8, "maximum order is missing"},
      {"lexicon, n-gram trie cut", {damage_lexicon}, 100000, lexicon_error},
      {"n-gram trie cut", {}, 100000, truncated},
      {"n-gram ranks", {damage_ranks}, 0, truncated},
      {"lexicon, n-gram ranks", {damage_lexicon, damage_ranks}, 0, lexicon_error},
      {"n-gram ranks, no order", {damage_ranks, no_order}, 0, truncated},
      {"n-gram size", {overstate_size}, 0, truncated},
      {"lexicon, n-gram size", {damage_lexicon, overstate_size}, 0, lexicon_error},
  };
  for (bool read : {false, true}) {
    LoudsLm lm{LoudsLmParams()};
    ASSERT_TRUE(lm.Map(model.bytes.data(), model.bytes.size()));
    const std::vector<uint32_t> before = Answers(lm, model);
    for (const Case& c : cases) {
      ModelImage image = model.image;
      for (const auto& damage : c.damage) damage(&image);
      std::string bytes = SerializeModel(image);
      bytes.resize(bytes.size() - c.cut);
      testing_support::LogCapture capture;
      bool ok;
      if (read) {
        TempFile file(bytes);
        ok = lm.ReadFromFile(file.path());
      } else {
        ok = lm.Map(bytes.data(), bytes.size());
      }
      EXPECT_FALSE(ok) << c.name;
      const std::string failed = read ? "Read failed: " : "Map failed: ";
      EXPECT_THAT(capture.TextsAt(6), ElementsAre(EndsWith(failed + c.error + "\n"))) << c.name;
      EXPECT_TRUE(Answers(lm, model) == before) << c.name;
    }
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Under a limit of the address space as it is and 4 MB more, which a
// thread's 8 MB stack does not fit and the load's tables do, loads the
// model and exits: 0 when it answers as its plain tries.
void LoadWithoutRoomForAThread(const SyntheticModel& model) {
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (4 << 20);
  const rlimit address_space = {limit, limit};
  if (pages == 0 || setrlimit(RLIMIT_AS, &address_space) != 0) _exit(2);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0) {
    _exit(3);
  }
  LoudsLm lm{LoudsLmParams()};
  const bool ok = lm.Map(model.bytes.data(), model.bytes.size());
  _exit(ok && AnswersAsPlainTries(lm, model) ? 0 : 1);
}

// With no thread to be had, the load does all its work on the calling
// thread. (The sanitizers' own mappings do not fit under such a limit.)
TEST(LoudsLmParallelTest, LoadsOnTheCallingThreadWhenNoThreadStarts) {
  // A fresh process, where nothing started a thread before the limit: a
  // finished thread's stack would be kept for the next.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadWithoutRoomForAThread(Large()), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace louds
}  // namespace lm
}  // namespace keyboard
