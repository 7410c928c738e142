#include <cstdint>

#include "benchmark/benchmark.h"
#include "nlp/common/internal/quantizer.h"

namespace {

// Every stored model value is decoded on the scoring path.
void BM_QuantizerDecode(benchmark::State& state) {
  EqualSizeBinQuantizer q(25.0f, 8);
  uint32_t code = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(q.Decode(code));
    code = (code + 37) & 0xFF;
  }
}
BENCHMARK(BM_QuantizerDecode);

}  // namespace

BENCHMARK_MAIN();
