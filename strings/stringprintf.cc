/*
 * Formats into a stack buffer first and turns to a heap buffer of the exact size when the text
 * does not fit. StringPrintf runs the same path on an empty string.
 */
#include "strings/stringprintf.h"

#include <cstdio>
#include <memory>

void StringAppendV(std::string* dest, const char* format, va_list ap) {
  char space[1024];
  // Each pass reads its own copy, so a second pass sees the same arguments.
  va_list first;
  va_copy(first, ap);
  const int n = vsnprintf(space, sizeof(space), format, first);
  va_end(first);
  if (n < 0) return;
  // vsnprintf returns the full length without the terminator, so 1023 fits while 1024 means
  // truncated output.
  if (n < static_cast<int>(sizeof(space))) {
    dest->append(space, n);
    return;
  }
  const size_t size = static_cast<size_t>(n) + 1;
  std::unique_ptr<char[]> buf(new char[size]);
  va_list second;
  va_copy(second, ap);
  const int m = vsnprintf(buf.get(), size, format, second);
  va_end(second);
  if (m >= 0 && m <= n) dest->append(buf.get(), m);
}

std::string StringPrintf(const char* format, ...) {
  std::string result;
  va_list ap;
  va_start(ap, format);
  StringAppendV(&result, format, ap);
  va_end(ap);
  return result;
}
