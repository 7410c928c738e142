/*
 * Exercises the buffer over ten known fixed bytes, so positions 0 to 9 are fixed and 10 is the
 * first extension byte. The tests cover growth up to the maximum, the region rules for reads and
 * writes, and the stored block. Since the fixed bytes are written in place, tests also inspect
 * fixed_ directly to see what a write did. Short writes are provoked with a memory stream of
 * limited capacity.
 */
#include "inputmethod/keyboard/lm/dict-buffers/buffer_with_extendable_buffer.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "inputmethod/keyboard/lm/dict-buffers/testing/stream_capture.h"

namespace keyboard {
namespace lm {
namespace {

// Eight times kExtensionStep, so the limit can really be reached in a test.
constexpr uint32_t kMax = 0x100000;

// Ten fixed bytes 0x10..0x19.
class BufferTest : public ::testing::Test {
 protected:
  BufferTest() : fixed_{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19} {}
  // Must be declared before buffer_, whose initializer takes fixed_.data(); members are
  // initialized in declaration order.
  std::vector<uint8_t> fixed_;
  BufferWithExtendableBuffer buffer_{fixed_.data(), 10, kMax};
};

TEST_F(BufferTest, ExtendAddsZeroBytesAtTheTail) {
  EXPECT_TRUE(buffer_.Extend(0));
  EXPECT_EQ(buffer_.extension_size(), 0);
  EXPECT_FALSE(buffer_.Extend(-1));
  EXPECT_EQ(buffer_.tail_position(), 10);
  ASSERT_TRUE(buffer_.Extend(3));
  EXPECT_EQ(buffer_.tail_position(), 13);
  EXPECT_EQ(buffer_.used_extension_size(), 3);
  // Growth comes in whole steps.
  EXPECT_EQ(buffer_.extension_size(), BufferWithExtendableBuffer::kExtensionStep);
  EXPECT_EQ(buffer_.ReadUint(3, 10), 0u);
}

TEST_F(BufferTest, GrowthStopsAtTheMaximumExtension) {
  // The first call needs 0xF0000 bytes, more than a step, so exactly that many are allocated. The
  // second is short by 0x10000; a whole step would give 0x110000, which is cut to kMax.
  ASSERT_TRUE(buffer_.Extend(kMax - 0x10000));
  // Room for the shortfall but not for a whole step: exactly the maximum.
  ASSERT_TRUE(buffer_.Extend(0x10000));
  EXPECT_EQ(buffer_.extension_size(), static_cast<int32_t>(kMax));
  EXPECT_EQ(buffer_.used_extension_size(), static_cast<int32_t>(kMax));
  EXPECT_FALSE(buffer_.Extend(1));
  EXPECT_EQ(buffer_.used_extension_size(), static_cast<int32_t>(kMax));
  int32_t tail = buffer_.tail_position();
  // A refused append must also leave the caller's position where it was.
  EXPECT_FALSE(buffer_.writeUintAndAdvancePosition(1, 1, &tail));
  EXPECT_EQ(tail, buffer_.tail_position());
}

TEST_F(BufferTest, ALargeExtendBeyondTheMaximumChangesNothing) {
  EXPECT_FALSE(buffer_.Extend(static_cast<int32_t>(kMax) + 1));
  EXPECT_EQ(buffer_.extension_size(), 0);
  EXPECT_FALSE(buffer_.Extend(INT32_MAX));
  // With this maximum the extension limit is not what stops the growth: tail 1 plus INT32_MAX lies
  // beyond the largest signed 32-bit position.
  BufferWithExtendableBuffer huge(nullptr, 0, 0xFFFFFFFF);
  ASSERT_TRUE(huge.Extend(1));
  EXPECT_FALSE(huge.Extend(INT32_MAX));
  EXPECT_EQ(huge.tail_position(), 1);
}

// The rows run in order on one buffer, so tail_after carries over from row to row. Only the append
// at 14 moves it, to 16, and the later rows depend on that.
struct WriteCase {
  const char* name;
  int32_t position;
  int size;
  bool ok;
  int32_t tail_after;
};

TEST_F(BufferTest, WritesStayInOneRegionAndAppendOnlyAtTheTail) {
  const WriteCase cases[] = {
      {"straddles the fixed end", 8, 4, false, 14},
      {"ends at the fixed end", 6, 4, true, 14},
      {"inside the extension", 10, 4, true, 14},
      {"appends at the tail", 14, 2, true, 16},
      {"starts past the tail", 17, 1, false, 16},
      {"runs past the tail", 15, 2, false, 16},
      {"negative", -1, 1, false, 16},
  };
  // Puts the tail at 14, which makes positions 10 to 13 existing content that can be overwritten
  // without appending.
  ASSERT_TRUE(buffer_.Extend(4));
  for (const WriteCase& c : cases) {
    // The buffer writes into fixed_ itself, so this copy reveals a refused write that still
    // changed some fixed bytes.
    const std::vector<uint8_t> fixed_before = fixed_;
    int32_t position = c.position;
    EXPECT_EQ(buffer_.writeUintAndAdvancePosition(0xA1B2C3D4, c.size, &position), c.ok) << c.name;
    EXPECT_EQ(position, c.ok ? c.position + c.size : c.position) << c.name;
    EXPECT_EQ(buffer_.tail_position(), c.tail_after) << c.name;
    if (!c.ok) {
      EXPECT_EQ(fixed_, fixed_before) << c.name;
    }
  }
  EXPECT_EQ(buffer_.ReadUint(4, 6), 0xA1B2C3D4u);
  EXPECT_EQ(buffer_.ReadUint(4, 10), 0xA1B2C3D4u);
  EXPECT_EQ(buffer_.ReadUint(2, 14), 0xC3D4u);
}

TEST_F(BufferTest, ThreeByteWritesKeepTheLowBytes) {
  ASSERT_TRUE(buffer_.WriteUint(0x01020304, 3, 2));
  EXPECT_EQ(fixed_[2], 0x02);
  EXPECT_EQ(fixed_[3], 0x03);
  EXPECT_EQ(fixed_[4], 0x04);
  EXPECT_EQ(fixed_[5], 0x15);
  EXPECT_EQ(buffer_.ReadUint(3, 2), 0x020304u);
  // Position 10 is the tail here, as nothing has been extended yet; this write allocates the first
  // extension bytes.
  ASSERT_TRUE(buffer_.WriteUint(0xFF, 1, 10));
  EXPECT_EQ(buffer_.ReadUint(1, 10), 0xFFu);
}

struct ReadCase {
  const char* name;
  int32_t position;
  int size;
  uint32_t value;
};

TEST_F(BufferTest, ReadsOutsideOneRegionOfTheContentReadZero) {
  ASSERT_TRUE(buffer_.Extend(4));
  // Nonzero bytes on both sides of position 10 make a partial read across the boundary
  // distinguishable from the expected 0.
  ASSERT_TRUE(buffer_.WriteUint(0x21222324, 4, 10));
  const ReadCase cases[] = {
      {"fixed", 0, 4, 0x10111213},       {"fixed end", 6, 4, 0x16171819},
      {"across the regions", 8, 4, 0},   {"extension", 10, 4, 0x21222324},
      {"extension end", 13, 1, 0x24},    {"past the tail", 12, 4, 0},
      {"at the tail", 14, 1, 0},         {"negative", -2, 2, 0},
      {"far away", INT32_MAX - 1, 4, 0},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(buffer_.ReadUint(c.size, c.position), c.value) << c.name;
  }
}

TEST_F(BufferTest, TheStoredBlockIsTheLengthAndTheContent) {
  // Ten fixed and 14 extension bytes make 24, the 0x18 in the expected length.
  ASSERT_TRUE(buffer_.Extend(14));
  for (int32_t i = 0; i < 14; ++i) ASSERT_TRUE(buffer_.WriteUint(0x30 + i, 1, 10 + i));
  // Allocated but unused extension bytes are never written.
  EXPECT_GT(buffer_.extension_size(), 14);
  const std::string block =
      testing::CaptureStream([this](FILE* stream) { return WriteBufferToFile(stream, buffer_); });
  std::string expected = {0, 0, 0, 0x18};
  expected.append(fixed_.begin(), fixed_.end());
  for (int i = 0; i < 14; ++i) expected.push_back(static_cast<char>(0x30 + i));
  EXPECT_EQ(block, expected);
}

TEST_F(BufferTest, AnEmptyBufferStoresItsLengthOnly) {
  BufferWithExtendableBuffer empty(nullptr, 0, kMax);
  EXPECT_EQ(testing::CaptureStream([&](FILE* stream) { return WriteBufferToFile(stream, empty); }),
            std::string(4, '\0'));
}

// A stream that takes `capacity` bytes and fails every write after them.
class ShortStream {
 public:
  explicit ShortStream(size_t capacity) : storage_(capacity + 1) {
    stream_ = fmemopen(storage_.data(), capacity, "w");
    // Without buffering, the failure shows in the result of fwrite(). A buffered stream could
    // accept the bytes and fail only at a later flush or close.
    setvbuf(stream_, nullptr, _IONBF, 0);
  }
  // Closes the stream while storage_, which it writes to, is still alive.
  ~ShortStream() { fclose(stream_); }
  FILE* get() const { return stream_; }

 private:
  std::vector<char> storage_;
  FILE* stream_;
};

TEST_F(BufferTest, AShortWriteFailsTheBlock) {
  // The full block is 4 + 10 + 14 = 28 bytes. Capacities 0 and 2 cut the length, 4 and 13 the
  // fixed bytes, 14 and 27 the extension; 28 is the smallest that succeeds.
  ASSERT_TRUE(buffer_.Extend(14));
  // Cut in the length, in the fixed bytes and in the extension.
  for (size_t capacity : {0, 2, 4, 13, 14, 27}) {
    ShortStream stream(capacity);
    EXPECT_FALSE(WriteBufferToFile(stream.get(), buffer_)) << capacity;
  }
  ShortStream roomy(28);
  EXPECT_TRUE(WriteBufferToFile(roomy.get(), buffer_));
}

}  // namespace
}  // namespace lm
}  // namespace keyboard
