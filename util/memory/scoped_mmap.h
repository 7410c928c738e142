// Owns one memory mapping of a file region; unmapped on destruction.
#ifndef UTIL_MEMORY_SCOPED_MMAP_H_
#define UTIL_MEMORY_SCOPED_MMAP_H_

#include <cstdint>
#include <utility>

class ScopedMmap {
 public:
  ScopedMmap() = default;
  ~ScopedMmap();
  ScopedMmap(const ScopedMmap&) = delete;
  ScopedMmap& operator=(const ScopedMmap&) = delete;

  // Maps [offset, offset + size) of the file, starting the mapping at the
  // alignment boundary at or below offset. Returns the address of the byte
  // at offset, or null (with a WARNING) when the mapping fails.
  void* MapFileRegion(int file_descriptor, uint32_t offset, uint32_t size,
                      uint32_t alignment, int protection, int flags);

  // Exchanges the mappings, so that a new one can be made aside and kept
  // only once it has proved good.
  void Swap(ScopedMmap* other) {
    std::swap(address_, other->address_);
    std::swap(length_, other->length_);
  }

  void* address() const { return address_; }
  uint32_t length() const { return length_; }

 private:
  void* address_ = nullptr;
  uint32_t length_ = 0;
};

#endif  // UTIL_MEMORY_SCOPED_MMAP_H_
