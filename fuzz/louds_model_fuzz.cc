// Maps arbitrary bytes as a static model, and reads them from a file; when
// the map succeeds, walks the lexicon code point by code point as the
// decoder does, and scores and predicts a few of its words.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "inputmethod/keyboard/decoder/internal/testing/lexicon-words.h"
#include "inputmethod/keyboard/decoder/lm/louds-adapters.h"
#include "inputmethod/keyboard/lm/louds/louds-lm.h"
#include "platform/android/log_sink.h"

namespace {

using keyboard::decoder::lm::LoudsLmAdapter;
using keyboard::lm::LoudsLmParams;
using keyboard::lm::louds::LoudsLm;

void Quiet(int, const char*, const char*) {}

// The read path over the same bytes, from an in-memory file.
void ReadAsFile(const uint8_t* data, size_t size) {
  const int fd = memfd_create("louds_model_fuzz", 0);
  if (fd < 0) return;
  if (write(fd, data, size) == static_cast<ssize_t>(size)) {
    LoudsLm lm{LoudsLmParams()};
    lm.ReadFromFile("/proc/self/fd/" + std::to_string(fd));
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (android_log::SetSink(Quiet), true);
  (void)quiet;
  ReadAsFile(data, size);
  std::unique_ptr<LoudsLm> lm(new LoudsLm(LoudsLmParams()));
  if (!lm->Map(data, size)) return 0;
  LoudsLmAdapter adapter(std::move(lm));

  std::vector<std::string> words = keyboard::decoder::SomeWords(*adapter.lexicon(), 4, 6);
  for (uint32_t id = 0; id < 8; ++id) words.push_back(adapter.lm().lexicon()->GetTermString(id));
  words.push_back("unknown");
  std::string context;
  for (const std::string& word : words) context += word + " ";

  std::unique_ptr<keyboard::decoder::LanguageModelScorerInterface> scorer(
      adapter.NewScorerOrNull(context, StringPiece()));
  std::vector<std::pair<std::string, float>> predictions;
  for (const std::string& word : words) {
    adapter.IsInVocabulary(word);
    scorer->Score({StringPiece(word)});
    scorer->Score({StringPiece(words[0]), StringPiece(word)});
    scorer->Predict({StringPiece(word)}, 5, &predictions);
  }
  std::map<std::string, float> next;
  adapter.lm().PredictNextTerms({}, {StringPiece(words[0])}, 3, &next);
  return 0;
}
