/*
 * Maps real temporary files and compares the mapped bytes, the returned sizes and the logged
 * errors. The tests cover whole files, regions at unaligned offsets, empty and missing files,
 * regions outside the file, and paths that are not mappable files. Log captures check silence as
 * well as messages, because the two ways of opening differ in which failures they report. Where
 * the destructor matters, the buffer is reset before the check.
 */
#include "inputmethod/keyboard/lm/dict-buffers/mmapped_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/file_bytes.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "testing/temp_file.h"

namespace keyboard {
namespace lm {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing_support::LogCapture;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TempFile;

// The term i * 7 alone repeats every 256 bytes, so a mapping shifted by a 4096-byte page would
// still look right. Over that distance i / 251 grows by 16 or 17, which exposes the shift.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

TEST(MmappedBufferTest, MapsAWholeFile) {
  const std::string contents = Pattern(10000);
  TempFile file(contents);
  EXPECT_EQ(GetFileSize(file.path().c_str()), 10000);
  LogCapture capture;
  std::unique_ptr<MmappedBuffer> buffer = MmappedBuffer::OpenBuffer(file.path().c_str(), false);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->size(), 10000);
  EXPECT_FALSE(buffer->is_updatable());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->data()), 10000), contents);
  // Destroyed while the capture is active, so a failure in munmap() or close() would be recorded.
  buffer.reset();
  EXPECT_THAT(capture.records(), IsEmpty());
}

TEST(MmappedBufferTest, AnUpdatableMappingNeverWritesTheFile) {
  const std::string contents = Pattern(100);
  TempFile file(contents);
  std::unique_ptr<MmappedBuffer> buffer = MmappedBuffer::OpenBuffer(file.path().c_str(), true);
  ASSERT_NE(buffer, nullptr);
  EXPECT_TRUE(buffer->is_updatable());
  // Writes through the mapping; were its pages read-only, this would crash the test.
  memset(buffer->data(), 0xEE, 100);
  buffer.reset();
  EXPECT_EQ(ReadFile(file.path()), contents);
}

TEST(MmappedBufferTest, ARegionStartsOnItsPageAndKeepsTheOffset) {
  const std::string contents = Pattern(12000);
  TempFile file(contents);
  const long page = sysconf(_SC_PAGESIZE);
  // With 4096-byte pages, the region starts 904 bytes into the file's second page, so data() must
  // differ from the mapping's start.
  std::unique_ptr<MmappedBuffer> buffer =
      MmappedBuffer::OpenFileRegion(file.path().c_str(), 5000, 3000, false);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->size(), 3000);
  // The mapping starts at the page boundary below the offset.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->data()) % page, 5000u % page);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->data()), 3000),
            contents.substr(5000, 3000));
}

TEST(MmappedBufferTest, AnEmptyFileGivesABufferWithoutAMapping) {
  TempFile file("");
  // An empty file is a valid size 0, distinct from the -1 for failure.
  EXPECT_EQ(GetFileSize(file.path().c_str()), 0);
  LogCapture capture;
  std::unique_ptr<MmappedBuffer> buffer = MmappedBuffer::OpenBuffer(file.path().c_str(), true);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->data(), nullptr);
  EXPECT_EQ(buffer->size(), 0);
  EXPECT_TRUE(buffer->is_updatable());
  buffer.reset();  // neither munmap nor close: no failure lines
  EXPECT_THAT(capture.records(), IsEmpty());
}

TEST(MmappedBufferTest, AMissingFileFailsQuietlyAsAWholeFile) {
  LogCapture capture;
  EXPECT_EQ(GetFileSize("/nonexistent/file"), -1);
  EXPECT_EQ(MmappedBuffer::OpenBuffer("/nonexistent/file", false), nullptr);
  EXPECT_THAT(capture.records(), IsEmpty());
  // Unlike the two calls above, this one logs; errno 2 is ENOENT.
  EXPECT_EQ(MmappedBuffer::OpenFileRegion("/nonexistent/file", 0, 1, false), nullptr);
  EXPECT_THAT(
      capture.TextsAt(6),
      ElementsAre(EndsWith("DICT: Can't open the source. path=/nonexistent/file errno=2\n\n")));
}

