// Arbitrary key geometry and touch input through the keyboard and the
// spatial model: a layout is refused or scored, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "inputmethod/keyboard/decoder/internal/touch-sequence.h"
#include "platform/android/log_sink.h"

namespace {

using keyboard::decoder::DecoderParams;
using keyboard::decoder::Keyboard;
using keyboard::decoder::KeyboardLayout;
using keyboard::decoder::TouchData;
using keyboard::decoder::TouchPoint;
using keyboard::decoder::TouchSequence;

// Reads fixed-size values from the input, zeros once it runs out.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  template <typename T>
  T Read() {
    // The copy takes at most the bytes left, so a short read fills only the first bytes of value
    // and the zero start covers the rest. A float read with two bytes left uses both, and size_
    // then stays at 0.
    T value{};
    const size_t n = sizeof(T) < size_ ? sizeof(T) : size_;
    std::memcpy(&value, data_, n);
    data_ += n;
    size_ -= n;
    return value;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

void DropRecord(int, const char*, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The sink is set on each run, before the code under test can log, and discards what it is
  // given.
  android_log::SetSink(&DropRecord);
  Reader in(data, size);

  KeyboardLayout layout;
  layout.set_key_width(in.Read<float>());
  layout.set_key_height(in.Read<float>());
  const int keys = in.Read<uint8_t>() % 48;
  for (int i = 0; i < keys; ++i) {
    auto* key = layout.add_keys();
    key->set_code(in.Read<int32_t>());
    key->set_center_x(in.Read<float>());
    key->set_center_y(in.Read<float>());
  }
  // A null result is the accepted way to refuse a layout, so the run ends there. The calls below
  // dereference kb and need this check.
  const std::unique_ptr<Keyboard> kb = Keyboard::Create(layout);
  if (kb == nullptr) return 0;

  TouchData touches;
  touches.set_is_gesture(in.Read<uint8_t>() & 1);
  const int points = in.Read<uint8_t>() % 64;
  for (int i = 0; i < points; ++i) {
    TouchPoint* p = touches.add_touch_points();
    p->set_action(static_cast<TouchPoint::Action>(in.Read<uint8_t>() % 3));
    p->set_pointer_id(in.Read<uint8_t>() % 2);
    p->set_x(in.Read<float>());
    p->set_y(in.Read<float>());
    p->set_time(in.Read<int32_t>());
    p->set_codepoint(in.Read<int32_t>());
  }

  // Grown in two steps, as a session extends a stroke.
  const int split = in.Read<uint8_t>() % (points + 1);
  // split lies between 0 and points inclusive, so head can be empty or hold the whole stroke. The
  // + 1 also keeps the modulo valid when there are no points.
  TouchData head = touches;
  while (head.touch_points_size() > split) {
    head.mutable_touch_points()->RemoveLast();
  }
  const DecoderParams params;
  const float step = kb->key_width() * params.gesture_resample_step();
  TouchSequence sequence(head, 0, step);
  sequence.ComputeScores(*kb, params);
  // The full touch data goes in again, with split as the index of the first point head did not
  // have.
  sequence.AppendPoints(touches, split, step);
  sequence.ComputeScores(*kb, params);
  sequence.NearestKeyString();
  // The last point is asked about only when the sequence has one.
  if (sequence.size() > 0) sequence.IsLastPointMoving();

  const int32_t c = in.Read<int32_t>();
  // The index runs from -1 to keys - 1. With 3 keys, a byte of 7 gives 7 % 4 - 1 = 2 and a byte of
  // 0 gives -1.
  const int16_t key = static_cast<int16_t>(in.Read<uint8_t>() % (keys + 1) - 1);
  kb->KeysForCodepoint(c);
  kb->ExpansionNextKey(c, key);
  kb->IsExpansionComplete(c, key);
  return 0;
}
