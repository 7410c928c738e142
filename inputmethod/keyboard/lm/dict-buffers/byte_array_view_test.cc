/*
 * Checks the big-endian reader and the view's range checks on one shared five-byte array. Valid
 * calls are compared by value or pointer, while broken preconditions must end the process with the
 * expected message.
 */
#include "inputmethod/keyboard/lm/dict-buffers/byte_array_view.h"

#include <cstdint>

#include "gtest/gtest.h"
#include "inputmethod/keyboard/lm/dict-buffers/byte_array_utils.h"

namespace keyboard {
namespace lm {
namespace {

const uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0xFF};

TEST(ReadUintBigEndianTest, ReadsMostSignificantFirst) {
  EXPECT_EQ(ReadUintBigEndian(kBytes, 1, 4), 0xFFu);
  EXPECT_EQ(ReadUintBigEndian(kBytes, 2, 0), 0x0102u);
  EXPECT_EQ(ReadUintBigEndian(kBytes, 3, 2), 0x0304FFu);
  EXPECT_EQ(ReadUintBigEndian(kBytes, 4, 1), 0x020304FFu);
}

TEST(ReadUintBigEndianDeathTest, SizesOutsideOneToFourAreFatal) {
  EXPECT_DEATH(ReadUintBigEndian(kBytes, 0, 0), "Check failed: size >= 1 && size <= 4 ");
  EXPECT_DEATH(ReadUintBigEndian(kBytes, 5, 0), "Check failed: size >= 1 && size <= 4 ");
}

TEST(ByteArrayViewTest, SubRangesStayInsideTheView) {
  const ByteArrayView view(kBytes, sizeof(kBytes));
  const ByteArrayView middle = view.SubRange(1, 3);
  EXPECT_EQ(middle.size(), 3u);
  EXPECT_EQ(middle[0], 0x02);
  EXPECT_EQ(middle[2], 0x04);
  // Start 5 equals the size, which is allowed for zero bytes: 5 > 5 - 0 is false.
  EXPECT_TRUE(view.SubRange(5, 0).empty());
  EXPECT_EQ(view.SubRange(0, 5).data(), kBytes);
}

TEST(ByteArrayViewDeathTest, ARangeBeyondTheEndIsFatal) {
  const ByteArrayView view(kBytes, sizeof(kBytes));
  // Start 3 is inside the view, but only two bytes remain. The plus is escaped because the
  // expected message is a regular expression.
  EXPECT_DEATH(view.SubRange(3, 3), "Check failed: start \\+ n <= mSize ");
  // A start + n that wraps around is caught too.
  EXPECT_DEATH(view.SubRange(2, SIZE_MAX), "Check failed: start \\+ n <= mSize ");
}

}  // namespace
}  // namespace lm
}  // namespace keyboard
