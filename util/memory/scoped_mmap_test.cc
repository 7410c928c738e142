/*
 * Exercises ScopedMmap on a real temporary file of three 4096-byte blocks. The fixture opens the
 * file read-only for each test, and the tests compare mapped bytes with the source data, read
 * warnings back through LogCapture, and expect bad arguments to abort.
 */
#include "util/memory/scoped_mmap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/log_capture.h"
#include "testing/temp_file.h"

namespace {

std::string Contents() {
  std::string data(3 * 4096, '\0');
  // i * 7 alone repeats every 256 bytes; i / 256 adds 16 per 4096 bytes, so data mapped from the
  // wrong page would not match.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 256);
  return data;
}

class ScopedMmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = open(file_.path().c_str(), O_RDONLY);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { close(fd_); }

  // Must stay declared before file_, whose initializer reads it: members are initialized in
  // declaration order.
  const std::string data_ = Contents();
  const testing_support::TempFile file_{data_};
  int fd_ = -1;
};

TEST_F(ScopedMmapTest, MapsFromTheAlignmentBoundaryBelowTheOffset) {
  struct Case {
    uint32_t offset, size, expected_slack;
  } cases[] = {{5000, 100, 904}, {8192, 200, 0}, {0, 3 * 4096, 0}, {4097, 1, 1}};
  // The expected slack is offset % 4096: 904 for 5000, 1 for 4097, and 0 for the two offsets on a
  // boundary.
  for (const Case& c : cases) {
    ScopedMmap map;
    const char* p = static_cast<const char*>(
        map.MapFileRegion(fd_, c.offset, c.size, 4096, PROT_READ, MAP_PRIVATE));
    ASSERT_NE(p, nullptr) << c.offset;
    EXPECT_EQ(map.length(), c.size + c.expected_slack);
    EXPECT_EQ(p, static_cast<const char*>(map.address()) + c.expected_slack);
    EXPECT_EQ(std::string(p, c.size), data_.substr(c.offset, c.size));
  }
}

TEST_F(ScopedMmapTest, FailedMappingStaysEmptyWithAWarning) {
  testing_support::LogCapture capture;
  {
    // The inner scope destroys map before the records are checked, so a warning from its
    // destructor would show up as an extra element.
    ScopedMmap map;
    // PROT_READ needs a descriptor that is open for reading, so mmap refuses this one.
    int write_only = open(file_.path().c_str(), O_WRONLY);
    ASSERT_GE(write_only, 0);
    EXPECT_EQ(map.MapFileRegion(write_only, 5000, 10, 4096, PROT_READ, MAP_PRIVATE), nullptr);
    close(write_only);
    EXPECT_EQ(map.address(), nullptr);
    EXPECT_EQ(map.length(), 0u);
  }
  EXPECT_THAT(capture.TextsAt(5),
              testing::ElementsAre(testing::EndsWith(" Failed to map file region 5000 length 10\n")));
}

TEST_F(ScopedMmapTest, LengthThatWouldWrapIsRefused) {
  testing_support::LogCapture capture;
  ScopedMmap map;
  // 4294967295 + 904 is over UINT32_MAX, so mmap is not called; a 32-bit sum would wrap to 903 and
  // map far too little.
  EXPECT_EQ(map.MapFileRegion(fd_, 5000, 0xFFFFFFFFu, 4096, PROT_READ, MAP_PRIVATE), nullptr);
  EXPECT_EQ(map.length(), 0u);
  EXPECT_THAT(capture.TextsAt(5), testing::ElementsAre(testing::EndsWith(
                                      " Failed to map file region 5000 length 4294967295\n")));
}

TEST_F(ScopedMmapTest, EmptyMappingReleasesNothing) {
  testing_support::LogCapture capture;
  { ScopedMmap map; }
  // A default-made map has a null address, so its destructor skips munmap and logs nothing.
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(ScopedMmapTest, BadArgumentsAreFatal) {
  ScopedMmap map;
  EXPECT_DEATH(map.MapFileRegion(-1, 0, 1, 4096, PROT_READ, MAP_PRIVATE),
               "Check failed: file_descriptor >= 0 ");
  EXPECT_DEATH(map.MapFileRegion(fd_, 0, 0, 4096, PROT_READ, MAP_PRIVATE), "Check failed: size ");
  EXPECT_DEATH(map.MapFileRegion(fd_, 0, 1, 0, PROT_READ, MAP_PRIVATE), "Check failed: alignment ");
}

}  // namespace
