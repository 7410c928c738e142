// Validation, repair and lower-casing of arbitrary bytes: nothing crashes,
// repaired text is valid, and lowering valid text gives valid text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "strings/stringpiece.h"
#include "testing/log_capture.h"
#include "util/utf8/internal/unilib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  // Lowering invalid text logs; keep the records off stderr.
  static testing_support::LogCapture* const capture = new testing_support::LogCapture;
  capture->Clear();

  const StringPiece text(reinterpret_cast<const char*>(data), static_cast<int>(size));
  const bool valid = IsStructurallyValidUtf8(text);

  std::string buffer(size, '\0');
  const StringPiece fixed = CoerceToStructurallyValidUtf8(text, &buffer[0], '?');
  if (!IsStructurallyValidUtf8(fixed) || fixed.size() != text.size()) abort();
  if (valid != (fixed.data() == text.data())) abort();

  const std::string lower = ToLowerUtf8(text.data(), text.size());
  if (!IsStructurallyValidUtf8(lower)) abort();
  if (valid && ToLowerUtf8(lower) != lower) abort();  // lowering is idempotent

  std::vector<int32_t> codepoints;
  Utf8ToCodepoints(text.data(), text.size(), &codepoints);
  const std::string back = CodepointsToUtf8(codepoints.data(), codepoints.size());
  if (!IsStructurallyValidUtf8(back)) abort();
  if (valid && back != text) abort();
  return 0;
}
