/*
 * Converts integers to and from base-128 varints in raw char buffers. Backward parsing first finds
 * a varint's start from the continuation bits, then decodes forward from there; the append and
 * two-value functions build on the same encoders and parsers. Only Parse64WithLimit and the
 * backward walks check bounds. The other parsers need a complete varint or the full 5 or 10 bytes
 * readable, and the encoders need room for their output.
 */
#include "strings/varint.h"

const int Varint::kMax32;
const int Varint::kMax64;
const int Varint::kSlopBytes;

// Indexed by the number of significant bits: an entry is that number divided by 7, rounded up, so
// 15 bits need 3 bytes. Index 0 is the exception, since the value 0 still takes one byte.
const char Varint::kLengthBytesRequired[65] = {
    1, 1, 1, 1, 1, 1, 1, 1,                 // 0 to 7 bits
    2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3,  // 8 to 21
    4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5,  // 22 to 35
    6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7,  // 36 to 49
    8, 8, 8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9,  // 50 to 63
    10,                                     // 64
};

namespace {

constexpr unsigned kMore = 0x80;  // the continuation bit

// Unsigned access makes a byte with the top bit set read as 128 to 255, not as a negative number
// where plain char is signed.
inline unsigned char* Bytes(char* p) { return reinterpret_cast<unsigned char*>(p); }
inline const unsigned char* Bytes(const char* p) {
  return reinterpret_cast<const unsigned char*>(p);
}
inline const char* Chars(const unsigned char* p) { return reinterpret_cast<const char*>(p); }

// Start of the varint of at most max_length bytes that ends just before p.
inline const char* SkipBackward(const char* p, const char* base, int max_length) {
  const unsigned char* ptr = Bytes(p);
  const unsigned char* const start = Bytes(base);
  if (ptr <= start) return nullptr;
  if (*--ptr & kMore) return nullptr;  // the last byte of a varint has it clear
  // For 05 80 01 with p at the end, the walk passes 80, then meets 05, whose clear bit ends an
  // earlier varint, and returns the position of 80.
  for (int i = 1; i < max_length; ++i) {
    if (ptr == start) return Chars(ptr);
    if (!(*--ptr & kMore)) return Chars(ptr + 1);
  }
  // max_length bytes are taken by now. Unless base is reached, the byte before them decides: a set
  // bit there means the varint is too long.
  if (ptr == start) return Chars(ptr);
  return (*(ptr - 1) & kMore) ? nullptr : Chars(ptr);
}

}  // namespace

// The OR forces bit 7 and the cast drops everything above it. 300 becomes AC 02: 300 | 0x80 is
// 0x1AC, cut to AC, and 300 >> 7 is 2.
char* Varint::Encode32(char* sptr, uint32_t v) {
  unsigned char* ptr = Bytes(sptr);
  if (v < (1u << 7)) {
    *ptr++ = static_cast<unsigned char>(v);
  } else if (v < (1u << 14)) {
    *ptr++ = static_cast<unsigned char>(v | kMore);
    *ptr++ = static_cast<unsigned char>(v >> 7);
  } else if (v < (1u << 21)) {
    *ptr++ = static_cast<unsigned char>(v | kMore);
    *ptr++ = static_cast<unsigned char>((v >> 7) | kMore);
    *ptr++ = static_cast<unsigned char>(v >> 14);
  } else if (v < (1u << 28)) {
    *ptr++ = static_cast<unsigned char>(v | kMore);
    *ptr++ = static_cast<unsigned char>((v >> 7) | kMore);
    *ptr++ = static_cast<unsigned char>((v >> 14) | kMore);
    *ptr++ = static_cast<unsigned char>(v >> 21);
  } else {
    *ptr++ = static_cast<unsigned char>(v | kMore);
    *ptr++ = static_cast<unsigned char>((v >> 7) | kMore);
    *ptr++ = static_cast<unsigned char>((v >> 14) | kMore);
    *ptr++ = static_cast<unsigned char>((v >> 21) | kMore);
    *ptr++ = static_cast<unsigned char>(v >> 28);
  }
  return reinterpret_cast<char*>(ptr);
}

char* Varint::Encode64(char* sptr, uint64_t v) {
  if (v < (1u << 28)) return Encode32(sptr, static_cast<uint32_t>(v));
  unsigned char* ptr = Bytes(sptr);
  *ptr++ = static_cast<unsigned char>(v | kMore);
  *ptr++ = static_cast<unsigned char>((v >> 7) | kMore);
  *ptr++ = static_cast<unsigned char>((v >> 14) | kMore);
  *ptr++ = static_cast<unsigned char>((v >> 21) | kMore);
  if (v < (1ull << 35)) {
    *ptr++ = static_cast<unsigned char>(v >> 28);
    return reinterpret_cast<char*>(ptr);
  }
  *ptr++ = static_cast<unsigned char>((v >> 28) | kMore);
  // Five groups, 35 bits, are written. The 29 bits left cannot all be zero, as v is at least 2^35
  // here, so Encode32 adds one to five bytes and no empty last group.
  return Encode32(reinterpret_cast<char*>(ptr), static_cast<uint32_t>(v >> 35));
}

// Callers normally take a one-byte varint themselves; the fallbacks still
// end at its byte rather than reading the next one.
const char* Varint::Parse32Fallback(const char* p, uint32_t* value) {
  const unsigned char* ptr = Bytes(p);
  uint32_t b = *ptr++;
  uint32_t result = b & 0x7F;
  if (b < kMore) goto done;
  b = *ptr++;
  result |= (b & 0x7F) << 7;
  if (b < kMore) goto done;
  b = *ptr++;
  result |= (b & 0x7F) << 14;
  if (b < kMore) goto done;
  b = *ptr++;
  result |= (b & 0x7F) << 21;
  if (b < kMore) goto done;
  b = *ptr++;
  // No mask is needed: 0x7F << 28 leaves 0xF0000000, and a continuation bit is shifted out too.
  result |= b << 28;  // bits beyond 32 drop out
  if (b < kMore) goto done;
  return nullptr;
done:
  *value = result;
  return Chars(ptr);
}

