// The committed English word counts (data/en-word-counts.tsv), as the
// benchmarks read them.
#ifndef BENCH_WORD_COUNTS_FILE_H_
#define BENCH_WORD_COUNTS_FILE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "inputmethod/keyboard/lm/louds/writer/word-counts.h"

namespace bench_data {

// data/en-word-counts.tsv of the source tree the program was built from.
std::string DefaultWordCountsPath();

// The first max_words entries of the list at path (0: all); fatal when the
// file cannot be opened or read.
std::vector<keyboard::lm::louds::model_writer::WordCount> ReadWordCountsFile(
    const std::string& path, size_t max_words);

}  // namespace bench_data

#endif  // BENCH_WORD_COUNTS_FILE_H_
