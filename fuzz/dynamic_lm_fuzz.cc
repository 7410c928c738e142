// Loads arbitrary bytes as a dynamic model file; when they load, walks the
// lexicon as the decoder does, learns a few words, scores, predicts, lists,
// prunes and saves, and the saved file must load again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "inputmethod/keyboard/decoder/internal/testing/lexicon-words.h"
#include "inputmethod/keyboard/decoder/lm/dynamic/dynamic-lm.h"
#include "mobile/base/logging.h"
#include "platform/android/log_sink.h"
#include "testing/temp_dir.h"

namespace {

using keyboard::decoder::LanguageModelScorerInterface;
using keyboard::decoder::lm::DynamicLm;
using keyboard::decoder::lm::DynamicLmEntry;
using keyboard::decoder::lm::DynamicLmFileOps;

void Quiet(int, const char*, const char*) {}

// Saving without waiting for the disk: the fuzzer runs many times a second.
const DynamicLmFileOps kNoSyncOps = [] {
  DynamicLmFileOps ops = DynamicLmFileOps::System();
  ops.fsync = [](int) { return 0; };
  return ops;
}();

// Removed with what is in it when the fuzzer exits.
const testing_support::TempDir& ScratchDirectory() {
  static const testing_support::TempDir dir;
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (android_log::SetSink(Quiet), true);
  (void)quiet;
  const int fd = memfd_create("dynamic_lm_fuzz", 0);
  if (fd < 0) return 0;
  const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  std::unique_ptr<DynamicLm> lm(new DynamicLm(3, -10.0f, 64));
  const bool loaded = written && lm->Load("/proc/self/fd/" + std::to_string(fd));
  close(fd);
  if (!loaded) return 0;

  std::vector<std::string> words = keyboard::decoder::SomeWords(*lm->dynamic_lexicon(), 6, 8);
  for (const char* word : {"new", "<S>", "words", "\xC3\xA9t\xC3\xA9"}) words.push_back(word);
  std::string context;
  for (size_t i = 0; i < words.size(); ++i) {
    lm->AddOrIncrementTerm(words[i], context, 1 + static_cast<int32_t>(i % 3), static_cast<int32_t>(i));
    if (i % 4 == 3) lm->AddOrIncrementTerm(words[i], "", -2, 1);
    lm->SetNgramCount(words[i], words[0], static_cast<int32_t>(i % 2), 2);
    context += words[i] + " ";
  }
  std::unique_ptr<LanguageModelScorerInterface> scorer(lm->NewScorerOrNull(context, ""));
  std::vector<std::pair<std::string, float>> predictions;
  for (const std::string& word : words) {
    CHECK(!(scorer->Score({word}) > 0.0f));
    scorer->Predict({word}, 5, &predictions);
    lm->GetNgramCount(word, context);
  }
  for (const auto& prediction : predictions) CHECK(!(prediction.second > 0.0f));
  std::string cursor;
  std::vector<DynamicLmEntry> entries;
  for (int listed = 0; listed < 100; ++listed) {
    cursor = lm->GetNextTerm(cursor, 0);
    if (cursor.empty()) break;
    lm->GetNgrams(cursor, 0, &entries);
  }
  lm->PruneIfNeeded(4);

  const std::string path = ScratchDirectory().File("model.dlm");
  lm->set_file_ops_for_testing(&kNoSyncOps);
  CHECK(lm->Save(path));
  DynamicLm reloaded(3, -10.0f, 64);
  CHECK(reloaded.Load(path));
  CHECK(reloaded.vocabulary_size() == lm->vocabulary_size());
  return 0;
}
