/*
 * Maps floats in [0, max] to integer codes and back by way of a bin width that Init derives from
 * the range and the bit count.
 */
#include "nlp/common/internal/quantizer.h"

#include <cmath>

#include "mobile/base/logging.h"

EqualSizeBinQuantizer::EqualSizeBinQuantizer(float max, int nbits) { Init(max, nbits); }

void EqualSizeBinQuantizer::Init(float max, int nbits) {
  // Also stops NaN, for which the comparison is false.
  CHECK(max >= 0.0);
  CHECK(nbits > 0);
  CHECK(nbits <= 32);
  max_ = max;
  nbits_ = nbits;
  if (nbits == 32) {
    max_encoded_ = 0xFFFFFFFFu;
    bin_size_ = max / 4294967296.0f;
  } else {
    // Shifting a 32-bit value by 32 is undefined, hence the separate branch above.
    max_encoded_ = (1u << nbits) - 1u;
    bin_size_ = max / static_cast<float>(max_encoded_);
  }
}

uint32_t EqualSizeBinQuantizer::Encode(float x) const {
  // These two returns also keep a max of 0 from reaching the division by a zero bin size.
  if (x <= 0.0f) return 0;
  if (x >= max_) return max_encoded_;
  const float q = x / bin_size_;
  return static_cast<uint32_t>(std::floor(static_cast<double>(q) + 0.5));
}

float EqualSizeBinQuantizer::Decode(uint32_t i) const {
  CHECK(max_encoded_ >= i);
  return static_cast<float>(i) * bin_size_;
}
