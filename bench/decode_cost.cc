// decode_cost: a fixed number of decodes through the service, for counting
// instructions under callgrind.
//
//   decode_cost MODEL.louds taps|dynamic|gesture PASSES [WORDS]
//
// MODEL is a static model (for the figures: the committed word counts as
// unigrams with prefix look-ahead values, from arpa_to_louds --word_counts
// --prefix_logps). The service runs with its own parameters on the QWERTY
// test keys (100 by 150). WORDS words of 3 to 9 letters, taken evenly from
// the committed list, are decoded PASSES times each, in turn, without
// context:
//   taps     one tap per letter near its key's centre, moved by a fixed
//            pattern of offsets;
//   dynamic  the same taps with a learning model beside the static one that
//            has learned 5,000 of the listed words;
//   gesture  one stroke through the letters' key centres, 12 samples a
//            letter.
// Two runs that differ only in PASSES give the cost of one decode as the
// difference of their counts over the difference of their decodes. The
// program prints a digest of every result so that two builds can be checked
// to decode alike.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/word-counts-file.h"
#include "inputmethod/keyboard/decoder/android/android-decoder.h"
#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "inputmethod/keyboard/decoder/internal/testing/touch-input.h"
#include "mobile/base/logging.h"
#include "testing/temp_dir.h"

namespace {

using keyboard::decoder::DecoderResult;
using keyboard::decoder::KeyboardLayout;
using keyboard::decoder::android::AndroidDecoder;

constexpr int kLearnedWords = 5000;
constexpr int kSamplesPerLetter = 12;

struct Input {
  std::vector<int32_t> pointer_ids, xs, ys, times;
};

bool AllLowerAscii(const std::string& word) {
  for (char c : word) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

Input Taps(const std::string& word) {
  Input in;
  int32_t i = 0;
  for (char c : word) {
    float x, y;
    CHECK(keyboard::decoder::KeyCentre(static_cast<unsigned char>(c), &x, &y));
    in.pointer_ids.push_back(0);
    in.xs.push_back(static_cast<int32_t>(x) + (i % 3 - 1) * 17);
    in.ys.push_back(static_cast<int32_t>(y) + (i % 2) * 21);
    in.times.push_back(100 * i);
    ++i;
  }
  return in;
}

// The stroke's samples split each letter's segment (from the centre before;
// the first letter's all lie on its centre) in kSamplesPerLetter steps.
Input Gesture(const std::string& word) {
  Input in;
  float px = 0.0f, py = 0.0f;
  int32_t time = 0;
  for (size_t i = 0; i < word.size(); ++i) {
    float x, y;
    CHECK(keyboard::decoder::KeyCentre(static_cast<unsigned char>(word[i]), &x, &y));
    if (i == 0) {
      px = x;
      py = y;
    }
    for (int s = 1; s <= kSamplesPerLetter; ++s) {
      const float f = static_cast<float>(s) / kSamplesPerLetter;
      in.pointer_ids.push_back(0);
      in.xs.push_back(static_cast<int32_t>(px + f * (x - px)));
      in.ys.push_back(static_cast<int32_t>(py + f * (y - py)));
      in.times.push_back(time += 10);
    }
    px = x;
    py = y;
  }
  return in;
}

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof(u));
  return u;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: decode_cost MODEL.louds taps|dynamic|gesture PASSES [WORDS]\n");
    return 1;
  }
  const std::string model = argv[1];
  const std::string mode = argv[2];
  const int passes = std::atoi(argv[3]);
  const int num_words = argc == 5 ? std::atoi(argv[4]) : 100;
  if ((mode != "taps" && mode != "dynamic" && mode != "gesture") || passes < 0 ||
      num_words <= 0) {
    std::fprintf(stderr, "bad arguments\n");
    return 1;
  }

  const auto counts = bench_data::ReadWordCountsFile(bench_data::DefaultWordCountsPath(), 0);
  std::vector<std::string> candidates;
  for (const auto& entry : counts) {
    if (entry.word.size() >= 3 && entry.word.size() <= 9 && AllLowerAscii(entry.word)) {
      candidates.push_back(entry.word);
    }
  }
  CHECK(!candidates.empty());
  std::vector<std::string> words;
  for (int i = 0; i < num_words; ++i) {
    words.push_back(candidates[(static_cast<size_t>(i) * 7919 + 13) % candidates.size()]);
  }

  AndroidDecoder service(AndroidDecoder::DefaultServiceParams());
  KeyboardLayout layout;
  keyboard::decoder::BuildQwertyLayout(keyboard::decoder::kTestKeyWidth,
                                       keyboard::decoder::kTestKeyHeight, &layout);
  service.SetKeyboardLayout(layout);
  CHECK(keyboard::decoder::android::LoadLoudsLmFromFile(&service, "main", model))
      << "cannot load " << model;
  testing_support::TempDir dir;
  if (mode == "dynamic") {
    const std::string path = dir.File("user.dlm");
    CHECK(service.LoadOrCreateDynamicLm(path, true));
    std::string previous;
    for (int i = 0; i < kLearnedWords; ++i) {
      const std::string& word = counts[(static_cast<size_t>(i) * 13 + 5) % counts.size()].word;
      for (int n = 0; n <= i % 3; ++n) service.AddOrIncrementTerm(path, word, previous, 1, i);
      previous = word;
    }
  }

  const bool gesture = mode == "gesture";
  std::vector<Input> inputs;
  for (const std::string& word : words) inputs.push_back(gesture ? Gesture(word) : Taps(word));

  uint64_t digest = 1469598103934665603ull;
  const auto mix = [&digest](uint64_t v) { digest = (digest ^ v) * 1099511628211ull; };
  std::vector<DecoderResult> results;
  for (int p = 0; p < passes; ++p) {
    for (const Input& in : inputs) {
      results.clear();
      const float confidence = service.DecodeTouch("", "", gesture, false, in.pointer_ids, in.xs,
                                                   in.ys, in.times, false, &results);
      mix(Bits(confidence));
      for (const DecoderResult& r : results) {
        for (char c : r.word()) mix(static_cast<unsigned char>(c));
        mix(Bits(r.spatial_score()));
        mix(Bits(r.lm_score()));
      }
    }
  }
  std::printf("%s: %d decodes, digest %016llx\n", mode.c_str(), passes * num_words,
              static_cast<unsigned long long>(digest));
  return 0;
}
