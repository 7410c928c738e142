// The service over a synthetic 60,000-word static model and a dynamic model
// that learned 5,000 words, interpolated: a tap decode and a literal decode
// through the service, each beside the same decode on a bare session of the
// same models (what the service adds: touch data, the session look-up,
// context preparation, case merging, the bad-word filter and the
// confidence), learning one term, and a flush of the learned model, each
// beside the bare model doing the same.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "inputmethod/keyboard/decoder/android/android-decoder.h"
#include "inputmethod/keyboard/decoder/internal/decoder.h"
#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "inputmethod/keyboard/decoder/internal/testing/touch-input.h"
#include "inputmethod/keyboard/decoder/lm/dynamic/dynamic-lm.h"
#include "inputmethod/keyboard/decoder/lm/interpolated/interpolated-lm.h"
#include "inputmethod/keyboard/decoder/lm/louds-adapters.h"
#include "inputmethod/keyboard/lm/louds/louds-lm.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"
#include "mobile/base/logging.h"
#include "testing/temp_dir.h"
#include "testing/temp_file.h"

namespace {

using keyboard::decoder::DecoderFactory;
using keyboard::decoder::DecoderInterface;
using keyboard::decoder::DecoderResult;
using keyboard::decoder::DecoderSessionInterface;
using keyboard::decoder::KeyboardLayout;
using keyboard::decoder::LanguageModelInterface;
using keyboard::decoder::LexiconInterface;
using keyboard::decoder::TouchData;
using keyboard::decoder::TouchPoint;
using keyboard::decoder::android::AndroidDecoder;
using keyboard::decoder::lm::DynamicLm;
using keyboard::decoder::lm::InterpolatedLm;
using keyboard::decoder::lm::LoudsLmAdapter;
using keyboard::lm::LoudsLmParams;
using keyboard::lm::louds::LoudsLm;
namespace model_writer = keyboard::lm::louds::model_writer;

constexpr int kLearnedWords = 5000;

// A word typed at its keys' centres, moved a little off each.
struct Typed {
  std::string word;
  std::vector<int32_t> pointer_ids, xs, ys, times;
  TouchData touch_data;
  // The word's touch points as a typed literal gives them: on the centres.
  TouchData literal;
};

struct Fixture {
  Fixture()
      : synthetic(model_writer::BuildSyntheticModel(60000, 1000000)),
        file(synthetic.bytes),
        service(AndroidDecoder::DefaultServiceParams()) {
    // The test keys, whose centres KeyCentre gives.
    keyboard::decoder::BuildQwertyLayout(keyboard::decoder::kTestKeyWidth,
                                         keyboard::decoder::kTestKeyHeight, &layout);
    service.SetKeyboardLayout(layout);
    const int32_t length = static_cast<int32_t>(synthetic.bytes.size());
    CHECK(keyboard::decoder::android::MapLoudsLmFromFile(&service, "main", file.path(), 0,
                                                         length));
    dynamic_path = dir.File("user.dlm");
    CHECK(service.LoadOrCreateDynamicLm(dynamic_path, true));

    // The same models again for the bare session.
    auto louds = std::make_unique<LoudsLm>(LoudsLmParams());
    CHECK(louds->MapFromFile(file.path(), 0, length));
    bare_static = std::make_unique<LoudsLmAdapter>(std::move(louds));
    const keyboard::decoder::android::DynamicLmParams& params =
        service.params().dynamic_lm_params();
    bare_dynamic = std::make_unique<DynamicLm>(params.max_ngram_order(), params.prefix_logp(),
                                               static_cast<float>(params.max_vocabulary_size()));

    // Every twelfth word of the static model, a few times each, after the
    // word before it.
    const auto& words = synthetic.words_by_term_id;
    std::string previous;
    for (int i = 0; i < kLearnedWords; ++i) {
      const std::string& word = words[4 + 12 * i];
      for (int n = 0; n <= i % 3; ++n) {
        service.AddOrIncrementTerm(dynamic_path, word, previous, 1, i);
        bare_dynamic->AddOrIncrementTerm(word, previous, 1, i);
      }
      previous = word;
    }
    CHECK(bare_dynamic->vocabulary_size() == kLearnedWords);
    bare_lm = std::make_unique<InterpolatedLm>(InterpolatedLm::WeightedModels{
        {bare_static.get(), service.params().static_lm_weight()},
        {bare_dynamic.get(), service.params().dynamic_lm_weight()}});
    const std::vector<const LexiconInterface*> lexicons = {bare_static->lexicon(),
                                                           bare_dynamic->dynamic_lexicon()};
    bare_decoder = DecoderFactory().CreateDecoder(service.params().decoder_params(), lexicons,
                                                  {bare_lm.get()});
    bare_session.reset(bare_decoder->CreateSession(layout));

    for (int i = 0; i < 64; ++i) {
      typed.push_back(Type(words[4 + 937 * i % 20000]));
      typed.back().literal = Type(typed.back().word, true).touch_data;
    }
    for (int i = 0; i < 64; ++i) {
      contexts.push_back(words[4 + (i * 131) % 3000] + " " + words[4 + (i * 71) % 3000]);
    }
  }

