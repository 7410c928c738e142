// The decoder on static models of the 1,000, 10,000 and 60,000 most frequent
// English words (with a small synthetic bigram table, so the context counts),
// their lexicons labelled by bytes (the static lexicon) and by code points,
// and the static model beside a dynamic one as the service runs them, on
// QWERTY with the service's parameters: taps of 3 to 10 letters decoded
// from scratch, one tap appended to 8, prediction only, and a stroke of about
// 60 kept rows decoded whole and in updates, with beams of 100, 150 and 300.
//
// Arguments of each benchmark: model size index (0: 1k, 1: 10k, 2: 60k),
// lexicons (0: the static one, labelled by bytes; 1: its words labelled by
// code points; 2: the static one beside a dynamic one, with the two models
// mixed as the service mixes them), then letters or updates, then the beam.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/decoder-setup.h"
#include "benchmark/benchmark.h"
#include "inputmethod/keyboard/decoder/internal/decoder-session.h"
#include "inputmethod/keyboard/decoder/internal/decoder.h"
#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "inputmethod/keyboard/decoder/internal/touch-sequence.h"
#include "mobile/base/logging.h"

namespace {

using namespace decoder_bench;  // NOLINT
using keyboard::decoder::DecodeDebugRequest;
using keyboard::decoder::DecoderDebug;
using keyboard::decoder::DecoderResult;
using keyboard::decoder::DecoderSession;
using keyboard::decoder::DecoderSessionInterface;
using keyboard::decoder::Keyboard;
using keyboard::decoder::LanguageModelInterface;
using keyboard::decoder::TouchSequence;

constexpr size_t kModelSizes[] = {1000, 10000, 60000};
constexpr int kInputsPerCase = 64;

const WordModels& Models(int size_index) {
  static std::map<int, std::unique_ptr<WordModels>>* models =
      new std::map<int, std::unique_ptr<WordModels>>;
  std::unique_ptr<WordModels>& m = (*models)[size_index];
  if (m == nullptr) {
    const size_t words = kModelSizes[size_index];
    m.reset(new WordModels(DefaultWordCountsPath(), words, words / 5));
  }
  return *m;
}

const KeyboardLayout& Layout() {
  static const KeyboardLayout* layout = new KeyboardLayout(QwertyLayout());
  return *layout;
}

// One decoder and one session per model, labels and beam, made once.
struct Setup {
  const WordModels* models;
  ModelSession decoding;
};

Setup& SetupFor(const benchmark::State& state, int beam_arg) {
  static std::map<std::tuple<int, int, int>, std::unique_ptr<Setup>>* setups =
      new std::map<std::tuple<int, int, int>, std::unique_ptr<Setup>>;
  const int size_index = static_cast<int>(state.range(0));
  const int labels = static_cast<int>(state.range(1));
  const int beam = beam_arg;
  std::unique_ptr<Setup>& s = (*setups)[std::make_tuple(size_index, labels, beam)];
  if (s == nullptr) {
    s.reset(new Setup);
    s->models = &Models(size_index);
    s->decoding = CreateModelSession(*s->models, static_cast<Labels>(labels), ServiceParams(beam),
                                     Layout());
  }
  return *s;
}

void Label(benchmark::State& state) {
  state.SetLabel(std::to_string(kModelSizes[state.range(0)] / 1000) + "k " +
                 LabelsName(static_cast<Labels>(state.range(1))));
}

// Jittered taps (0.25 key widths) of the most frequent words of the length,
// each after the first word of a stored bigram.
struct TapInput {
  std::string context;
  TouchData taps;
};

std::vector<TapInput> TapInputs(const WordModels& models, size_t letters, uint64_t seed) {
  std::vector<std::string> words;
  for (const WordCount& w : models.words()) {
    if (w.word.size() == letters) words.push_back(w.word);
    if (words.size() == kInputsPerCase) break;
  }
  CHECK(!words.empty()) << "no word of " << letters << " letters";
  Random random(seed);
  std::vector<TapInput> inputs;
  for (int i = 0; i < kInputsPerCase; ++i) {
    const std::string& context = models.bigrams()[random.Below(models.bigrams().size())].first;
    inputs.push_back({context, NoisyTaps(words[i % words.size()], 0.25, &random)});
  }
  return inputs;
}

// What the session shows after each decode, summed over the timed ones.
struct Totals {
  size_t decodes = 0;
  size_t results = 0;
  size_t rows = 0;
  size_t active_tokens = 0;
  size_t pool_in_use = 0;
  size_t pool_exhausted = 0;
};

void Decode(DecoderSessionInterface* session, const TouchData& data, const std::string& context,
            Totals* totals) {
  std::vector<DecoderResult> results;
  session->SetTouchData(data, context, "");
  session->Decode(&results, nullptr);
  benchmark::DoNotOptimize(results.data());
  const DecoderSession* s = static_cast<const DecoderSession*>(session);
  ++totals->decodes;
  totals->results += results.size();
  totals->rows += s->touch_sequence() != nullptr ? s->touch_sequence()->size() : 0;
  totals->active_tokens += s->num_active_tokens();
  const size_t in_use = s->token_pool().size() - s->token_pool().free_count();
  totals->pool_in_use += in_use;
  totals->pool_exhausted += s->token_pool().free_count() == 0;
}

// Per-decode averages, and the beam the search kept per row, read from a
// recorded decode of the last input (recording is kept out of the timing).
void Report(benchmark::State& state, DecoderSessionInterface* session, const TouchData& data,
            const std::string& context, const Totals& totals) {
  const double n = static_cast<double>(std::max<size_t>(totals.decodes, 1));
  state.counters["results"] = static_cast<double>(totals.results) / n;
  state.counters["rows"] = static_cast<double>(totals.rows) / n;
  state.counters["active"] = static_cast<double>(totals.active_tokens) / n;
  state.counters["pool_used"] = static_cast<double>(totals.pool_in_use) / n;
  state.counters["pool_full"] = static_cast<double>(totals.pool_exhausted) / n;
  // A fresh context restarts the search, so the record covers every row.
  std::vector<DecoderResult> results;
  session->SetTouchData(data, context + " x", "");
  session->SetTouchData(data, context, "");
  DecoderDebug debug;
  DecodeDebugRequest request;
  request.debug = &debug;
  session->Decode(&results, &request);
  size_t tokens = 0, widest = 0;
  for (const auto& iteration : debug.iterations()) {
    tokens += iteration.tokens_size();
    widest = std::max<size_t>(widest, iteration.tokens_size());
  }
  state.counters["beam_row"] = static_cast<double>(tokens) / std::max(debug.iterations_size(), 1);
  state.counters["beam_max"] = static_cast<double>(widest);
}

// Args: size, labels, letters, beam.
void BM_TapsFromScratch(benchmark::State& state) {
  Setup& s = SetupFor(state, static_cast<int>(state.range(3)));
  const std::vector<TapInput> inputs =
      TapInputs(*s.models, static_cast<size_t>(state.range(2)), 11);
  Totals totals;
  size_t i = 0;
  for (auto _ : state) {
    const TapInput& input = inputs[i++ % inputs.size()];
    Decode(s.decoding.session.get(), input.taps, input.context, &totals);
  }
  Label(state);
  Report(state, s.decoding.session.get(), inputs[0].taps, inputs[0].context, totals);
}

// Args: size, labels, beam. The ninth tap of a nine-letter word after the
// first eight were decoded.
void BM_TapAppended(benchmark::State& state) {
  Setup& s = SetupFor(state, static_cast<int>(state.range(2)));
  const std::vector<TapInput> inputs = TapInputs(*s.models, 9, 12);
  Totals totals, eight;
  size_t i = 0;
  for (auto _ : state) {
    const TapInput& input = inputs[i++ % inputs.size()];
    state.PauseTiming();
    Decode(s.decoding.session.get(), keyboard::decoder::Prefix(input.taps, 8), input.context,
           &eight);
    state.ResumeTiming();
    Decode(s.decoding.session.get(), input.taps, input.context, &totals);
  }
  Label(state);
  Report(state, s.decoding.session.get(), inputs[0].taps, inputs[0].context, totals);
}

// Args: size, labels. No touch points: next words after a context.
void BM_PredictOnly(benchmark::State& state) {
  Setup& s = SetupFor(state, 150);
  TouchData none;
  none.set_is_gesture(false);
  Totals totals;
  size_t i = 0;
  for (auto _ : state) {
    const std::string& context =
        s.models->bigrams()[(i++ * 7919) % s.models->bigrams().size()].first;
    Decode(s.decoding.session.get(), none, context, &totals);
  }
  Label(state);
  Report(state, s.decoding.session.get(), none, s.models->bigrams()[0].first, totals);
}

// The frequent word whose stroke keeps the number of rows nearest to target.
TouchData StrokeOfRows(const WordModels& models, int target, int* rows) {
  const std::unique_ptr<Keyboard> keyboard = Keyboard::Create(Layout());
  const DecoderParams params = ServiceParams();
  TouchData best;
  int best_rows = -1;
  int seen = 0;
  for (const WordCount& w : models.words()) {
    if (w.word.size() < 5) continue;
    if (++seen > 2000) break;
    const TouchData stroke = keyboard::decoder::Gesture(w.word, 5.0f);
    const TouchSequence sequence(stroke, 0,
                                 keyboard::decoder::kTestKeyWidth * params.gesture_resample_step());
    if (best_rows < 0 || std::abs(sequence.size() - target) < std::abs(best_rows - target)) {
      best = stroke;
      best_rows = sequence.size();
    }
  }
  *rows = best_rows;
  return best;
}

// Args: size, labels, updates, beam. The stroke given whole (1 update) or
// grown in equal steps, each decoded as it comes.
void BM_Gesture(benchmark::State& state) {
  Setup& s = SetupFor(state, static_cast<int>(state.range(3)));
  int rows = 0;
  const TouchData stroke = StrokeOfRows(*s.models, 60, &rows);
  const int updates = static_cast<int>(state.range(2));
  const int points = stroke.touch_points_size();
  std::vector<TouchData> steps;
  for (int u = 1; u <= updates; ++u)
    steps.push_back(keyboard::decoder::Prefix(stroke, points * u / updates));
  Totals totals;
  size_t i = 0;
  for (auto _ : state) {
    // Alternating contexts keep one iteration from extending the last.
    const std::string context = (i++ % 2) ? "you" : "the";
    for (const TouchData& step : steps) Decode(s.decoding.session.get(), step, context, &totals);
  }
  Label(state);
  Report(state, s.decoding.session.get(), stroke, "the", totals);
  state.counters["kept_rows"] = rows;
}

void TapArgs(benchmark::internal::Benchmark* b) {
  for (int size = 0; size < 3; ++size) {
    for (int labels = 0; labels < 2; ++labels) {
      for (int letters : {3, 6, 8, 10}) b->Args({size, labels, letters, 150});
    }
  }
  for (int letters : {3, 6, 8, 10}) b->Args({2, 2, letters, 150});
  for (int beam : {100, 300}) {
    for (int labels = 0; labels < 2; ++labels) b->Args({2, labels, 8, beam});
  }
}
BENCHMARK(BM_TapsFromScratch)->Apply(TapArgs)->Unit(benchmark::kMicrosecond);

void AppendArgs(benchmark::internal::Benchmark* b) {
  for (int size = 0; size < 3; ++size) {
    for (int labels = 0; labels < 2; ++labels) b->Args({size, labels, 150});
  }
  b->Args({2, 2, 150});
  for (int beam : {100, 300}) b->Args({2, 0, beam});
}
// Each iteration decodes the first eight taps untimed, 10 to 60 times the
// cost of the timed ninth, and the library sizes the loop by the timed part
// alone: a fixed count (16 passes over the inputs) bounds the run.
BENCHMARK(BM_TapAppended)
    ->Apply(AppendArgs)
    ->Iterations(16 * kInputsPerCase)
    ->Unit(benchmark::kMicrosecond);

void PredictArgs(benchmark::internal::Benchmark* b) {
  for (int size = 0; size < 3; ++size) {
    for (int labels = 0; labels < 2; ++labels) b->Args({size, labels});
  }
  b->Args({2, 2});
}
BENCHMARK(BM_PredictOnly)->Apply(PredictArgs)->Unit(benchmark::kMicrosecond);

void GestureArgs(benchmark::internal::Benchmark* b) {
  for (int labels = 0; labels < 2; ++labels) {
    for (int updates : {1, 6}) b->Args({2, labels, updates, 150});
  }
  b->Args({2, 2, 1, 150});
  for (int beam : {100, 300}) b->Args({2, 0, 1, beam});
  b->Args({0, 0, 1, 150});
  b->Args({1, 0, 1, 150});
}
BENCHMARK(BM_Gesture)->Apply(GestureArgs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
