#include "strings/util.h"

#include <cstring>

const char* memmatch(const char* haystack, size_t haystack_length,
                     const char* needle, size_t needle_length) {
  if (needle_length == 0) return haystack;
  if (haystack_length < needle_length) return nullptr;
  const char* p = haystack;
  // One past the last place the needle can start.
  const char* const last = haystack + (haystack_length - needle_length) + 1;
  while (p < last) {
    p = static_cast<const char*>(memchr(p, needle[0], last - p));
    if (p == nullptr) return nullptr;
    if (memcmp(p + 1, needle + 1, needle_length - 1) == 0) return p;
    ++p;
  }
  return nullptr;
}

namespace {

// The 16 smallest primes above 65536.
constexpr uint32_t kPrimes[16] = {
    0x10001, 0x10003, 0x10007, 0x1000F, 0x10015, 0x1001B, 0x1002B, 0x1002D,
    0x10033, 0x1003F, 0x10049, 0x10051, 0x1005D, 0x10061, 0x1006F, 0x10073,
};

}  // namespace

uint32_t HashBytes32(const char* bytes, size_t length, uint32_t seed) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  uint32_t h = seed;
  unsigned i = 0;
  unsigned j = 8;
  for (; length >= 2; length -= 2, p += 2) {
    h = (h * kPrimes[i]) ^ ((p[0] + 256u * p[1]) * kPrimes[j]);
    i = (i + 1) & 15;
    j = (j + 1) & 15;
  }
  if (length == 1) h = (h * kPrimes[i]) ^ (p[0] * kPrimes[j]);
  return h;
}