struct RegionCase {
  const char* name;
  int32_t offset;
  int32_t size;
  const char* error;
};

TEST(MmappedBufferTest, RegionsOutsideTheFileAreRefused) {
  TempFile file(Pattern(5000));
  // The first row asks for one byte too many: 4000 + 1001 = 5001. The last row passes the region
  // check, since 0 + 0 is within the file, and fails only in mmap(), where errno 22 is EINVAL for
  // a zero length.
  const RegionCase cases[] = {
      {"past the end", 4000, 1001,
       "DICT: Region out of file. offset=4000 size=1001 file_size=5000\n\n"},
      {"beyond the end", 6000, 10,
       "DICT: Region out of file. offset=6000 size=10 file_size=5000\n\n"},
      {"negative offset", -4096, 10,
       "DICT: Region out of file. offset=-4096 size=10 file_size=5000\n\n"},
      {"negative size", 0, -1, "DICT: Region out of file. offset=0 size=-1 file_size=5000\n\n"},
      {"nothing to map", 0, 0, "DICT: Can't mmap dictionary. errno=22\n\n"},
  };
  for (const RegionCase& c : cases) {
    // A new capture for each row, so exactly one error line is expected each time.
    LogCapture capture;
    EXPECT_EQ(MmappedBuffer::OpenFileRegion(file.path().c_str(), c.offset, c.size, false), nullptr)
        << c.name;
    EXPECT_THAT(capture.TextsAt(6), ElementsAre(EndsWith(c.error))) << c.name;
  }
  // The whole file, and a region ending at its end, map.
  EXPECT_NE(MmappedBuffer::OpenFileRegion(file.path().c_str(), 4000, 1000, false), nullptr);
  EXPECT_NE(MmappedBuffer::OpenFileRegion(file.path().c_str(), 0, 5000, true), nullptr);
}

TEST(MmappedBufferTest, OnlyRegularFilesUnder2GiBAreMapped) {
  TempDir directory;
  const std::string fifo = directory.File("fifo");
  const std::string huge = directory.File("huge");
  // The FIFO has no writer, so a blocking open for reading would hang the test here instead of
  // failing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // Sparse: no disk space is used.
  ASSERT_EQ(ftruncate(fd, 0x80000000LL), 0);
  close(fd);

  // A directory can be opened read-only too, so it is the file type check that refuses it. The
  // huge file is regular, but at 0x80000000 bytes it is one byte over the limit.
  for (const std::string& path : {directory.path(), fifo, huge}) {
    LogCapture capture;
    EXPECT_EQ(GetFileSize(path.c_str()), -1) << path;
    // A FIFO neither blocks the open nor gets mapped.
    EXPECT_EQ(MmappedBuffer::OpenBuffer(path.c_str(), false), nullptr) << path;
    EXPECT_EQ(MmappedBuffer::OpenFileRegion(path.c_str(), 0, 16, false), nullptr) << path;
    // Two lines for three calls: GetFileSize() reports failure only through its result.
    EXPECT_THAT(capture.TextsAt(6),
                ElementsAre(HasSubstr("DICT: Not a regular file under 2 GiB. path=" + path),
                            HasSubstr("DICT: Not a regular file under 2 GiB. path=" + path)))
        << path;
  }
  // Just under 2 GiB is fine.
  ASSERT_EQ(truncate(huge.c_str(), 0x7FFFFFFFLL), 0);
  EXPECT_EQ(GetFileSize(huge.c_str()), 0x7FFFFFFF);
  // The region ends exactly at the end of the file: 0x7FFFF000 + 0xFFF = 0x7FFFFFFF. Its last
  // byte, at index 0xFFE, reads 0 because nothing was ever written to the sparse file.
  std::unique_ptr<MmappedBuffer> buffer =
      MmappedBuffer::OpenFileRegion(huge.c_str(), 0x7FFFF000, 0xFFF, false);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->data()[0xFFE], 0);
}

}  // namespace
}  // namespace lm
}  // namespace keyboard
