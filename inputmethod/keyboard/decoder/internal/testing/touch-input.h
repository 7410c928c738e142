// Keyboard layouts and touch input for decoder tests: taps on key centres,
// literals as the service places them, and gesture strokes through keys.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_TOUCH_INPUT_H_
#define INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_TOUCH_INPUT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "inputmethod/keyboard/decoder/proto/keyboard.pb.h"
#include "inputmethod/keyboard/decoder/proto/touch-points.pb.h"

namespace keyboard {
namespace decoder {

inline constexpr float kTestKeyWidth = 100.0f;
inline constexpr float kTestKeyHeight = 150.0f;

// QWERTY keys of kTestKeyWidth by kTestKeyHeight with a space bar on a
// fourth row, in the lower half of the keyboard.
KeyboardLayout TestLayout();

// Centre of the first key of TestLayout() typing c; false when none does.
bool KeyCentre(int32_t c, float* x, float* y);

TouchPoint* AddPoint(TouchData* data, TouchPoint::Action action, float x, float y, int32_t time);

// One tap on the centre of each byte's key, shifted by (dx, dy); 100 ms apart.
TouchData Taps(const std::string& letters, float dx = 0.0f, float dy = 0.0f);

// Each code point on its key's centre or, without a key, at negative
// infinity, carrying the code point.
TouchData Literal(const std::vector<int32_t>& codepoints);

// A stroke through the centres of the bytes' keys, one sample about every
// `spacing` units and 10 ms; the last sample is UP unless lifted is false.
TouchData Gesture(const std::string& letters, float spacing = 20.0f, bool lifted = true);

// The first n points of data.
TouchData Prefix(const TouchData& data, int n);

}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_TOUCH_INPUT_H_
