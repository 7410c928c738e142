#include "inputmethod/keyboard/decoder/internal/decoder-session.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/decoder/internal/decoder.h"
#include "inputmethod/keyboard/decoder/internal/testing/fake-language-model.h"
#include "inputmethod/keyboard/decoder/internal/testing/fake-lexicon.h"

namespace keyboard {
namespace decoder {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kKeyWidth = 100.0f;
constexpr float kKeyHeight = 150.0f;

// QWERTY with a space bar on a fourth row, in the lower half.
KeyboardLayout TestLayout() {
  KeyboardLayout layout;
  BuildQwertyLayout(kKeyWidth, kKeyHeight, &layout);
  layout.set_keyboard_height(4 * kKeyHeight);
  Key* space = layout.add_keys();
  space->set_code(' ');
  space->set_center_x(5 * kKeyWidth);
  space->set_center_y(3.5f * kKeyHeight);
  space->set_width(5 * kKeyWidth);
  space->set_height(kKeyHeight);
  return layout;
}

// Centre of the key typing c.
void KeyCentre(const KeyboardLayout& layout, int32_t c, float* x, float* y) {
  for (const Key& key : layout.keys()) {
    if (key.code() == c) {
      *x = key.center_x();
      *y = key.center_y();
      return;
    }
  }
  ADD_FAILURE() << "no key for " << c;
}

TouchPoint* AddPoint(TouchData* data, TouchPoint::Action action, float x, float y, int time) {
  TouchPoint* point = data->add_touch_points();
  point->set_action(action);
  point->set_pointer_id(0);
  point->set_x(x);
  point->set_y(y);
  point->set_time(time);
  return point;
}

// One tap on the centre of each letter's key, shifted by (dx, dy).
TouchData Taps(const std::string& letters, float dx = 0.0f, float dy = 0.0f) {
  const KeyboardLayout layout = TestLayout();
  TouchData data;
  data.set_is_gesture(false);
  int time = 0;
  for (char c : letters) {
    float x, y;
    KeyCentre(layout, static_cast<unsigned char>(c), &x, &y);
    AddPoint(&data, TouchPoint::DOWN, x + dx, y + dy, time += 100);
  }
  return data;
}

// A literal's code points, each on its key's centre or, without a key, at
// negative infinity, as the service places them.
TouchData Literal(const std::vector<int32_t>& codepoints) {
  const KeyboardLayout layout = TestLayout();
  TouchData data;
  data.set_is_gesture(false);
  for (int32_t c : codepoints) {
    float x = -kInf, y = -kInf;
    for (const Key& key : layout.keys()) {
      if (key.code() == c) {
        x = key.center_x();
        y = key.center_y();
      }
    }
    AddPoint(&data, TouchPoint::DOWN, x, y, 0)->set_codepoint(c);
  }
  return data;
}

class SessionTest : public ::testing::TestWithParam<FakeLexicon::Labels> {
 protected:
  SessionTest() : lexicon_(GetParam()) {}

  void Build() {
    std::vector<const LexiconInterface*> lexicons = {&lexicon_};
    std::vector<LanguageModelInterface*> models;
    if (use_model_) models.push_back(&model_);
    decoder_.reset(new Decoder(params_, lexicons, models));
    session_.reset(static_cast<DecoderSession*>(decoder_->CreateSession(TestLayout())));
    ASSERT_NE(session_, nullptr);
  }

  // Words known to both the lexicon and the model.
  void AddWord(const std::string& word, float log_prob) {
    lexicon_.AddWord(word, log_prob);
    model_.SetUnigram(word, log_prob);
  }

  std::vector<DecoderResult> Decode(const TouchData& data, const std::string& context = "",
                                    DecoderSession* session = nullptr) {
    if (session == nullptr) session = session_.get();
    session->SetTouchData(data, context, "");
    std::vector<DecoderResult> results;
    session->Decode(&results, nullptr);
    return results;
  }

