/*
 * Measures how much processor time a decoder spends on learning, decoding and pruning random
 * words. RunLoadTest draws a seed and passes it to RunLoadTestWithSeed, which sets the layout,
 * loads the dynamic model, builds a pool of words and then runs the timed rounds. The rounds share
 * one generator, one pool and one model, so a later round works on what earlier ones taught.
 */
#include "inputmethod/keyboard/decoder/android/load-test.h"

#include <ctime>
#include <vector>

#include "inputmethod/keyboard/decoder/android/android-decoder.h"
#include "inputmethod/keyboard/decoder/internal/decoder-result.h"
#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "mobile/base/logging.h"

namespace keyboard {
namespace decoder {
namespace android {
namespace load_test {
namespace {

// Processor-clock ticks to milliseconds at 1,000,000 ticks per second,
// divided by the number of operations timed.
constexpr double kMsPerAddedTerm = 3.3333333333333335e-7;
// One tick is 0.001 ms and 100 decodes are timed, so the factor is 0.001 / 100.
constexpr double kMsPerDecodedTerm = 1e-5;
constexpr double kMsPerTick = 0.001;

}  // namespace

std::string RandomWord(std::mt19937* generator, std::uniform_int_distribution<int>* bytes,
                       std::uniform_int_distribution<int>* lengths) {
  // The length is drawn before the bytes; changing that order would give other words for the same
  // seed.
  const int length = (*lengths)(*generator);
  std::string word;
  word.reserve(length);
  for (int i = 0; i < length; ++i) word.push_back(static_cast<char>((*bytes)(*generator)));
  return word;
}

bool RunLoadTest(int32_t rounds, bool ascii, AndroidDecoder* decoder) {
  std::random_device random_device;
  return internal::RunLoadTestWithSeed(rounds, ascii, decoder, random_device());
}

namespace internal {

bool RunLoadTestWithSeed(int32_t rounds, bool ascii, AndroidDecoder* decoder,
                         std::mt19937::result_type seed) {
  std::mt19937 generator(seed);
  // Both bounds are inclusive. The byte range includes 0, so those words can contain NUL
  // characters.
  std::uniform_int_distribution<int> bytes = ascii ? std::uniform_int_distribution<int>('a', 'z')
                                                   : std::uniform_int_distribution<int>(0, 255);
  std::uniform_int_distribution<int> lengths(1, 10);

  KeyboardLayout layout;
  BuildQwertyLayout(100.0f, 150.0f, &layout);
  decoder->SetKeyboardLayout(layout);
  decoder->LoadOrCreateDynamicLm(kLoadTestLmFilename, true);

  const int32_t max_vocabulary_size =
      decoder->params().dynamic_lm_params().max_vocabulary_size();
  std::vector<std::string> words;
  // Twice the vocabulary limit gives the model more words than it may keep: a limit of 5000 makes
  // 10000. Widening before the multiplication avoids 32-bit overflow.
  const int64_t num_words = 2 * static_cast<int64_t>(max_vocabulary_size);
  // A negative count would become a huge size_t and make reserve throw.
  words.reserve(num_words > 0 ? num_words : 0);
  for (int64_t i = 0; i < num_words; ++i) {
    words.push_back(RandomWord(&generator, &bytes, &lengths));
  }
  // Nothing to pick from; the service's parameters never come to this.
  if (words.empty()) return true;
  // Needs a non-empty pool, since size() - 1 would wrap around at 0.
  std::uniform_int_distribution<size_t> pick(0, words.size() - 1);

  std::vector<DecoderResult> results;
  for (int32_t round = 0; round < rounds; ++round) {
    LOG(INFO) << "Round " << round;

    // clock() counts the process's processor time, so time spent waiting is not included.
    clock_t start = clock();
    // Three terms in each of 1000 passes make the 3000 that kMsPerAddedTerm divides by; change
    // them together.
    for (int i = 0; i < 1000; ++i) {
      const std::string& w1 = words[pick(generator)];
      const std::string& w2 = words[pick(generator)];
      const std::string& w3 = words[pick(generator)];
      // Teaches a word without context, then one after a single word, then one after two.
      decoder->AddOrIncrementTerm(kLoadTestLmFilename, w1, "", 1, 1);
      decoder->AddOrIncrementTerm(kLoadTestLmFilename, w2, w1, 1, 1);
      decoder->AddOrIncrementTerm(kLoadTestLmFilename, w3, w1 + " " + w2, 1, 1);
    }
    LOG(INFO) << "  Added 3000 terms: " << (clock() - start) * kMsPerAddedTerm
              << " ms per term.";

    start = clock();
    for (int i = 0; i < 100; ++i) {
      const std::string& w1 = words[pick(generator)];
      const std::string& w2 = words[pick(generator)];
      const std::string& w3 = words[pick(generator)];
      // The vector is reused, so results of the previous decode are dropped first.
      results.clear();
      decoder->DecodeLiteral(w3, w1 + " " + w2, true, &results);
    }
    LOG(INFO) << "  Decoded 100 terms: " << (clock() - start) * kMsPerDecodedTerm
              << " ms per term.";

    start = clock();
    decoder->PruneDynamicLmIfNeeded(kLoadTestLmFilename);
    LOG(INFO) << "  PruneDynamicLmIfNeeded: " << (clock() - start) * kMsPerTick
              << " ms total.";

    // The check is skipped when the static models do not know the word.
    if (decoder->IsInVocabulary(AndroidDecoder::kStaticLms, "the")) {
      results.clear();
      decoder->DecodeLiteral("the", "", true, &results);
      // An empty list fails the check as well.
      if (results.empty()) results.emplace_back();
      CHECK("the" == results[0].word());
    }
  }
  return true;
}

}  // namespace internal
}  // namespace load_test
}  // namespace android
}  // namespace decoder
}  // namespace keyboard
