// The kept and thinned touch points of one input, each scored against every
// key and, for gestures, against every ordered key pair. Its points are the
// rows of the beam search.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TOUCH_SEQUENCE_H_
#define INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TOUCH_SEQUENCE_H_

#include <cstdint>
#include <vector>

#include "inputmethod/keyboard/decoder/internal/keyboard.h"
#include "inputmethod/keyboard/decoder/proto/decoder-params.pb.h"
#include "inputmethod/keyboard/decoder/proto/touch-points.pb.h"

namespace keyboard {
namespace decoder {

class TouchSequence {
 public:
  // Keeps the samples of `pointer_id` (for taps only the DOWN samples); a
  // gesture sample closer than `step` to the last kept point is dropped.
  // An input past the limits (input_limits: kept taps or kept gesture
  // points, and for a gesture its segment scores) is refused with one ERROR:
  // it keeps no points, then or later.
  TouchSequence(const TouchData& touch_data, int32_t pointer_id, float step);

  // Keeps the samples from raw point `first_index` on, continuing from the
  // points already held.
  void AppendPoints(const TouchData& touch_data, int32_t first_index,
                    float step);

  // Scores the new points, and the last few old ones whose features depend
  // on them; earlier rows keep their values.
  void ComputeScores(const Keyboard& keyboard, const DecoderParams& params);

  // Keeps the segment score rows of a sequence that goes away, to be filled
  // again as this one's rows rather than allocated and zeroed anew.
  void TakeSpareRows(TouchSequence* old);

  int32_t size() const { return static_cast<int32_t>(xs_.size()); }
  // The input went past a limit and was dropped.
  bool refused() const { return refused_; }

  // A gesture whose stroke has not ended yet. Only asked when size() >= 1.
  bool IsLastPointMoving() const;

  // The folded codes of the nearest keys: one per tap; for a gesture those
  // at its first point, corners, pauses and last point, immediate repeats
  // collapsed. Function keys (codes <= 0) add nothing. Empty until scored.
  std::vector<int32_t> NearestKeyString() const;

  bool is_gesture() const { return is_gesture_; }
  const std::vector<int32_t>& actions() const { return actions_; }
  const std::vector<float>& xs() const { return xs_; }
  const std::vector<float>& ys() const { return ys_; }
  const std::vector<int32_t>& times() const { return times_; }
  const std::vector<float>& path_lengths() const { return path_lengths_; }
  const std::vector<int32_t>& nearest_codes() const { return nearest_codes_; }
  const std::vector<float>& turn_angles() const { return turn_angles_; }
  const std::vector<float>& directions() const { return directions_; }
  const std::vector<float>& time_deltas() const { return time_deltas_; }
  const std::vector<bool>& corners() const { return corners_; }
  const std::vector<bool>& pauses() const { return pauses_; }
  // [i][k]: how well point i matches key k (0 on its centre).
  const std::vector<std::vector<float>>& key_scores() const {
    return key_scores_;
  }
  // Gestures: [i][k + l * key count]: how well the stroke at point i matches
  // a segment from key k to key l.
  const std::vector<std::vector<float>>& segment_scores() const {
    return segment_scores_;
  }
  // Taps: the code point each tap must type, -1 for none.
  const std::vector<int32_t>& codepoints() const { return codepoints_; }

 private:
  TouchSequence(bool is_gesture, int32_t pointer_id);
  // Drops every point and keeps no more.
  void Refuse();
  void ComputeGestureFeatures(const GestureSpatialParams& params,
                              int32_t start);
  void ComputeSegmentScores(const Keyboard& keyboard,
                            const GestureSpatialParams& params, int32_t start);

  bool is_gesture_;
  bool refused_ = false;
  int32_t pointer_id_;
  int32_t rows_scored_;
  int32_t key_count_;
  std::vector<int32_t> actions_;
  std::vector<float> xs_;
  std::vector<float> ys_;
  std::vector<int32_t> times_;
  std::vector<float> path_lengths_;
  std::vector<int32_t> nearest_codes_;
  std::vector<float> turn_angles_;
  std::vector<float> directions_;
  std::vector<float> time_deltas_;
  std::vector<bool> corners_;
  std::vector<bool> pauses_;
  std::vector<std::vector<float>> key_scores_;
  std::vector<std::vector<float>> segment_scores_;
  // Rows of an earlier sequence; their old values are all overwritten.
  std::vector<std::vector<float>> spare_segment_rows_;
  std::vector<int32_t> codepoints_;
};

}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TOUCH_SEQUENCE_H_
