/*
 * Turns a word frequency list into ARPA text for a unigram or bigram model. ReadWordCounts checks
 * and collects the lines in one pass while summing the counts, then a second pass turns counts
 * into natural-log shares. WordCountsArpa takes those entries in the same order and writes their
 * logs in base 10.
 */
#include "inputmethod/keyboard/lm/louds/writer/word-counts.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "util/utf8/internal/unilib.h"

namespace keyboard {
namespace lm {
namespace louds {
namespace model_writer {

bool ReadWordCounts(std::istream& in, size_t max_words, std::vector<WordCount>* words,
                    std::string* error) {
  words->clear();
  std::unordered_set<std::string> seen;
  std::string line;
  int line_number = 0;
  double total = 0.0;
  // The size test comes before getline, so once max_words entries are held no further line is
  // taken from the stream.
  while ((max_words == 0 || words->size() < max_words) && std::getline(in, line)) {
    ++line_number;
    auto fail = [&](const std::string& message) {
      *error = "line " + std::to_string(line_number) + ": " + message;
      return false;
    };
    const size_t tab = line.find('\t');
    if (tab == 0 || tab == std::string::npos) return fail("expected \"word<TAB>count\"");
    const std::string count_text = line.substr(tab + 1);
    char* end = nullptr;
    // strtoll reports overflow through errno but leaves it alone on success, so an older error
    // must be cleared first.
    errno = 0;
    const long long count = std::strtoll(count_text.c_str(), &end, 10);
    // strtoll itself skips leading spaces and accepts a sign; the first-digit test is what refuses
    // "+3" or " 3".
    if (count_text.empty() || *end != '\0' || errno != 0 || count <= 0 ||
        !(count_text[0] >= '0' && count_text[0] <= '9')) {
      return fail("bad count \"" + count_text + "\"");
    }
    WordCount entry{line.substr(0, tab), count, 0.0f};
    if (entry.word.find_first_of(" \r\n\v\f") != std::string::npos) {
      return fail("word \"" + entry.word + "\" holds white space");
    }
    if (!IsStructurallyValidUtf8(entry.word)) return fail("word is not valid UTF-8");
    if (!seen.insert(entry.word).second) return fail("word \"" + entry.word + "\" given twice");
    // Equal neighbours pass: 6, 2, 2, 1 is a good list, 2, 3 is not.
    if (!words->empty() && words->back().count < count) {
      return fail("counts must not grow down the list");
    }
    total += static_cast<double>(count);
    words->push_back(std::move(entry));
  }
  if (in.bad()) {
    *error = "read error";
    return false;
  }
  // The shares need the final total, so they wait for the loop's end. An empty list skips this and
  // succeeds; otherwise total is at least 1.
  for (WordCount& entry : *words) {
    entry.log_prob = static_cast<float>(std::log(static_cast<double>(entry.count) / total));
  }
  return true;
}

std::string WordCountsArpa(const std::vector<WordCount>& words,
                           const std::vector<WordBigram>& bigrams) {
  std::string arpa = "\\data\\\nngram 1=" + std::to_string(words.size()) + "\n";
  if (!bigrams.empty()) arpa += "ngram 2=" + std::to_string(bigrams.size()) + "\n";
  // Nine significant digits keep a float's precision through the text.
  char number[32];
  auto append_log10 = [&](float log_prob) {
    // Dividing by ln 10 changes the base: a share of 0.5 is stored as about -0.693 and written as
    // about -0.301.
    std::snprintf(number, sizeof(number), "%.9g", log_prob / std::log(10.0));
    arpa.append(number);
  };
  arpa += "\n\\1-grams:\n";
  for (const WordCount& entry : words) {
    append_log10(entry.log_prob);
    arpa.append("\t").append(entry.word).append("\n");
  }
  // The header's "ngram 2" line and this section depend on the same test, so the two agree.
  if (!bigrams.empty()) {
    arpa += "\n\\2-grams:\n";
    for (const WordBigram& bigram : bigrams) {
      append_log10(bigram.log_prob);
      arpa.append("\t").append(bigram.first).append(" ").append(bigram.second).append("\n");
    }
  }
  arpa += "\n\\end\\\n";
  return arpa;
}

}  // namespace model_writer
}  // namespace louds
}  // namespace lm
}  // namespace keyboard
