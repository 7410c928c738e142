// Decoding end to end over a real static model: written by the model writer,
// mapped, and searched through the LOUDS adapters.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/decoder/internal/decoder-session.h"
#include "inputmethod/keyboard/decoder/internal/decoder.h"
#include "inputmethod/keyboard/decoder/internal/testing/decode-once.h"
#include "inputmethod/keyboard/decoder/internal/testing/fake-lexicon.h"
#include "inputmethod/keyboard/decoder/internal/testing/touch-input.h"
#include "inputmethod/keyboard/decoder/lm/louds-adapters.h"
#include "inputmethod/keyboard/decoder/lm/testing/mapped-louds-adapter.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"

namespace keyboard {
namespace decoder {
namespace lm {
namespace {

using ::keyboard::lm::louds::model_writer::ModelBuilder;
using ::keyboard::lm::louds::model_writer::Value;
using ::testing::ElementsAre;

// Nine words and three bigrams after "a", decoded on TestLayout(). Members are declared in the
// order they depend on each other, so they go away in reverse: session, decoder, adapter and last
// the bytes the adapter reads.
class LoudsDecodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ModelBuilder b;
    // No prefix value is added by hand here, so the builder is told to derive them from the words.
    b.options().derive_prefix_logps = true;
    for (const auto& w : std::vector<std::pair<std::string, float>>{
             {"a", -2.0f}, {"cat", -5.0f}, {"cut", -7.0f}, {"car", -6.0f}, {"tea", -6.5f},
             {"caf\xC3\xA9", -8.0f}, {"keyboard", -9.0f}, {"key", -7.5f}, {"board", -8.5f}}) {
      b.AddWord(w.first, Value::LogProb(w.second));
    }
    b.AddNgram({"a", "cat"}, Value::LogProb(-1.0f));
    b.AddNgram({"a", "tea"}, Value::LogProb(-2.0f));
    b.AddNgram({"a", "car"}, Value::LogProb(-1.5f));
    bytes_ = ::keyboard::lm::louds::model_writer::BuildModelBytes(&b);
    adapter_ = testing::MapLoudsLmAdapter(bytes_);
    ASSERT_NE(adapter_, nullptr);
    // One adapter serves twice: its lexicon bounds the words the search can spell, and its model
    // scores them.
    decoder_.reset(new Decoder(DecoderParams(), {adapter_->lexicon()}, {adapter_.get()}));
    session_.reset(decoder_->CreateSession(TestLayout()));
    ASSERT_NE(session_, nullptr);
  }

  std::vector<DecoderResult> Decode(const TouchData& data, const std::string& context = "") {
    return DecodeOnce(session_.get(), data, context);
  }

  // What the model itself says of the words after the context.
  float Score(const std::string& context, const std::vector<StringPiece>& words) {
    // Asks the adapter the decoder itself uses, so lm_score() can be compared exactly, whatever
    // rounding the stored values went through.
    std::unique_ptr<LanguageModelScorerInterface> scorer(adapter_->NewScorerOrNull(context, ""));
    return scorer->Score(words);
  }

