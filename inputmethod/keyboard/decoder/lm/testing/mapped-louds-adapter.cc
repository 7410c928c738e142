/*
 * Builds the model first and wraps it in an adapter only once its bytes have mapped.
 */
#include "inputmethod/keyboard/decoder/lm/testing/mapped-louds-adapter.h"

#include <utility>

#include "inputmethod/keyboard/lm/louds/louds-lm.h"

namespace keyboard {
namespace decoder {
namespace lm {
namespace testing {

std::unique_ptr<LoudsLmAdapter> MapLoudsLmAdapter(const std::string& bytes) {
  auto lm = std::make_unique<::keyboard::lm::louds::LoudsLm>(::keyboard::lm::LoudsLmParams());
  // Checked before the adapter is made, as its constructor asks the model for the lexicon at once.
  if (!lm->Map(bytes.data(), bytes.size())) return nullptr;
  return std::make_unique<LoudsLmAdapter>(std::move(lm));
}

}  // namespace testing
}  // namespace lm
}  // namespace decoder
}  // namespace keyboard
