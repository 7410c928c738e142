/*
 * Loads the word counts the benchmarks use from a path under the compile-time source directory,
 * and stops the program if the file can't be opened or parsed.
 */
#include "bench/word-counts-file.h"

#include <fstream>

#include "mobile/base/logging.h"

namespace bench_data {

// Adjacent literals are joined at compile time, so MQ_SOURCE_DIR must be a string literal.
std::string DefaultWordCountsPath() { return MQ_SOURCE_DIR "/data/en-word-counts.tsv"; }

std::vector<keyboard::lm::louds::model_writer::WordCount> ReadWordCountsFile(
    const std::string& path, size_t max_words) {
  std::ifstream in(path);
  CHECK(in) << "cannot open " << path;
  std::vector<keyboard::lm::louds::model_writer::WordCount> words;
  std::string error;
  CHECK(keyboard::lm::louds::model_writer::ReadWordCounts(in, max_words, &words, &error))
      << error;
  return words;
}

}  // namespace bench_data
