/*
 * Turns a file path into a private memory mapping, or into a null result once the descriptor is
 * released. Both openers take the size from the descriptor they opened and then hand that
 * descriptor to one routine, which checks the region, maps it and builds the owning object. From
 * that call on the descriptor belongs to the routine, so the openers must not close it themselves.
 * The destructor ends the chain by unmapping and then closing.
 */
#include "inputmethod/keyboard/lm/dict-buffers/mmapped_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "mobile/base/logging.h"
#include "strings/stringprintf.h"

namespace keyboard {
namespace lm {
namespace {

// Sizes and positions are signed 32-bit: files of 2 GiB or more are refused.
constexpr int64_t kMaxFileSize = INT32_MAX;

// Read-only; never blocks on a FIFO, which fstat then refuses.
int OpenForReading(const char* path) { return open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

// Both codes are negative, so callers test size < 0 first and compare with a code only to choose
// the log line. An empty file gives 0, which is a valid size.
constexpr int64_t kStatFailed = -1;
constexpr int64_t kNotMappable = -2;

// The size of the open file; kStatFailed, or kNotMappable for anything but
// a regular file under 2 GiB.
int64_t MappableFileSize(int file_descriptor) {
  struct stat status;
  if (fstat(file_descriptor, &status) != 0) return kStatFailed;
  // A size of exactly 2147483647 passes and 2147483648 is refused, so every size returned fits an
  // int32_t and callers can narrow it without loss.
  if (!S_ISREG(status.st_mode) || status.st_size > kMaxFileSize) return kNotMappable;
  return static_cast<int64_t>(status.st_size);
}

void LogNotMappable(const char* path) {
  LOG(ERROR) << StringPrintf("DICT: Not a regular file under 2 GiB. path=%s\n", path);
}

}  // namespace

int32_t GetFileSize(const char* path) {
  const int file_descriptor = OpenForReading(path);
  if (file_descriptor < 0) return -1;
  const int64_t size = MappableFileSize(file_descriptor);
  close(file_descriptor);
  return size < 0 ? -1 : static_cast<int32_t>(size);
}

MmappedBuffer::MmappedBuffer(uint8_t* data, int32_t size, void* mapping_start,
                             int32_t mapping_length, int file_descriptor, bool updatable)
    : data_(data),
      size_(size),
      mapping_start_(mapping_start),
      mapping_length_(mapping_length),
      file_descriptor_(file_descriptor),
      updatable_(updatable) {}

// A zero mapping length marks the buffer of an empty file, whose descriptor is -1, so there is
// nothing to release. Otherwise a failed munmap is logged and the descriptor is still closed.
MmappedBuffer::~MmappedBuffer() {
  if (mapping_length_ == 0) return;
  int ret = munmap(mapping_start_, static_cast<size_t>(mapping_length_));
  if (ret != 0) {
    const int error = errno;
    LOG(ERROR) << StringPrintf("DICT: Failure in munmap. ret=%d errno=%d\n", ret, error);
  }
  ret = close(file_descriptor_);
  if (ret != 0) {
    const int error = errno;
    LOG(ERROR) << StringPrintf("DICT: Failure in close. ret=%d errno=%d\n", ret, error);
  }
}

std::unique_ptr<MmappedBuffer> MmappedBuffer::MapDescriptor(int file_descriptor, int64_t file_size,
                                                            int32_t offset, int32_t size,
                                                            bool updatable) {
  // The region must lie inside the very file that is mapped: touching a
  // mapped page past its end would kill the process.
  if (offset < 0 || size < 0 || static_cast<int64_t>(offset) + size > file_size) {
    // The sum was taken in 64 bits: offset 2147483647 with size 1 gives 2147483648 instead of
    // wrapping to a negative number that would pass. A region ending exactly at file_size is
    // accepted.
    LOG(ERROR) << StringPrintf("DICT: Region out of file. offset=%d size=%d file_size=%lld\n",
                               offset, size, static_cast<long long>(file_size));
    close(file_descriptor);
    return nullptr;
  }
  // mmap takes only page-aligned file offsets, so the mapping starts at the page boundary at or
  // below offset and grows by the difference. With 4096-byte pages, offset 5000 and size 100 give
  // adjustment 904, length 1004 and file offset 4096; data then points 904 bytes into the mapping.
  const int64_t page = sysconf(_SC_PAGESIZE);
  const int32_t adjustment = static_cast<int32_t>(offset % page);
  const int64_t mapping_length = static_cast<int64_t>(size) + adjustment;
  void* mapping = MAP_FAILED;
  if (mapping_length <= INT32_MAX) {
    mapping = mmap(nullptr, static_cast<size_t>(mapping_length),
                   updatable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_PRIVATE, file_descriptor,
                   static_cast<off_t>(offset - adjustment));
  }
  if (mapping == MAP_FAILED) {
    // Logging and close may overwrite errno, so it is saved here and put back for the caller.
    const int error = errno;
    LOG(ERROR) << StringPrintf("DICT: Can't mmap dictionary. errno=%d\n", error);
    close(file_descriptor);
    errno = error;
    return nullptr;
  }
  uint8_t* data = static_cast<uint8_t*>(mapping) + adjustment;
  if (data == nullptr) {
    LOG(ERROR) << StringPrintf("DICT: buffer is null\n");
    munmap(mapping, static_cast<size_t>(mapping_length));
    close(file_descriptor);
    return nullptr;
  }
  // The object keeps the mapping's own start and length beside data and size, because munmap needs
  // the aligned address, not the adjusted one.
  return std::unique_ptr<MmappedBuffer>(new MmappedBuffer(
      data, size, mapping, static_cast<int32_t>(mapping_length), file_descriptor, updatable));
}

std::unique_ptr<MmappedBuffer> MmappedBuffer::OpenFileRegion(const char* path, int32_t offset,
                                                             int32_t size, bool updatable) {
  const int file_descriptor = OpenForReading(path);
  if (file_descriptor < 0) {
    const int error = errno;
    LOG(ERROR) << StringPrintf("DICT: Can't open the source. path=%s errno=%d\n", path, error);
    return nullptr;
  }
  const int64_t file_size = MappableFileSize(file_descriptor);
  if (file_size < 0) {
    const int error = errno;
    if (file_size == kNotMappable) {
      LogNotMappable(path);
    } else {
      LOG(ERROR) << StringPrintf("DICT: Can't read the file status. path=%s errno=%d\n", path,
                                 error);
    }
    close(file_descriptor);
    return nullptr;
  }
  return MapDescriptor(file_descriptor, file_size, offset, size, updatable);
}

std::unique_ptr<MmappedBuffer> MmappedBuffer::OpenBuffer(const char* path, bool updatable) {
  // One descriptor gives both the size and the mapping, so the file cannot
  // change between the two.
  const int file_descriptor = OpenForReading(path);
  if (file_descriptor < 0) return nullptr;
  const int64_t file_size = MappableFileSize(file_descriptor);
  if (file_size < 0) {
    // A file that cannot be examined fails quietly, as a missing one does.
    if (file_size == kNotMappable) LogNotMappable(path);
    close(file_descriptor);
    return nullptr;
  }
  // mmap rejects a zero length, so an empty file gets a buffer with null data here instead of
  // failing in MapDescriptor.
  if (file_size == 0) {
    close(file_descriptor);
    return std::unique_ptr<MmappedBuffer>(new MmappedBuffer(nullptr, 0, nullptr, 0, -1, updatable));
  }
  return MapDescriptor(file_descriptor, file_size, 0, static_cast<int32_t>(file_size), updatable);
}

}  // namespace lm
}  // namespace keyboard
