// arpa_to_louds: builds a static LOUDS model file from an ARPA n-gram file,
// or a unigram model from a word-count list.
//
//   arpa_to_louds [--prefix_logps] [--quantizer_max=X] [--content_version=N]
//                 input.arpa output.louds
//   arpa_to_louds --word_counts [--max_words=N] [same options]
//                 counts.tsv output.louds
//
// Log10 probabilities become natural-log costs, <s> </s> <unk> the reserved
// terms, and back-off weights are dropped. A word-count list ("word<TAB>count"
// lines, most frequent first, as in data/) gives each of its first N words
// (all by default) its share of their counts. The written file is loaded
// back as a check. Exits 1 with a message on error.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "inputmethod/keyboard/lm/louds/writer/arpa-to-louds.h"
#include "inputmethod/keyboard/lm/louds/louds-lm.h"
#include "inputmethod/keyboard/lm/louds/proto/louds-lm.pb.h"
#include "inputmethod/keyboard/lm/louds/writer/louds-model-writer.h"
#include "inputmethod/keyboard/lm/louds/writer/word-counts.h"

namespace {

namespace mw = keyboard::lm::louds::model_writer;

int Usage() {
  std::fprintf(stderr,
               "usage: arpa_to_louds [--prefix_logps] [--quantizer_max=X] "
               "[--content_version=N] input.arpa output.louds\n"
               "       arpa_to_louds --word_counts [--max_words=N] [options] counts.tsv "
               "output.louds\n");
  return 1;
}

bool Flag(const char* arg, const char* name, const char** value) {
  const size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  *value = arg + n + 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  mw::ArpaOptions options;
  std::vector<std::string> files;
  bool word_counts = false;
  long long max_words = 0;
  for (int i = 1; i < argc; ++i) {
    const char* value = nullptr;
    char* end = nullptr;
    if (std::strcmp(argv[i], "--prefix_logps") == 0) {
      options.prefix_logps = true;
    } else if (Flag(argv[i], "--quantizer_max", &value)) {
      options.quantizer_max = std::strtof(value, &end);
      if (*value == '\0' || *end != '\0' || !std::isfinite(options.quantizer_max) ||
          !(options.quantizer_max > 0.0f)) {
        return Usage();
      }
    } else if (Flag(argv[i], "--content_version", &value)) {
      const long v = std::strtol(value, &end, 10);
      if (*value == '\0' || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return Usage();
      options.content_version = static_cast<int32_t>(v);
    } else if (std::strcmp(argv[i], "--word_counts") == 0) {
      word_counts = true;
    } else if (Flag(argv[i], "--max_words", &value)) {
      max_words = std::strtoll(value, &end, 10);
      if (*value == '\0' || *end != '\0' || max_words <= 0) return Usage();
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return Usage();
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.size() != 2 || (max_words != 0 && !word_counts)) return Usage();

  std::ifstream in(files[0]);
  if (!in) {
    std::fprintf(stderr, "arpa_to_louds: cannot open %s\n", files[0].c_str());
    return 1;
  }
  mw::ModelImage image;
  std::vector<std::string> words;
  std::string error;
  std::istringstream unigrams;
  if (word_counts) {
    std::vector<mw::WordCount> counts;
    if (!mw::ReadWordCounts(in, static_cast<size_t>(max_words), &counts, &error)) {
      std::fprintf(stderr, "arpa_to_louds: %s: %s\n", files[0].c_str(), error.c_str());
      return 1;
    }
    unigrams.str(mw::WordCountsArpa(counts));
  }
  if (!mw::ArpaToModel(word_counts ? static_cast<std::istream&>(unigrams) : in, options, &image,
                       &words, &error)) {
    std::fprintf(stderr, "arpa_to_louds: %s: %s\n", files[0].c_str(), error.c_str());
    return 1;
  }
  const std::string bytes = mw::SerializeModel(image);
  // Written beside the target and renamed over it: a failure keeps the old file.
  if (!mw::WriteFile(files[1], bytes)) {
    std::fprintf(stderr, "arpa_to_louds: cannot write %s\n", files[1].c_str());
    return 1;
  }
  keyboard::lm::louds::LoudsLm loaded{keyboard::lm::LoudsLmParams()};
  if (!loaded.ReadFromFile(files[1])) {
    std::fprintf(stderr, "arpa_to_louds: %s does not load back\n", files[1].c_str());
    return 1;
  }
  std::printf("%s: %zu words, %zu n-gram nodes, order %u, %zu bytes, loads\n", files[1].c_str(),
              words.size() - 4, image.ngrams.labels.size() - 1, image.max_order, bytes.size());
  return 0;
}
