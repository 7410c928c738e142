// Decoding end to end: the real decoder over a static model built by the
// model writer and a dynamic model in a temporary folder.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/decoder/android/android-decoder.h"
#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "inputmethod/keyboard/decoder/internal/testing/result-words.h"
#include "inputmethod/keyboard/decoder/internal/testing/touch-input.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"
#include "mobile/base/input_limits.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "testing/temp_file.h"

namespace keyboard {
namespace decoder {
namespace android {
namespace {

using ::keyboard::lm::LoudsLmParams;
using ::keyboard::lm::louds::model_writer::BuildModelBytes;
using ::keyboard::lm::louds::model_writer::ModelBuilder;
using ::keyboard::lm::louds::model_writer::Value;
using ::testing::Contains;
using ::testing::Not;

// The fixture writes a seven-word static model to a temporary file, gives the decoder a QWERTY
// layout and loads that file under the name "main". Touch() turns a word into taps or a stroke at
// its keys and hands back the decoder's confidence, while literal decodes call the decoder
// directly. The tests then compare words, scores, confidence and captured log texts. Those that
// learn words add a dynamic model, addressed by its file path in every later call. GoogleTest
// builds a new fixture for each test, so nothing learned in one reaches the next.
class DecodeTest : public ::testing::Test {
 protected:
  DecodeTest() : decoder_(AndroidDecoder::DefaultServiceParams()) {
    LoudsLmParams params;
    // Capitalised here but added below as "zonk": the bad-word test holds only if the match
    // ignores case.
    params.add_badwords("Zonk");
    ModelBuilder builder;
    builder.SetParams(params);
    builder.AddWord("the", Value::LogProb(-2.0f));
    builder.AddWord("then", Value::LogProb(-5.0f));
    builder.AddWord("they", Value::LogProb(-4.5f));
    builder.AddWord("cat", Value::LogProb(-5.0f));
    builder.AddWord("car", Value::LogProb(-5.5f));
    // Likelier than its neighbour "zone" (-3 against -6), so when "zonk" is not first in a decode,
    // its own probability is not the reason.
    builder.AddWord("zonk", Value::LogProb(-3.0f));
    builder.AddWord("zone", Value::LogProb(-6.0f));
    // After "the", "cat" (-0.5) beats "car" (-1.5) and also every single-word value above, the
    // best of which is -2 for "the" itself. PredictionFollowsTheContext relies on this order.
    builder.AddNgram({"the", "cat"}, Value::LogProb(-0.5f));
    builder.AddNgram({"the", "car"}, Value::LogProb(-1.5f));
    model_.reset(new testing_support::TempFile(BuildModelBytes(&builder)));
    KeyboardLayout layout;
    BuildQwertyLayout(kTestKeyWidth, kTestKeyHeight, &layout);
    decoder_.SetKeyboardLayout(layout);
    // ASSERT_* cannot be used in a constructor, so a failed load is recorded and the test body
    // still runs, without the static model.
    EXPECT_TRUE(LoadLoudsLmFromFile(&decoder_, "main", model_->path()));
  }

  // Taps (or a stroke) through the centres of the word's keys, off by a few
  // pixels.
  float Touch(const std::string& word, bool gesture, std::vector<DecoderResult>* results) {
    // One sample per letter, 80 apart in time: "the" gives times 0, 80 and 160. The word must
    // consist of single-byte characters that have a key, since it is walked byte by byte.
    std::vector<int32_t> ids, xs, ys, times;
    for (size_t i = 0; i < word.size(); ++i) {
      float x = 0.0f, y = 0.0f;
      // The cast keeps a byte above 0x7F from turning negative where char is signed. A missing key
      // fails the test but the loop goes on, with the point left at 0, 0 before the offset.
      EXPECT_TRUE(KeyCentre(static_cast<unsigned char>(word[i]), &x, &y)) << word[i];
      ids.push_back(0);
      xs.push_back(static_cast<int32_t>(x) + 9);
      ys.push_back(static_cast<int32_t>(y) - 7);
      times.push_back(static_cast<int32_t>(i) * 80);
    }
    // Only taps carry the word as their literal; a stroke has to be recognised from its points
    // alone.
    return decoder_.DecodeTouch(gesture ? "" : word, "", gesture, false, ids, xs, ys, times,
                                false, results);
  }

