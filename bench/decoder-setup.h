// What the decoder benchmark and the accuracy program share: models built
// from the committed English word counts, the service's decoder parameters,
// the QWERTY layout, and noisy taps typed on it.
#ifndef BENCH_DECODER_SETUP_H_
#define BENCH_DECODER_SETUP_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/word-counts-file.h"
#include "inputmethod/keyboard/decoder/internal/decoder-interfaces.h"
#include "inputmethod/keyboard/decoder/internal/lexicon-interface.h"
#include "inputmethod/keyboard/decoder/internal/testing/fake-lexicon.h"
#include "inputmethod/keyboard/decoder/internal/testing/touch-input.h"
#include "inputmethod/keyboard/decoder/lm/dynamic/dynamic-lm.h"
#include "inputmethod/keyboard/decoder/lm/interpolated/interpolated-lm.h"
#include "inputmethod/keyboard/decoder/lm/louds-adapters.h"
#include "inputmethod/keyboard/decoder/proto/decoder-params.pb.h"
#include "inputmethod/keyboard/decoder/proto/keyboard.pb.h"
#include "inputmethod/keyboard/decoder/proto/touch-points.pb.h"
#include "inputmethod/keyboard/lm/louds/writer/word-counts.h"

namespace decoder_bench {

using keyboard::decoder::DecoderParams;
using keyboard::decoder::KeyboardLayout;
using keyboard::decoder::LexiconInterface;
using keyboard::decoder::TouchData;
using keyboard::lm::louds::model_writer::WordBigram;
using keyboard::lm::louds::model_writer::WordCount;

using bench_data::DefaultWordCountsPath;

// Seeded and the same on every platform (the engine and the transforms are
// our own, not the library's distributions).
class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  // Uniform in [0, 1).
  double Uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  // Standard normal (Box-Muller).
  double Gaussian();
  // Uniform in [0, n).
  size_t Below(size_t n) { return static_cast<size_t>(Uniform() * static_cast<double>(n)); }

 private:
  std::mt19937_64 engine_;
};

// kUtf8Bytes: the static model alone. kCodepoints: its words in a test
// lexicon labelled by code points. kWithDynamic: as the service runs, the
// static model beside a learning model of 10,000 of its words, mixed 1.0 to
// 0.2 (the service's default weights).
enum class Labels { kUtf8Bytes, kCodepoints, kWithDynamic };
const char* LabelsName(Labels labels);

// The most frequent words of the list as one static model (unigrams, a small
// synthetic bigram table, prefix look-ahead values), with its byte-labelled
// lexicon and the same words in a code-point-labelled lexicon.
class WordModels {
 public:
  // Fatal when the list cannot be read or the model not built.
  WordModels(const std::string& word_counts_path, size_t num_words, size_t num_bigrams);

  const std::vector<WordCount>& words() const { return words_; }
  const std::vector<WordBigram>& bigrams() const { return bigrams_; }
  keyboard::decoder::lm::LoudsLmAdapter* lm() const { return lm_.get(); }
  // The lexicons and the one model a decoder gets in each mode.
  std::vector<const LexiconInterface*> lexicons(Labels labels) const;
  keyboard::decoder::LanguageModelInterface* model(Labels labels) const;

  // A word drawn with probability in proportion to its count.
  const std::string& DrawWord(Random* random) const;

 private:
  std::vector<WordCount> words_;
  std::vector<double> cumulative_counts_;
  std::vector<WordBigram> bigrams_;
  std::string bytes_;
  std::unique_ptr<keyboard::decoder::lm::LoudsLmAdapter> lm_;
  std::unique_ptr<keyboard::decoder::FakeLexicon> codepoint_lexicon_;
  std::unique_ptr<keyboard::decoder::lm::DynamicLm> dynamic_lm_;
  std::unique_ptr<keyboard::decoder::lm::InterpolatedLm> mixture_;
};

// A decoder over the lexicons and the model of the models' labels, and one
// session of it on the layout (fatal when the session cannot be made).
struct ModelSession {
  std::unique_ptr<keyboard::decoder::DecoderInterface> decoder;
  std::unique_ptr<keyboard::decoder::DecoderSessionInterface> session;
};
ModelSession CreateModelSession(const WordModels& models, Labels labels,
                                const DecoderParams& params, const KeyboardLayout& layout);

// The parameters the Android service decodes with, with the beam given.
DecoderParams ServiceParams(int32_t beam_size = 150);

// BuildQwertyLayout with the keys of the decoder tests (100 wide and 150
// high, as the load test has them); their touch-input helpers place taps
// and strokes on it.
KeyboardLayout QwertyLayout();

// One tap per letter at its key's centre, moved in x and y by Gaussian noise
// of sigma key widths, 100 time units apart.
TouchData NoisyTaps(const std::string& word, double sigma, Random* random);

}  // namespace decoder_bench

#endif  // BENCH_DECODER_SETUP_H_
