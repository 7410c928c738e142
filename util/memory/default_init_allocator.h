// An allocator whose resize() leaves new elements default-initialised: for
// trivial types, not written at all. For tables that are filled right after
// they are sized, where zeroing first would be a second pass over fresh
// pages. Every element must be written before it is read.
#ifndef UTIL_MEMORY_DEFAULT_INIT_ALLOCATOR_H_
#define UTIL_MEMORY_DEFAULT_INIT_ALLOCATOR_H_

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <typename T, typename Base = std::allocator<T>>
class DefaultInitAllocator : public Base {
  using Traits = std::allocator_traits<Base>;

 public:
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U, typename Traits::template rebind_alloc<U>>;
  };

  using Base::Base;

  template <typename U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible<U>::value) {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    Traits::construct(static_cast<Base&>(*this), place, std::forward<Args>(args)...);
  }
};

// A vector whose resize() does not zero what it adds.
template <typename T>
using UninitVector = std::vector<T, DefaultInitAllocator<T>>;

#endif  // UTIL_MEMORY_DEFAULT_INIT_ALLOCATOR_H_
