// A synthetic static model of 65,000 words and 1,065,000 n-grams (600,000
// bigrams, 400,000 trigrams, Zipf-like), built once by the model writer:
// scoring, the n-gram walk, prediction, lexicon look-up, and the time to map
// (with the load-time checks) and to read the model.

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "inputmethod/keyboard/lm/louds/louds-lm.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"
#include "mobile/base/logging.h"
#include "testing/temp_file.h"

namespace {

using keyboard::lm::LoudsLmParams;
using keyboard::lm::louds::LoudsLm;
namespace model_writer = keyboard::lm::louds::model_writer;

struct Fixture {
  Fixture()
      : synthetic(model_writer::BuildSyntheticModel(65000, 1065000)),
        file(synthetic.bytes),
        path(file.path()) {
    CHECK(lm.MapFromFile(path, 0, static_cast<int32_t>(synthetic.bytes.size())));
  }

  model_writer::SyntheticModel synthetic;
  testing_support::TempFile file;
  std::string path;
  LoudsLm lm{LoudsLmParams()};
};

// Destroyed at exit, which removes the model file.
Fixture& Model() {
  static Fixture fixture;
  return fixture;
}

const std::string& Word(uint16_t id) { return Model().synthetic.words_by_term_id[id]; }

// Queries prepared before timing, so the loops time only the model.
struct Query {
  std::vector<uint16_t> context;
  std::vector<StringPiece> terms;
  std::array<uint16_t, 3> ids;
};
constexpr size_t kNumQueries = 4096;

// Stored trigrams, spread over the whole list: the context ids and the last
// word as text, as the scorer asks.
const std::vector<Query>& TrigramQueries() {
  static const std::vector<Query> queries = [] {
    const auto& trigrams = Model().synthetic.trigrams;
    std::vector<Query> q;
    for (size_t i = 0, j = 0; i < kNumQueries; ++i, j = (j + 7919) % trigrams.size()) {
      const auto& g = trigrams[j];
      q.push_back({{g[0], g[1]}, {StringPiece(Word(g[2]))}, g});
    }
    return q;
  }();
  return queries;
}

void BM_GetLogProbTrigram(benchmark::State& state) {
  const Fixture& m = Model();
  const std::vector<Query>& queries = TrigramQueries();
  size_t i = 0;
  for (auto _ : state) {
    const Query& q = queries[i];
    float log_prob;
    benchmark::DoNotOptimize(m.lm.GetLogProb(q.context, q.terms, &log_prob));
    benchmark::DoNotOptimize(log_prob);
    i = (i + 1) % kNumQueries;
  }
  state.counters["model_bytes"] = static_cast<double>(m.synthetic.bytes.size());
}
BENCHMARK(BM_GetLogProbTrigram);

// The n-gram walk alone, from the three known ids.
void BM_NgramWalkTrigram(benchmark::State& state) {
  const Fixture& m = Model();
  const std::vector<Query>& queries = TrigramQueries();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.lm.FindNgram(queries[i].ids.data(), 3));
    i = (i + 1) % kNumQueries;
  }
}
BENCHMARK(BM_NgramWalkTrigram);

// The word look-up alone: text to term id.
void BM_LexiconGetTermId(benchmark::State& state) {
  const Fixture& m = Model();
  const std::vector<Query>& queries = TrigramQueries();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.lm.lexicon()->GetTermId(queries[i].terms[0]));
    i = (i + 1) % kNumQueries;
  }
}
BENCHMARK(BM_LexiconGetTermId);

// Trigram queries that back off: a stored bigram's words after an unrelated word.
void BM_GetLogProbBackOff(benchmark::State& state) {
  const Fixture& m = Model();
  const auto& bigrams = m.synthetic.bigrams;
  size_t i = 0;
  for (auto _ : state) {
    const auto& g = bigrams[i];
    const std::vector<uint16_t> context = {static_cast<uint16_t>(4 + i % 50000), g[0]};
    float log_prob;
    benchmark::DoNotOptimize(m.lm.GetLogProb(context, {StringPiece(Word(g[1]))}, &log_prob));
    i = (i + 7919) % bigrams.size();
  }
}
BENCHMARK(BM_GetLogProbBackOff);

void BM_PredictNextTerms20(benchmark::State& state) {
  const Fixture& m = Model();
  const auto& trigrams = m.synthetic.trigrams;
  size_t i = 0;
  for (auto _ : state) {
    const auto& g = trigrams[i];
    std::map<std::string, float> out;
    m.lm.PredictNextTerms({g[0]}, {StringPiece(Word(g[1]))}, 20, &out);
    benchmark::DoNotOptimize(out);
    i = (i + 7919) % trigrams.size();
  }
}
BENCHMARK(BM_PredictNextTerms20);

void BM_LexiconFindNode(benchmark::State& state) {
  const Fixture& m = Model();
  const auto& words = m.synthetic.words_by_term_id;
  size_t i = 4;
  for (auto _ : state) {
    const std::string& word = words[i];
    benchmark::DoNotOptimize(
        m.lm.lexicon()->FindNode(word.data(), static_cast<int32_t>(word.size())));
    i = 4 + (i + 7919) % (words.size() - 4);
  }
}
BENCHMARK(BM_LexiconFindNode);

// Mapping a file region: the page mapping, the parameter block, and the
// checks of every bit vector, trie shape and content rule in one pass.
void BM_MapFromFile(benchmark::State& state) {
  const Fixture& m = Model();
  for (auto _ : state) {
    LoudsLm lm{LoudsLmParams()};
    benchmark::DoNotOptimize(
        lm.MapFromFile(m.path, 0, static_cast<int32_t>(m.synthetic.bytes.size())));
  }
}
BENCHMARK(BM_MapFromFile)->Unit(benchmark::kMillisecond);

// The same bytes already in memory: what is left is the checking.
void BM_MapInMemory(benchmark::State& state) {
  const Fixture& m = Model();
  for (auto _ : state) {
    LoudsLm lm{LoudsLmParams()};
    benchmark::DoNotOptimize(lm.Map(m.synthetic.bytes.data(), m.synthetic.bytes.size()));
  }
}
BENCHMARK(BM_MapInMemory)->Unit(benchmark::kMillisecond);

// The share of mapping spent on the two tries' shape passes (here with
// rules that accept any content).
struct AcceptAll {
  bool Finish() const { return true; }
};
void BM_ShapePasses(benchmark::State& state) {
  const Fixture& m = Model();
  for (auto _ : state) {
    AcceptAll rule;
    benchmark::DoNotOptimize(m.lm.lexicon()->trie().IsWellFormed(&rule, true));
    benchmark::DoNotOptimize(m.lm.ngram_trie()->IsWellFormed(&rule, false));
  }
  state.counters["nodes"] = static_cast<double>(m.lm.lexicon()->trie().num_nodes() +
                                                m.lm.ngram_trie()->num_nodes());
}
BENCHMARK(BM_ShapePasses)->Unit(benchmark::kMillisecond);

void BM_ReadFromFile(benchmark::State& state) {
  const Fixture& m = Model();
  for (auto _ : state) {
    LoudsLm lm{LoudsLmParams()};
    benchmark::DoNotOptimize(lm.ReadFromFile(m.path));
  }
}
BENCHMARK(BM_ReadFromFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
