// A read-only view of bytes it does not own, with checked sub-ranges.
#ifndef INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_BYTE_ARRAY_VIEW_H_
#define INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_BYTE_ARRAY_VIEW_H_

#include <cstddef>
#include <cstdint>

#include "mobile/base/logging.h"

namespace keyboard {
namespace lm {

class ByteArrayView {
 public:
  ByteArrayView() = default;
  ByteArrayView(const uint8_t* ptr, size_t size) : mPtr(ptr), mSize(size) {}

  const uint8_t* data() const { return mPtr; }
  size_t size() const { return mSize; }
  bool empty() const { return mSize == 0; }
  uint8_t operator[](size_t index) const {
    CHECK(index < mSize);
    return mPtr[index];
  }

  // The n bytes from start. Callers check ranges that come from outside
  // first: a range beyond the view is a broken invariant.
  ByteArrayView SubRange(size_t start, size_t n) const {
    // Written out so that a wrapping start + n cannot pass.
    if (n > mSize || start > mSize - n) {
      LOG(FATAL) << "Check failed: start + n <= mSize ";
    }
    return ByteArrayView(mPtr + start, n);
  }

 private:
  const uint8_t* mPtr = nullptr;
  size_t mSize = 0;
};

}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_BYTE_ARRAY_VIEW_H_
