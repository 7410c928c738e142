/*
 * Checks formatting into new and existing strings, with lengths on both sides of the switch to the
 * heap.
 */
#include "strings/stringprintf.h"

#include <string>

#include "gtest/gtest.h"

namespace {

void Append(std::string* dest, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  StringAppendV(dest, format, ap);
  va_end(ap);
}

TEST(StringPrintfTest, Formats) {
  EXPECT_EQ(StringPrintf("%d-%s-%.2f", 42, "x", 1.5), "42-x-1.50");
  EXPECT_EQ(StringPrintf("%s", ""), "");
  std::string dest = "pre:";
  Append(&dest, "%c%c", 'a', 'b');
  EXPECT_EQ(dest, "pre:ab");
}

TEST(StringPrintfTest, AroundTheStackBufferSize) {
  // 1023 bytes fit the stack buffer with its terminator; 1024 take the heap.
  for (int n : {1023, 1024, 5000}) {
    // The brackets and the digits 77 each add two bytes, so both formatted texts are exactly n
    // bytes long.
    const std::string word(n - 2, 'w');
    std::string dest = "<";
    Append(&dest, "[%s]", word.c_str());
    EXPECT_EQ(dest, "<[" + word + "]") << n;
    EXPECT_EQ(StringPrintf("%s%d", word.c_str(), 77), word + "77") << n;
  }
}

}  // namespace
