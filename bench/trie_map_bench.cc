// The hash-trie under the dynamic model, over 100,000 keys of each shape the
// model stores: words as code-point paths (the 65,532 words of the committed
// list and capitalised forms of the most frequent ones), and n-grams as
// term-id paths with count and timestamp values. Each TrieMap figure has a
// std::map baseline over the same paths in the same run; validation has a
// bare pass that decodes every entry.
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/word-counts-file.h"
#include "benchmark/benchmark.h"
#include "inputmethod/keyboard/lm/dict-buffers/byte_array_utils.h"
#include "inputmethod/keyboard/lm/dict-buffers/testing/stream_capture.h"
#include "inputmethod/keyboard/lm/dict-buffers/trie_map.h"
#include "mobile/base/logging.h"
#include "util/utf8/internal/unilib.h"

namespace {

using keyboard::lm::TrieMap;
using Path = std::vector<uint32_t>;

constexpr size_t kKeys = 100000;
// The word store keeps, in every level but the root, a record of its parent.
constexpr uint32_t kParentKey = 0xFFFFFFFE;

// Parallel arrays: paths[i] is stored with lows[i] and highs[i]. parent_records tells Insert()
// whether to add a kParentKey entry to the levels below the root.
struct Shape {
  std::vector<Path> paths;
  std::vector<uint32_t> lows;
  std::vector<uint32_t> highs;
  bool parent_records;
};

Path Codepoints(const std::string& word) {
  std::vector<int32_t> codepoints;
  Utf8ToCodepoints(word.data(), static_cast<int>(word.size()), &codepoints);
  // Converts the signed code points to the unsigned keys that TrieMap takes.
  return Path(codepoints.begin(), codepoints.end());
}

std::vector<keyboard::lm::louds::model_writer::WordCount> ReadWords() {
  return bench_data::ReadWordCountsFile(bench_data::DefaultWordCountsPath(), 0);
}

// 100,000 words with term ids from 4.
Shape Words() {
  const auto counts = ReadWords();
  Shape shape;
  shape.parent_records = true;
  std::set<Path> seen;
  auto add = [&](const std::string& word) {
    Path path = Codepoints(word);
    // The insertion into seen comes last, so a path is marked as seen only when it is also stored.
    // Empty words, duplicates and anything beyond kKeys are dropped.
    if (shape.paths.size() < kKeys && !path.empty() && seen.insert(path).second) {
      // Must run before the path is pushed, as the id comes from the current count: the first word
      // gets 4, the next 5.
      shape.lows.push_back(static_cast<uint32_t>(4 + shape.paths.size()));
      shape.highs.push_back(0);
      shape.paths.push_back(std::move(path));
    }
  };
  // Listed words go in first and take the lower ids; capitalised forms then fill the remaining
  // places in list order.
  for (const auto& w : counts) add(w.word);
  for (const auto& w : counts) {
    std::string capitalised = w.word;
    // Only ASCII letters change: 'a' is 97 and becomes 65, 'A'. A word that starts with anything
    // else stays as it is and add() rejects it as a duplicate.
    if (!capitalised.empty() && capitalised[0] >= 'a' && capitalised[0] <= 'z')
      capitalised[0] -= 32;
    add(capitalised);
  }
  // A list too short to supply kKeys distinct paths stops the run here, so the word figures can't
  // silently cover fewer keys.
  CHECK(shape.paths.size() == kKeys);
  return shape;
}

// Distinct n-grams of orders 1 to 3 over ids drawn by word frequency, each
// stored with its prefixes, until 100,000 n-grams are stored.
Shape Ngrams() {
  const auto counts = ReadWords();
  std::vector<double> weights;
  for (const auto& w : counts) weights.push_back(static_cast<double>(w.count));
  // Draws index i with a probability proportional to counts[i].count, so frequent words recur and
  // many n-grams share prefixes.
  std::discrete_distribution<uint32_t> id(weights.begin(), weights.end());
  std::mt19937 random(2026);
  Shape shape;
  shape.parent_records = false;
  std::set<Path> seen;
  while (shape.paths.size() < kKeys) {
    Path ngram(1 + random() % 3);
    for (uint32_t& term : ngram) term = 4 + id(random);
    // Shorter prefixes come first: {7, 9, 5} adds {7}, {7, 9} and then the whole. Each path
    // therefore follows its own prefixes, and reaching kKeys can cut an n-gram short.
    for (size_t n = 1; n <= ngram.size() && shape.paths.size() < kKeys; ++n) {
      Path prefix(ngram.begin(), ngram.begin() + n);
      // A known prefix is skipped, but the loop goes on because a longer one may still be new.
      if (!seen.insert(prefix).second) continue;
      shape.paths.push_back(std::move(prefix));
      shape.lows.push_back(1700000000u + static_cast<uint32_t>(random() % 1000000));  // timestamp
      shape.highs.push_back(1 + random() % 50);                                       // count
    }
  }
  return shape;
}

// The shape is built on first use, which the benchmarks do before their timed loops, and is then
// shared by reference.
const Shape& WordShape() {
  static const Shape shape = Words();
  return shape;
}
const Shape& NgramShape() {
  static const Shape shape = Ngrams();
  return shape;
}
const Shape& ShapeOf(const benchmark::State& state) {
  return state.range(0) == 0 ? WordShape() : NgramShape();
}

// Stores every path as the dynamic model's stores do: prefixes by their
// child levels, each new level with its parent record for words.
void Insert(const Shape& shape, TrieMap* trie) {
  for (size_t i = 0; i < shape.paths.size(); ++i) {
    const Path& path = shape.paths[i];
    int32_t level = 0;
    uint32_t parent = 0;
    // -1 means the current level is the root, which gets no parent record.
    int32_t parent_level = -1;
    for (size_t j = 0; j + 1 < path.size(); ++j) {
      if (shape.parent_records && parent_level >= 0) {
        // For the path c, a, t the second level gets a record holding level 0 and key c, and the
        // third gets one holding the second level and key a. The last record is written after the
        // loop.
        trie->Put(kParentKey, static_cast<uint32_t>(parent_level), parent, level);
      }
      // Adds a placeholder only when the key is missing. An unconditional Put would write 2 and 0
      // under a key that may already hold the values of a shorter path.
      if (!trie->LookUp(path[j], level).mIsValid) trie->Put(path[j], 2, 0, level);
      parent_level = level;
      parent = path[j];
      // Comes after the key is known to be in this level, since the child level hangs from that
      // key.
      level = trie->GetNextLevel(path[j], level);
    }
    if (shape.parent_records && parent_level >= 0) {
      trie->Put(kParentKey, static_cast<uint32_t>(parent_level), parent, level);
    }
    // The last key carries the path's values. The path must not be empty: Words() drops empty ones
    // and Ngrams() makes none.
    CHECK(trie->Put(path.back(), shape.lows[i], shape.highs[i], level));
  }
}

const TrieMap& Built(const benchmark::State& state) {
  static TrieMap* words = nullptr;
  static TrieMap* ngrams = nullptr;
  // A reference to the static pointer, so the assignment below fills the slot for this shape. Each
  // trie is built once, is shared by later benchmarks and stays allocated until the program ends.
  TrieMap*& trie = state.range(0) == 0 ? words : ngrams;
  if (trie == nullptr) {
    trie = new TrieMap();
    Insert(ShapeOf(state), trie);
  }
  return *trie;
}

void Label(benchmark::State& state) { state.SetLabel(state.range(0) == 0 ? "words" : "ngrams"); }

void BM_TrieMapInsert(benchmark::State& state) {
  const Shape& shape = ShapeOf(state);
  for (auto _ : state) {
    // A new trie each round, so the figure also includes constructing and destroying it.
    TrieMap trie;
    Insert(shape, &trie);
    benchmark::DoNotOptimize(trie.buffer().tail_position());
  }
  // Items are paths, not Put calls; placeholders and parent records add work that isn't counted.
  state.SetItemsProcessed(state.iterations() * shape.paths.size());
  Label(state);
}
BENCHMARK(BM_TrieMapInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

std::map<Path, uint64_t> StdMapOf(const Shape& shape) {
  std::map<Path, uint64_t> map;
  for (size_t i = 0; i < shape.paths.size(); ++i) {
    // Packs both values into one word: high 3 and low 5 give 0x300000005. The high part is widened
    // first so that the shift doesn't lose it.
    map[shape.paths[i]] = uint64_t{shape.highs[i]} << 32 | shape.lows[i];
  }
  return map;
}

void BM_StdMapInsert(benchmark::State& state) {
  const Shape& shape = ShapeOf(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(StdMapOf(shape).size());
  }
  state.SetItemsProcessed(state.iterations() * shape.paths.size());
  Label(state);
}
BENCHMARK(BM_StdMapInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Every stored path, key by key from the root, in a shuffled order.
std::vector<size_t> Shuffled(size_t n) {
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  // The fixed seed gives the same order for the same n, so the TrieMap and std::map lookups visit
  // the paths in the same sequence.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  return order;
}

void BM_TrieMapLookUp(benchmark::State& state) {
  const Shape& shape = ShapeOf(state);
  const TrieMap& trie = Built(state);
  const std::vector<size_t> order = Shuffled(shape.paths.size());
  for (auto _ : state) {
    uint64_t sum = 0;
    for (size_t i : order) {
      int32_t level = 0;
      TrieMap::Result result{};
      for (uint32_t key : shape.paths[i]) {
        result = trie.LookUp(key, level);
        // Each result leads to the level where the next key is looked up, and the last one holds
        // the path's value. Validity isn't tested, as every path was stored by Insert().
        level = result.mNextLevel;
      }
      sum += result.mLowValue;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * shape.paths.size());
  Label(state);
}
BENCHMARK(BM_TrieMapLookUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StdMapLookUp(benchmark::State& state) {
  const Shape& shape = ShapeOf(state);
  const std::map<Path, uint64_t> map = StdMapOf(shape);
  const std::vector<size_t> order = Shuffled(shape.paths.size());
  for (auto _ : state) {
    uint64_t sum = 0;
    // The map was built from the same shape, so find() always succeeds and the result can be
    // dereferenced directly.
    for (size_t i : order) sum += map.find(shape.paths[i])->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * shape.paths.size());
  Label(state);
}
BENCHMARK(BM_StdMapLookUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Every level, depth first, as the stores list their contents.
void BM_TrieMapIterate(benchmark::State& state) {
  const TrieMap& trie = Built(state);
  size_t visited = 0;
  for (auto _ : state) {
    visited = 0;
    // One walk state per open level, with the deepest at the back. An explicit stack takes the
    // place of recursion.
    std::vector<TrieMap::WalkStack> stacks(1);
    trie.StartWalk(0, &stacks.back());
    while (!stacks.empty()) {
      uint32_t key;
      const TrieMap::Result result = trie.NextEntry(&stacks.back(), &key);
      // An invalid result means the level is exhausted; popping it resumes the level above where
      // it left off.
      if (!result.mIsValid) {
        stacks.pop_back();
        continue;
      }
      ++visited;
      if (result.mNextLevel >= 0) {
        // Growing the vector may move its elements, so the code takes stacks.back() anew at each
        // use and holds no reference across this call.
        stacks.emplace_back();
        trie.StartWalk(result.mNextLevel, &stacks.back());
      }
    }
    benchmark::DoNotOptimize(visited);
  }
  state.SetItemsProcessed(state.iterations() * visited);
  Label(state);
}
BENCHMARK(BM_TrieMapIterate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StdMapIterate(benchmark::State& state) {
  const std::map<Path, uint64_t> map = StdMapOf(ShapeOf(state));
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const auto& entry : map) sum += entry.second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * map.size());
  Label(state);
}
BENCHMARK(BM_StdMapIterate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

const std::string& StoredBytes(const benchmark::State& state) {
  static std::string bytes[2];
  // The argument indexes a two-element array, so only 0 and 1 are valid here, although ShapeOf()
  // takes any nonzero value as n-grams.
  std::string& stored = bytes[state.range(0)];
  if (stored.empty()) stored = keyboard::lm::testing::StoredBytes(Built(state));
  return stored;
}

// Items are the buffer's entries.
void BM_TrieMapValidate(benchmark::State& state) {
  const std::string& bytes = StoredBytes(state);
  for (auto _ : state) {
    CHECK(TrieMap::ValidateBuffer(reinterpret_cast<const uint8_t*>(bytes.data()),
                                  static_cast<int32_t>(bytes.size())));
  }
  // Entries start at byte 128 and take 7 bytes each, so a buffer of 1,528 bytes counts as 200.
  state.SetItemsProcessed(state.iterations() * ((bytes.size() - 128) / 7));
  state.counters["entries"] = static_cast<double>((bytes.size() - 128) / 7);
  Label(state);
}
BENCHMARK(BM_TrieMapValidate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor of any one pass: decode both words of every entry.
void BM_DecodeEveryEntry(benchmark::State& state) {
  const std::string& bytes = StoredBytes(state);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t entries = (bytes.size() - 128) / 7;
  for (auto _ : state) {
    uint64_t sum = 0;
    for (size_t i = 0; i < entries; ++i) {
      // Entry 2 starts at 142: its 4-byte word is at 142, its 3-byte word at 146, and the next
      // entry at 149.
      const int32_t position = static_cast<int32_t>(128 + 7 * i);
      // Both words flow into the sum, so neither read can be optimised away.
      sum += keyboard::lm::ReadUintBigEndian(data, 4, position) ^
             keyboard::lm::ReadUintBigEndian(data, 3, position + 4);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * entries);
  Label(state);
}
BENCHMARK(BM_DecodeEveryEntry)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
