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
  // Spelled out per size: the compiler turns each into one load and a byte
  // swap, where the loop stayed a loop.
  switch (size) {
    case 4:
      return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    case 3:
      return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    case 2:
      return uint32_t{p[0]} << 8 | p[1];
    default:
      return p[0];
  }
}

}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_DICT_BUFFERS_BYTE_ARRAY_UTILS_H_
