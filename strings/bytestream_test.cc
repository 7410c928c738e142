/*
 * Runs the byte sinks and sources on short known texts and checks the bytes that arrive, the
 * capacities offered and the errors logged. Sink tests append, ask for an append buffer, write
 * into it and hand the same pointer back to Append, which is the order the interface expects.
 * Source tests copy into a StringByteSink and compare what is left with what was taken. A log
 * capture opened partway through a test sees the overrun records that follow it.
 */
#include "strings/bytestream.h"

#include <malloc.h>

#include <cstring>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "strings/memblock.h"
#include "testing/log_capture.h"

namespace strings {

// Sees the capacity of a growing sink.
class GrowingArrayByteSinkPeer {
 public:
  // The sink names this class as a friend inside namespace strings, so it must be defined there;
  // in the unnamed namespace below it would be another class without access to capacity_.
  static size_t capacity(const GrowingArrayByteSink& sink) { return sink.capacity_; }
};

namespace {

// Compared with the record after Errors has cut its location prefix, so the final newline is part
// of the match.
const char kOverran[] = "ByteSource::CopyTo() overran input.\n";

// Collects the texts captured at level 6. Comparing the whole vector checks the number of records
// as well as their wording.
std::vector<std::string> Errors(const testing_support::LogCapture& capture) {
  std::vector<std::string> errors;
  for (const std::string& text : capture.TextsAt(6)) {
    // A text without a space stays whole: find returns npos, and adding 1 wraps it to 0.
    errors.push_back(text.substr(text.find(' ') + 1));  // drop "file:line "
  }
  return errors;
}

TEST(ByteSinkTest, Defaults) {
  std::string out;
  StringByteSink sink(&out);
  // StringByteSink overrides neither of these two methods, so the values are the base class's
  // defaults.
  EXPECT_EQ(sink.MinAppendMemBlockLength(), 512u);
  EXPECT_EQ(sink.ToCordByteSink(), nullptr);
  sink.Flush();
  std::string* text = new std::string("block");
  sink.AppendMemBlock(new StringDataMemBlock(text));  // the sink deletes it
  EXPECT_EQ(out, "block");
  char scratch[8];
  size_t capacity = 0;
  // The string sink checks nothing and hands out the scratch buffer.
  EXPECT_EQ(sink.GetAppendBuffer(0, 100, scratch, 8, &capacity), scratch);
  EXPECT_EQ(capacity, 8u);
}

TEST(ByteSinkTest, Unchecked) {
  char buffer[8] = {};
  UncheckedArrayByteSink sink(buffer);
  sink.Append("abc", 3);
  char scratch[4];
  size_t capacity = 0;
  // With no bound to respect, the sink offers its own position, 3 bytes in, and reports the
  // desired 5 as capacity; the 4 bytes of scratch stay unused.
  char* next = sink.GetAppendBuffer(2, 5, scratch, 4, &capacity);
  EXPECT_EQ(next, buffer + 3);
  EXPECT_EQ(capacity, 5u);
  memcpy(next, "de", 2);
  sink.Append(next, 2);  // in place
  EXPECT_EQ(std::string(buffer, 5), "abcde");
}

TEST(ByteSinkTest, CheckedDropsTheOverflow) {
  std::unique_ptr<char[]> buffer(new char[4]);  // exact, for ASan
  CheckedArrayByteSink sink(buffer.get(), 4);
  // Six bytes meet room for four: "abcd" is kept, "ef" is dropped and the overflow flag is set.
  sink.Append("abcdef", 6);
  EXPECT_EQ(std::string(buffer.get(), 4), "abcd");
  EXPECT_EQ(sink.NumberOfBytesWritten(), 4u);
  EXPECT_TRUE(sink.Overflowed());
  sink.Append("g", 1);
  EXPECT_EQ(sink.NumberOfBytesWritten(), 4u);

  char buf[6];
  CheckedArrayByteSink room(buf, 6);
  room.Append("ab", 2);
  EXPECT_FALSE(room.Overflowed());
  char scratch[8];
  size_t capacity = 0;
  // Two of six bytes are used, so the 4 left cover the 3 asked for. All 4 are reported, although
  // the hint was only 1.
  EXPECT_EQ(room.GetAppendBuffer(3, 1, scratch, 8, &capacity), buf + 2);
  EXPECT_EQ(capacity, 4u);
  // Five bytes no longer fit in the 4 left, so the scratch buffer comes back with its own size.
  EXPECT_EQ(room.GetAppendBuffer(5, 1, scratch, 8, &capacity), scratch);
  EXPECT_EQ(capacity, 8u);
}

TEST(ByteSinkDeathTest, AppendBufferChecks) {
  char buf[4];
  char scratch[2];
  size_t capacity;
  CheckedArrayByteSink sink(buf, 4);
  // EXPECT_DEATH runs its statement in a child process, so the failed check ends only the child
  // and the same sink can be used again below.
  EXPECT_DEATH(sink.GetAppendBuffer(0, 1, scratch, 2, &capacity),
               "Check failed: min_capacity >= 1 ");
  // The sink still has 4 bytes free for the 3 requested, yet the check fires: scratch must be long
  // enough even when it would not be used.
  EXPECT_DEATH(sink.GetAppendBuffer(3, 1, scratch, 2, &capacity),
               "Check failed: scratch_capacity >= min_capacity ");
  GrowingArrayByteSink growing(4);
  EXPECT_DEATH(growing.GetAppendBuffer(0, 1, scratch, 2, &capacity),
               "Check failed: min_capacity >= 1 ");
  UncheckedArrayByteSink unchecked(buf);
  EXPECT_DEATH(unchecked.GetAppendBuffer(3, 1, scratch, 2, &capacity),
               "Check failed: scratch_capacity >= min_capacity ");
}

TEST(ByteSinkTest, GrowingExpandsAndShrinks) {
  GrowingArrayByteSink sink(10);
  sink.Append(std::string(20, 'a').data(), 20);
  EXPECT_EQ(GrowingArrayByteSinkPeer::capacity(sink), 20u);  // 10 + 10 beats 15
  sink.Append("b", 1);
  EXPECT_EQ(GrowingArrayByteSinkPeer::capacity(sink), 30u);  // 20 * 3 / 2 beats 21
  char scratch[4];
  size_t capacity = 0;
  // 21 of 30 bytes are used, which leaves 9. The minimum of 1 fits, and the larger hint of 50
  // alone does not make the array grow.
  char* next = sink.GetAppendBuffer(1, 50, scratch, 1, &capacity);
  EXPECT_EQ(capacity, 9u);  // room enough: no growth
  memcpy(next, "cd", 2);
  sink.Append(next, 2);
  size_t size = 0;
  std::unique_ptr<char[]> bytes(sink.GetBuffer(&size));
  EXPECT_EQ(std::string(bytes.get(), size), std::string(20, 'a') + "bcd");
  // The sink starts over and grows on its next write.
  EXPECT_EQ(GrowingArrayByteSinkPeer::capacity(sink), 0u);
  // After GetBuffer the capacity is 0, so this call has to allocate, and it follows the hint of 6
  // rather than the minimum of 4.
  next = sink.GetAppendBuffer(4, 6, scratch, 4, &capacity);
  EXPECT_EQ(capacity, 6u);
  sink.Append("xyz", 3);
  std::unique_ptr<char[]> again(sink.GetBuffer(&size));
  EXPECT_EQ(std::string(again.get(), size), "xyz");
}

TEST(ByteSinkTest, GetBufferShrinksOnlyLargeEmptyArrays) {
  // Capacity, bytes written and array size expected back. At 700 of 1000 the array shrinks, while
  // at exactly three quarters (750) it stays; 200 stays although only 10 bytes are used.
  const struct {
    size_t capacity, size, handed;
  } cases[] = {{1000, 700, 700}, {1000, 800, 1000}, {200, 10, 200}, {1000, 750, 1000}};
  for (const auto& c : cases) {
    GrowingArrayByteSink sink(c.capacity);
    sink.Append(std::string(c.size, 'x').data(), c.size);
    size_t size = 0;
    std::unique_ptr<char[]> bytes(sink.GetBuffer(&size));
    EXPECT_EQ(size, c.size);
    // new[] takes its arrays from malloc here.
    const size_t usable = malloc_usable_size(bytes.get());
    // The allocator may round a request up a little, hence a window instead of equality. For a
    // shrunk 700 it is 700 to 731, which an array left at 1000 would miss.
    EXPECT_GE(usable, c.handed);
    EXPECT_LT(usable, c.handed + 32) << c.capacity << " " << c.size;
  }
}

TEST(ByteSourceTest, ArrayCopyAndOverrun) {
  ArrayByteSource source("abcdef");
  EXPECT_EQ(source.Available(), 6u);
  EXPECT_EQ(source.Peek(), "abcdef");
  source.Skip(1);
  std::string out;
  StringByteSink sink(&out);
  source.CopyTo(&sink, 2);
  EXPECT_EQ(out, "bc");
  EXPECT_EQ(source.Available(), 3u);

  testing_support::LogCapture capture;
  ArrayByteSource six("123456");
  out.clear();
  // Asks for 10 bytes of 6: the six are still copied, and exactly one error is logged.
  six.CopyTo(&sink, 10);
  EXPECT_EQ(out, "123456");
  EXPECT_EQ(Errors(capture), std::vector<std::string>{kOverran});
  six.Skip(5);  // past the end: nothing left, nothing broken
  EXPECT_EQ(six.Available(), 0u);
}

TEST(ByteSourceTest, LimitStaysWithinItsLimit) {
  ArrayByteSource inner("0123456789");
  LimitByteSource limited(&inner, 3);
  EXPECT_EQ(limited.Available(), 3u);
  EXPECT_EQ(limited.Peek(), "012");
  // Skipping through the limiter moves both: the limit falls from 3 to 2 and the inner source from
  // 10 bytes to 9.
  limited.Skip(1);
  EXPECT_EQ(limited.Available(), 2u);
  EXPECT_EQ(limited.Peek(), "12");

  testing_support::LogCapture capture;
  std::string out;
  StringByteSink sink(&out);
  limited.CopyTo(&sink, 5);  // more than the limit allows
  EXPECT_EQ(out, "12");
  EXPECT_EQ(Errors(capture), std::vector<std::string>{kOverran});
  EXPECT_EQ(limited.Available(), 0u);
  EXPECT_EQ(limited.Peek().size(), 0);
  // One byte was skipped and two were copied, so 7 of the 10 remain.
  EXPECT_EQ(inner.Available(), 7u);  // the rest stays in the inner source

  // A second limiter on the same source starts where the first one stopped, at "3".
  LimitByteSource skipper(&inner, 2);
  skipper.Skip(5);  // cut to the limit, which does not wrap
  EXPECT_EQ(skipper.Available(), 0u);
  EXPECT_EQ(inner.Available(), 5u);

  // A limit beyond the source: the source's own overrun, reported once.
  capture.Clear();
  ArrayByteSource short_source("ab");
  LimitByteSource loose(&short_source, 10);
  // Available is the smaller of the limit, 10, and what the source still has, 2.
  EXPECT_EQ(loose.Available(), 2u);
  out.clear();
  loose.CopyTo(&sink, 4);
  EXPECT_EQ(out, "ab");
  EXPECT_EQ(Errors(capture), std::vector<std::string>{kOverran});
}

}  // namespace
}  // namespace strings
