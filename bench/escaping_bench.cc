// Base64 encode and decode and C escaping of 1 MB, each against a copy of
// the same bytes in the same run as the baseline.
#include <cstring>
#include <random>
#include <string>

#include "benchmark/benchmark.h"
#include "strings/escaping.h"

namespace {

const std::string& Bytes() {
  static const std::string bytes = [] {
    std::mt19937 rng(16);
    std::string b(1 << 20, '\0');
    for (char& c : b) c = static_cast<char>(rng());
    return b;
  }();
  return bytes;
}

// Mostly printable text with a few bytes to escape, as logs and keys are.
const std::string& Text() {
  static const std::string text = [] {
    std::string t;
    while (t.size() < (1 << 20)) t += "key=\"value\"\tline one\nline\x01two \xc3\xa9t\xc3\xa9 ";
    t.resize(1 << 20);
    return t;
  }();
  return text;
}

void BM_Base64Escape(benchmark::State& state) {
  const std::string& bytes = Bytes();
  std::string out;
  for (auto _ : state) {
    strings::Base64Escape(bytes, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_Base64Escape);

void BM_Base64Unescape(benchmark::State& state) {
  std::string encoded, out;
  strings::Base64Escape(Bytes(), &encoded);
  for (auto _ : state) {
    benchmark::DoNotOptimize(strings::Base64Unescape(encoded, &out));
  }
  state.SetBytesProcessed(state.iterations() * encoded.size());
}
BENCHMARK(BM_Base64Unescape);

void BM_CEscape(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) benchmark::DoNotOptimize(strings::CEscape(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_CEscape);

void BM_CHexEscape(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) benchmark::DoNotOptimize(strings::CHexEscape(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_CHexEscape);

void BM_CUnescape(benchmark::State& state) {
  const std::string escaped = strings::CEscape(Text());
  std::string out, error;
  for (auto _ : state) benchmark::DoNotOptimize(strings::CUnescape(escaped, &out, &error));
  state.SetBytesProcessed(state.iterations() * escaped.size());
}
BENCHMARK(BM_CUnescape);

// Baselines: copying the same bytes into a string, at once and byte by byte.
void BM_BaselineCopy(benchmark::State& state) {
  const std::string& bytes = Bytes();
  std::string out;
  for (auto _ : state) {
    out.assign(bytes);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_BaselineCopy);

void BM_BaselineBytewiseAppend(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) out += c;
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_BaselineBytewiseAppend);

}  // namespace

BENCHMARK_MAIN();
