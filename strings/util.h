// Byte-string search and the seeded byte hash of the hashed string containers.
#ifndef STRINGS_UTIL_H_
#define STRINGS_UTIL_H_

#include <cstddef>
#include <cstdint>

#include "mobile/base/export.h"

// Seed of every string hash in the system.
inline constexpr uint32_t kStringHashSeed = 314159265;  // 0x12B9B0A1

// First occurrence of needle in haystack, or null. An empty needle matches
// at the haystack's start.
MQ_EXPORT const char* memmatch(const char* haystack, size_t haystack_length,
                               const char* needle, size_t needle_length);

// Seeded 32-bit hash of length bytes; the empty input hashes to seed.
uint32_t HashBytes32(const char* bytes, size_t length, uint32_t seed);

#endif  // STRINGS_UTIL_H_
