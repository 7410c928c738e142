// Big-endian reads of 1- to 4-byte unsigned integers from plain bytes.
#ifndef INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_BYTE_ARRAY_UTILS_H_
#define INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_BYTE_ARRAY_UTILS_H_

#include <cstdint>

#include "mobile/base/logging.h"

namespace keyboard {
namespace lm {

// The size bytes at the position, most significant first. The caller keeps
// the read inside its bytes; a size outside 1 to 4 is a broken invariant.
// Always inlined: with a constant size the check folds away.
inline __attribute__((always_inline)) uint32_t ReadUintBigEndian(const uint8_t* bytes, int size,
                                                                 int32_t position) {
  CHECK(size >= 1 && size <= 4);
  const uint8_t* p = bytes + position;
  uint32_t value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | p[i];
  return value;
}

}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_BYTE_ARRAY_UTILS_H_
