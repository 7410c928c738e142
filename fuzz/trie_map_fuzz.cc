// Loads arbitrary bytes as a TrieMap. Bytes that validation refuses get only
// look-ups and puts, which must stay inside the buffer; accepted ones are
// walked, looked up, changed and removed from, and must still validate.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "inputmethod/keyboard/lm/dict-buffers/testing/stream_capture.h"
#include "inputmethod/keyboard/lm/dict-buffers/trie_map.h"
#include "platform/android/log_sink.h"

namespace {

using keyboard::lm::TrieMap;

void Quiet(int, const char*, const char*) {}

void Require(bool condition) {
  if (!condition) abort();
}

struct Stored {
  int32_t level;
  uint32_t key;
};

// Up to max keys with their levels, walking the root and the child levels
// met on the way.
std::vector<Stored> SomeKeys(const TrieMap& trie, size_t max) {
  std::vector<Stored> keys;
  std::vector<int32_t> levels = {TrieMap::kRootLevel};
  TrieMap::WalkStack stack;
  for (size_t i = 0; i < levels.size() && keys.size() < max; ++i) {
    trie.StartWalk(levels[i], &stack);
    uint32_t key;
    for (TrieMap::Result result = trie.NextEntry(&stack, &key); result.mIsValid;
         result = trie.NextEntry(&stack, &key)) {
      const TrieMap::Result found = trie.LookUp(key, levels[i]);
      Require(found.mIsValid && found.mLowValue == result.mLowValue &&
              found.mHighValue == result.mHighValue && found.mNextLevel == result.mNextLevel);
      keys.push_back({levels[i], key});
      if (result.mNextLevel >= 0) levels.push_back(result.mNextLevel);
      if (keys.size() >= max) break;
    }
  }
  return keys;
}

// Keys that land on the slots the stored ones use, and a few others.
std::vector<uint32_t> Probes(const std::vector<Stored>& stored, const uint8_t* data, size_t size) {
  std::vector<uint32_t> probes = {0, 1, 2, 0x100, 0xFFFFFFFE, 0xFFFFFFFF};
  for (const Stored& s : stored) {
    probes.push_back(s.key ^ 0x80000000u);
    probes.push_back(s.key + 1);
  }
  for (size_t i = 0; i + 4 <= size && i < 64; i += 4) {
    probes.push_back(static_cast<uint32_t>(data[i]) << 24 | data[i + 1] << 16 | data[i + 2] << 8 |
                     data[i + 3]);
  }
  return probes;
}

void ExerciseRefused(std::vector<uint8_t>* bytes, const uint8_t* data, size_t size) {
  TrieMap trie(bytes->data(), static_cast<int32_t>(bytes->size()));
  const std::vector<uint32_t> probes = Probes({}, data, size);
  for (int32_t level : {0, 1, 2, 3, 5, 8, 13}) {
    for (uint32_t key : probes) {
      trie.LookUp(key, level);
      trie.Put(key, key, key & 0xFF, level);
      trie.GetNextLevel(key, level);
    }
  }
}

void ExerciseAccepted(std::vector<uint8_t>* bytes, const uint8_t* data, size_t size) {
  TrieMap trie(bytes->data(), static_cast<int32_t>(bytes->size()));
  const std::vector<Stored> stored = SomeKeys(trie, 64);
  const std::vector<uint32_t> probes = Probes(stored, data, size);
  uint32_t value = 0x3FFFF0;
  for (uint32_t key : probes) {
    for (int32_t level : {TrieMap::kRootLevel, stored.empty() ? 0 : stored.back().level}) {
      const uint32_t low = value++, high = value & 3;
      if (trie.Put(key, low, high, level)) {
        const TrieMap::Result result = trie.LookUp(key, level);
        Require(result.mIsValid && result.mLowValue == low && result.mHighValue == high);
      }
      const int32_t child = trie.GetNextLevel(key, level);
      if (child >= 0) {
        Require(trie.LookUp(key, level).mNextLevel == child);
        trie.Put(key, 7, 0, child);
      }
    }
  }
  for (size_t i = 0; i < stored.size(); i += 2) {
    const bool present = trie.LookUp(stored[i].key, stored[i].level).mIsValid;
    Require(trie.Remove(stored[i].key, stored[i].level) == present);
    Require(!trie.LookUp(stored[i].key, stored[i].level).mIsValid);
    Require(!trie.Remove(stored[i].key, stored[i].level));
  }
  SomeKeys(trie, 1 << 20);
  // Whatever the operations did keeps the bytes sound.
  const std::string after = keyboard::lm::testing::StoredBytes(trie);
  Require(TrieMap::ValidateBuffer(reinterpret_cast<const uint8_t*>(after.data()),
                                  static_cast<int32_t>(after.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (android_log::SetSink(Quiet), true);
  (void)quiet;
  if (size > (1u << 20)) return 0;
  // The trie writes in place, so it gets its own copy.
  std::vector<uint8_t> bytes(data, data + size);
  if (TrieMap::ValidateBuffer(bytes.data(), static_cast<int32_t>(size))) {
    ExerciseAccepted(&bytes, data, size);
  } else {
    ExerciseRefused(&bytes, data, size);
  }
  return 0;
}