  FakeLexicon lexicon_;
  FakeLanguageModel model_;
  bool use_model_ = true;
  DecoderParams params_;
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<DecoderSession> session_;
};

std::vector<std::string> Words(const std::vector<DecoderResult>& results) {
  std::vector<std::string> words;
  for (const DecoderResult& r : results) words.push_back(r.word());
  return words;
}

TEST_P(SessionTest, ExactTapsOfAShortWord) {
  AddWord("cat", -2.0f);
  AddWord("cut", -3.0f);
  Build();
  const std::vector<DecoderResult> results = Decode(Taps("cat"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "cat");
  EXPECT_FLOAT_EQ(results[0].spatial_score(), 0.0f);
  EXPECT_FLOAT_EQ(results[0].lm_score(), -2.0f);
}


// A stroke through the centres of the letters' keys, one sample every
// `spacing` units and 10 ms; the last sample is UP unless `lifted` is false.
TouchData Gesture(const std::string& letters, float spacing = 20.0f, bool lifted = true) {
  const KeyboardLayout layout = TestLayout();
  std::vector<float> xs, ys;
  for (char c : letters) {
    float x, y;
    KeyCentre(layout, static_cast<unsigned char>(c), &x, &y);
    xs.push_back(x);
    ys.push_back(y);
  }
  TouchData data;
  data.set_is_gesture(true);
  int time = 0;
  AddPoint(&data, TouchPoint::DOWN, xs[0], ys[0], time);
  for (size_t i = 1; i < xs.size(); ++i) {
    const float length = std::hypot(xs[i] - xs[i - 1], ys[i] - ys[i - 1]);
    const int steps = std::max(1, static_cast<int>(length / spacing));
    for (int s = 1; s <= steps; ++s) {
      const float f = static_cast<float>(s) / static_cast<float>(steps);
      AddPoint(&data, TouchPoint::MOVE, xs[i - 1] + f * (xs[i] - xs[i - 1]),
               ys[i - 1] + f * (ys[i] - ys[i - 1]), time += 10);
    }
  }
  if (lifted) {
    data.mutable_touch_points(data.touch_points_size() - 1)->set_action(TouchPoint::UP);
  }
  return data;
}

// The first n points of data.
TouchData Prefix(const TouchData& data, int n) {
  TouchData prefix = data;
  prefix.mutable_touch_points()->DeleteSubrange(n, data.touch_points_size() - n);
  return prefix;
}

MATCHER_P(SameResults, expected, "") {
  if (arg.size() != expected.size()) return false;
  for (size_t i = 0; i < arg.size(); ++i) {
    if (arg[i].word() != expected[i].word() ||
        arg[i].spatial_score() != expected[i].spatial_score() ||
        arg[i].lm_score() != expected[i].lm_score()) {
      return false;
    }
  }
  return true;
}

TEST_P(SessionTest, CorrectedTapCarriesTheKeyScoreAndTheCorrectionPenalty) {
  AddWord("cat", -2.0f);
  Build();
  const std::vector<DecoderResult> results = Decode(Taps("cst"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "cat");
  // The a key is one key width from the tap: -(1 / 0.7)^2, then -4 since the
  // nearest keys spell cst.
  const float a_score = -(1.0f / 0.7f) * (1.0f / 0.7f);
  EXPECT_FLOAT_EQ(results[0].spatial_score(), a_score - 4.0f);
  EXPECT_FLOAT_EQ(results[0].lm_score(), -2.0f);
}

TEST_P(SessionTest, LexiconFallBackWhenTheModelCannotScoreTheWord) {
  lexicon_.AddWord("cat", -7.0f);  // unknown to the model
  Build();
  std::vector<DecoderResult> results = Decode(Taps("cat"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "cat");
  EXPECT_FLOAT_EQ(results[0].lm_score(), -12.0f);  // -7 plus the back-off -5

  // Without any model the lexicon's own value counts, without back-off.
  use_model_ = false;
  Build();
  results = Decode(Taps("cat"));
  ASSERT_FALSE(results.empty());
  EXPECT_FLOAT_EQ(results[0].lm_score(), -7.0f);
}

TEST_P(SessionTest, TwoWordsAcrossASpaceTap) {
  AddWord("a", -1.0f);
  AddWord("cat", -2.0f);
  Build();
  const std::vector<DecoderResult> results = Decode(Taps("a cat"));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "a cat");
  // The space tap is taken as the gap between the words, at the omission
  // penalty; the nearest keys spell the result, so no correction.
  EXPECT_FLOAT_EQ(results[0].spatial_score(), -5.0f);
  // The fake scores the whole sequence, and the finished word's score is
  // carried in the history as well.
  EXPECT_FLOAT_EQ(results[0].lm_score(), (-1.0f + -2.0f) + -1.0f);
}

TEST_P(SessionTest, LiteralWithALetterThatHasNoKey) {
  AddWord("caf\xC3\xA9", -3.0f);
  AddWord("cafe", -1.0f);
  Build();
  const std::vector<DecoderResult> results = Decode(Literal({'c', 'a', 'f', 0xE9}));
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].word(), "caf\xC3\xA9");
  EXPECT_FLOAT_EQ(results[0].lm_score(), -3.0f);
  // The keyless row types exactly its letter, at no spatial cost; the point
  // at infinity has the last key (the space bar) as its nearest key, so the
  // result does not spell the nearest keys.
  EXPECT_FLOAT_EQ(results[0].spatial_score(), -4.0f);
  EXPECT_THAT(Words(results), ::testing::Not(::testing::Contains("cafe")));
}

TEST_P(SessionTest, PredictionOnlyIsSortedAndNotCut) {
  // Each scorer returns at most max_results; their union is not cut.
  model_.SetPredictions("the", {{"cat", -2.0f}, {"dog", -1.0f}, {"end", -3.0f}});
  FakeLanguageModel second;
  second.SetPredictions("the", {{"fox", -0.5f}, {"emu", -4.0f}, {"owl", -5.0f}});
  params_.set_max_results(2);
  Build();
  decoder_.reset(new Decoder(params_, {&lexicon_}, {&model_, &second}));
  session_.reset(static_cast<DecoderSession*>(decoder_->CreateSession(TestLayout())));
  const std::vector<DecoderResult> results = Decode(TouchData(), "the ");
  EXPECT_THAT(Words(results), ElementsAre("fox", "dog", "cat", "emu"));
  for (const DecoderResult& r : results) EXPECT_EQ(r.spatial_score(), 0.0f);
  EXPECT_FLOAT_EQ(results[0].lm_score(), -0.5f);
}

TEST_P(SessionTest, ShortAndLongGestures) {
  for (const char* word : {"cat", "cut", "keyboard", "keyboards", "key", "board"}) AddWord(word, -3.0f);
  Build();
  EXPECT_EQ(Decode(Gesture("cat"))[0].word(), "cat");
  EXPECT_EQ(Decode(Gesture("cut"))[0].word(), "cut");
  EXPECT_EQ(Decode(Gesture("keyboard"))[0].word(), "keyboard");
}

TEST_P(SessionTest, TapsOneAtATimeEqualTapsAtOnce) {
  for (const char* word : {"the", "they", "then", "them", "thy", "a", "cat"}) AddWord(word, -2.5f);
  Build();
  const TouchData all = Taps("they", 13.0f, -9.0f);
  const std::vector<DecoderResult> at_once = Decode(all);
  ASSERT_FALSE(at_once.empty());
  std::unique_ptr<DecoderSession> stepwise(
      static_cast<DecoderSession*>(decoder_->CreateSession(TestLayout())));
  std::vector<DecoderResult> last;
  for (int n = 1; n <= all.touch_points_size(); ++n) last = Decode(Prefix(all, n), "", stepwise.get());
  EXPECT_THAT(last, SameResults(at_once));
}

TEST_P(SessionTest, GestureGrownInStepsEqualsItBuiltAtOnce) {
  // A straight stroke at constant speed, whose features do not change as it
  // grows.
  for (const char* word : {"we", "wet", "ret", "et"}) AddWord(word, -2.0f);
  Build();
  const TouchData all = Gesture("wet", 20.0f);
  const std::vector<DecoderResult> at_once = Decode(all);
  ASSERT_FALSE(at_once.empty());
  EXPECT_EQ(at_once[0].word(), "wet");
  std::unique_ptr<DecoderSession> stepwise(
      static_cast<DecoderSession*>(decoder_->CreateSession(TestLayout())));
  std::vector<DecoderResult> last;
  for (int n = 3; n < all.touch_points_size(); n += 3) {
    TouchData part = Prefix(all, n);
    part.mutable_touch_points(n - 1)->set_action(TouchPoint::MOVE);
    Decode(part, "", stepwise.get());
  }
  last = Decode(all, "", stepwise.get());
  EXPECT_THAT(last, SameResults(at_once));
}

TEST_P(SessionTest, ADecodeWithoutANewRowReturnsThePreviousResults) {
  for (const char* word : {"the", "they", "then", "tho", "we", "wet"}) AddWord(word, -2.0f);
  Build();
  // A repeated identical request.
  const TouchData taps = Taps("the", 7.0f, 5.0f);
  const std::vector<DecoderResult> first = Decode(taps);
  ASSERT_FALSE(first.empty());
  EXPECT_THAT(Decode(taps), SameResults(first));

  // A tap of a second finger.
  TouchData two_fingers = taps;
  AddPoint(&two_fingers, TouchPoint::DOWN, 400.0f, 200.0f, 999)->set_pointer_id(1);
  EXPECT_THAT(Decode(two_fingers), SameResults(first));

  // A gesture update whose new points lie inside the resampling step.
  TouchData moving = Gesture("wet", 30.0f, false);
  const std::vector<DecoderResult> before = Decode(moving);
  ASSERT_FALSE(before.empty());
  const TouchPoint last = moving.touch_points(moving.touch_points_size() - 1);
  AddPoint(&moving, TouchPoint::MOVE, last.x() + 1.0f, last.y(), last.time() + 5);
  AddPoint(&moving, TouchPoint::MOVE, last.x() + 2.0f, last.y(), last.time() + 10);
  EXPECT_THAT(Decode(moving), SameResults(before));
}

TEST_P(SessionTest, TinyPoolStillDecodesAOneLetterWord) {
  AddWord("a", -1.0f);
  for (int size : {1, 0, -5}) {
    params_.set_token_pool_size(size);
    Build();
    EXPECT_THAT(Words(Decode(Taps("a"))), ElementsAre("a")) << size;
  }
}

TEST_P(SessionTest, ThreadsWithTheirOwnSessionsGiveTheSingleThreadResults) {
  for (const char* word : {"the", "they", "then", "cat", "cut", "keyboard", "a"}) {
    AddWord(word, -2.0f);
  }
  Build();
  const std::vector<TouchData> inputs = {Taps("they", 20.0f, 10.0f), Taps("cst"),
                                         Gesture("keyboard"), Taps("a cat")};
  std::vector<std::vector<DecoderResult>> expected;
  for (const TouchData& data : inputs) expected.push_back(Decode(data));

  std::vector<std::vector<std::vector<DecoderResult>>> got(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      std::unique_ptr<DecoderSessionInterface> session(decoder_->CreateSession(TestLayout()));
      for (int round = 0; round < 5; ++round) {
        for (const TouchData& data : inputs) {
          session->SetTouchData(data, "", "");
          std::vector<DecoderResult> results;
          session->Decode(&results, nullptr);
          got[i].push_back(results);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < 4; ++i) {
    for (size_t j = 0; j < got[i].size(); ++j) {
      EXPECT_THAT(got[i][j], SameResults(expected[j % inputs.size()]));
    }
  }
}

TEST_P(SessionTest, DebugRecordingOfOneDecode) {
  AddWord("cat", -2.0f);
  AddWord("car", -2.5f);
  params_.set_max_results(1);
  Build();
  session_->SetTouchData(Taps("cat"), "", "");
  DecoderDebug debug;
  DecodeDebugRequest request;
  request.debug = &debug;
  std::vector<DecoderResult> results;
  session_->Decode(&results, &request);
  ASSERT_EQ(results.size(), 1u);
  // One iteration per row and one final one.
  EXPECT_EQ(debug.iterations_size(), 4);
  EXPECT_FALSE(debug.has_resampled_touch_data());
  EXPECT_FALSE(debug.prediction_only());
  // The first row's beam is the root alone, without a key.
  ASSERT_EQ(debug.iterations(0).tokens_size(), 1);
  EXPECT_EQ(debug.iterations(0).tokens(0).text(), "");
  EXPECT_FALSE(debug.iterations(0).tokens(0).has_key());
  bool final_has_cat = false;
  for (const DecoderDebug::Token& token : debug.iterations(3).tokens()) {
    if (token.text() == "cat") {
      final_has_cat = true;
      EXPECT_EQ(token.key(), "t");
      EXPECT_EQ(token.prev_key(), "a");
      EXPECT_EQ(token.at_key_score(), 0.0f);
    }
  }
  EXPECT_TRUE(final_has_cat);
  ASSERT_GE(debug.results_size(), 2);
  EXPECT_EQ(debug.results(0).text(), "cat");
  EXPECT_TRUE(debug.results(0).returned());
  EXPECT_FALSE(debug.results(1).returned());
  for (int i = 1; i < debug.results_size(); ++i) {
    EXPECT_GE(debug.results(i - 1).total_score(), debug.results(i).total_score());
  }
  // Candidates: every distinct text once, in byte order.
  ASSERT_GT(debug.candidates_size(), 0);
  for (int i = 1; i < debug.candidates_size(); ++i) {
    EXPECT_LT(debug.candidates(i - 1).text(), debug.candidates(i).text());
  }
  EXPECT_EQ(debug.candidates(0).text(), "");
  EXPECT_EQ(debug.candidates(0).first_iteration(), 0);

  // A second decode into the same record appends its iterations and
  // candidates.
  const int iterations = debug.iterations_size();
  const int candidates = debug.candidates_size();
  results.clear();
  session_->SetTouchData(Taps("ca"), "", "");
  session_->Decode(&results, &request);
  EXPECT_EQ(debug.iterations_size(), iterations + 3);
  EXPECT_EQ(debug.candidates_size(), 2 * candidates);
}

TEST_P(SessionTest, DebugRecordingOfAGestureAndOfAPrediction) {
  AddWord("cat", -2.0f);
  model_.SetPredictions("", {{"cat", -2.0f}});
  Build();
  DecoderDebug debug;
  DecodeDebugRequest request{&debug};
  std::vector<DecoderResult> results;
  const TouchData gesture = Gesture("cat");
  session_->SetTouchData(gesture, "", "");
  session_->Decode(&results, &request);
  const int n = session_->touch_sequence()->size();
  ASSERT_EQ(debug.resampled_touch_data().touch_points_size(), n);
  EXPECT_EQ(debug.resampled_touch_data().touch_points(0).action(), TouchPoint::DOWN);
  EXPECT_EQ(debug.resampled_touch_data().touch_points(1).action(), TouchPoint::MOVE);
  EXPECT_EQ(debug.resampled_touch_data().touch_points(n - 1).action(), TouchPoint::UP);
  EXPECT_EQ(debug.iterations_size(), n + 1);

  DecoderDebug prediction;
  request.debug = &prediction;
  results.clear();
  session_->SetTouchData(TouchData(), "", "");
  session_->Decode(&results, &request);
  EXPECT_TRUE(prediction.prediction_only());
  EXPECT_EQ(prediction.iterations_size(), 0);
  EXPECT_EQ(prediction.candidates_size(), 0);
  ASSERT_EQ(prediction.results_size(), 1);
  EXPECT_TRUE(prediction.results(0).returned());
}

INSTANTIATE_TEST_SUITE_P(BothLabelModes, SessionTest,
                         ::testing::Values(FakeLexicon::Labels::kCodepoints,
                                           FakeLexicon::Labels::kUtf8Bytes));

}  // namespace decoder
}  // namespace keyboard
