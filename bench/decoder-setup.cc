/*
 * Builds the models, decoder sessions and noisy taps that decoder measurements run on. The
 * WordModels constructor works in a fixed order: the word list gives running count totals,
 * DrawWord uses those to pick bigrams, and words and bigrams become one serialized model that is
 * mapped from memory. A Labels value then selects the lexicons and the model that
 * CreateModelSession passes to the decoder factory. These are raw pointers into WordModels, so
 * keep it alive as long as any session made from it.
 */
#include "bench/decoder-setup.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <unordered_set>

#include "inputmethod/keyboard/decoder/android/android-decoder.h"
#include "inputmethod/keyboard/decoder/internal/decoder.h"
#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "inputmethod/keyboard/lm/louds/louds-lm.h"
#include "inputmethod/keyboard/lm/louds/proto/louds-lm.pb.h"
#include "inputmethod/keyboard/lm/louds/writer/arpa-to-louds.h"
#include "mobile/base/logging.h"

namespace decoder_bench {

namespace model_writer = keyboard::lm::louds::model_writer;
using keyboard::decoder::FakeLexicon;
using keyboard::decoder::TouchPoint;

double Random::Gaussian() {
  // Uniform() can return 0 but never 1, so the flip keeps log(u) finite. Each call takes two
  // draws, u before v; changing that alters every later value of a seeded run.
  const double u = 1.0 - Uniform();  // (0, 1]
  const double v = Uniform();
  return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
}

const char* LabelsName(Labels labels) {
  switch (labels) {
    case Labels::kUtf8Bytes:
      return "bytes";
    case Labels::kCodepoints:
      return "codepoints";
    case Labels::kWithDynamic:
      return "static+dynamic";
  }
  return "";
}

WordModels::WordModels(const std::string& word_counts_path, size_t num_words, size_t num_bigrams) {
  words_ = bench_data::ReadWordCountsFile(word_counts_path, num_words);
  double total = 0.0;
  // Counts 5, 3, 2 give totals 5, 8, 10. DrawWord searches these, so they must be complete before
  // the bigram loop.
  for (const WordCount& w : words_) cumulative_counts_.push_back(total += w.count);

  // Bigrams between words drawn by frequency, each four times likelier than
  // the second word alone, so that a context changes the scores.
  Random random(7);
  std::unordered_set<std::string> seen;
  // Repeated pairs use up an attempt without adding a bigram, so the limit ends the loop on short
  // lists and the table may hold fewer than num_bigrams.
  for (size_t attempt = 0; bigrams_.size() < num_bigrams && attempt < 10 * num_bigrams; ++attempt) {
    const std::string& first = DrawWord(&random);
    // The second word is drawn evenly from the first 2000 entries, not by count.
    const WordCount& second = words_[random.Below(std::min<size_t>(words_.size(), 2000))];
    if (!seen.insert(first + " " + second.word).second) continue;
    // Adding log 4 multiplies the probability by four. The cap keeps it below 1: -1.0 + 1.386
    // would be positive and becomes -0.01.
    bigrams_.push_back({first, second.word, std::min(second.log_prob + std::log(4.0f), -0.01f)});
  }

  std::istringstream arpa(model_writer::WordCountsArpa(words_, bigrams_));
  model_writer::ArpaOptions options;
  options.prefix_logps = true;
  model_writer::ModelImage image;
  std::string error;
  CHECK(model_writer::ArpaToModel(arpa, options, &image, nullptr, &error)) << error;
  bytes_ = model_writer::SerializeModel(image);
  std::unique_ptr<keyboard::lm::louds::LoudsLm> lm(
      new keyboard::lm::louds::LoudsLm(keyboard::lm::LoudsLmParams()));
  // The mapped buffer is a member declared before lm_, so it is destroyed after it.
  CHECK(lm->Map(bytes_.data(), bytes_.size()));
  lm_.reset(new keyboard::decoder::lm::LoudsLmAdapter(std::move(lm)));

  // Node numbers in the low half of the positions, which the session's
  // recombination hash reads: in the high half every look-up of the active
  // map would walk one chain of all tokens.
  codepoint_lexicon_.reset(new FakeLexicon(FakeLexicon::Labels::kCodepoints, true,
                                           FakeLexicon::Positions::kLowBits));
  for (const WordCount& w : words_) codepoint_lexicon_->AddWord(w.word, w.log_prob);
  // Prefix values derive from the words, so this follows the last AddWord.
  codepoint_lexicon_->SetPrefixLogProbsFromWords();

  // A user who typed the most frequent words, each a few times: the
  // service's default dynamic model parameters.
  dynamic_lm_.reset(new keyboard::decoder::lm::DynamicLm(3, -10.0f, 13000.0f));
  for (size_t i = 0; i < words_.size() && i < 10000; ++i) {
    // A count of 2,500 gives 3 repetitions. The cap of 1000 is applied in 64 bits, before the
    // narrowing cast.
    const int32_t times = static_cast<int32_t>(std::min<int64_t>(1 + words_[i].count / 1000, 1000));
    CHECK(dynamic_lm_->AddOrIncrementTerm(words_[i].word, "", times, 1) > 0);
  }
  mixture_.reset(
      new keyboard::decoder::lm::InterpolatedLm({{lm_.get(), 1.0f}, {dynamic_lm_.get(), 0.2f}}));
}

std::vector<const LexiconInterface*> WordModels::lexicons(Labels labels) const {
  switch (labels) {
    case Labels::kUtf8Bytes:
      return {lm_->lexicon()};
    case Labels::kCodepoints:
      return {codepoint_lexicon_.get()};
    case Labels::kWithDynamic:
      return {lm_->lexicon(), dynamic_lm_->dynamic_lexicon()};
  }
  return {};
}

// kCodepoints changes only the lexicon; scores still come from the static model.
keyboard::decoder::LanguageModelInterface* WordModels::model(Labels labels) const {
  if (labels == Labels::kWithDynamic) return mixture_.get();
  return lm_.get();
}

const std::string& WordModels::DrawWord(Random* random) const {
  const double target = random->Uniform() * cumulative_counts_.back();
  // Finds the first total above target: with totals 5, 8, 10, a target of 4.9 gives index 0 and 5
  // gives index 1. If rounding lifts target to the last total, the search returns the end, hence
  // the clamp below.
  const size_t i = std::upper_bound(cumulative_counts_.begin(), cumulative_counts_.end(), target) -
                   cumulative_counts_.begin();
  return words_[std::min(i, words_.size() - 1)].word;
}

ModelSession CreateModelSession(const WordModels& models, Labels labels,
                                const DecoderParams& params, const KeyboardLayout& layout) {
  ModelSession made;
  made.decoder = keyboard::decoder::DecoderFactory().CreateDecoder(
      params, models.lexicons(labels), {models.model(labels)});
  // The session is declared after the decoder in ModelSession, so it is destroyed first.
  made.session.reset(made.decoder->CreateSession(layout));
  CHECK(made.session != nullptr);
  return made;
}

DecoderParams ServiceParams(int32_t beam_size) {
  DecoderParams params =
      keyboard::decoder::android::AndroidDecoder::DefaultServiceParams().decoder_params();
  params.set_beam_size(beam_size);
  return params;
}

KeyboardLayout QwertyLayout() {
  KeyboardLayout layout;
  keyboard::decoder::BuildQwertyLayout(keyboard::decoder::kTestKeyWidth,
                                       keyboard::decoder::kTestKeyHeight, &layout);
  return layout;
}

TouchData NoisyTaps(const std::string& word, double sigma, Random* random) {
  // Both axes use the key width: sigma 0.2 on keys 100 wide is 20 units in x and in y.
  const double spread = sigma * keyboard::decoder::kTestKeyWidth;
  TouchData data;
  data.set_is_gesture(false);
  int32_t time = 0;
  for (char letter : word) {
    float x, y;
    CHECK(keyboard::decoder::KeyCentre(static_cast<unsigned char>(letter), &x, &y))
        << "no key for " << letter;
    x += static_cast<float>(random->Gaussian() * spread);
    y += static_cast<float>(random->Gaussian() * spread);
    // The time advances before use, so the first tap is at 100.
    keyboard::decoder::AddPoint(&data, TouchPoint::DOWN, x, y, time += 100);
  }
  return data;
}

}  // namespace decoder_bench
