/*
 * Builds a model file in memory from a word list, giving each word a lower log-probability than
 * the one before it.
 */
#include "inputmethod/keyboard/decoder/android/testing/static-model.h"

#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"

namespace keyboard {
namespace decoder {
namespace android {

std::string ModelBytes(const ::keyboard::lm::LoudsLmParams& params,
                       const std::vector<std::string>& words) {
  ::keyboard::lm::louds::model_writer::ModelBuilder builder;
  builder.SetParams(params);
  float logp = -1.0f;
  for (const std::string& word : words) {
    // The value is lowered before it is passed, so a start of -1 gives the first word -2.
    builder.AddWord(word, ::keyboard::lm::louds::model_writer::Value::LogProb(logp -= 1.0f));
  }
  return ::keyboard::lm::louds::model_writer::BuildModelBytes(&builder);
}

}  // namespace android
}  // namespace decoder
}  // namespace keyboard
