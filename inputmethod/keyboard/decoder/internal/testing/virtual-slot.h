// The vtable slot of a virtual member function, for tests that pin the slot
// order of the decoder's classes.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_VIRTUAL_SLOT_H_
#define INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_VIRTUAL_SLOT_H_

#include <cstddef>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#define MQ_HAVE_VIRTUAL_SLOT 1

namespace keyboard {
namespace decoder {

// Under the Itanium ABI on x86-64 a pointer to a virtual member holds one
// plus the byte offset of its vtable slot. Slots 0 and 1 are the two forms of
// the virtual destructor.
template <typename Pmf>
std::ptrdiff_t VirtualSlotOf(Pmf pmf) {
  struct {
    std::ptrdiff_t ptr;
    std::ptrdiff_t adj;
  } repr;
  static_assert(sizeof(repr) == sizeof(pmf), "unexpected member pointer layout");
  std::memcpy(&repr, &pmf, sizeof(repr));
  return (repr.ptr - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

}  // namespace decoder
}  // namespace keyboard

#endif
#endif  // INPUTMETHOD_KEYBOARD_DECODER_INTERNAL_TESTING_VIRTUAL_SLOT_H_
