// A dynamic model that learned the 20,000 most frequent English words and
// about 100,000 n-grams: learning, scoring and prediction per operation,
// and loading it; saving a model of about 1 MB with every sync. Baselines
// of the same run: one hash-trie look-up, mapping the same file, and
// writing, syncing and renaming 1 MB of plain bytes.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/word-counts-file.h"
#include "benchmark/benchmark.h"
#include "inputmethod/keyboard/decoder/lm/dynamic/dynamic-lm.h"
#include "inputmethod/keyboard/lm/dict-buffers/byte_array_utils.h"
#include "inputmethod/keyboard/lm/dict-buffers/mmapped_buffer.h"
#include "inputmethod/keyboard/lm/dict-buffers/trie_map.h"
#include "mobile/base/logging.h"
#include "testing/file_bytes.h"
#include "testing/temp_dir.h"

namespace {

using keyboard::decoder::LanguageModelScorerInterface;
using keyboard::decoder::lm::DynamicLm;
using testing_support::ReadFile;
using testing_support::TempDir;

constexpr size_t kWords = 20000;
constexpr int64_t kNgrams = 100000;

std::vector<std::string> ReadWords() {
  std::vector<std::string> words;
  for (const auto& c : bench_data::ReadWordCountsFile(bench_data::DefaultWordCountsPath(), kWords))
    words.push_back(c.word);
  return words;
}

// Saves the model at path; the size of the file written.
int64_t SaveAndMeasure(DynamicLm* lm, const std::string& path) {
  CHECK(lm->Save(path));
  return static_cast<int64_t>(ReadFile(path).size());
}

// Stored n-grams of every order.
int64_t CountNgrams(DynamicLm* lm) {
  std::vector<std::pair<uint32_t, int64_t>> unigrams;
  lm->trie_map_lm()->ListUnigrams(&unigrams);
  int64_t count = 0;
  for (const auto& unigram : unigrams) {
    std::vector<keyboard::lm::TrieMapLm::NgramRecord> records;
    lm->trie_map_lm()->GetNgramsStartingWith(unigram.first, INT32_MIN, &records);
    count += static_cast<int64_t>(records.size());
  }
  return count;
}

struct Fixture {
  // One of the first n words, drawn with a skew toward frequent ones.
  const std::string& Draw(size_t n = kWords) {
    const double u = std::uniform_real_distribution<double>(0, 1)(random);
    return words[static_cast<size_t>(u * u * u * static_cast<double>(n))];
  }
  std::string Context(size_t n = kWords) { return Draw(n) + " " + Draw(n); }

  // Learns the first n words, then trigrams over them until the model holds
  // that many n-grams.
  void Teach(DynamicLm* model, size_t n, int64_t ngrams) {
    for (size_t i = 0; i < n; ++i) model->AddOrIncrementTerm(words[i], "", 1, 1);
    while (CountNgrams(model) < ngrams) {
      for (int i = 0; i < 2000; ++i) model->AddOrIncrementTerm(Draw(n), Context(n), 1, 2);
    }
  }

  Fixture() : words(ReadWords()), lm(new DynamicLm(3, -10.0f, 1e9f)) {
    Teach(lm.get(), kWords, kNgrams);
    path = dir.File("model.dlm");
    file_bytes = SaveAndMeasure(lm.get(), path);
  }

  std::mt19937 random{7};
  std::vector<std::string> words;
  std::unique_ptr<DynamicLm> lm;
  TempDir dir;
  std::string path;
  int64_t file_bytes = 0;
};

// Destroyed at exit, which removes the model file.
Fixture& Model() {
  static Fixture fixture;
  return fixture;
}

void Counters(benchmark::State& state) {
  Fixture& m = Model();
  state.counters["vocabulary"] = m.lm->vocabulary_size();
  state.counters["file_bytes"] = static_cast<double>(m.file_bytes);
}

// A known word with no context.
void BM_AddOrIncrementTerm(benchmark::State& state) {
  Fixture& m = Model();
  for (auto _ : state) benchmark::DoNotOptimize(m.lm->AddOrIncrementTerm(m.Draw(), "", 1, 3));
  Counters(state);
}
BENCHMARK(BM_AddOrIncrementTerm);

// A word after a two-word context: its unigram, bigram and trigram.
void BM_LearnTrigram(benchmark::State& state) {
  Fixture& m = Model();
  std::vector<std::pair<std::string, std::string>> events;
  for (int i = 0; i < 4096; ++i) events.emplace_back(m.Draw(), m.Context());
  size_t i = 0;
  for (auto _ : state) {
    const auto& e = events[i++ % events.size()];
    benchmark::DoNotOptimize(m.lm->AddOrIncrementTerm(e.first, e.second, 1, 4));
  }
  Counters(state);
}
BENCHMARK(BM_LearnTrigram);

void BM_NewScorer(benchmark::State& state) {
  Fixture& m = Model();
  const std::string context = m.Context();
  for (auto _ : state) {
    std::unique_ptr<LanguageModelScorerInterface> scorer(m.lm->NewScorerOrNull(context, ""));
    benchmark::DoNotOptimize(scorer.get());
  }
}
BENCHMARK(BM_NewScorer);

// One word after a two-word context, as the decoder scores a word end.
void BM_Score(benchmark::State& state) {
  Fixture& m = Model();
  std::unique_ptr<LanguageModelScorerInterface> scorer(m.lm->NewScorerOrNull(m.Context(), ""));
  std::vector<std::string> candidates;
  for (int i = 0; i < 1024; ++i) candidates.push_back(m.Draw());
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(scorer->Score({StringPiece(candidates[i++ % candidates.size()])}));
  }
}
BENCHMARK(BM_Score);