const char* Varint::Parse64Fallback(const char* p, uint64_t* value) {
  const unsigned char* ptr = Bytes(p);
  // Three 32-bit parts of 28, 28 and 8 bits keep the shifts cheap.
  uint32_t b;
  // Zeroed because an early exit skips the later parts, yet the final sum reads all three.
  uint32_t part0 = 0;
  uint32_t part1 = 0;
  uint32_t part2 = 0;
  b = *ptr++; part0 = b & 0x7F; if (b < kMore) goto done;
  b = *ptr++; part0 |= (b & 0x7F) << 7; if (b < kMore) goto done;
  b = *ptr++; part0 |= (b & 0x7F) << 14; if (b < kMore) goto done;
  b = *ptr++; part0 |= (b & 0x7F) << 21; if (b < kMore) goto done;
  b = *ptr++; part1 = b & 0x7F; if (b < kMore) goto done;
  b = *ptr++; part1 |= (b & 0x7F) << 7; if (b < kMore) goto done;
  b = *ptr++; part1 |= (b & 0x7F) << 14; if (b < kMore) goto done;
  b = *ptr++; part1 |= (b & 0x7F) << 21; if (b < kMore) goto done;
  b = *ptr++; part2 = b & 0x7F; if (b < kMore) goto done;
  b = *ptr++; part2 |= (b & 0x01) << 7; if (b < kMore) goto done;  // only bit 63 is left
  return nullptr;
done:
  *value = static_cast<uint64_t>(part0) | (static_cast<uint64_t>(part1) << 28) |
           (static_cast<uint64_t>(part2) << 56);
  return Chars(ptr);
}

const char* Varint::Parse64WithLimit(const char* p, const char* limit, uint64_t* value) {
  // With ten bytes readable the fallback cannot pass limit. Otherwise the loop below checks each
  // byte against end before reading it.
  if (p < limit && limit - p >= kMax64) {
    if (Bytes(p)[0] < kMore) {
      *value = Bytes(p)[0];
      return p + 1;
    }
    return Parse64Fallback(p, value);
  }
  const unsigned char* ptr = Bytes(p);
  const unsigned char* const end = Bytes(limit);
  uint64_t result = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (ptr >= end) return nullptr;
    const uint32_t b = *ptr++;
    if (shift == 63 && b > 1) return nullptr;
    result |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (b < kMore) {
      *value = result;
      return Chars(ptr);
    }
  }
  return nullptr;  // not reached: the tenth byte returned above
}

const char* Varint::Skip32BackwardSlow(const char* p, const char* base) {
  return SkipBackward(p, base, kMax32);
}

const char* Varint::Skip64BackwardSlow(const char* p, const char* base) {
  return SkipBackward(p, base, kMax64);
}

const char* Varint::Parse32BackwardSlow(const char* p, const char* base, uint32_t* value) {
  const char* start = Skip32BackwardSlow(p, base);
  if (start == nullptr) return nullptr;
  // The result can be ignored: the walk back found at most kMax32 bytes with only the last one's
  // bit clear, so this parse ends exactly at p.
  Parse32Fallback(start, value);
  return start;
}

const char* Varint::Parse64BackwardSlow(const char* p, const char* base, uint64_t* value) {
  const char* start = Skip64BackwardSlow(p, base);
  if (start == nullptr) return nullptr;
  Parse64Fallback(start, value);
  return start;
}

void Varint::Append32Slow(std::string* s, uint32_t value) {
  char buf[kMax32];
  const char* end = Encode32(buf, value);
  s->append(buf, end - buf);
}

void Varint::Append64Slow(std::string* s, uint64_t value) {
  char buf[kMax64];
  const char* end = Encode64(buf, value);
  s->append(buf, end - buf);
}

void Varint::EncodeTwo32Values(std::string* s, uint32_t a, uint32_t b) {
  uint64_t v = 0;
  // Stops when both are used up, after at most eight rounds, so high zero groups cost nothing. a =
  // 0x10, b = 3 gives 0x30, then 0x01 one byte up: v = 0x130.
  for (int shift = 0; a != 0 || b != 0; shift += 8, a >>= 4, b >>= 4) {
    v |= static_cast<uint64_t>((a & 0xF) | ((b & 0xF) << 4)) << shift;
  }
  if (v < kMore) {
    s->push_back(static_cast<char>(v));
  } else {
    Append64Slow(s, v);
  }
}

const char* Varint::DecodeTwo32ValuesSlow(const char* p, uint32_t* a, uint32_t* b) {
  uint64_t v = 0;
  const char* result = Parse64Fallback(p, &v);
  *a = 0;
  *b = 0;
  if (result == nullptr) return nullptr;
  // Tests all of the remaining v, so a zero byte with more above it does not end the loop. The ORs
  // rely on *a and *b having been cleared.
  for (int shift = 0; v != 0; shift += 4, v >>= 8) {
    *a |= static_cast<uint32_t>(v & 0xF) << shift;
    *b |= static_cast<uint32_t>((v >> 4) & 0xF) << shift;
  }
  return result;
}

int Varint::Length32NonInline(uint32_t v) {
  // __builtin_clz is undefined for 0, hence the separate case. For 300 it gives 23, so 9 bits and
  // 2 bytes.
  return kLengthBytesRequired[v == 0 ? 0 : 32 - __builtin_clz(v)];
}
