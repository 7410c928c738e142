#include "inputmethod/keyboard/decoder/lm/dynamic/testing/dynamic-lm-testing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "mobile/base/logging.h"
#include "strings/stringprintf.h"

namespace keyboard {
namespace decoder {
namespace lm {
namespace testing {

TempDir::TempDir() {
  char name[] = "/tmp/marvostelquinar_dlmXXXXXX";
  CHECK(mkdtemp(name) != nullptr);
  path_ = name;
}

TempDir::~TempDir() {
  for (const std::string& name : Names()) unlink(File(name).c_str());
  rmdir(path_.c_str());
}

std::vector<std::string> TempDir::Names() const {
  std::vector<std::string> names;
  DIR* dir = opendir(path_.c_str());
  CHECK(dir != nullptr);
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  CHECK(f != nullptr);
  std::string bytes;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.append(chunk, n);
  CHECK(!ferror(f));
  fclose(f);
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  CHECK(f != nullptr);
  CHECK(fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  CHECK(fclose(f) == 0);
}

namespace {

std::string Bits(float value) { return StringPrintf("%a", static_cast<double>(value)); }

void AppendScores(DynamicLm* lm, const std::string& context,
                  const std::vector<std::string>& words, std::string* out) {
  std::unique_ptr<LanguageModelScorerInterface> scorer(lm->NewScorerOrNull(context, ""));
  *out += StringPrintf("[%s]", context.c_str());
  for (const std::string& word : words) {
    *out += ' ';
    *out += Bits(scorer->Score({StringPiece(word)}));
  }
  std::vector<std::pair<std::string, float>> predictions;
  scorer->Predict({}, 20, &predictions);
  *out += " |";
  for (const auto& p : predictions) *out += StringPrintf(" %s=%s", p.first.c_str(), Bits(p.second).c_str());
  *out += '\n';
}

}  // namespace

std::string Snapshot(DynamicLm* lm, const std::vector<std::string>& words, bool with_listing) {
  std::string out;
  out += StringPrintf("vocabulary %d total %lld\n", lm->vocabulary_size(),
                static_cast<long long>(lm->trie_map_lm()->total_count()));
  for (const std::string& word : words) {
    out += StringPrintf("%s id %u in %d count %d\n", word.c_str(),
                  lm->dynamic_lexicon()->trie_map_lexicon()->GetTermId(word),
                  lm->IsInVocabulary(word) ? 1 : 0, lm->GetNgramCount(word, ""));
  }
  for (const int32_t min_timestamp : {-10, 0, 50}) {
    if (!with_listing) break;
    std::string cursor;
    for (;;) {
      cursor = lm->GetNextTerm(cursor, min_timestamp);
      if (cursor.empty()) break;
      std::vector<DynamicLmEntry> entries;
      lm->GetNgrams(cursor, min_timestamp, &entries);
      for (const DynamicLmEntry& e : entries) {
        out += StringPrintf("%d: %s %d %d\n", min_timestamp, e.term.c_str(), e.count, e.timestamp);
      }
    }
  }
  AppendScores(lm, "", words, &out);
  for (size_t i = 0; i < words.size(); ++i) {
    AppendScores(lm, words[i], words, &out);
    AppendScores(lm, words[(i * 7 + 3) % words.size()] + " " + words[i], words, &out);
  }
  return out;
}

}  // namespace testing
}  // namespace lm
}  // namespace decoder
}  // namespace keyboard