  // Declared before decoder_, so it is destroyed after it and the model file outlasts the decoder
  // that loaded it.
  std::unique_ptr<testing_support::TempFile> model_;
  AndroidDecoder decoder_;
};

TEST_F(DecodeTest, TapsAndLiterals) {
  std::vector<DecoderResult> results;
  const float confidence = Touch("the", false, &results);
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "the");
  // The numerator is -16 and half of it -8, so a total score of -10 would give 0.8, and one of -4
  // would give 2, capped to 1.
  EXPECT_FLOAT_EQ(confidence, std::min((3 * -2.0f + -10.0f) / results[0].total_score() * 0.5f,
                                       1.0f));
  EXPECT_LE(results.size(), 20u);
  results.clear();
  decoder_.DecodeLiteral("cat", "", true, &results);
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "cat");
}

// In a touch decode the literal only lends its code points to the taps: one
// past its bound is not attached, and the taps are decoded as without it.
TEST_F(DecodeTest, TouchLiteralPastItsBoundIsNotAttached) {
  std::vector<DecoderResult> plain;
  std::vector<int32_t> ids, xs, ys, times;
  for (char c : std::string("the")) {
    float x = 0.0f, y = 0.0f;
    ASSERT_TRUE(KeyCentre(c, &x, &y));
    ids.push_back(0);
    xs.push_back(static_cast<int32_t>(x));
    ys.push_back(static_cast<int32_t>(y));
    // The size is taken before the push, so the times are 0, 80 and 160.
    times.push_back(static_cast<int32_t>(times.size()) * 80);
  }
  const float plain_confidence =
      decoder_.DecodeTouch("", "", false, false, ids, xs, ys, times, false, &plain);
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(plain[0].word(), "the");
  // Capturing starts after the plain decode, so the check at the end covers just the decodes with
  // an overlong literal.
  testing_support::LogCapture log;
  for (const std::string& literal :
       {std::string(16385, 'a'), std::string(input_limits::kMaxLiteralBytes + 1, 'a')}) {
    SCOPED_TRACE(literal.size());
    std::vector<DecoderResult> results;
    // Compared exactly, not approximately: the dropped literal must leave the computation itself
    // unchanged.
    EXPECT_EQ(decoder_.DecodeTouch(literal, "", false, false, ids, xs, ys, times, false, &results),
              plain_confidence);
    // Fatal on a mismatch, because the loop indexes both lists by the size of one.
    ASSERT_EQ(results.size(), plain.size());
    for (size_t i = 0; i < results.size(); ++i) {
      EXPECT_EQ(results[i].word(), plain[i].word());
      EXPECT_EQ(results[i].total_score(), plain[i].total_score());
    }
  }
  EXPECT_THAT(log.TextsAt(6), ::testing::IsEmpty());
}

// Each bound on what the application hands over, at the bound and one past.
TEST_F(DecodeTest, InputPastItsBoundsIsRefused) {
  testing_support::LogCapture log;
  // The service's own refusals, since the last look.
  auto refusals = [&log]() {
    // Keeps the texts that name android-decoder.cc and cuts each after the first space following
    // that name, leaving the bare message. With no such space, npos + 1 wraps to 0 and the whole
    // text is kept. The clear also drops records from other sources, so each call reports only
    // what came since the last one.
    std::vector<std::string> found;
    for (const std::string& text : log.TextsAt(6)) {
      const size_t at = text.find("android-decoder.cc:");
      if (at != std::string::npos) found.push_back(text.substr(text.find(' ', at) + 1));
    }
    log.Clear();
    return found;
  };
  using ::testing::ElementsAre;
  using ::testing::IsEmpty;
  // Literals at the bound of code points and one past, in one-byte and
  // four-byte letters; one of more bytes than four per code point allowed is
  // refused unread, even when it is not UTF-8.
  const int letters = static_cast<int>(input_limits::kMaxLiteralCodepoints);
  auto repeat = [](const std::string& unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
  };
  const std::string refused = " bytes refused: more than " + std::to_string(letters) +
                              " code points\n";
  struct LiteralCase {
    std::string literal;
    bool accepted;
  };
  const std::string four_bytes = "\xF0\x9F\x98\x80";
  for (const LiteralCase& c : std::vector<LiteralCase>{
           {repeat("a", letters), true},
           {repeat(four_bytes, letters), true},
           {repeat("a", letters + 1), false},
           {repeat(four_bytes, letters) + "a", false},
           {std::string(input_limits::kMaxLiteralBytes + 1, '\xFF'), false}}) {
    SCOPED_TRACE(c.literal.size());
    std::vector<DecoderResult> results;
    const float confidence = decoder_.DecodeLiteral(c.literal, "", true, &results);
    if (c.accepted) {
      // An accepted literal need not resemble any word of the model, so the test asks only that no
      // refusal was logged.
      EXPECT_THAT(refusals(), IsEmpty());
    } else {
      EXPECT_EQ(confidence, 0.0f);
      EXPECT_TRUE(results.empty());
      EXPECT_THAT(refusals(), ElementsAre("Literal of " + std::to_string(c.literal.size()) +
                                          refused));
    }
  }

  // Taps at their bound and one past, refused by the touch sequence.
  for (int taps : {input_limits::kMaxKeptTaps, input_limits::kMaxKeptTaps + 1}) {
    std::vector<DecoderResult> results;
    const std::vector<int32_t> zeros(taps, 0), xs(taps, 250), ys(taps, 75);
    decoder_.DecodeTouch("", "", false, false, zeros, xs, ys, zeros, false, &results);
    // Read directly rather than through refusals(), which would filter out a message logged from
    // another source file.
    const std::vector<std::string> errors = log.TextsAt(6);
    log.Clear();
    EXPECT_EQ(errors.size(), taps > input_limits::kMaxKeptTaps ? 1u : 0u) << taps;
    if (taps > input_limits::kMaxKeptTaps) {
      EXPECT_TRUE(results.empty());
    }
  }

  // A context past its bound is taken as none; the decode goes on.
  std::vector<DecoderResult> results;
  decoder_.DecodeLiteral("cat", std::string(input_limits::kMaxContextBytes, 'a'), true, &results);
  EXPECT_THAT(refusals(), IsEmpty());
  results.clear();
  decoder_.DecodeLiteral("cat", std::string(input_limits::kMaxContextBytes + 1, 'a'), true,
                         &results);
  EXPECT_THAT(refusals(),
              ElementsAre("Context of 65537 bytes taken as none: longer than 65536\n"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "cat");

  testing_support::TempDir dir;
  const std::string user = dir.File("user.dlm");
  ASSERT_TRUE(decoder_.LoadOrCreateDynamicLm(user, true));
  const std::string longest(input_limits::kMaxWordBytes, 'q');
  decoder_.AddOrIncrementTerm(user, longest, "", 2, 1);
  EXPECT_EQ(decoder_.GetNgramCountInDynamicLm(user, longest, ""), 2);
  EXPECT_THAT(refusals(), IsEmpty());
  decoder_.AddOrIncrementTerm(user, longest + "q", "", 2, 1);
  decoder_.SetNgramCountInDynamicLm(user, longest + "q", "", 5, 1);
  // The look-up returns 0 and logs no refusal of its own: the two expected below come from the add
  // and the set.
  EXPECT_EQ(decoder_.GetNgramCountInDynamicLm(user, longest + "q", ""), 0);
  EXPECT_THAT(refusals(), ElementsAre("Term of 257 bytes refused: longer than 256\n",
                                      "Term of 257 bytes refused: longer than 256\n"));
}

TEST_F(DecodeTest, GesturesAreSure) {
  std::vector<DecoderResult> results;
  const float confidence = Touch("the", true, &results);
  ASSERT_FALSE(results.empty());
  // The same letters as in TapsAndLiterals, but the confidence must be exactly 1 rather than
  // follow from the score.
  EXPECT_EQ(confidence, 1.0f);
}

TEST_F(DecodeTest, PredictionFollowsTheContext) {
  std::vector<DecoderResult> results;
  // With an empty literal the decoder predicts the next word from the context alone.
  decoder_.DecodeLiteral("", "the", true, &results);
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "cat");
  EXPECT_THAT(ResultWords(results), Contains("car"));
  // 0xC3 opens a two-byte UTF-8 sequence that never ends, so the literal is invalid. The results
  // still hold the earlier predictions, hence only the confidence is checked.
  EXPECT_EQ(decoder_.DecodeLiteral("\xC3", "the", true, &results), 0.0f);
}

TEST_F(DecodeTest, BadWordsUnlessLearned) {
  std::vector<DecoderResult> results;
  decoder_.DecodeLiteral("zonk", "", true, &results);
  EXPECT_THAT(ResultWords(results), Not(Contains("zonk")));
  // Offered back in second place when not blocked; the request is then
  // not sure at all.
  results.clear();
  EXPECT_EQ(Touch("zonk", false, &results), 0.0f);
  // Fatal, since the second result is read below.
  ASSERT_GE(results.size(), 2u);
  EXPECT_NE(results[0].word(), "zonk");
  EXPECT_EQ(results[1].word(), "zonk");
  // Learned by the user, it stays where the decoder put it.
  testing_support::TempDir dir;
  const std::string user = dir.File("user.dlm");
  ASSERT_TRUE(decoder_.LoadOrCreateDynamicLm(user, true));
  // A single use is enough to lift the block, although the word stays on the static model's
  // bad-word list.
  decoder_.AddOrIncrementTerm(user, "zonk", "", 1, 1);
  results.clear();
  EXPECT_GT(Touch("zonk", false, &results), 0.0f);
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "zonk");
}

TEST_F(DecodeTest, LearnedWordsAreDecoded) {
  testing_support::TempDir dir;
  const std::string user = dir.File("user.dlm");
  ASSERT_TRUE(decoder_.LoadOrCreateDynamicLm(user, true));
  std::vector<DecoderResult> results;
  decoder_.DecodeLiteral("qwop", "", true, &results);
  // Before learning, the typed letters are not simply echoed back as a result.
  EXPECT_THAT(ResultWords(results), Not(Contains("qwop")));
  for (int i = 0; i < 5; ++i) decoder_.AddOrIncrementTerm(user, "qwop", "the", 1, 1);
  results.clear();
  decoder_.DecodeLiteral("qwop", "the", true, &results);
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "qwop");
  // Removed again, it is gone from the decodes.
  EXPECT_TRUE(decoder_.RemoveTerm(user, "qwop"));
  results.clear();
  decoder_.DecodeLiteral("qwop", "the", true, &results);
  EXPECT_THAT(ResultWords(results), Not(Contains("qwop")));
}

}  // namespace
}  // namespace android
}  // namespace decoder
}  // namespace keyboard
