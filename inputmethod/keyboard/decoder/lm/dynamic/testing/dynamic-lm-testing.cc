/*
 * Dumps a model's answers as text, so that two models, or one model at two moments, can be
 * compared as strings. Snapshot writes sizes, ids and counts first, then the listing, and calls
 * AppendScores last, since scoring may change the stores.
 */
#include "inputmethod/keyboard/decoder/lm/dynamic/testing/dynamic-lm-testing.h"

#include <memory>
#include <utility>

#include "strings/stringprintf.h"

namespace keyboard {
namespace decoder {
namespace lm {
namespace testing {
namespace {

// Hexadecimal output loses no digits, and widening a float to double is exact, so different finite
// values give different text.
std::string Bits(float value) { return StringPrintf("%a", static_cast<double>(value)); }

void AppendScores(DynamicLm* lm, const std::string& context,
                  const std::vector<std::string>& words, std::string* out) {
  // One scorer serves the whole line, and its predictions are asked for after all the scores. It
  // must not be null.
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
  // The thresholds show which records the timestamp filter drops.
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
    // Picks a fixed but scattered first word: with 5 words, i = 0 takes word 3 and i = 1 takes
    // word 0. An empty list never reaches the modulo.
    AppendScores(lm, words[(i * 7 + 3) % words.size()] + " " + words[i], words, &out);
  }
  return out;
}

}  // namespace testing
}  // namespace lm
}  // namespace decoder
}  // namespace keyboard
