/*
 * Maps a region of a file with mmap and unmaps it on destruction. mmap wants an aligned file
 * offset, so the mapping starts early by some slack and the caller gets a pointer past it, while
 * the members keep the unshifted start and full length that munmap needs.
 */
#include "util/memory/scoped_mmap.h"

#include <sys/mman.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>

#include "mobile/base/logging.h"

ScopedMmap::~ScopedMmap() {
  if (address_ != nullptr && length_ != 0) {
    if (munmap(address_, length_) != 0) {
      // Saved first, because the logging itself may change errno.
      const int error = errno;
      LOG(WARNING) << "Failed to unmap address " << address_ << " size " << length_
                   << " errno=" << error;
    }
  }
}

void* ScopedMmap::MapFileRegion(int file_descriptor, uint32_t offset, uint32_t size,
                                uint32_t alignment, int protection, int flags) {
  CHECK(file_descriptor >= 0);
  CHECK(size);
  CHECK(alignment);
  // Offset 5000 with alignment 4096 gives slack 904: the mapping starts at file offset 4096, and a
  // size of 100 maps 1004 bytes.
  const uint32_t slack = offset % alignment;
  // A region whose length with the slack does not fit 32 bits cannot be mapped.
  const uint64_t length = static_cast<uint64_t>(size) + slack;
  void* address = MAP_FAILED;
  if (length <= UINT32_MAX) {
    address = mmap(nullptr, length, protection, flags, file_descriptor,
                   static_cast<off_t>(offset - slack));
  }
  // A length over 32 bits ends here too, since address then still holds MAP_FAILED.
  if (address == MAP_FAILED) {
    LOG(WARNING) << "Failed to map file region " << offset << " length " << size;
    address_ = nullptr;
    length_ = 0;
    return nullptr;
  }
  address_ = address;
  length_ = static_cast<uint32_t>(length);
  return static_cast<char*>(address) + slack;
}
