// Base-128 variable-length integers: 7 bits per byte, least significant
// group first, the high bit set on every byte but the last.
//
//   char buf[Varint::kMax64];
//   char* end = Varint::Encode64(buf, v);
//   uint64_t w;
//   const char* next = Varint::Parse64WithLimit(buf, end, &w);  // null if malformed
#ifndef STRINGS_VARINT_H_
#define STRINGS_VARINT_H_

#include <cstdint>
#include <string>

#include "mobile/base/export.h"

class MQ_EXPORT Varint {
 public:
  // Longest encodings; an encoder's buffer must have that much room.
  static const int kMax32 = 5;
  static const int kMax64 = 10;
  static const int kSlopBytes = 0;
  // Encoded length of a value whose highest set bit is bit n - 1.
  static const char kLengthBytesRequired[65];

  // Return the position after the encoding.
  static char* Encode32(char* sptr, uint32_t v);
  static char* Encode64(char* sptr, uint64_t v);

  // Parse the varint at p (at most 5 or 10 bytes); null, with nothing
  // stored, when it is longer. Bits beyond the type are dropped.
  static const char* Parse32Fallback(const char* p, uint32_t* value);
  static const char* Parse64Fallback(const char* p, uint64_t* value);
  // Reads no byte at or past limit; null, with nothing stored, when the
  // varint runs into it or is malformed.
  static const char* Parse64WithLimit(const char* p, const char* limit, uint64_t* value);

  // The start of the varint that ends just before p, reading no byte below
  // base; null when there is none or it is too long.
  static const char* Skip32BackwardSlow(const char* p, const char* base);
  static const char* Skip64BackwardSlow(const char* p, const char* base);
  // The same, storing the varint's value.
  static const char* Parse32BackwardSlow(const char* p, const char* base, uint32_t* value);
  static const char* Parse64BackwardSlow(const char* p, const char* base, uint64_t* value);

  static void Append32Slow(std::string* s, uint32_t value);
  static void Append64Slow(std::string* s, uint64_t value);

  // a and b as one 64-bit varint whose byte i holds the 4-bit group i of a
  // (low half) and of b (high half); small pairs take few bytes.
  static void EncodeTwo32Values(std::string* s, uint32_t a, uint32_t b);
  // Reverses EncodeTwo32Values; null (a and b 0) when malformed.
  static const char* DecodeTwo32ValuesSlow(const char* p, uint32_t* a, uint32_t* b);

  // Encoded length of v, 1 to 5.
  static int Length32NonInline(uint32_t v);
};

#endif  // STRINGS_VARINT_H_
