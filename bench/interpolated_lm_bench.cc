// The interpolated model over two synthetic static models of 20,000 words and
// about 200,000 n-grams each, beside one static model alone (the baseline of
// the same run): scoring a word after a one-word context, and prediction.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "benchmark/benchmark.h"
#include "inputmethod/keyboard/decoder/lm/interpolated/interpolated-lm.h"
#include "inputmethod/keyboard/decoder/lm/louds-adapters.h"
#include "inputmethod/keyboard/decoder/lm/testing/mapped-louds-adapter.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"
#include "mobile/base/logging.h"

namespace {

using keyboard::decoder::LanguageModelInterface;
using keyboard::decoder::LanguageModelScorerInterface;
using keyboard::decoder::lm::InterpolatedLm;
using keyboard::decoder::lm::LoudsLmAdapter;
namespace model_writer = keyboard::lm::louds::model_writer;

constexpr int kNumContexts = 256;

struct StaticModel {
  explicit StaticModel(uint32_t seed)
      : synthetic(model_writer::BuildSyntheticModel(20000, 200000, seed)) {
    adapter = keyboard::decoder::lm::testing::MapLoudsLmAdapter(synthetic.bytes);
    CHECK(adapter != nullptr);
  }
  model_writer::SyntheticModel synthetic;
  std::unique_ptr<LoudsLmAdapter> adapter;
};

// Queries are the first model's stored bigrams: a hit there, mostly a
// back-off in the second.
struct Fixture {
  Fixture()
      : first(1), second(2), mixture({{first.adapter.get(), 1.0f}, {second.adapter.get(), 0.25f}}) {
    const auto& words = first.synthetic.words_by_term_id;
    for (const auto& bigram : first.synthetic.bigrams) {
      queries.emplace_back(words[bigram[0]], words[bigram[1]]);
    }
    for (int k = 0; k < kNumContexts; ++k) {
      const std::string& context = queries[k * 7919 % queries.size()].first;
      contexts.push_back(context);
      single_scorers.emplace_back(first.adapter->NewScorerOrNull(context, ""));
      mixture_scorers.emplace_back(mixture.NewScorerOrNull(context, ""));
      CHECK(mixture_scorers.back() != nullptr);
    }
  }

  StaticModel first;
  StaticModel second;
  InterpolatedLm mixture;
  std::vector<std::pair<std::string, std::string>> queries;
  std::vector<std::string> contexts;
  std::vector<std::unique_ptr<LanguageModelScorerInterface>> single_scorers;
  std::vector<std::unique_ptr<LanguageModelScorerInterface>> mixture_scorers;
};

Fixture& Models() {
  static Fixture* fixture = new Fixture;
  return *fixture;
}

// Scorer k is bound to context k; it scores the second words of the bigrams
// stored after that context and of others.
void Score(benchmark::State& state,
           std::vector<std::unique_ptr<LanguageModelScorerInterface>>* scorers) {
  const Fixture& m = Models();
  size_t i = 0;
  for (auto _ : state) {
    LanguageModelScorerInterface* scorer = (*scorers)[i % kNumContexts].get();
    const std::vector<StringPiece> words = {StringPiece(m.queries[i].second)};
    benchmark::DoNotOptimize(scorer->Score(words));
    i = (i + 7919) % m.queries.size();
  }
}

void BM_ScoreOneStaticModel(benchmark::State& state) { Score(state, &Models().single_scorers); }
BENCHMARK(BM_ScoreOneStaticModel);

void BM_ScoreInterpolatedTwoStaticModels(benchmark::State& state) {
  Score(state, &Models().mixture_scorers);
}
BENCHMARK(BM_ScoreInterpolatedTwoStaticModels);

void Predict(benchmark::State& state,
             std::vector<std::unique_ptr<LanguageModelScorerInterface>>* scorers) {
  size_t i = 0;
  size_t candidates = 0;
  std::vector<std::pair<std::string, float>> out;
  for (auto _ : state) {
    (*scorers)[i % kNumContexts]->Predict({}, 20, &out);
    candidates += out.size();
    benchmark::DoNotOptimize(out);
    ++i;
  }
  state.counters["candidates"] =
      benchmark::Counter(static_cast<double>(candidates), benchmark::Counter::kAvgIterations);
}

void BM_PredictOneStaticModel(benchmark::State& state) { Predict(state, &Models().single_scorers); }
BENCHMARK(BM_PredictOneStaticModel);

// The union of both models' 20 best, with a fill-in score for each candidate
// only one model proposed.
void BM_PredictInterpolatedTwoStaticModels(benchmark::State& state) {
  Predict(state, &Models().mixture_scorers);
}
BENCHMARK(BM_PredictInterpolatedTwoStaticModels);

// What a decoder session pays when its context changes.
void BM_NewInterpolatedScorer(benchmark::State& state) {
  Fixture& m = Models();
  size_t i = 0;
  for (auto _ : state) {
    std::unique_ptr<LanguageModelScorerInterface> scorer(
        m.mixture.NewScorerOrNull(m.contexts[i % kNumContexts], ""));
    benchmark::DoNotOptimize(scorer.get());
    ++i;
  }
}
BENCHMARK(BM_NewInterpolatedScorer);

}  // namespace

BENCHMARK_MAIN();