  std::string bytes_;
  std::unique_ptr<LoudsLmAdapter> adapter_;
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<DecoderSessionInterface> session_;
};

TEST_F(LoudsDecodingTest, ExactAndCorrectedTaps) {
  std::vector<DecoderResult> results = Decode(Taps("cat"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "cat");
  // Taps that fit their letters exactly cost nothing.
  EXPECT_EQ(results[0].spatial_score(), 0.0f);
  EXPECT_EQ(results[0].lm_score(), Score("", {"cat"}));

  results = Decode(Taps("cst"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "cat");
  // The middle tap is on s where the word has a. The distance gives -(1 / 0.7)^2, about -2.04, and
  // the wrong letter takes off another 4, about -6.04 in all.
  const float a_score = -(1.0f / 0.7f) * (1.0f / 0.7f);
  EXPECT_FLOAT_EQ(results[0].spatial_score(), a_score - 4.0f);
}

TEST_F(LoudsDecodingTest, LexiconFallBackForAWordTheModelCannotScore) {
  // A second lexicon holds a word the model does not know.
  FakeLexicon user_words(FakeLexicon::Labels::kCodepoints);
  user_words.AddWord("zap", -3.0f);
  decoder_.reset(new Decoder(DecoderParams(), {adapter_->lexicon(), &user_words}, {adapter_.get()}));
  // A session belongs to the decoder that made it, so the new decoder needs a new session.
  session_.reset(decoder_->CreateSession(TestLayout()));
  // Makes sure of the premise: the model has no score for "zap", so the one below must come from
  // the lexicon.
  ASSERT_EQ(Score("", {"zap"}), -INFINITY);
  std::vector<DecoderResult> results = Decode(Taps("zap"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "zap");
  // The lexicon's -3 with a further 5 taken off.
  EXPECT_EQ(results[0].lm_score(), -8.0f);
  // Words of both lexicons are found side by side.
  results = Decode(Taps("cat"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "cat");
}

TEST_F(LoudsDecodingTest, TwoWordsAcrossASpaceTap) {
  const std::vector<DecoderResult> results = Decode(Taps("a cat"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "a cat");
  // The letters are tapped exactly, so the whole -5 comes from the space between the words.
  EXPECT_EQ(results[0].spatial_score(), -5.0f);
  // Each word is scored after the ones before it and the log probabilities add up: about -1 for
  // "cat" after "a", plus about -2 for "a", is about -3.
  EXPECT_EQ(results[0].lm_score(), Score("", {"a", "cat"}) + Score("", {"a"}));
}

TEST_F(LoudsDecodingTest, LiteralWithALetterThatHasNoKey) {
  // 0xE9 is one code point, but two bytes in the lexicon, C3 A9. The literal letter has to match
  // the assembled code point, as no key can stand for it.
  const std::vector<DecoderResult> results = Decode(Literal({'c', 'a', 'f', 0xE9}));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "caf\xC3\xA9");
  EXPECT_EQ(results[0].lm_score(), Score("", {"caf\xC3\xA9"}));
}

TEST_F(LoudsDecodingTest, PredictionOnly) {
  // No touch points, and a context that ends in a space, leave only the next word to predict.
  const std::vector<DecoderResult> results = Decode(TouchData(), "a ");
  ASSERT_GE(results.size(), 3u);
  // The bigrams rank cat at -1, car at -1.5 and tea at -2. The model's predictions arrive in byte
  // order, with "car" first, so the decoder must have sorted them by score.
  EXPECT_THAT(std::vector<std::string>({results[0].word(), results[1].word(), results[2].word()}),
              ElementsAre("cat", "car", "tea"));
  for (size_t i = 1; i < results.size(); ++i) {
    EXPECT_GE(results[i - 1].total_score(), results[i].total_score());
    EXPECT_EQ(results[i].spatial_score(), 0.0f);
  }
}

TEST_F(LoudsDecodingTest, ShortAndLongGestures) {
  std::vector<DecoderResult> results = Decode(Gesture("cat"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "cat");
  // "key" and "board" are words as well, so the full stroke has to win over its own parts.
  results = Decode(Gesture("keyboard"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "keyboard");
}

// Pins every result of a fixed batch of decodes, bit for bit: a change that
// should leave results alone (an optimisation, another build) must keep this.
TEST(LoudsDecodingDigestTest, ResultsStayBitForBit) {
  // The digest rests on what is fixed here: the model's sizes, the beam, the choice of words and
  // the jitter. A change to one of them can move it with the decoder untouched.
  const auto model = ::keyboard::lm::louds::model_writer::BuildSyntheticModel(3000, 12000);
  const std::unique_ptr<LoudsLmAdapter> adapter = testing::MapLoudsLmAdapter(model.bytes);
  ASSERT_NE(adapter, nullptr);
  DecoderParams params;
  params.set_beam_size(150);
  const Decoder decoder(params, {adapter->lexicon()}, {adapter.get()});
  std::unique_ptr<DecoderSessionInterface> session(decoder.CreateSession(TestLayout()));

  std::vector<std::string> words;
  // Takes the first twelve words, by term id, of 3 to 9 lower-case ASCII letters.
  for (const std::string& w : model.words_by_term_id) {
    if (w.size() >= 3 && w.size() <= 9 &&
        w.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) {
      words.push_back(w);
    }
    if (words.size() == 12) break;
  }
  ASSERT_EQ(words.size(), 12u);

  uint32_t seed = 12345;
  // A small linear congruential generator kept in the test, so the offsets do not depend on a
  // library. Unsigned overflow wraps by definition. The shift drops the low bits, the weakest in
  // such a generator, and % 81 less 40 gives whole offsets from -40 to 40.
  const auto jitter = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<float>((seed >> 8) % 81) - 40.0f;
  };
  uint64_t digest = 1469598103934665603ull;
  const auto mix = [&digest](const void* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      // Xor first, then multiply, the order of FNV-1a; swapping the two gives another digest.
      digest = (digest ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
    }
  };
  size_t total_results = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    // Words 2, 5, 8 and 11 are gestures, the other eight are taps.
    TouchData data = i % 3 == 2 ? Gesture(words[i], 15.0f) : Taps(words[i]);
    if (!data.is_gesture()) {
      for (TouchPoint& p : *data.mutable_touch_points()) {
        // Two draws for each point, x before y. The order counts, since every draw moves the seed
        // on for the words that follow.
        p.set_x(p.x() + jitter());
        p.set_y(p.y() + jitter());
      }
    }
    // Odd words are decoded after the word before them. Gestures fall on even and odd indexes
    // alike, so both kinds of input run with and without context.
    const std::vector<DecoderResult> results =
        DecodeOnce(session.get(), data, i % 2 == 0 ? "" : words[i - 1] + " ");
    total_results += results.size();
    for (const DecoderResult& r : results) {
      mix(r.word().data(), r.word().size());
      // The floats are mixed in as raw bytes, so a change in the last bit of a score shows.
      const float scores[2] = {r.spatial_score(), r.lm_score()};
      mix(scores, sizeof(scores));
    }
  }
  // More than one result a word on average, so the digest cannot stand for nearly empty decodes.
  EXPECT_GT(total_results, 12u);
  EXPECT_EQ(digest, 0x83b5adce4215ee2eull) << std::hex << "digest 0x" << digest;
}

}  // namespace
}  // namespace lm
}  // namespace decoder
}  // namespace keyboard
