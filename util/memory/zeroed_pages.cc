/*
 * Takes blocks below kMapFrom from calloc and the rest from mmap; bytes_ alone later tells
 * Release() whether free or munmap applies, so address_ and bytes_ must change together.
 */
#include "util/memory/zeroed_pages.h"

#include <sys/mman.h>

#include <cstdlib>

#include "mobile/base/logging.h"

ZeroedPages::ZeroedPages(size_t bytes) {
  if (bytes == 0) return;
  void* address = bytes < kMapFrom ? std::calloc(bytes, 1)
                                   : mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // calloc fails with null, mmap with MAP_FAILED, so both are tested.
  CHECK(address != nullptr && address != MAP_FAILED)
      << "Cannot get " << bytes << " bytes of zeroed memory";
  address_ = address;
  bytes_ = bytes;
}

ZeroedPages::~ZeroedPages() { Release(); }

ZeroedPages& ZeroedPages::operator=(ZeroedPages&& other) noexcept {
  if (this != &other) {
    Release();
    address_ = other.address_;
    bytes_ = other.bytes_;
    // Emptied so that the source's destructor does not release the block again.
    other.address_ = nullptr;
    other.bytes_ = 0;
  }
  return *this;
}

void ZeroedPages::Release() {
  if (address_ != nullptr) {
    if (bytes_ < kMapFrom) {
      std::free(address_);
    } else {
      munmap(address_, bytes_);
    }
  }
  address_ = nullptr;
  bytes_ = 0;
}
