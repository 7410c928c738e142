#include "inputmethod/keyboard/decoder/internal/decoder-session.h"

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

INSTANTIATE_TEST_SUITE_P(BothLabelModes, SessionTest,
                         ::testing::Values(FakeLexicon::Labels::kCodepoints,
                                           FakeLexicon::Labels::kUtf8Bytes));

}  // namespace decoder
}  // namespace keyboard
