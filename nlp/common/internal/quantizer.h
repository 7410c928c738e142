// Scalar quantizer: codes of nbits bits stand for 2^nbits - 1 equal bins
// over [0, max].
#ifndef NLP_COMMON_INTERNAL_QUANTIZER_H_
#define NLP_COMMON_INTERNAL_QUANTIZER_H_

#include <cstdint>

class Quantizer {
 public:
  virtual ~Quantizer() = default;
  virtual void Init(float max, int nbits) = 0;
  virtual bool is_initialized() const = 0;
  virtual float max() const = 0;
  virtual int nbits() const = 0;
  virtual uint32_t Encode(float x) const = 0;
  virtual float Decode(uint32_t code) const = 0;
};

class EqualSizeBinQuantizer : public Quantizer {
 public:
  // max must be at least 0 and nbits 1 to 32: callers validate values that
  // come from files before they get here.
  EqualSizeBinQuantizer(float max, int nbits);

  void Init(float max, int nbits) override;
  bool is_initialized() const override { return nbits_ != 0; }
  float max() const override { return max_; }
  int nbits() const override { return nbits_; }
  uint32_t Encode(float x) const override;
  float Decode(uint32_t code) const override;

  uint32_t max_encoded() const { return max_encoded_; }
  float bin_size() const { return bin_size_; }

 private:
  float max_ = 0.0f;
  int nbits_ = 0;
  uint32_t max_encoded_ = 0;
  float bin_size_ = 0.0f;
};

#endif  // NLP_COMMON_INTERNAL_QUANTIZER_H_