void BM_Predict(benchmark::State& state) {
  Fixture& m = Model();
  std::vector<std::unique_ptr<LanguageModelScorerInterface>> scorers;
  for (int i = 0; i < 256; ++i) scorers.emplace_back(m.lm->NewScorerOrNull(m.Context(), ""));
  size_t i = 0;
  int64_t predicted = 0;
  std::vector<std::pair<std::string, float>> predictions;
  for (auto _ : state) {
    predictions.clear();
    scorers[i++ % scorers.size()]->Predict({}, 20, &predictions);
    predicted += static_cast<int64_t>(predictions.size());
  }
  state.counters["predictions"] =
      benchmark::Counter(static_cast<double>(predicted), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Predict);

// The whole listing, one word at a time, as the application pages it.
void BM_ListAllWords(benchmark::State& state) {
  Fixture& m = Model();
  int64_t listed = 0;
  for (auto _ : state) {
    for (std::string word = m.lm->GetNextTerm("", 0); !word.empty();
         word = m.lm->GetNextTerm(word, 0)) {
      ++listed;
    }
  }
  state.counters["words"] =
      benchmark::Counter(static_cast<double>(listed), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ListAllWords)->Unit(benchmark::kMillisecond);

// Baseline: one walk over every unigram, the cost of each step of a
// listing that searched the store for every next word.
void BM_UnigramWalkBaseline(benchmark::State& state) {
  Fixture& m = Model();
  for (auto _ : state) {
    std::vector<std::pair<uint32_t, int64_t>> unigrams;
    m.lm->trie_map_lm()->ListUnigrams(&unigrams);
    benchmark::DoNotOptimize(unigrams.data());
  }
}
BENCHMARK(BM_UnigramWalkBaseline);

// Baseline: one look-up in the n-gram store's root level.
void BM_TrieMapLookUpBaseline(benchmark::State& state) {
  Fixture& m = Model();
  const keyboard::lm::TrieMap& trie = m.lm->trie_map_lm()->trie();
  uint32_t id = 4;
  for (auto _ : state) {
    benchmark::DoNotOptimize(trie.LookUp(id, keyboard::lm::TrieMap::kRootLevel));
    id = 4 + (id * 7919 + 13) % kWords;
  }
}
BENCHMARK(BM_TrieMapLookUpBaseline);

void BM_Load(benchmark::State& state) {
  Fixture& m = Model();
  for (auto _ : state) {
    DynamicLm lm(3, -10.0f, 1e9f);
    CHECK(lm.Load(m.path));
    benchmark::DoNotOptimize(lm.vocabulary_size());
  }
  Counters(state);
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

// Baseline: mapping the same file.
void BM_MapFileBaseline(benchmark::State& state) {
  Fixture& m = Model();
  for (auto _ : state) {
    auto buffer = keyboard::lm::MmappedBuffer::OpenBuffer(m.path.c_str(), true);
    benchmark::DoNotOptimize(buffer->data()[buffer->size() - 1]);
  }
}
BENCHMARK(BM_MapFileBaseline)->Unit(benchmark::kMillisecond);

// Baseline: the hash-trie checks of both blocks alone, which every load runs.
void BM_ValidateBlocksBaseline(benchmark::State& state) {
  Fixture& m = Model();
  const std::string bytes = ReadFile(m.path);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint32_t n1 = keyboard::lm::ReadUintBigEndian(data, 4, 8);
  const uint32_t n2 = keyboard::lm::ReadUintBigEndian(data, 4, static_cast<int32_t>(12 + n1));
  for (auto _ : state) {
    CHECK(keyboard::lm::TrieMap::ValidateBuffer(data + 12, static_cast<int32_t>(n1)));
    CHECK(keyboard::lm::TrieMap::ValidateBuffer(data + 16 + n1, static_cast<int32_t>(n2)));
  }
}
BENCHMARK(BM_ValidateBlocksBaseline)->Unit(benchmark::kMillisecond);

// A model whose file is about 1 MB.
struct SaveFixture {
  SaveFixture() {
    Fixture& m = Model();
    m.Teach(&lm, 4000, 24000);
    bytes = SaveAndMeasure(&lm, dir.File("save.dlm"));
  }
  DynamicLm lm{3, -10.0f, 1e9f};
  TempDir dir;
  int64_t bytes = 0;
};

SaveFixture& SaveModel() {
  static SaveFixture fixture;
  return fixture;
}

void BM_Save1MB(benchmark::State& state) {
  SaveFixture& s = SaveModel();
  const std::string path = s.dir.File("save.dlm");
  for (auto _ : state) CHECK(s.lm.Save(path));
  state.counters["file_bytes"] = static_cast<double>(s.bytes);
}
BENCHMARK(BM_Save1MB)->Unit(benchmark::kMillisecond);

// Baseline: the same number of plain bytes written, synced and renamed,
// and the directory synced.
void BM_WriteSyncRenameBaseline(benchmark::State& state) {
  SaveFixture& s = SaveModel();
  const std::string bytes(static_cast<size_t>(s.bytes), 'x');
  const std::string path = s.dir.File("plain");
  const std::string tmp = path + ".tmp";
  for (auto _ : state) {
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    CHECK(fd >= 0);
    CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    CHECK(fsync(fd) == 0);
    CHECK(close(fd) == 0);
    CHECK(rename(tmp.c_str(), path.c_str()) == 0);
    const int dir = open(s.dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    CHECK(dir >= 0 && fsync(dir) == 0);
    close(dir);
  }
  state.counters["file_bytes"] = static_cast<double>(s.bytes);
}
BENCHMARK(BM_WriteSyncRenameBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
