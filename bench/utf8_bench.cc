// Throughput of validation and lower-casing on ASCII and on mixed text.
#include <string>

#include "benchmark/benchmark.h"
#include "util/utf8/internal/unilib.h"

namespace {

// Appends whole pieces, so the text can run past size but never ends inside a multi-byte
// character. The piece must not be empty, or the loop would not end.
std::string Repeat(const std::string& piece, size_t size) {
  std::string text;
  while (text.size() < size) text += piece;
  return text;
}

const std::string& Ascii() {
  // The 45-byte sentence is repeated 1,457 times, giving 65,565 bytes.
  static const std::string text = Repeat("The Quick Brown Fox Jumps Over The Lazy Dog. ", 1 << 16);
  return text;
}

// German, Greek, Russian and an astral letter: one to four bytes a character.
const std::string& Mixed() {
  // The literal is split after \x9f because the following e is a hex digit and would be read as
  // part of the escape.
  static const std::string text = Repeat(
      "Gr\xc3\xbc\xc3\x9f" "e aus M\xc3\x9cNCHEN, \xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc"
      "\xce\xad\xcf\x81\xce\xb1 \xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91, \xd0\x9f\xd1\x80"
      "\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\x9c\xd0\x98\xd0\xa0 \xf0\x90\x90\x80. ",
      1 << 16);
  return text;
}

template <typename Op>
void Throughput(benchmark::State& state, const std::string& text, Op op) {
  // When op returns a string, creating and freeing it is part of the measured time.
  for (auto _ : state) benchmark::DoNotOptimize(op(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}

// Takes a function rather than a string, so the text is built when the benchmark runs, not when it
// is registered.
void BM_IsStructurallyValidUtf8(benchmark::State& state, const std::string& (*text)()) {
  Throughput(state, text(), [](const std::string& t) { return IsStructurallyValidUtf8(t); });
}
BENCHMARK_CAPTURE(BM_IsStructurallyValidUtf8, ascii, Ascii);
BENCHMARK_CAPTURE(BM_IsStructurallyValidUtf8, mixed, Mixed);

void BM_ToLowerUtf8(benchmark::State& state, const std::string& (*text)()) {
  Throughput(state, text(), [](const std::string& t) { return ToLowerUtf8(t); });
}
BENCHMARK_CAPTURE(BM_ToLowerUtf8, ascii, Ascii);
BENCHMARK_CAPTURE(BM_ToLowerUtf8, mixed, Mixed);

// Contexts and words are short: the stack-buffer path.
void BM_ToLowerUtf8Word(benchmark::State& state) {
  Throughput(state, "Stra\xc3\x9f" "enBAHN", [](const std::string& t) { return ToLowerUtf8(t); });
}
BENCHMARK(BM_ToLowerUtf8Word);

}  // namespace

BENCHMARK_MAIN();
