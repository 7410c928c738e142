// Splitting 1 MB of text on one and on several delimiter bytes, against a
// plain search loop over the same text (std::string_view) as the baseline.
#include <string>
#include <string_view>
#include <vector>

#include "benchmark/benchmark.h"
#include "strings/split.h"

namespace {

const std::string& Text() {
  static const std::string text = [] {
    const std::string words = "the,quick;brown fox,jumps over;the lazy,dog;and,runs far away ";
    std::string t;
    while (t.size() < (1 << 20)) t += words;
    // The loop stops at or just past 1 MB; this trims the text to exactly 1,048,576 bytes,
    // possibly in the middle of the phrase.
    t.resize(1 << 20);
    return t;
  }();
  return text;
}

void BM_SplitPieces(benchmark::State& state, const char* delims) {
  const std::string& text = Text();
  std::vector<StringPiece> pieces;
  for (auto _ : state) {
    // clear() keeps the capacity, so rounds after the first don't pay for growing the vector.
    // BM_SplitStrings starts with a new vector each round and does pay.
    pieces.clear();
    SplitStringPieceToVector(text, delims, &pieces, false);
    benchmark::DoNotOptimize(pieces.data());
  }
  state.SetBytesProcessed(state.iterations() * text.size());
  // The count left by the last round; every round splits the same text.
  state.counters["pieces"] = pieces.size();
}
BENCHMARK_CAPTURE(BM_SplitPieces, one_byte, ",");
BENCHMARK_CAPTURE(BM_SplitPieces, three_bytes, ",; ");

void BM_SplitStrings(benchmark::State& state, const char* delims) {
  const std::string& text = Text();
  for (auto _ : state) {
    std::vector<std::string> pieces;
    SplitStringAllowEmpty(text, delims, &pieces);
    benchmark::DoNotOptimize(pieces.data());
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK_CAPTURE(BM_SplitStrings, one_byte, ",");
BENCHMARK_CAPTURE(BM_SplitStrings, three_bytes, ",; ");

// Baseline: the same pieces found with string_view searches.
void BM_BaselineStringView(benchmark::State& state, const char* delims) {
  const std::string_view text = Text();
  const std::string_view set = delims;
  std::vector<std::string_view> pieces;
  for (auto _ : state) {
    pieces.clear();
    size_t start = 0;
    for (;;) {
      const size_t found =
          set.size() == 1 ? text.find(set[0], start) : text.find_first_of(set, start);
      // The rest after the last delimiter is a piece too, even when empty, so n delimiters give n
      // + 1 pieces. "a,,b" yields "a", an empty piece and "b".
      if (found == std::string_view::npos) {
        pieces.push_back(text.substr(start));
        break;
      }
      pieces.push_back(text.substr(start, found - start));
      start = found + 1;
    }
    benchmark::DoNotOptimize(pieces.data());
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK_CAPTURE(BM_BaselineStringView, one_byte, ",");
BENCHMARK_CAPTURE(BM_BaselineStringView, three_bytes, ",; ");

void BM_SplitCSVLine(benchmark::State& state) {
  std::string line;
  while (line.size() < (1 << 20)) line += "plain, \"quoted, with \"\"quotes\"\"\" ,42,";
  // One byte more than the line, for the terminating NUL.
  std::vector<char> buffer(line.size() + 1);
  std::vector<char*> cols;
  for (auto _ : state) {
    // SplitCSVLine works on a mutable buffer and hands back pointers to char, so each round starts
    // from a fresh copy. The time for that copy is part of the figure.
    std::copy(line.begin(), line.end(), buffer.begin());
    // The call gets no length, so the NUL is what marks the end of the line.
    buffer.back() = '\0';
    cols.clear();
    SplitCSVLine(buffer.data(), &cols);
    benchmark::DoNotOptimize(cols.data());
  }
  state.SetBytesProcessed(state.iterations() * line.size());
}
BENCHMARK(BM_SplitCSVLine);

}  // namespace

BENCHMARK_MAIN();
