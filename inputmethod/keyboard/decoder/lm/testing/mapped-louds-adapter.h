// The decoder's adapter over a static model mapped from bytes in memory.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_LM_TESTING_MAPPED_LOUDS_ADAPTER_H_
#define INPUTMETHOD_KEYBOARD_DECODER_LM_TESTING_MAPPED_LOUDS_ADAPTER_H_

#include <memory>
#include <string>

#include "inputmethod/keyboard/decoder/lm/louds-adapters.h"

namespace keyboard {
namespace decoder {
namespace lm {
namespace testing {

// Default model parameters; the bytes must outlive the adapter. Null when
// they do not map.
std::unique_ptr<LoudsLmAdapter> MapLoudsLmAdapter(const std::string& bytes);

}  // namespace testing
}  // namespace lm
}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_LM_TESTING_MAPPED_LOUDS_ADAPTER_H_
