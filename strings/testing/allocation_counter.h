// Counts heap allocations made through operator new, for tests of the
// allocation promises of the string and UTF-8 code. Replaces the global
// operator new: include it in exactly one source file of a test binary.
#ifndef STRINGS_TESTING_ALLOCATION_COUNTER_H_
#define STRINGS_TESTING_ALLOCATION_COUNTER_H_

#include <cstdlib>
#include <new>

namespace testing_support {

inline int g_allocations = 0;

// The allocations made while it is alive.
class AllocationCounter {
 public:
  AllocationCounter() : start_(g_allocations) {}
  int count() const { return g_allocations - start_; }

 private:
  int start_;
};

}  // namespace testing_support

void* operator new(std::size_t size) {
  ++testing_support::g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#endif  // STRINGS_TESTING_ALLOCATION_COUNTER_H_