  // Taps near the keys' centres, or on them with the code points as a
  // typed literal gives them.
  Typed Type(const std::string& word, bool literal = false) const {
    Typed t;
    t.word = word;
    t.touch_data.set_is_gesture(false);
    int32_t time = 0;
    for (char c : word) {
      float centre_x, centre_y;
      if (!keyboard::decoder::KeyCentre(static_cast<unsigned char>(c), &centre_x, &centre_y))
        continue;
      const int32_t dx = literal ? 0 : (time % 3 - 1) * 17;
      const int32_t dy = literal ? 0 : (time % 2) * 21;
      const int32_t x = static_cast<int32_t>(centre_x) + dx;
      const int32_t y = static_cast<int32_t>(centre_y) + dy;
      t.pointer_ids.push_back(0);
      t.xs.push_back(x);
      t.ys.push_back(y);
      t.times.push_back(time);
      TouchPoint* point = keyboard::decoder::AddPoint(&t.touch_data, TouchPoint::DOWN,
                                                      static_cast<float>(x), static_cast<float>(y),
                                                      time);
      if (literal) point->set_codepoint(c);
      time += literal ? 1 : 100;
    }
    return t;
  }

  model_writer::SyntheticModel synthetic;
  testing_support::TempFile file;
  testing_support::TempDir dir;
  KeyboardLayout layout;
  AndroidDecoder service;
  std::string dynamic_path;
  std::unique_ptr<LoudsLmAdapter> bare_static;
  std::unique_ptr<DynamicLm> bare_dynamic;
  std::unique_ptr<InterpolatedLm> bare_lm;
  std::unique_ptr<DecoderInterface> bare_decoder;
  std::unique_ptr<DecoderSessionInterface> bare_session;
  std::vector<Typed> typed;
  std::vector<std::string> contexts;
};

Fixture& Models() {
  static Fixture fixture;
  return fixture;
}

// One decode per iteration, over the typed words and the contexts in turn.
template <typename Decode>
void DecodeLoop(benchmark::State& state, Decode decode) {
  Fixture& f = Models();
  size_t i = 0;
  std::vector<DecoderResult> results;
  for (auto _ : state) {
    results.clear();
    decode(&f, f.typed[i % f.typed.size()], f.contexts[i % f.contexts.size()], &results);
    benchmark::DoNotOptimize(results.data());
    ++i;
  }
}

// The baselines: the session alone, given the context as the service would
// prepare it (lower-case words, each followed by a blank).
void DecodeBare(Fixture* f, const TouchData& touch_data, const std::string& context,
                std::vector<DecoderResult>* results) {
  f->bare_session->SetTouchData(touch_data, context + " ", "");
  f->bare_session->Decode(results, nullptr);
}

void BM_TapDecodeService(benchmark::State& state) {
  DecodeLoop(state, [](Fixture* f, const Typed& t, const std::string& context,
                       std::vector<DecoderResult>* results) {
    f->service.DecodeTouch("", context, false, false, t.pointer_ids, t.xs, t.ys, t.times, false,
                           results);
  });
}
BENCHMARK(BM_TapDecodeService)->Unit(benchmark::kMicrosecond);

void BM_TapDecodeBareSession(benchmark::State& state) {
  DecodeLoop(state, [](Fixture* f, const Typed& t, const std::string& context,
                       std::vector<DecoderResult>* results) {
    DecodeBare(f, t.touch_data, context, results);
  });
}
BENCHMARK(BM_TapDecodeBareSession)->Unit(benchmark::kMicrosecond);

void BM_LiteralDecodeService(benchmark::State& state) {
  DecodeLoop(state, [](Fixture* f, const Typed& t, const std::string& context,
                       std::vector<DecoderResult>* results) {
    f->service.DecodeLiteral(t.word, context, false, results);
  });
}
BENCHMARK(BM_LiteralDecodeService)->Unit(benchmark::kMicrosecond);

void BM_LiteralDecodeBareSession(benchmark::State& state) {
  DecodeLoop(state, [](Fixture* f, const Typed& t, const std::string& context,
                       std::vector<DecoderResult>* results) {
    DecodeBare(f, t.literal, context, results);
  });
}
BENCHMARK(BM_LiteralDecodeBareSession)->Unit(benchmark::kMicrosecond);

// One learned word once more per iteration, after the learned word before
// it, over the learned words in turn.
template <typename Learn>
void LearnLoop(benchmark::State& state, Learn learn) {
  Fixture& f = Models();
  const auto& words = f.synthetic.words_by_term_id;
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i % (kLearnedWords - 1);
    learn(&f, words[4 + 12 * (k + 1)], words[4 + 12 * k]);
    ++i;
  }
}

// A learned word once more, after a learned context word: both mutexes, the
// count change, and the vocabulary check that decides on new sessions.
void BM_AddOrIncrementTermService(benchmark::State& state) {
  LearnLoop(state, [](Fixture* f, const std::string& word, const std::string& context) {
    f->service.AddOrIncrementTerm(f->dynamic_path, word, context, 1, 7);
  });
}
BENCHMARK(BM_AddOrIncrementTermService)->Unit(benchmark::kMicrosecond);

// Its baseline: the same change on the bare model.
void BM_AddOrIncrementTermBareModel(benchmark::State& state) {
  LearnLoop(state, [](Fixture* f, const std::string& word, const std::string& context) {
    f->bare_dynamic->AddOrIncrementTerm(word, context, 1, 7);
  });
}
BENCHMARK(BM_AddOrIncrementTermBareModel)->Unit(benchmark::kMicrosecond);

void BM_FlushDynamicLmService(benchmark::State& state) {
  Fixture& f = Models();
  for (auto _ : state) CHECK(f.service.FlushDynamicLm(f.dynamic_path));
}
BENCHMARK(BM_FlushDynamicLmService)->Unit(benchmark::kMillisecond);

// Its baseline: the bare model saved beside it.
void BM_FlushDynamicLmBareModel(benchmark::State& state) {
  Fixture& f = Models();
  const std::string path = f.dir.File("bare.dlm");
  for (auto _ : state) CHECK(f.bare_dynamic->Save(path));
}
BENCHMARK(BM_FlushDynamicLmBareModel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
