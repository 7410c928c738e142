// Number conversions and varints per value, beside the standard library's
// std::to_chars/std::from_chars and the C library's snprintf/strto* on the
// same values in the same run.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "strings/numbers.h"
#include "strings/varint.h"

namespace {

// Int64s() and Doubles() each hold this many values, and the sets derived from them keep one
// output per input.
constexpr int kValues = 4096;

// Magnitudes spread over every digit count, half of them negative.
const std::vector<int64_t>& Int64s() {
  // Built on the first call from a fixed seed, so the benchmarks share one set of values and a
  // rerun gets them again.
  static const std::vector<int64_t> values = [] {
    std::mt19937_64 rng(1);
    std::vector<int64_t> v;
    for (int i = 0; i < kValues; ++i) {
      // The shift is 0 to 63, so anything from all 64 random bits down to a single one can remain.
      const int64_t x = static_cast<int64_t>(rng() >> (rng() % 64));
      v.push_back(i % 2 ? -x : x);
    }
    return v;
  }();
  return values;
}

const std::vector<int32_t>& Int32s() {
  static const std::vector<int32_t> values = [] {
    std::vector<int32_t> v;
    // The low five bits of x pick a shift of 0 to 31. For x = 100 that is 4, giving 6. The cast
    // then keeps the low 32 bits of what is left.
    for (int64_t x : Int64s()) v.push_back(static_cast<int32_t>(x >> (x & 31)));
    return v;
  }();
  return values;
}

// Doubles as a program meets them: short decimals and full-precision ones.
const std::vector<double>& Doubles() {
  static const std::vector<double> values = [] {
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<double> v;
    for (int i = 0; i < kValues; ++i) {
      // The remainder is cast to int before 20 is taken away, because an unsigned 5 - 20 would
      // wrap to a huge exponent. Exponents run from -20 to 19.
      const double x = unit(rng) * std::pow(10.0, static_cast<int>(rng() % 40) - 20);
      // Even slots keep three decimals, so 12.34567 becomes 12.346. With an exponent of -4 or less
      // they round to 0, so the set also holds many zeros.
      v.push_back(i % 2 ? x : std::round(x * 1000) / 1000);
    }
    return v;
  }();
  return values;
}

template <typename Text>
std::vector<std::string> Texts(const std::vector<Text>& values) {
  std::vector<std::string> texts;
  for (Text v : values) {
    char buf[64];
    // to_chars writes no NUL. The returned end pointer and buf form the range the string is built
    // from. 64 bytes are enough for the longest int64_t (20 characters) and the longest
    // shortest-form double (24).
    texts.emplace_back(buf, std::to_chars(buf, buf + sizeof(buf), v).ptr);
  }
  return texts;
}

// Runs op on one value per iteration, so the reported time is per value. The set must not be
// empty, as values[i] is read before the index is checked.
template <typename T, typename Op>
void PerValue(benchmark::State& state, const std::vector<T>& values, Op op) {
  size_t i = 0;
  for (auto _ : state) {
    op(values[i]);
    if (++i == values.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// Formatting into a buffer that the next round overwrites.
template <typename T, typename Format>
void FormatEach(benchmark::State& state, const std::vector<T>& values, Format format) {
  // The integer formatters share this buffer. Callbacks that ignore the size argument rely on it
  // being long enough for whatever they write.
  char buf[kDoubleToBufferSize];
  PerValue(state, values, [&](T v) {
    benchmark::DoNotOptimize(format(v, buf, sizeof(buf)));
    // Makes the compiler assume the bytes in buf are read; without it, stores that the next round
    // overwrites could be dropped.
    benchmark::ClobberMemory();
  });
}

template <typename T>
char* ToChars(T v, char* buf, size_t size) {
  // The result points one past the last character, with no NUL after it.
  return std::to_chars(buf, buf + size, v).ptr;
}

// ---- Integer formatting ----

void BM_FormatInt64_Fast(benchmark::State& state) {
  FormatEach(state, Int64s(), [](int64_t v, char* buf, size_t) {
    return FastInt64ToBufferLeft(v, buf);
  });
}
void BM_FormatInt64_ToChars(benchmark::State& state) {
  FormatEach(state, Int64s(), ToChars<int64_t>);
}
void BM_FormatInt64_Snprintf(benchmark::State& state) {
  FormatEach(state, Int64s(), [](int64_t v, char* buf, size_t size) {
    // int64_t may be long or long long depending on the platform, so the cast makes the argument
    // match %lld. The value handed back is the length, not a pointer.
    return snprintf(buf, size, "%lld", static_cast<long long>(v));
  });
}
BENCHMARK(BM_FormatInt64_Fast);
BENCHMARK(BM_FormatInt64_ToChars);
BENCHMARK(BM_FormatInt64_Snprintf);

void BM_FormatInt32_Fast(benchmark::State& state) {
  FormatEach(state, Int32s(), [](int32_t v, char* buf, size_t) {
    return FastInt32ToBufferLeft(v, buf);
  });
}
void BM_FormatInt32_ToChars(benchmark::State& state) {
  FormatEach(state, Int32s(), ToChars<int32_t>);
}
void BM_FormatInt32_Snprintf(benchmark::State& state) {
  FormatEach(state, Int32s(), [](int32_t v, char* buf, size_t size) {
    return snprintf(buf, size, "%d", v);
  });
}
BENCHMARK(BM_FormatInt32_Fast);
BENCHMARK(BM_FormatInt32_ToChars);
BENCHMARK(BM_FormatInt32_Snprintf);

// ---- Integer parsing ----

const std::vector<std::string>& Int64Texts() {
  // One to_chars pass produces the texts, so the three parsers read identical strings. It runs
  // while PerValue's arguments are evaluated, before timing starts.
  static const std::vector<std::string> texts = Texts(Int64s());
  return texts;
}

void BM_ParseInt64_SafeStrto(benchmark::State& state) {
  PerValue(state, Int64Texts(), [](const std::string& t) {
    int64_t v = 0;
    benchmark::DoNotOptimize(safe_strto64_base(t, &v, 10));
    benchmark::DoNotOptimize(v);
  });
}
void BM_ParseInt64_FromChars(benchmark::State& state) {
  PerValue(state, Int64Texts(), [](const std::string& t) {
    int64_t v = 0;
    // Reads an explicit range and needs no NUL. Unlike strtoll, it skips no leading white space.
    benchmark::DoNotOptimize(std::from_chars(t.data(), t.data() + t.size(), v).ptr);
    benchmark::DoNotOptimize(v);
  });
}
void BM_ParseInt64_Strtoll(benchmark::State& state) {
  PerValue(state, Int64Texts(), [](const std::string& t) {
    char* end;
    // strtoll finds the end of the number by itself, so it needs the NUL that c_str() guarantees.
    benchmark::DoNotOptimize(strtoll(t.c_str(), &end, 10));
    benchmark::DoNotOptimize(end);
  });
}
BENCHMARK(BM_ParseInt64_SafeStrto);
BENCHMARK(BM_ParseInt64_FromChars);
BENCHMARK(BM_ParseInt64_Strtoll);

// ---- Floating point ----

void BM_FormatDouble_DoubleToBuffer(benchmark::State& state) {
  FormatEach(state, Doubles(), [](double v, char* buf, size_t) {
    return DoubleToBuffer(v, buf);
  });
}
void BM_FormatDouble_ToCharsShortest(benchmark::State& state) {
  // Without a format or precision, to_chars writes the shortest text that parses back to the same
  // double.
  FormatEach(state, Doubles(), ToChars<double>);
}
void BM_FormatDouble_Snprintf17(benchmark::State& state) {
  FormatEach(state, Doubles(), [](double v, char* buf, size_t size) {
    // 17 significant digits are enough to restore any double but are often more than needed: 0.1
    // prints as 0.10000000000000001.
    return snprintf(buf, size, "%.17g", v);
  });
}
BENCHMARK(BM_FormatDouble_DoubleToBuffer);
BENCHMARK(BM_FormatDouble_ToCharsShortest);
BENCHMARK(BM_FormatDouble_Snprintf17);

const std::vector<std::string>& DoubleTexts() {
  static const std::vector<std::string> texts = Texts(Doubles());
  return texts;
}

void BM_ParseDouble_SafeStrtod(benchmark::State& state) {
  PerValue(state, DoubleTexts(), [](const std::string& t) {
    double v = 0;
    benchmark::DoNotOptimize(safe_strtod(t, &v));
    benchmark::DoNotOptimize(v);
  });
}
void BM_ParseDouble_FromChars(benchmark::State& state) {
  PerValue(state, DoubleTexts(), [](const std::string& t) {
    double v = 0;
    // The default format accepts both fixed and exponent notation; Texts() can yield either, since
    // to_chars picks the shorter.
    benchmark::DoNotOptimize(std::from_chars(t.data(), t.data() + t.size(), v).ptr);
    benchmark::DoNotOptimize(v);
  });
}
void BM_ParseDouble_Strtod(benchmark::State& state) {
  PerValue(state, DoubleTexts(), [](const std::string& t) {
    char* end;
    benchmark::DoNotOptimize(strtod(t.c_str(), &end));
    benchmark::DoNotOptimize(end);
  });
}
BENCHMARK(BM_ParseDouble_SafeStrtod);
BENCHMARK(BM_ParseDouble_FromChars);
BENCHMARK(BM_ParseDouble_Strtod);

// ---- Varints ----

const std::vector<uint64_t>& Uint64s() {
  static const std::vector<uint64_t> values = [] {
    std::vector<uint64_t> v;
    // Maps -1 to 0 and -5 to 4. Adding 1 before negating keeps the smallest int64_t from
    // overflowing. No result exceeds 63 bits, so each takes at most nine varint bytes.
    for (int64_t x : Int64s()) v.push_back(static_cast<uint64_t>(x < 0 ? -(x + 1) : x));
    return v;
  }();
  return values;
}

// The plain loop over 7-bit groups, as a baseline.
char* EncodeLoop(char* p, uint64_t v) {
  // Low groups go first, with the top bit set on every byte but the last. 300 gives 0xAC, then 300
  // >> 7 = 2 gives 0x02. Zero still writes one byte, and a full 64-bit value needs room for ten.
  while (v >= 0x80) {
    *p++ = static_cast<char>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<char>(v);
  return p;
}

// Returns the position after the varint. If the limit or ten bytes are reached without a final
// byte, it returns nullptr and leaves *value untouched.
const char* ParseLoop(const char* p, const char* limit, uint64_t* value) {
  uint64_t result = 0;
  for (int shift = 0; shift < 64 && p < limit; shift += 7) {
    const unsigned char b = *p++;
    // For the bytes 0xAC 0x02 this adds 44, then 2 << 7 = 256, giving 300.
    result |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (b < 0x80) {
      *value = result;
      return p;
    }
  }
  return nullptr;
}

void BM_VarintEncode64(benchmark::State& state) {
  char buf[Varint::kMax64];
  PerValue(state, Uint64s(), [&](uint64_t v) {
    benchmark::DoNotOptimize(Varint::Encode64(buf, v));
    benchmark::ClobberMemory();
  });
}
void BM_VarintEncode64_Loop(benchmark::State& state) {
  char buf[Varint::kMax64];
  PerValue(state, Uint64s(), [&](uint64_t v) {
    benchmark::DoNotOptimize(EncodeLoop(buf, v));
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_VarintEncode64);
BENCHMARK(BM_VarintEncode64_Loop);

const std::string& VarintStream() {
  static const std::string stream = [] {
    std::string s;
    // The varints lie back to back with no separators; a byte below 0x80 ends each one.
    for (uint64_t v : Uint64s()) Varint::Append64Slow(&s, v);
    return s;
  }();
  return stream;
}

// Decodes one varint per iteration, each starting where the previous one ended, so parse must
// return the position after the value it read.
template <typename Parse>
void DecodeStream(benchmark::State& state, Parse parse) {
  const std::string& s = VarintStream();
  const char* const limit = s.data() + s.size();
  const char* p = s.data();
  for (auto _ : state) {
    uint64_t v = 0;
    p = parse(p, limit, &v);
    benchmark::DoNotOptimize(v);
    // The stream holds only whole varints, so the last one ends exactly at limit and an equality
    // test is enough to rewind.
    if (p == limit) p = s.data();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_VarintParse64WithLimit(benchmark::State& state) {
  DecodeStream(state, Varint::Parse64WithLimit);
}
void BM_VarintParse64_Loop(benchmark::State& state) { DecodeStream(state, ParseLoop); }
BENCHMARK(BM_VarintParse64WithLimit);
BENCHMARK(BM_VarintParse64_Loop);

}  // namespace

BENCHMARK_MAIN();
