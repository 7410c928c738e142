#include "inputmethod/keyboard/decoder/internal/touch-sequence.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "mobile/base/input_limits.h"
#include "testing/log_capture.h"

namespace keyboard {
namespace decoder {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatEq;

constexpr int32_t kDown = TouchPoint::DOWN;
constexpr int32_t kUp = TouchPoint::UP;
constexpr int32_t kMove = TouchPoint::MOVE;

struct Sample {
  int32_t action;
  float x;
  float y;
  int32_t time;
  int32_t pointer = 0;
  int32_t codepoint = -1;
};

TouchData MakeData(bool is_gesture, const std::vector<Sample>& samples) {
  TouchData data;
  data.set_is_gesture(is_gesture);
  for (const Sample& s : samples) {
    TouchPoint* p = data.add_touch_points();
    p->set_action(static_cast<TouchPoint::Action>(s.action));
    p->set_x(s.x);
    p->set_y(s.y);
    p->set_time(s.time);
    p->set_pointer_id(s.pointer);
    p->set_codepoint(s.codepoint);
  }
  return data;
}

// A stroke in the order the service builds it: DOWN, MOVEs, then UP, or
// MOVE last while the stroke goes on.
TouchData MakeStroke(const std::vector<Sample>& samples, bool finished) {
  std::vector<Sample> s = samples;
  for (size_t i = 0; i < s.size(); ++i) {
    s[i].action = i == 0 ? kDown : kMove;
  }
  if (finished && s.size() > 1) s.back().action = kUp;
  return MakeData(true, s);
}

std::unique_ptr<Keyboard> MakeKeyboard(
    float key_width, const std::vector<std::vector<float>>& centres) {
  KeyboardLayout layout;
  layout.set_key_width(key_width);
  layout.set_key_height(key_width);
  int32_t code = 'a';
  for (const std::vector<float>& c : centres) {
    Key* key = layout.add_keys();
    key->set_code(code++);
    key->set_center_x(c[0]);
    key->set_center_y(c[1]);
  }
  return Keyboard::Create(layout);
}

std::unique_ptr<Keyboard> Qwerty() {
  KeyboardLayout layout;
  BuildQwertyLayout(100.0f, 150.0f, &layout);
  return Keyboard::Create(layout);
}

TEST(TouchSequenceTest, TapsKeepOnlyTheDownSamplesOfPointerZero) {
  const TouchData data = MakeData(false, {{kDown, 1, 3, 10, 0, 'h'},
                                          {kMove, 3, 4, 11, 0, 'x'},
                                          {kDown, 5, 6, 12, 1, 'y'},
                                          {kUp, 7, 8, 13, 0, 'z'},
                                          {kDown, 9, 9, 14, 0, 'i'},
                                          {kDown, 9, 9, 15, 0, -1}});
  TouchSequence seq(data, 0, 25.0f);
  EXPECT_FALSE(seq.is_gesture());
  EXPECT_EQ(seq.size(), 3);
  EXPECT_THAT(seq.xs(), ElementsAre(1, 9, 9));
  EXPECT_THAT(seq.times(), ElementsAre(10, 14, 15));
  EXPECT_THAT(seq.codepoints(), ElementsAre('h', 'i', -1));
  // Taps are never thinned: a repeated tap on one spot is kept.
  EXPECT_THAT(seq.path_lengths(), ElementsAre(0.0f, 10.0f, 10.0f));
  EXPECT_FALSE(seq.IsLastPointMoving());
}

TEST(TouchSequenceTest, GestureIgnoresOtherPointersAndKeepsNoCodepoints) {
  TouchData data =
      MakeStroke({{0, 0, 0, 0}, {0, 40, 0, 10}, {0, 80, 0, 20}}, true);
  data.mutable_touch_points(1)->set_pointer_id(1);
  data.mutable_touch_points(1)->set_codepoint('q');
  TouchSequence seq(data, 0, 25.0f);
  EXPECT_THAT(seq.xs(), ElementsAre(0.0f, 80.0f));
  EXPECT_THAT(seq.actions(), ElementsAre(kDown, kUp));
  EXPECT_TRUE(seq.codepoints().empty());
}

TEST(TouchSequenceTest, GestureThinningAndTheUpMerge) {
  TouchSequence thinned(
      MakeStroke({{0, 0, 5, 0}, {0, 10, 5, 1}, {0, 20, 5, 2}, {0, 30, 5, 3}},
                 false),
      0, 25.0f);
  EXPECT_THAT(thinned.xs(), ElementsAre(0.0f, 30.0f));
  EXPECT_THAT(thinned.path_lengths(), ElementsAre(0.0f, 30.0f));
  EXPECT_TRUE(thinned.IsLastPointMoving());

  // A point exactly one step away is kept.
  TouchSequence exact(MakeStroke({{0, 0, 0, 0}, {0, 25, 0, 1}}, false), 0,
                      25.0f);
  EXPECT_EQ(exact.size(), 2);

  TouchSequence merged(
      MakeStroke({{0, 0, 5, 0}, {0, 10, 5, 7}, {0, 20, 5, 9}}, true), 0, 25.0f);
  ASSERT_EQ(merged.size(), 1);
  EXPECT_THAT(merged.actions(), ElementsAre(kUp));
  EXPECT_THAT(merged.xs(), ElementsAre(20.0f));
  EXPECT_THAT(merged.times(), ElementsAre(9));
  EXPECT_THAT(merged.path_lengths(), ElementsAre(20.0f));
  EXPECT_FALSE(merged.IsLastPointMoving());

  TouchSequence paths(
      MakeStroke({{0, 0, 0, 0}, {0, 30.5f, 0, 1}, {0, 61, 0, 2}}, true), 0,
      25.0f);
  EXPECT_THAT(paths.path_lengths(), ElementsAre(0.0f, 30.5f, 61.0f));
}

TEST(TouchSequenceTest, EmptyInputGivesNoRows) {
  std::unique_ptr<Keyboard> kb = Qwerty();
  for (bool gesture : {false, true}) {
    TouchSequence seq(MakeData(gesture, {{kDown, 1, 1, 0, 1}}), 0, 25.0f);
    seq.ComputeScores(*kb, DecoderParams());
    EXPECT_EQ(seq.size(), 0);
    EXPECT_TRUE(seq.key_scores().empty());
    EXPECT_TRUE(seq.segment_scores().empty());
    EXPECT_TRUE(seq.nearest_codes().empty());
  }
}

TEST(TouchSequenceTest, TapKeyScores) {
  std::unique_ptr<Keyboard> kb = MakeKeyboard(100.0f, {{50, 50}, {150, 50}});
  TouchSequence seq(MakeData(false, {{kDown, 50, 50, 0}, {kDown, 120, 90, 1}}),
                    0, 25.0f);
  seq.ComputeScores(*kb, DecoderParams());
  ASSERT_EQ(seq.key_scores().size(), 2u);
  EXPECT_THAT(seq.key_scores()[0], ElementsAre(0.0f, FloatEq(-2.0408163f)));
  // 50 units is half a key width: -(0.5 / 0.7)^2.
  EXPECT_THAT(seq.key_scores()[1],
              ElementsAre(FloatEq(-(std::hypot(70.0f, 40.0f) / 70.0f) *
                                  (std::hypot(70.0f, 40.0f) / 70.0f)),
                          FloatEq(-(50.0f / 70.0f) * (50.0f / 70.0f))));
  EXPECT_THAT(seq.nearest_codes(), ElementsAre('a', 'b'));
  EXPECT_TRUE(seq.segment_scores().empty());

  // The tap sigma comes from the parameters.
  DecoderParams params;
  params.mutable_tap_spatial_params()->set_key_sigma(1.0f);
  TouchSequence again(MakeData(false, {{kDown, 150, 50, 0}}), 0, 25.0f);
  again.ComputeScores(*kb, params);
  EXPECT_THAT(again.key_scores()[0], ElementsAre(-1.0f, 0.0f));
}

TEST(TouchSequenceTest, CollinearGestureScoresOnlyDirectionMismatch) {
  std::unique_ptr<Keyboard> kb =
      MakeKeyboard(100.0f, {{0, 0}, {100, 0}, {0, 100}});
  TouchSequence seq(
      MakeStroke(
          {{0, 0, 0, 0}, {0, 40, 0, 10}, {0, 80, 0, 20}, {0, 120, 0, 30}},
          true),
      0, 25.0f);
  seq.ComputeScores(*kb, DecoderParams());
  ASSERT_EQ(seq.size(), 4);
  EXPECT_THAT(seq.directions(), ElementsAre(0, 0, 0, 0));
  EXPECT_THAT(seq.turn_angles(), ElementsAre(0, 0, 0, 0));
  EXPECT_THAT(seq.time_deltas(), ElementsAre(0, 20, 20, 0));
  EXPECT_THAT(seq.corners(), ElementsAre(false, false, false, false));
  EXPECT_THAT(seq.pauses(), ElementsAre(false, false, false, false));
  const float capped = (0.7853982f / 0.7f) * (0.7853982f / 0.7f);
  for (int i = 0; i < 4; ++i) {
    const std::vector<float>& row = seq.segment_scores()[i];
    ASSERT_EQ(row.size(), 9u);
    const float m = i == 0 ? 1.0f : 0.4f;
    EXPECT_EQ(row[0 + 1 * 3], 0.0f) << i;
    EXPECT_FLOAT_EQ(row[0 + 2 * 3], -capped * m) << i;
    // Against the stroke (direction pi): capped too.
    EXPECT_FLOAT_EQ(row[1 + 0 * 3], -capped * m) << i;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(row[k + k * 3], 0.0f);
  }
  // Gesture key scores use the gesture sigma 0.9.
  EXPECT_FLOAT_EQ(seq.key_scores()[3][1], -(0.2f / 0.9f) * (0.2f / 0.9f));
}

TEST(TouchSequenceTest, TwoPointGestureHasNoFeatures) {
  std::unique_ptr<Keyboard> kb = Qwerty();
  TouchSequence seq(MakeStroke({{0, 0, 0, 0}, {0, 0, 300, 900}}, true), 0,
                    25.0f);
  seq.ComputeScores(*kb, DecoderParams());
  EXPECT_THAT(seq.directions(), ElementsAre(0, 0));
  EXPECT_THAT(seq.corners(), ElementsAre(false, false));
  EXPECT_THAT(seq.pauses(), ElementsAre(false, false));
  EXPECT_THAT(seq.time_deltas(), ElementsAre(0, 0));
}

// Right along y = 0, a pause, then a corner down.
std::vector<Sample> CornerAndPauseStroke() {
  std::vector<Sample> s;
  int32_t t = 1000;
  for (int i = 0; i <= 8; ++i) s.push_back({0, 30.0f * i, 0, t += 10});
  s.back().time = t += 400;  // The finger rests before it turns.
  for (int i = 1; i <= 6; ++i) s.push_back({0, 240, 30.0f * i, t += 10});
  return s;
}

TEST(TouchSequenceTest, CornersPausesAndTheirPenalties) {
  std::unique_ptr<Keyboard> kb =
      MakeKeyboard(100.0f, {{0, 0}, {240, 0}, {240, 180}});
  TouchSequence seq(MakeStroke(CornerAndPauseStroke(), true), 0, 25.0f);
  seq.ComputeScores(*kb, DecoderParams());
  ASSERT_EQ(seq.size(), 15);
  std::vector<int> corners, pauses;
  for (int i = 0; i < seq.size(); ++i) {
    if (seq.corners()[i]) corners.push_back(i);
    if (seq.pauses()[i]) pauses.push_back(i);
  }
  // The turn is spread over points 7 to 9; point 8 sits on it.
  EXPECT_THAT(corners, ElementsAre(8));
  // Points 7 and 8 see the long gap between their neighbours; only the first
  // of the plateau counts.
  EXPECT_THAT(pauses, ElementsAre(7));
  EXPECT_FLOAT_EQ(seq.directions()[8], static_cast<float>(M_PI / 4));
  EXPECT_FLOAT_EQ(seq.turn_angles()[8], static_cast<float>(M_PI / 2));

  // Off corners and pauses the base term is 0: a matching segment scores 0.
  EXPECT_EQ(seq.segment_scores()[3][0 + 1 * 3], 0.0f);
  // At the corner every segment score carries corner_penalty x turn.
  const float corner_base = -4.0f * seq.turn_angles()[8];
  const float m = 30.0f / 100.0f;
  const float q = (0.7853982f / 0.7f);
  EXPECT_FLOAT_EQ(seq.segment_scores()[8][1 + 2 * 3], corner_base - q * q * m);
  EXPECT_FLOAT_EQ(seq.segment_scores()[8][0 + 1 * 3], corner_base - q * q * m);
  // At the pause the pause penalty.
  EXPECT_FLOAT_EQ(seq.segment_scores()[7][0 + 1 * 3], -2.0f);
  // At-key scores carry no penalty.
  EXPECT_EQ(seq.key_scores()[8][1], 0.0f);
}

TEST(TouchSequenceTest, TimeDifferencesDoNotOverflow) {
  std::unique_ptr<Keyboard> kb = Qwerty();
  TouchSequence seq(
      MakeStroke(
          {{0, 0, 0, -2000000000}, {0, 50, 0, 0}, {0, 100, 0, 2000000000}},
          true),
      0, 25.0f);
  seq.ComputeScores(*kb, DecoderParams());
  EXPECT_EQ(seq.time_deltas()[1], 4.0e9f);
}

void ExpectSameRows(const TouchSequence& a, const TouchSequence& b) {
  EXPECT_EQ(a.actions(), b.actions());
  EXPECT_EQ(a.xs(), b.xs());
  EXPECT_EQ(a.ys(), b.ys());
  EXPECT_EQ(a.times(), b.times());
  EXPECT_EQ(a.path_lengths(), b.path_lengths());
  EXPECT_EQ(a.nearest_codes(), b.nearest_codes());
  EXPECT_EQ(a.directions(), b.directions());
  EXPECT_EQ(a.turn_angles(), b.turn_angles());
  EXPECT_EQ(a.time_deltas(), b.time_deltas());
  EXPECT_EQ(a.corners(), b.corners());
  EXPECT_EQ(a.pauses(), b.pauses());
  EXPECT_EQ(a.key_scores(), b.key_scores());
  EXPECT_EQ(a.segment_scores(), b.segment_scores());
}

// The stroke as the session sees it while it grows: a prefix of the samples
// whose last one is MOVE, and at last the whole stroke ending in UP.
TouchData StrokePrefix(const std::vector<Sample>& samples, size_t count) {
  std::vector<Sample> prefix(samples.begin(), samples.begin() + count);
  return MakeStroke(prefix, count == samples.size());
}

// Grows the stroke in every way of two or three steps and compares each
// result with the stroke scored at once.
void ExpectIncrementalEqualsAtOnce(const std::vector<Sample>& stroke) {
  std::unique_ptr<Keyboard> kb = Qwerty();
  const DecoderParams params;
  const size_t n = stroke.size();
  TouchSequence at_once(StrokePrefix(stroke, n), 0, 25.0f);
  at_once.ComputeScores(*kb, params);
  for (size_t a = 2; a < n; ++a) {
    for (size_t b = a; b < n; ++b) {
      TouchSequence grown(StrokePrefix(stroke, a), 0, 25.0f);
      grown.ComputeScores(*kb, params);
      if (b > a) {
        grown.AppendPoints(StrokePrefix(stroke, b), a, 25.0f);
        grown.ComputeScores(*kb, params);
      }
      grown.AppendPoints(StrokePrefix(stroke, n), b, 25.0f);
      grown.ComputeScores(*kb, params);
      SCOPED_TRACE(testing::Message() << "grown at " << a << ", " << b);
      ExpectSameRows(grown, at_once);
    }
  }
}

TEST(TouchSequenceTest, IncrementalScoresEqualScoresComputedAtOnce) {
  std::vector<Sample> stroke = CornerAndPauseStroke();
  // Onto the letter keys, ending in an UP sample that merges into the last
  // kept point.
  for (Sample& s : stroke) {
    s.x = 60 + 2.5f * s.x;
    s.y = 80 + 1.5f * s.y;
  }
  stroke.push_back(stroke.back());
  stroke.back().x += 10;
  stroke.back().time += 10;
  {
    SCOPED_TRACE("corner and pause");
    ExpectIncrementalEqualsAtOnce(stroke);
  }

  // Here the merged UP sample moves the last kept point far enough to make
  // the point three before it a corner: rows already scored must be redone.
  std::vector<Sample> late_corner;
  const float xy[][2] = {{0, 0},     {40, 0},    {80, 0},    {85, -30},
                         {115, -30}, {144, -22}, {173, -28}, {189, -42}};
  int32_t t = 0;
  for (const auto& p : xy)
    late_corner.push_back({0, 300 + p[0], 200 + p[1], t += 15});
  {
    SCOPED_TRACE("late corner");
    ExpectIncrementalEqualsAtOnce(late_corner);
  }
  TouchSequence check(StrokePrefix(late_corner, late_corner.size()), 0, 25.0f);
  std::unique_ptr<Keyboard> kb = Qwerty();
  check.ComputeScores(*kb, DecoderParams());
  ASSERT_EQ(check.size(), 7);
  EXPECT_TRUE(check.corners()[3]);
}

TEST(TouchSequenceTest, RowsTakenFromAnEarlierSequenceAreScoredAsNew) {
  std::unique_ptr<Keyboard> qwerty = Qwerty();
  std::unique_ptr<Keyboard> small = MakeKeyboard(50.0f, {{25, 25}, {75, 25}, {125, 25}});
  std::vector<Sample> longer = CornerAndPauseStroke();
  for (Sample& s : longer) s.x = 60 + 2.5f * s.x;
  const std::vector<Sample> shorter(longer.begin(), longer.begin() + 4);
  const DecoderParams params;
  // Spare rows of more or fewer rows, and of other widths (another keyboard).
  for (const std::vector<Sample>* earlier : {&std::as_const(longer), &shorter}) {
    for (const Keyboard* keyboard : {qwerty.get(), small.get()}) {
      TouchSequence old(MakeStroke(*earlier, true), 0, 25.0f);
      old.ComputeScores(*small, params);
      TouchSequence fresh(MakeStroke(longer, true), 0, 25.0f);
      fresh.ComputeScores(*keyboard, params);
      TouchSequence reused(MakeStroke(longer, true), 0, 25.0f);
      reused.TakeSpareRows(&old);
      reused.ComputeScores(*keyboard, params);
      ASSERT_EQ(reused.segment_scores().size(), fresh.segment_scores().size());
      for (size_t i = 0; i < fresh.segment_scores().size(); ++i) {
        EXPECT_EQ(reused.segment_scores()[i], fresh.segment_scores()[i]) << i;
      }
      EXPECT_EQ(reused.key_scores(), fresh.key_scores());
    }
  }
  // Taps keep no segment rows, whatever they took.
  TouchSequence gesture(MakeStroke(longer, true), 0, 25.0f);
  gesture.ComputeScores(*qwerty, params);
  TouchSequence taps(MakeData(false, {{kDown, 60, 80, 0}}), 0, 25.0f);
  taps.TakeSpareRows(&gesture);
  taps.ComputeScores(*qwerty, params);
  EXPECT_TRUE(taps.segment_scores().empty());
}

TEST(TouchSequenceTest, NaNCoordinatesGiveNaNScores) {
  std::unique_ptr<Keyboard> kb = Qwerty();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  TouchSequence seq(
      MakeStroke({{0, 0, 0, 0}, {0, nan, nan, 10}, {0, 300, 0, 20}}, true), 0,
      25.0f);
  seq.ComputeScores(*kb, DecoderParams());
  ASSERT_EQ(seq.size(), 3);
  EXPECT_TRUE(std::isnan(seq.key_scores()[1][0]));
  EXPECT_TRUE(std::isnan(seq.segment_scores()[1][0 + 1 * 26]));
}

// Qwerty key centres (key width 100, height 150).
Sample At(char letter, int32_t time) {
  const std::string rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  const float offsets[] = {0.0f, 0.5f, 1.5f};
  for (int r = 0; r < 3; ++r) {
    const size_t i = rows[r].find(letter);
    if (i != std::string::npos) {
      return {kDown, 100.0f * (i + offsets[r]) + 50.0f, 150.0f * r + 75.0f,
              time};
    }
  }
  return {kDown, -1, -1, time};
}

TEST(TouchSequenceTest, NearestKeyStringOfTaps) {
  std::unique_ptr<Keyboard> kb = Qwerty();
  std::vector<Sample> taps;
  for (char c : std::string("hello")) taps.push_back(At(c, 0));
  TouchSequence seq(MakeData(false, taps), 0, 25.0f);
  EXPECT_TRUE(seq.NearestKeyString().empty());  // Not scored yet.
  seq.ComputeScores(*kb, DecoderParams());
  EXPECT_THAT(seq.NearestKeyString(), ElementsAre('h', 'e', 'l', 'l', 'o'));
}

TEST(TouchSequenceTest, NearestKeyStringOfAGesture) {
  std::unique_ptr<Keyboard> kb = Qwerty();
  // h, up to e, across to l (resting there), on to o: the corners lie on
  // e and at the turn near o; the samples in between pass over other keys.
  std::vector<Sample> s;
  auto line = [&](char from, char to, int steps, int32_t* t, int32_t dt) {
    const Sample a = At(from, 0), b = At(to, 0);
    for (int i = 1; i <= steps; ++i) {
      s.push_back({0, a.x + (b.x - a.x) * i / steps,
                   a.y + (b.y - a.y) * i / steps, *t += dt});
    }
  };
  int32_t t = 0;
  s.push_back(At('h', 0));
  line('h', 'e', 8, &t, 10);
  line('e', 'l', 16, &t, 10);
  s.back().time = t += 500;  // A pause on l.
  line('l', 'o', 4, &t, 10);
  TouchSequence seq(MakeStroke(s, true), 0, 25.0f);
  seq.ComputeScores(*kb, DecoderParams());
  EXPECT_THAT(seq.NearestKeyString(), ElementsAre('h', 'e', 'l', 'o'));
}

TEST(TouchSequenceTest, NearestKeyStringFoldsCodesAndSkipsFunctionKeys) {
  KeyboardLayout layout;
  layout.set_key_width(100.0f);
  layout.set_key_height(100.0f);
  const int32_t codes[] = {-5, 0x00C9, 0x0131, 'Q'};
  for (int i = 0; i < 4; ++i) {
    Key* key = layout.add_keys();
    key->set_code(codes[i]);
    key->set_center_x(50.0f + 100.0f * i);
    key->set_center_y(50.0f);
  }
  std::unique_ptr<Keyboard> kb = Keyboard::Create(layout);
  ASSERT_NE(kb, nullptr);
  TouchSequence taps(MakeData(false, {{kDown, 50, 50, 0},
                                      {kDown, 150, 50, 1},
                                      {kDown, 250, 50, 2},
                                      {kDown, 350, 50, 3},
                                      {kDown, 340, 50, 4}}),
                     0, 25.0f);
  taps.ComputeScores(*kb, DecoderParams());
  EXPECT_THAT(taps.NearestKeyString(), ElementsAre(0x65, 0x69, 'q', 'q'));
}

// Points up to the kept-point limit of their kind are kept; one more
// refuses the input, which then keeps nothing, not even points added later.
TEST(TouchSequenceLimitTest, KeptPointsAtTheLimitAndOnePast) {
  struct Kind {
    bool gesture;
    int32_t limit;
    const char* what;
  };
  for (const Kind& kind : {Kind{false, input_limits::kMaxKeptTaps, " kept taps\n"},
                           Kind{true, input_limits::kMaxKeptGesturePoints,
                                " kept gesture points\n"}}) {
    SCOPED_TRACE(kind.gesture ? "gesture" : "taps");
    // Gesture samples 2 apart, none thinned at a step of 1.
    std::vector<Sample> points;
    for (int32_t i = 0; i <= kind.limit; ++i) points.push_back({kDown, 2.0f * i, 1.0f, i});
    const TouchData over = kind.gesture ? MakeStroke(points, false) : MakeData(false, points);
    points.pop_back();
    const TouchData at = kind.gesture ? MakeStroke(points, false) : MakeData(false, points);
    TouchSequence kept(at, 0, 1.0f);
    EXPECT_EQ(kept.size(), kind.limit);
    EXPECT_FALSE(kept.refused());
    testing_support::LogCapture log;
    TouchSequence past(over, 0, 1.0f);
    EXPECT_EQ(past.size(), 0);
    EXPECT_TRUE(past.refused());
    past.AppendPoints(MakeData(kind.gesture, {{kDown, 1, 1, 0}}), 0, 1.0f);
    EXPECT_EQ(past.size(), 0);
    EXPECT_THAT(log.TextsAt(6),
                ElementsAre(::testing::HasSubstr("Touch input refused: more than " +
                                                 std::to_string(kind.limit) + kind.what)));
    // One point appended to an input at the limit refuses it too.
    log.Clear();
    kept.AppendPoints(over, kind.limit, 1.0f);
    EXPECT_TRUE(kept.refused());
    EXPECT_EQ(kept.size(), 0);
    EXPECT_EQ(log.TextsAt(6).size(), 1u);
  }
}

// A gesture may hold up to 2^21 segment scores: 128 kept points on 128
// keys; one point more is refused when scored.
TEST(TouchSequenceLimitTest, GestureSegmentScoresAtTheLimitAndOnePast) {
  constexpr int kKeys = 128;
  const int limit = static_cast<int>(input_limits::kMaxGestureSegmentScores / (kKeys * kKeys));
  ASSERT_EQ(limit, 128);
  std::vector<std::vector<float>> centres;
  for (int i = 0; i < kKeys; ++i) centres.push_back({10.0f * (i % 16), 10.0f * (i / 16)});
  const std::unique_ptr<Keyboard> keyboard = MakeKeyboard(10.0f, centres);
  ASSERT_NE(keyboard, nullptr);
  DecoderParams params;
  for (int points : {limit, limit + 1}) {
    std::vector<Sample> stroke;
    for (int i = 0; i < points; ++i) stroke.push_back({kMove, 2.0f * i, 0.0f, i});
    testing_support::LogCapture log;
    TouchSequence seq(MakeStroke(stroke, true), 0, 1.0f);
    ASSERT_EQ(seq.size(), points);
    seq.ComputeScores(*keyboard, params);
    EXPECT_EQ(seq.refused(), points > limit);
    EXPECT_EQ(seq.size(), points > limit ? 0 : points);
    EXPECT_EQ(log.TextsAt(6).size(), points > limit ? 1u : 0u);
  }
}

}  // namespace
}  // namespace decoder
}  // namespace keyboard
