// Scratch memory that starts at zero, straight from the kernel: an
// anonymous private mapping, whose pages read as zero and cost nothing until
// first touched. Where a table must start at zero, this spares the pass
// that would clear it, and pages it never writes are never allocated.
// Small sizes, where the mapping's calls would cost more than clearing,
// come cleared from the heap.
#ifndef UTIL_MEMORY_ZEROED_PAGES_H_
#define UTIL_MEMORY_ZEROED_PAGES_H_

#include <cstddef>
#include <type_traits>

class ZeroedPages {
 public:
  // Room for count zeroed elements of a trivial type (aborts when there is
  // no memory, as an allocation would).
  template <typename T>
  static ZeroedPages For(size_t count) {
    static_assert(std::is_trivial<T>::value, "zero bytes must be a value");
    return ZeroedPages(count * sizeof(T));
  }
  ZeroedPages() = default;
  explicit ZeroedPages(size_t bytes);
  ~ZeroedPages();
  ZeroedPages(ZeroedPages&& other) noexcept { *this = static_cast<ZeroedPages&&>(other); }
  ZeroedPages& operator=(ZeroedPages&& other) noexcept;
  ZeroedPages(const ZeroedPages&) = delete;
  ZeroedPages& operator=(const ZeroedPages&) = delete;

  template <typename T>
  T* as() const {
    return static_cast<T*>(address_);
  }
  size_t size() const { return bytes_; }

 private:
  void Release();

  static constexpr size_t kMapFrom = size_t{1} << 16;

  void* address_ = nullptr;
  size_t bytes_ = 0;
};

#endif  // UTIL_MEMORY_ZEROED_PAGES_H_
