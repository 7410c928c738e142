// Varint readers over arbitrary bytes never read past their limit (the input
// sits in a heap block of exactly its size), and whatever they read encodes
// and reads back to the same value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "strings/varint.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

void RoundTrip64(uint64_t v) {
  char buf[Varint::kMax64];
  char* end = Varint::Encode64(buf, v);
  Check(end - buf >= 1 && end - buf <= Varint::kMax64);
  std::unique_ptr<char[]> exact(new char[end - buf]);
  memcpy(exact.get(), buf, end - buf);
  const char* e = exact.get() + (end - buf);
  uint64_t back = ~v;
  Check(Varint::Parse64WithLimit(exact.get(), e, &back) == e && back == v);
  back = ~v;
  Check(Varint::Parse64BackwardSlow(e, exact.get(), &back) == exact.get() && back == v);
  std::string s;
  Varint::Append64Slow(&s, v);
  Check(s == std::string(buf, end));
}

void RoundTrip32(uint32_t v) {
  char buf[Varint::kMax32];
  char* end = Varint::Encode32(buf, v);
  Check(end - buf == Varint::Length32NonInline(v));
  uint32_t back = ~v;
  Check(Varint::Parse32Fallback(buf, &back) == end && back == v);
  back = ~v;
  Check(Varint::Parse32BackwardSlow(end, buf, &back) == buf && back == v);
}

void RoundTripPair(uint32_t a, uint32_t b) {
  std::string s;
  Varint::EncodeTwo32Values(&s, a, b);
  std::unique_ptr<char[]> exact(new char[s.size()]);
  memcpy(exact.get(), s.data(), s.size());
  uint32_t a2 = ~a, b2 = ~b;
  Check(Varint::DecodeTwo32ValuesSlow(exact.get(), &a2, &b2) == exact.get() + s.size());
  Check(a2 == a && b2 == b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  std::unique_ptr<char[]> bytes(new char[size == 0 ? 1 : size]);
  if (size > 0) memcpy(bytes.get(), data, size);
  const char* const begin = bytes.get();
  const char* const limit = begin + size;

  // Forwards with the limit, re-encoding every value read.
  for (const char* p = begin; p < limit;) {
    uint64_t v;
    const char* next = Varint::Parse64WithLimit(p, limit, &v);
    if (next == nullptr) break;
    Check(next > p && next <= limit && next - p <= Varint::kMax64);
    RoundTrip64(v);
    p = next;
  }
  // Backwards down to the base.
  for (const char* p = limit; p > begin;) {
    uint64_t v;
    const char* start = Varint::Parse64BackwardSlow(p, begin, &v);
    if (start == nullptr) break;
    Check(start >= begin && start < p);
    const char* start32 = Varint::Skip32BackwardSlow(p, begin);
    Check(start32 == nullptr || start32 == start);
    p = start;
  }
  // The unlimited readers may read their longest encoding: give them that.
  char padded[Varint::kMax64] = {};
  memcpy(padded, begin, size < sizeof(padded) ? size : sizeof(padded));
  uint32_t v32;
  uint64_t v64;
  uint32_t a, b;
  if (Varint::Parse32Fallback(padded, &v32) != nullptr) RoundTrip32(v32);
  if (Varint::Parse64Fallback(padded, &v64) != nullptr) RoundTrip64(v64);
  if (Varint::DecodeTwo32ValuesSlow(padded, &a, &b) != nullptr) RoundTripPair(a, b);

  // Values from the input bytes.
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t v;
    memcpy(&v, begin + i, 8);
    RoundTrip64(v);
    RoundTrip64(v >> (v & 63));
    RoundTrip32(static_cast<uint32_t>(v));
    RoundTripPair(static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32));
  }
  return 0;
}
