/*
 * Reduces one pointer's touch points to parallel arrays and scores them against the keys of a
 * keyboard, for taps and gestures alike. AppendPoints selects the points; ComputeScores then
 * derives their features, key scores and, for gestures, scores for each pair of keys. rows_scored_
 * carries the progress between the two, so input arriving in pieces has only its last few old rows
 * redone. Input over a limit empties the sequence, which then ignores further points.
 */
#include "inputmethod/keyboard/decoder/internal/touch-sequence.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "mobile/base/input_limits.h"
#include "mobile/base/logging.h"

namespace keyboard {
namespace decoder {
namespace {

// The float constants the angle arithmetic is defined with.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kQuarterPi = 0.7853982f;

// |a - b| folded into [0, pi].
float AngleDifference(float a, float b) {
  // The result stays in [0, pi] as long as the angles are at most a full turn apart. For 3.0 and
  // -3.0 the difference of 6.0 folds to about 0.28.
  float d = std::fabs(a - b);
  if (d >= kPi) d = kTwoPi - d;
  return d;
}

}  // namespace

TouchSequence::TouchSequence(const TouchData& touch_data, int32_t pointer_id,
                             float step)
    : TouchSequence(touch_data.is_gesture(), pointer_id) {
  AppendPoints(touch_data, 0, step);
}

TouchSequence::TouchSequence(bool is_gesture, int32_t pointer_id)
    : is_gesture_(is_gesture), pointer_id_(pointer_id), rows_scored_(0), key_count_(0) {}

void TouchSequence::Refuse() {
  *this = TouchSequence(is_gesture_, pointer_id_);
  // Set after the assignment, which overwrites every member, this flag included.
  refused_ = true;
}

void TouchSequence::AppendPoints(const TouchData& touch_data,
                                 int32_t first_index, float step) {
  CHECK(first_index >= 0);
  if (refused_) return;
  // With a threshold of 0 no distance is too short, so two taps on the same spot both stay.
  const float threshold = is_gesture_ ? step : 0.0f;
  const int32_t max_kept =
      is_gesture_ ? input_limits::kMaxKeptGesturePoints : input_limits::kMaxKeptTaps;
  for (int i = first_index; i < touch_data.touch_points_size(); ++i) {
    const TouchPoint& point = touch_data.touch_points(i);
    if (point.pointer_id() != pointer_id_) continue;
    if (!is_gesture_ && point.action() != TouchPoint::DOWN) continue;
    float path_length = 0.0f;
    if (!xs_.empty()) {
      const size_t last = xs_.size() - 1;
      // Measured from the last kept point, not the last sample, so slow movement adds up. With a
      // step of 20, samples 8 apart on a straight line are kept at 0, 24 and 48.
      const float d = PointDistance(point.x(), point.y(), xs_[last], ys_[last]);
      if (d < threshold) {
        // The stroke's end is always represented: it replaces the last kept
        // point rather than being dropped.
        if (point.action() == TouchPoint::UP) {
          actions_[last] = TouchPoint::UP;
          xs_[last] = point.x();
          ys_[last] = point.y();
          times_[last] = point.time();
          path_lengths_[last] += d;
          // The moved point and its neighbours' features must be redone.
          rows_scored_ = std::min(rows_scored_, static_cast<int32_t>(last));
        }
        continue;
      }
      path_length = path_lengths_[last] + d;
    }
    // Exactly max_kept points are accepted. One more discards the whole input, not just the
    // surplus; samples merged or skipped above do not count.
    if (xs_.size() == static_cast<size_t>(max_kept)) {
      LOG(ERROR) << "Touch input refused: more than " << max_kept
                 << (is_gesture_ ? " kept gesture points" : " kept taps");
      Refuse();
      return;
    }
    actions_.push_back(point.action());
    xs_.push_back(point.x());
    ys_.push_back(point.y());
    times_.push_back(point.time());
    path_lengths_.push_back(path_length);
    if (!is_gesture_) codepoints_.push_back(point.codepoint());
  }
}

void TouchSequence::ComputeScores(const Keyboard& keyboard,
                                  const DecoderParams& params) {
  const uint64_t keys = static_cast<uint64_t>(keyboard.num_keys());
  // Checked before any table is allocated, and in 64 bits so that the product does not overflow an
  // int32_t. For example, 100 points on 30 keys need 90,000 scores.
  if (is_gesture_ && static_cast<uint64_t>(size()) * keys * keys >
                         input_limits::kMaxGestureSegmentScores) {
    LOG(ERROR) << "Gesture refused: " << size() << " kept points on " << keys
               << " keys need more than " << input_limits::kMaxGestureSegmentScores
               << " segment scores";
    Refuse();
  }
  // A refused input has no rows to score.
  if (refused_) return;
  const int32_t n_points = size();
  // Resizing keeps the features of earlier points and gives new ones zero or false, which is what
  // the end points keep where no feature can be computed.
  nearest_codes_.resize(n_points, 0);
  turn_angles_.resize(n_points, 0.0f);
  directions_.resize(n_points, 0.0f);
  time_deltas_.resize(n_points, 0.0f);
  corners_.resize(n_points, false);
  pauses_.resize(n_points, false);
  key_count_ = keyboard.num_keys();
  // A point's features reach three points back through its neighbours.
  const int32_t start = std::max(rows_scored_ - 3, 0);

  // A new point p changes the direction at p - 1, through it the turn angle at p - 2, and through
  // that the corner flag at p - 3. With 10 rows scored, row 7 is thus the first to redo.
  for (int32_t i = start; i < n_points; ++i) {
    nearest_codes_[i] = keyboard.NearestKey(xs_[i], ys_[i]);
  }
  // Features come first because the segment scores read directions, corners and pauses.
  if (is_gesture_) {
    ComputeGestureFeatures(params.gesture_spatial_params(), start);
    ComputeSegmentScores(keyboard, params.gesture_spatial_params(), start);
  }

  const float sigma = is_gesture_ ? params.gesture_spatial_params().key_sigma()
                                  : params.tap_spatial_params().key_sigma();
  // Turns a distance into multiples of sigma key widths. With sigma 0.5 and keys 100 wide, a point
  // 25 from a centre scales to 0.5 and scores -0.25; a point on the centre scores 0, the best
  // possible.
  const float f = (1.0f / sigma) / keyboard.key_width();
  const std::vector<float>& center_xs = keyboard.key_center_xs();
  const std::vector<float>& center_ys = keyboard.key_center_ys();
  key_scores_.resize(n_points);
  for (int32_t i = start; i < n_points; ++i) {
    std::vector<float>& row = key_scores_[i];
    row.assign(key_count_, 0.0f);
    for (int32_t k = 0; k < key_count_; ++k) {
      const float scaled =
          PointDistance(xs_[i], ys_[i], center_xs[k], center_ys[k]) * f;
      row[k] = -(scaled * scaled);
    }
  }
  rows_scored_ = n_points;
}

void TouchSequence::ComputeGestureFeatures(const GestureSpatialParams& params,
                                           int32_t start) {
  const int32_t n = size();
  if (n < 2) return;
  const int32_t from = std::max(start, 1);

  for (int32_t i = from; i <= n - 2; ++i) {
    directions_[i] =
        Direction(xs_[i + 1] - xs_[i - 1], ys_[i + 1] - ys_[i - 1]);
  }
  // The end points lack a neighbour on one side and copy the direction next to them. This must
  // precede the next loop, which reads the directions on both sides of each point.
  directions_[0] = directions_[1];
  directions_[n - 1] = directions_[n - 2];

  for (int32_t j = from; j <= n - 2; ++j) {
    turn_angles_[j] = AngleDifference(directions_[j - 1], directions_[j + 1]);
    // Application time stamps may be far apart: subtract in 64 bits.
    time_deltas_[j] =
        static_cast<float>(int64_t{times_[j + 1]} - int64_t{times_[j - 1]});
  }

  // Only the first point of a plateau counts: a strict rise before, no rise
  // after.
  const float corner_threshold = params.corner_angle_threshold();
  const float pause_threshold = params.pause_time_threshold();
  // Starts at 2 because point 0 has no turn angle or time delta to compare with. With a threshold
  // of 50, deltas of 20, 80, 80, 20 mark only the first 80 as a pause.
  for (int32_t k = std::max(start, 2); k <= n - 2; ++k) {
    pauses_[k] = time_deltas_[k] >= pause_threshold &&
                 time_deltas_[k] > time_deltas_[k - 1] &&
                 time_deltas_[k] >= time_deltas_[k + 1];
    corners_[k] = turn_angles_[k] >= corner_threshold &&
                  turn_angles_[k] > turn_angles_[k - 1] &&
                  turn_angles_[k] >= turn_angles_[k + 1];
  }
}

// Moves the rows out of old so that ComputeSegmentScores can reuse their memory; old is left
// without segment scores. It must be a different sequence, since the loop appends to this one's
// spare list while reading old's.
void TouchSequence::TakeSpareRows(TouchSequence* old) {
  for (auto* rows : {&old->segment_scores_, &old->spare_segment_rows_}) {
    for (std::vector<float>& row : *rows) spare_segment_rows_.push_back(std::move(row));
    rows->clear();
  }
}

void TouchSequence::ComputeSegmentScores(const Keyboard& keyboard,
                                         const GestureSpatialParams& params,
                                         int32_t start) {
  const int32_t n_points = size();
  const size_t n = keyboard.num_keys();
  // The key directions laid out like a row of scores, [k + l * n] = [k][l],
  // so that the inner loop runs over both contiguously.
  std::vector<float> key_directions(n * n);
  for (size_t k = 0; k < n; ++k) {
    const std::vector<float>& from_k = keyboard.key_directions()[k];
    for (size_t l = 0; l < n; ++l) key_directions[k + l * n] = from_k[l];
  }
  const float inverse_sigma = 1.0f / params.direction_sigma();
  // Every row from start on is written whole below.
  while (segment_scores_.size() < static_cast<size_t>(n_points) &&
         !spare_segment_rows_.empty()) {
    // The row brings its buffer along, so resizing it below allocates nothing if it already has
    // room for n * n scores.
    segment_scores_.push_back(std::move(spare_segment_rows_.back()));
    spare_segment_rows_.pop_back();
  }
  segment_scores_.resize(n_points);
  for (int32_t i = start; i < n_points; ++i) {
    // The penalty grows with the length of the segment ending here.
    const float length_factor =
        i == 0
            ? 1.0f
            : (path_lengths_[i] - path_lengths_[i - 1]) / keyboard.key_width();
    // Shared by all key pairs of this point; only the direction term differs between them.
    const float base =
        (corners_[i] ? params.corner_penalty() * turn_angles_[i] : 0.0f) +
        (pauses_[i] ? params.pause_penalty() : 0.0f);
    const float direction = directions_[i];
    std::vector<float>& row = segment_scores_[i];
    row.resize(n * n);
    for (size_t j = 0; j < n * n; ++j) {
      float mismatch = std::fabs(direction - key_directions[j]);
      mismatch = mismatch >= kPi ? kTwoPi - mismatch : mismatch;
      // Written so that a NaN mismatch stays NaN.
      mismatch = mismatch > kQuarterPi ? kQuarterPi : mismatch;
      // The cap makes moving the opposite way cost no more than being 45 degrees off. With
      // direction_sigma 0.5 and half a key width of travel, a capped mismatch scales to about 1.57
      // and takes about 1.23 off base.
      const float scaled = mismatch * inverse_sigma;
      row[j] = base - scaled * scaled * length_factor;
    }
    // A key followed by itself is no segment.
    for (size_t k = 0; k < n; ++k) row[k + k * n] = 0.0f;
  }
}

std::vector<int32_t> TouchSequence::NearestKeyString() const {
  std::vector<int32_t> codes;
  const int32_t n = size();
  // Points were added since the last ComputeScores, so the features do not cover them all.
  if (static_cast<int32_t>(nearest_codes_.size()) != n) return codes;
  int32_t previous = 0;
  for (int32_t i = 0; i < n; ++i) {
    // A gesture contributes only its first and last points, corners and pauses; every tap counts.
    if (is_gesture_ && !corners_[i] && !pauses_[i] && i != 0 && i != n - 1) {
      continue;
    }
    int32_t c = nearest_codes_[i];
    // Skipped without touching previous, so in a gesture the same letter on both sides of such a
    // point is still written once.
    if (c <= 0) continue;
    c = FoldLetter(c);
    // Nearest letters h, h, i give "hi" for a gesture but "hhi" for taps, where a repeat is a real
    // second press.
    if (!is_gesture_ || c != previous) codes.push_back(c);
    previous = c;
  }
  return codes;
}

bool TouchSequence::IsLastPointMoving() const {
  // The last action suffices because AppendPoints records an UP even when it falls within the step
  // of the last kept point.
  return is_gesture_ && !actions_.empty() && actions_.back() != TouchPoint::UP;
}

}  // namespace decoder
}  // namespace keyboard
