// Word frequency lists ("word<TAB>count" lines, most frequent first), as
// data/en-word-counts.tsv holds them, and the unigram models made from them.
//
//   std::vector<WordCount> words;
//   CHECK(ReadWordCounts(in, 10000, &words, &error)) << error;
//   std::istringstream arpa(WordCountsArpa(words));
//   ArpaToModel(arpa, ArpaOptions(), &image, nullptr, &error);
#ifndef INPUTMETHOD_KEYBOARD_LM_LOUDS_WRITER_WORD_COUNTS_H_
#define INPUTMETHOD_KEYBOARD_LM_LOUDS_WRITER_WORD_COUNTS_H_

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace keyboard {
namespace lm {
namespace louds {
namespace model_writer {

struct WordCount {
  std::string word;
  int64_t count;
  // Natural log of the word's share of the counts read.
  float log_prob;
};

// Reads the first max_words entries (0: all). False with a message naming
// the line on a line that is not a word, a tab and a positive count, a word
// that is not valid UTF-8 or is given twice, or counts that are not in
// descending order.
bool ReadWordCounts(std::istream& in, size_t max_words, std::vector<WordCount>* words,
                    std::string* error);

// An n-gram of two words of a list, oldest first.
struct WordBigram {
  std::string first;
  std::string second;
  float log_prob;
};

// An ARPA text holding the words' unigrams, in their order, and the
// bigrams, which must be over the words.
std::string WordCountsArpa(const std::vector<WordCount>& words,
                           const std::vector<WordBigram>& bigrams = {});

}  // namespace model_writer
}  // namespace louds
}  // namespace lm
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_LM_LOUDS_WRITER_WORD_COUNTS_H_
