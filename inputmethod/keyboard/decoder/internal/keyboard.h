// The decoder's immutable working copy of a keyboard layout: per-key arrays
// in layout order plus key-to-key distance and direction matrices, so the
// spatial model and the search read everything by key index.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_KEYBOARD_H_
#define INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_KEYBOARD_H_

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "inputmethod/keyboard/decoder/proto/keyboard.pb.h"

namespace keyboard {
namespace decoder {

// Distance between two points, computed in double precision and rounded to
// float, as every distance of the spatial model is.
inline float PointDistance(float x0, float y0, float x1, float y1) {
  return static_cast<float>(
      std::hypot(static_cast<double>(x0 - x1), static_cast<double>(y0 - y1)));
}

// Direction in radians of the vector (dx, dy), computed in double precision
// and rounded to float; 0 for the zero vector.
inline float Direction(float dx, float dy) {
  if (dx == 0.0f && dy == 0.0f) return 0.0f;
  return static_cast<float>(
      std::atan2(static_cast<double>(dy), static_cast<double>(dx)));
}

class Keyboard {
 public:
  // Null (with an ERROR line) for a layout without keys, or one whose key
  // indexes would not fit 16 bits or whose geometry would turn scores into
  // NaN: a common key size that is not positive and finite, or a key centre
  // that is not finite.
  static std::unique_ptr<Keyboard> Create(const KeyboardLayout& layout);

  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // The code (not the index) of the key whose centre is nearest; ties go to
  // the earlier key. 0 when there are no keys.
  int32_t NearestKey(float x, float y) const;

  // Index of the first key typing `code`, or -1.
  int16_t KeyIndexForCode(int32_t code) const;

  int32_t num_keys() const { return num_keys_; }
  float key_width() const { return key_width_; }
  float key_height() const { return key_height_; }
  float keyboard_width() const { return keyboard_width_; }
  float keyboard_height() const { return keyboard_height_; }
  const std::vector<int32_t>& key_codes() const { return key_codes_; }
  const std::vector<float>& key_center_xs() const { return key_center_xs_; }
  const std::vector<float>& key_center_ys() const { return key_center_ys_; }
  const std::vector<float>& key_widths() const { return key_widths_; }
  const std::vector<float>& key_heights() const { return key_heights_; }
  // [i][j]: distance between the centres of keys i and j.
  const std::vector<std::vector<float>>& key_distances() const {
    return key_distances_;
  }
  // [i][j]: direction in radians, in (-pi, pi], from key i's centre to key
  // j's; y grows downwards, so angles grow clockwise on the screen.
  const std::vector<std::vector<float>>& key_directions() const {
    return key_directions_;
  }

 private:
  explicit Keyboard(const KeyboardLayout& layout);

  void ComputeKeyPairs();

  int32_t num_keys_;
  float key_width_;
  float key_height_;
  float keyboard_width_;
  float keyboard_height_;
  std::vector<int32_t> key_codes_;
  std::vector<float> key_center_xs_;
  std::vector<float> key_center_ys_;
  std::vector<float> key_widths_;
  std::vector<float> key_heights_;
  std::vector<std::vector<float>> key_distances_;
  std::vector<std::vector<float>> key_directions_;
};

// The fixed three-row letter keyboard: 26 keys, q to p, a to l, z to m.
void BuildQwertyLayout(float key_width, float key_height,
                       KeyboardLayout* layout);

// A layout from integer key rectangles. The five lists have one length; one
// key is made per element of `lefts`.
KeyboardLayout BuildKeyboardLayout(
    int32_t key_width, int32_t key_height, int32_t keyboard_width,
    int32_t keyboard_height, const std::vector<int32_t>& codes,
    const std::vector<int32_t>& lefts, const std::vector<int32_t>& tops,
    const std::vector<int32_t>& widths, const std::vector<int32_t>& heights);

}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_KEYBOARD_H_
