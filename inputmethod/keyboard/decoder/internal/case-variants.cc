/*
 * Goes through the results once, recording the total of each lower-case result and testing each
 * result with capitals against the total recorded so far for its lower-cased spelling. The map
 * fills during the walk, so a lower-case result that comes later has no effect.
 */
#include "inputmethod/keyboard/decoder/internal/case-variants.h"

#include <string>
#include <unordered_map>

#include "strings/util.h"
#include "util/utf8/internal/unilib.h"

namespace keyboard {
namespace decoder {
namespace {

struct WordHash {
  size_t operator()(const std::string& word) const {
    return HashBytes32(word.data(), word.size(), kStringHashSeed);
  }
};

}  // namespace

std::vector<DecoderResult> MergeCaseVariants(const std::vector<DecoderResult>& results,
                                             float margin) {
  std::vector<DecoderResult> merged;
  // Total of the latest lower-case result under each word; only looked up.
  std::unordered_map<std::string, float, WordHash> lower_case_totals(100);
  for (const DecoderResult& result : results) {
    std::string lower = ToLowerUtf8(result.word());
    if (lower == result.word()) {
      lower_case_totals[std::move(lower)] = result.total_score();
      merged.push_back(result);
      continue;
    }
    const auto found = lower_case_totals.find(lower);
    // Strictly above: with margin 0, -5 against -6 drops the capitals, but -5 against -5 keeps
    // them.
    if (found != lower_case_totals.end() && margin + found->second > result.total_score()) continue;
    merged.push_back(result);
  }
  return merged;
}

}  // namespace decoder
}  // namespace keyboard
