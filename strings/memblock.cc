/*
 * Obtains, locks and releases contiguous byte blocks. A block keeps two ranges: the original
 * storage, which locking, unlocking and release work on, and a view that the Discard methods
 * narrow. The locked part is a prefix of the storage, so one length records it and a later lock
 * call goes on from there. Destructors that release memory unlock it first, while the address
 * still belongs to the block. Mapped blocks also share a byte total, guarded by one mutex.
 */
#include "strings/memblock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "mobile/base/logging.h"
#include "mobile/base/mutex.h"

namespace {

// Bytes adopted by every live MMappedMemBlock.
PthreadMutex g_mapped_mutex;
uint64_t g_mapped_bytes = 0;

// With 4096-byte pages, 1 gives 4096, 4097 gives 8192 and 0 stays 0.
uint64_t RoundUpToPage(uint64_t n, uint64_t page) { return (n + page - 1) / page * page; }

void CheckUnlocked(int r, int error, const char* address, uint64_t length) {
  CHECK(r == 0) << " Could not unlock memory " << static_cast<const void*>(address) << " "
                << length << " " << strerror(error);
}

}  // namespace

bool MemBlock::MLockGeneral(bool retry, uint32_t chunk, int64_t limit) {
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  uint64_t piece = chunk == 0 ? 0 : RoundUpToPage(chunk, page);
  uint64_t end = orig_length_;
  // The limit counts from the storage's start, so one below locked_length_ locks nothing more and
  // gives true.
  if (limit >= 0 && static_cast<uint64_t>(limit) < end) end = static_cast<uint64_t>(limit);
  int enomem_failures = 0;
  // Down to the last byte: a tail shorter than a page is locked too.
  while (locked_length_ < end) {
    const uint64_t remaining = end - locked_length_;
    const uint64_t length = piece == 0 ? remaining : std::min(piece, remaining);
    if (mlock(orig_data_ + locked_length_, length) == 0) {
      locked_length_ += static_cast<uint32_t>(length);
      continue;
    }
    if (retry && errno == ENOMEM) {
      ++enomem_failures;
      // Failures add up over the whole call, not per piece. From ten pages up, nine tenths rounded
      // up is a smaller piece (10 pages give 9); 5 pages would round back to 5 and repeat the same
      // request.
      if (enomem_failures == 10 || length < 10 * page) return locked_length_ > 0;
      piece = RoundUpToPage(length / 10 * 9, page);
      continue;
    }
    // This also drops what earlier calls had locked.
    MUnlock();
    return false;
  }
  return true;
}

void MemBlock::MUnlock() {
  if (locked_length_ == 0) return;
  // Page locks do not nest, so one munlock undoes all the pieces.
  const int r = munlock(orig_data_, locked_length_);
  CheckUnlocked(r, errno, orig_data_, locked_length_);
  locked_length_ = 0;
}

void MemBlock::GetDataIntoMemory() {
  // The munlock below would drop the locks already held.
  if (locked_length_ > 0) {
    LOG(ERROR) << "Called GetDataIntoMemory with some data mlocked";
    return;
  }
  // Locking faults every page in; a failure only means fewer pages came in.
  mlock(orig_data_, orig_length_);
  const int r = munlock(orig_data_, orig_length_);
  CheckUnlocked(r, errno, orig_data_, orig_length_);
}

// sizeof(*this) is the size of MemBlock, whatever the subclass, and the storage counts in full
// even after discards.
void MemBlock::GetStats(int64_t* first, int64_t* memory_bytes, int64_t* third) const {
  *first = -1;
  *memory_bytes = static_cast<int64_t>(orig_length_) + static_cast<int64_t>(sizeof(*this));
  *third = 0;
}

void MemBlock::DiscardPrefix(uint32_t n) {
  CHECK(n <= length());
  data_ += n;
  length_ -= n;
}

void MemBlock::DiscardSuffix(uint32_t n) {
  CHECK(n <= length());
  length_ -= n;
}

MallocedMemBlock::Storage MallocedMemBlock::Allocate(uint32_t size) {
  char* data = static_cast<char*>(malloc(size));
  return Storage{data, data == nullptr ? 0 : size};
}

MallocedMemBlock::MallocedMemBlock(uint32_t size) : MallocedMemBlock(Allocate(size)) {}

MallocedMemBlock::~MallocedMemBlock() {
  MUnlock();
  free(orig_data());
}

NewedMemBlock::~NewedMemBlock() {
  MUnlock();
  delete[] orig_data();
}

// The view points into the string's own buffer, so the string must not be resized or reassigned
// while the block lives.
StringDataMemBlock::StringDataMemBlock(std::string* str)
    : MemBlock(str->data(), static_cast<uint32_t>(str->size())), str_(str) {}

StringDataMemBlock::~StringDataMemBlock() {
  MUnlock();
  delete str_;
}

// Neither frees nor unlocks: a lock taken through this view lasts until MUnlock is called or the
// memory is unmapped.
NoCleanupMemBlock::~NoCleanupMemBlock() {}

MMappedMemBlock::MMappedMemBlock(void* address, uint32_t size)
    : MemBlock(static_cast<char*>(address), size) {
  MutexLock lock(&g_mapped_mutex);
  g_mapped_bytes += size;
}

MMappedMemBlock::~MMappedMemBlock() {
  MUnlock();
  const int res = munmap(orig_data(), orig_length());
  CHECK(res == 0) << ": Could not unmap region: " << strerror(errno);
  MutexLock lock(&g_mapped_mutex);
  g_mapped_bytes -= orig_length();
}

uint64_t MMappedMemBlock::TotalMappedBytes() {
  MutexLock lock(&g_mapped_mutex);
  return g_mapped_bytes;
}

char* AlignedMemBlock::Allocate(size_t length, size_t alignment) {
  // Checked before the size is computed, so that it cannot wrap.
  CHECK(alignment > 0);
  CHECK(length <= std::numeric_limits<size_t>::max() - alignment);
  // The storage length must fit the block's 32-bit field.
  CHECK(length + alignment - 1 <= std::numeric_limits<uint32_t>::max());
  return static_cast<char*>(malloc(length + alignment - 1));
}

AlignedMemBlock::AlignedMemBlock(size_t length, size_t alignment)
    : MemBlock(Allocate(length, alignment), static_cast<uint32_t>(length + alignment - 1)) {
  CHECK(orig_data() != NULL) << " out of memory";
  const uintptr_t misalignment = reinterpret_cast<uintptr_t>(data()) % alignment;
  // For length 100 and alignment 64 the storage is 163 bytes. At address 4112 the remainder is 16,
  // so 48 bytes are skipped to reach 4160, and the suffix step then drops the last 15 of the 115
  // left.
  if (misalignment != 0) DiscardPrefix(static_cast<uint32_t>(alignment - misalignment));
  CHECK(0 == reinterpret_cast<uintptr_t>(data()) % alignment);
  DiscardSuffix(this->length() - static_cast<uint32_t>(length));
  CHECK(length == this->length());
}

AlignedMemBlock::~AlignedMemBlock() {
  MUnlock();  // munlock of freed memory would be too late
  free(orig_data());
}
