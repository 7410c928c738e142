// decoder_accuracy: how often the decoder gives back the word that was typed.
//
//   decoder_accuracy [--tiny] [--words_per_level=N] [--num_words=N]
//                    [--word_counts=PATH]
//
// Words drawn by frequency from the static model of the most frequent words
// (60,000 by default) are typed as taps on QWERTY keys 100 wide, with
// Gaussian noise around the key centres of 0.25, 0.4 and 0.55 key widths
// (fixed seeds, 2,000 words per level by default), and decoded with the
// service's parameters and no context. For each level: top-1 and top-3 word
// accuracy, beside the accuracy of taking the nearest key of every tap.
// --tiny is the quick smoke run of CI: 1,000 words, 20 per level.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/decoder-setup.h"
#include "inputmethod/keyboard/decoder/internal/decoder.h"
#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "inputmethod/keyboard/decoder/internal/touch-sequence.h"
#include "mobile/base/logging.h"

namespace {

using namespace decoder_bench;  // NOLINT
using keyboard::decoder::DecoderResult;
using keyboard::decoder::DecoderSessionInterface;
using keyboard::decoder::Keyboard;
using keyboard::decoder::LanguageModelInterface;
using keyboard::decoder::TouchSequence;

constexpr double kSigmas[] = {0.25, 0.4, 0.55};

bool Flag(const char* arg, const char* name, const char** value) {
  const size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  *value = arg + n + 1;
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: decoder_accuracy [--tiny] [--words_per_level=N] [--num_words=N] "
               "[--word_counts=PATH]\n");
  return 1;
}

bool PositiveNumber(const char* text, long* out) {
  char* end = nullptr;
  *out = std::strtol(text, &end, 10);
  return *text != '\0' && *end == '\0' && *out > 0;
}

// The nearest key of every tap, as the session's touch sequence finds them.
std::string NearestKeys(const Keyboard& keyboard, const DecoderParams& params,
                        const TouchData& taps) {
  TouchSequence sequence(taps, 0,
                         keyboard::decoder::kTestKeyWidth * params.gesture_resample_step());
  sequence.ComputeScores(keyboard, params);
  std::string letters;
  for (int32_t code : sequence.NearestKeyString()) letters.push_back(static_cast<char>(code));
  return letters;
}

}  // namespace

int main(int argc, char** argv) {
  long words_per_level = 2000;
  long num_words = 60000;
  std::string path = DefaultWordCountsPath();
  for (int i = 1; i < argc; ++i) {
    const char* value = nullptr;
    if (std::strcmp(argv[i], "--tiny") == 0) {
      words_per_level = 20;
      num_words = 1000;
    } else if (Flag(argv[i], "--words_per_level", &value)) {
      if (!PositiveNumber(value, &words_per_level)) return Usage();
    } else if (Flag(argv[i], "--num_words", &value)) {
      if (!PositiveNumber(value, &num_words) || num_words > 65532) return Usage();
    } else if (Flag(argv[i], "--word_counts", &value)) {
      path = value;
    } else {
      return Usage();
    }
  }

  const WordModels models(path, static_cast<size_t>(num_words), 0);
  const DecoderParams params = ServiceParams();
  const KeyboardLayout layout = QwertyLayout();
  const std::unique_ptr<Keyboard> keyboard = Keyboard::Create(layout);
  CHECK(keyboard != nullptr);
  const ModelSession decoding = CreateModelSession(models, Labels::kUtf8Bytes, params, layout);
  DecoderSessionInterface* session = decoding.session.get();

  std::printf("%ld words drawn by frequency from the %zu most frequent, typed as noisy taps\n",
              words_per_level, models.words().size());
  std::printf("%-8s %12s %12s %12s %14s\n", "sigma", "nearest-key", "top-1", "top-3",
              "ms per decode");
  for (size_t level = 0; level < sizeof(kSigmas) / sizeof(kSigmas[0]); ++level) {
    const double sigma = kSigmas[level];
    Random random(1000 + level);
    long nearest = 0, top1 = 0, top3 = 0;
    double seconds = 0.0;
    for (long n = 0; n < words_per_level; ++n) {
      const std::string& word = models.DrawWord(&random);
      const TouchData taps = NoisyTaps(word, sigma, &random);
      if (NearestKeys(*keyboard, params, taps) == word) ++nearest;
      std::vector<DecoderResult> results;
      const auto start = std::chrono::steady_clock::now();
      session->SetTouchData(taps, "", "");
      session->Decode(&results, nullptr);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      for (size_t r = 0; r < results.size() && r < 3; ++r) {
        if (results[r].word() != word) continue;
        if (r == 0) ++top1;
        ++top3;
        break;
      }
    }
    const double count = static_cast<double>(words_per_level);
    std::printf("%-8.2f %11.1f%% %11.1f%% %11.1f%% %14.3f\n", sigma, 100.0 * nearest / count,
                100.0 * top1 / count, 100.0 * top3 / count, 1000.0 * seconds / count);
  }
  return 0;
}
