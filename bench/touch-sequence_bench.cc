#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "benchmark/benchmark.h"
#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "inputmethod/keyboard/decoder/internal/touch-sequence.h"

namespace keyboard {
namespace decoder {
namespace {

constexpr float kKeyWidth = 100.0f;
constexpr float kKeyHeight = 150.0f;
constexpr int kPoints = 100;

KeyboardLayout LayoutWithKeys(int keys) {
  KeyboardLayout layout;
  if (keys == 26) {
    BuildQwertyLayout(kKeyWidth, kKeyHeight, &layout);
    return layout;
  }
  // Four full rows of ten, as with a number row above the letters.
  std::vector<int32_t> codes, lefts, tops, widths, heights;
  for (int i = 0; i < keys; ++i) {
    codes.push_back(33 + i);
    lefts.push_back((i % 10) * 100);
    tops.push_back((i / 10) * 150);
    widths.push_back(100);
    heights.push_back(150);
  }
  return BuildKeyboardLayout(100, 150, 1000, 150 * ((keys + 9) / 10), codes,
                             lefts, tops, widths, heights);
}

// Loops around the keyboard whose samples all survive thinning (each more
// than a resampling step from the one before), with a pause half way.
TouchData Gesture() {
  TouchData data;
  data.set_is_gesture(true);
  int32_t time = 0;
  for (int i = 0; i < kPoints; ++i) {
    TouchPoint* p = data.add_touch_points();
    p->set_action(i == 0             ? TouchPoint::DOWN
                  : i == kPoints - 1 ? TouchPoint::UP
                                     : TouchPoint::MOVE);
    p->set_x(500.0f + 400.0f * std::cos(i * 0.17f));
    p->set_y(225.0f + 150.0f * std::sin(i * 0.17f));
    time += i == kPoints / 2 ? 300 : 12;
    p->set_time(time);
  }
  return data;
}

// The same stroke while the finger is still down, `missing` samples short.
TouchData GestureHead(int missing) {
  TouchData data = Gesture();
  for (int i = 0; i < missing; ++i) data.mutable_touch_points()->RemoveLast();
  data.mutable_touch_points()->rbegin()->set_action(TouchPoint::MOVE);
  return data;
}

// A whole 100-point gesture scored from nothing.
void BM_ComputeScores(benchmark::State& state) {
  const std::unique_ptr<Keyboard> keyboard =
      Keyboard::Create(LayoutWithKeys(static_cast<int>(state.range(0))));
  const DecoderParams params;
  const TouchData data = Gesture();
  const float step = kKeyWidth * params.gesture_resample_step();
  if (TouchSequence(data, 0, step).size() != kPoints) {
    state.SkipWithError("the stroke was thinned");
    return;
  }
  for (auto _ : state) {
    TouchSequence sequence(data, 0, step);
    sequence.ComputeScores(*keyboard, params);
    benchmark::DoNotOptimize(sequence.segment_scores().data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ComputeScores)->Arg(26)->Arg(40);

// The stroke growing by its last ten samples, as while the finger moves.
void BM_ComputeScoresAppend(benchmark::State& state) {
  const std::unique_ptr<Keyboard> keyboard =
      Keyboard::Create(LayoutWithKeys(static_cast<int>(state.range(0))));
  const DecoderParams params;
  const TouchData full = Gesture();
  const TouchData head = GestureHead(10);
  const float step = kKeyWidth * params.gesture_resample_step();
  for (auto _ : state) {
    state.PauseTiming();
    TouchSequence sequence(head, 0, step);
    sequence.ComputeScores(*keyboard, params);
    state.ResumeTiming();
    sequence.AppendPoints(full, kPoints - 10, step);
    sequence.ComputeScores(*keyboard, params);
    benchmark::DoNotOptimize(sequence.segment_scores().data());
  }
}
BENCHMARK(BM_ComputeScoresAppend)->Arg(26)->Arg(40);

}  // namespace
}  // namespace decoder
}  // namespace keyboard

BENCHMARK_MAIN();
