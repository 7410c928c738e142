// Concatenation allocates once per call; short formatting never allocates
// beyond its result.
#include <cstdarg>
#include <string>

#include "gtest/gtest.h"
#include "strings/strcat.h"
#include "strings/stringprintf.h"
#include "strings/testing/allocation_counter.h"

namespace {

using testing_support::AllocationCounter;

const std::string kLong(40, 'x');  // past the short-string buffer

TEST(AllocationTest, StrCatAndStrAppendAllocateOnce) {
  {
    AllocationCounter counter;
    // Mixes long pieces, short literals and a formatted number. The 5 extra characters checked
    // below are "-", "abc" and "!".
    const std::string s = StrCat(kLong, "-", kLong, strings::Hex(0xabc), kLong, kLong, "!", kLong);
    EXPECT_EQ(counter.count(), 1);
    EXPECT_EQ(s.size(), 5 * kLong.size() + 5);
  }
  {
    AllocationCounter counter;
    // Ten pieces must still be sized together before the single allocation, rather than joined
    // step by step.
    const std::string s =
        StrCat(kLong, kLong, kLong, kLong, kLong, kLong, kLong, kLong, kLong, kLong);
    EXPECT_EQ(counter.count(), 1);
  }
  std::string dest = "start";
  {
    AllocationCounter counter;
    StrAppend(&dest, kLong, kLong, kLong, kLong);
    EXPECT_EQ(counter.count(), 1);
  }
  {
    AllocationCounter counter;
    StrAppend(&dest, kLong, kLong, kLong, kLong, kLong, kLong, kLong, kLong, kLong);
    EXPECT_EQ(counter.count(), 1);
  }
  // The two appends added 4 and 9 copies to the 5 characters of "start".
  EXPECT_EQ(dest.size(), 5 + 13 * kLong.size());
}

// StringAppendV takes a va_list, which needs a variadic function around it.
void Append(std::string* dest, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  StringAppendV(dest, format, ap);
  va_end(ap);
}

TEST(AllocationTest, FormattingUnder1024BytesUsesTheStack) {
  std::string dest;
  // Room for both results, 2047 bytes in all, so growth of dest cannot show up in the counts
  // below.
  dest.reserve(4096);
  const std::string fits(1021, 'w');     // 1023 bytes with the brackets
  const std::string too_long(1022, 'w');  // 1024 bytes
  {
    AllocationCounter counter;
    Append(&dest, "[%s]", fits.c_str());
    EXPECT_EQ(counter.count(), 0);
  }
  {
    AllocationCounter counter;
    Append(&dest, "[%s]", too_long.c_str());
    // dest has room already, so the one allocation is working space for text that has reached 1024
    // bytes.
    EXPECT_EQ(counter.count(), 1);
  }
  EXPECT_EQ(dest.size(), 1023u + 1024u);
}

}  // namespace
