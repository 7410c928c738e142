/*
 * Builds a fixed keyboard layout and turns letters or code points into touch data aimed at its key
 * centres. The tap, literal and gesture builders find each key with KeyCentre and append samples
 * through AddPoint, which puts them all on pointer 0.
 */
#include "inputmethod/keyboard/decoder/internal/testing/touch-input.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "mobile/base/logging.h"

namespace keyboard {
namespace decoder {

KeyboardLayout TestLayout() {
  KeyboardLayout layout;
  BuildQwertyLayout(kTestKeyWidth, kTestKeyHeight, &layout);
  layout.set_keyboard_height(4 * kTestKeyHeight);
  Key* space = layout.add_keys();
  space->set_code(' ');
  space->set_center_x(5 * kTestKeyWidth);
  // The fourth row runs from y = 450 to 600, so its centre is 525; the bar covers x from 250 to
  // 750.
  space->set_center_y(3.5f * kTestKeyHeight);
  space->set_width(5 * kTestKeyWidth);
  space->set_height(kTestKeyHeight);
  return layout;
}

bool KeyCentre(int32_t c, float* x, float* y) {
  // Built once, on the first call, and never destroyed.
  static const KeyboardLayout* const kLayout = new KeyboardLayout(TestLayout());
  for (const Key& key : kLayout->keys()) {
    if (key.code() == c) {
      *x = key.center_x();
      *y = key.center_y();
      return true;
    }
  }
  return false;
}

TouchPoint* AddPoint(TouchData* data, TouchPoint::Action action, float x, float y, int32_t time) {
  TouchPoint* point = data->add_touch_points();
  point->set_action(action);
  point->set_pointer_id(0);
  point->set_x(x);
  point->set_y(y);
  point->set_time(time);
  return point;
}

TouchData Taps(const std::string& letters, float dx, float dy) {
  TouchData data;
  data.set_is_gesture(false);
  int32_t time = 0;
  for (char c : letters) {
    float x, y;
    // The cast keeps bytes from 0x80 up positive where char is signed. A byte without a key fails
    // the check.
    CHECK(KeyCentre(static_cast<unsigned char>(c), &x, &y)) << "no key for " << c;
    AddPoint(&data, TouchPoint::DOWN, x + dx, y + dy, time += 100);
  }
  return data;
}

TouchData Literal(const std::vector<int32_t>& codepoints) {
  TouchData data;
  data.set_is_gesture(false);
  for (int32_t c : codepoints) {
    float x = -std::numeric_limits<float>::infinity();
    float y = x;
    // The result can be ignored: without a key, x and y are left untouched and stay at negative
    // infinity.
    KeyCentre(c, &x, &y);
    AddPoint(&data, TouchPoint::DOWN, x, y, 0)->set_codepoint(c);
  }
  return data;
}

TouchData Gesture(const std::string& letters, float spacing, bool lifted) {
  std::vector<float> xs, ys;
  for (char c : letters) {
    float x, y;
    CHECK(KeyCentre(static_cast<unsigned char>(c), &x, &y)) << "no key for " << c;
    xs.push_back(x);
    ys.push_back(y);
  }
  TouchData data;
  data.set_is_gesture(true);
  if (xs.empty()) return data;
  int32_t time = 0;
  AddPoint(&data, TouchPoint::DOWN, xs[0], ys[0], time);
  for (size_t i = 1; i < xs.size(); ++i) {
    const float length = std::hypot(xs[i] - xs[i - 1], ys[i] - ys[i - 1]);
    // Rounding down makes samples no closer than spacing on longer segments: 110 units at spacing
    // 20 give 5 steps of 22. A repeated letter has length 0 and still gets one sample.
    const int steps = std::max(1, static_cast<int>(length / spacing));
    for (int s = 1; s <= steps; ++s) {
      const float f = static_cast<float>(s) / static_cast<float>(steps);
      AddPoint(&data, TouchPoint::MOVE, xs[i - 1] + f * (xs[i] - xs[i - 1]),
               ys[i - 1] + f * (ys[i] - ys[i - 1]), time += 10);
    }
  }
  if (lifted) {
    // The last sample is relabelled, not added to; with a single letter the lone DOWN becomes UP.
    data.mutable_touch_points(data.touch_points_size() - 1)->set_action(TouchPoint::UP);
  }
  return data;
}

TouchData Prefix(const TouchData& data, int n) {
  TouchData prefix = data;
  // Deletes the tail from a copy, so n must lie between 0 and the number of points.
  prefix.mutable_touch_points()->DeleteSubrange(n, data.touch_points_size() - n);
  return prefix;
}

}  // namespace decoder
}  // namespace keyboard
