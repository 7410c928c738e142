/*
 * Turns an ARPA text language model into a LOUDS model image. ArpaToModel first reads the whole
 * text line by line through a small state machine, collecting unigrams apart from longer n-grams
 * and comparing their numbers with the announced counts. It then checks the vocabulary, feeds
 * words and n-grams to a ModelBuilder and builds the image. Unigrams must be complete before
 * longer n-grams are checked, because their words form the vocabulary. The first error ends the
 * conversion with a message, prefixed by the line number where one applies.
 */
#include "inputmethod/keyboard/lm/louds/writer/arpa-to-louds.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "inputmethod/keyboard/lm/base/constants.h"
#include "inputmethod/keyboard/lm/louds/proto/louds-lm.pb.h"
#include "mobile/base/input_limits.h"
#include "util/utf8/internal/unilib.h"

namespace keyboard {
namespace lm {
namespace louds {
namespace model_writer {
namespace {

constexpr size_t kMaxWords = 65536 - kFirstUnreservedId;  // ids 4..65535
const double kLn10 = std::log(10.0);

// Splits on runs of whitespace, so a blank line gives no fields and the carriage return of a CRLF
// line disappears. The casts matter because isspace is undefined for negative char values.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    if (j > i) fields.push_back(line.substr(i, j - i));
    i = j;
  }
  return fields;
}

// Accepts only a finite number that fills the whole string; "1x", "inf" and "nan" fail. errno is
// cleared first because strtod sets it on a range error but never resets it.
bool ParseNumber(const std::string& s, double* out) {
  char* end = nullptr;
  errno = 0;
  *out = std::strtod(s.c_str(), &end);
  return end != s.c_str() && *end == '\0' && errno == 0 && std::isfinite(*out);
}

// Runs before the duplicate check, so "<s>" and "<S>" in one file count as the same unigram.
std::string MapWord(const std::string& w) {
  if (w == "<s>") return "<S>";
  if (w == "</s>") return "</S>";
  if (w == "<unk>") return "<UNK>";
  return w;
}

// One line into *line, refusing one longer than the limit before it is
// all in memory; false at the end of the input.
enum class LineRead { kLine, kEnd, kTooLong };
LineRead ReadLine(std::istream& in, std::string* line) {
  line->clear();
  std::streambuf* buffer = in.rdbuf();
  for (;;) {
    const int c = buffer->sbumpc();
    // A last line without a newline is still returned; the call after it then reports the end.
    if (c == std::char_traits<char>::eof()) return line->empty() ? LineRead::kEnd : LineRead::kLine;
    if (c == '\n') return LineRead::kLine;
    // Tested after the newline check, so a line of exactly the limit passes and one more byte
    // fails.
    if (line->size() == input_limits::kMaxArpaLineBytes) return LineRead::kTooLong;
    line->push_back(static_cast<char>(c));
  }
}

// One parsed n-gram, with logp as a natural logarithm. The line number is kept for errors found
// after reading has finished.
struct Entry {
  std::vector<std::string> words;
  float logp;
  int line;
};

}  // namespace

bool ArpaToModel(std::istream& arpa, const ArpaOptions& options, ModelImage* image,
                 std::vector<std::string>* words_by_term_id, std::string* error) {
  auto fail = [error](int line, const std::string& message) {
    *error = (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + message;
    return false;
  };
  // Every code decodes to at most the maximum, which must be a number.
  if (!std::isfinite(options.quantizer_max) || !(options.quantizer_max > 0.0f)) {
    return fail(0, "quantizer max must be a positive finite number");
  }

  enum { kBeforeData, kData, kNgrams, kEnd } state = kBeforeData;
  std::vector<int64_t> announced;  // by order - 1
  std::vector<int64_t> found;
  std::vector<Entry> unigrams;
  std::vector<Entry> ngrams;
  // The order of the section being read, 0 until the first one starts. Sections must rise by one,
  // which keeps order - 1 a valid index into found.
  size_t order = 0;
  std::string line;
  int line_number = 0;
  for (LineRead read; state != kEnd && (read = ReadLine(arpa, &line)) != LineRead::kEnd;) {
    ++line_number;
    if (read == LineRead::kTooLong) {
      return fail(line_number, "line longer than " +
                                   std::to_string(input_limits::kMaxArpaLineBytes) + " bytes");
    }
    const std::vector<std::string> f = Fields(line);
    if (f.empty()) continue;
    if (state == kBeforeData) {
      if (f[0] == "\\data\\") state = kData;
      continue;
    }
    if (f[0] == "\\end\\") {
      state = kEnd;
      break;
    }
    const std::string& head = f[0];
    if (head.front() == '\\') {  // "\N-grams:"
      char* end = nullptr;
      // For "\2-grams:" strtol reads 2 and leaves end at "-grams:", which must match exactly.
      const long n = std::strtol(head.c_str() + 1, &end, 10);
      if (f.size() != 1 || n < 1 || std::string(end) != "-grams:") {
        return fail(line_number, "unexpected section \"" + line + "\"");
      }
      if (static_cast<size_t>(n) != order + 1 || static_cast<size_t>(n) > announced.size()) {
        return fail(line_number, "section " + head + " out of order or not announced in \\data\\");
      }
      order = n;
      state = kNgrams;
      continue;
    }
    if (state == kData) {  // "ngram N=count"
      char* end = nullptr;
      // If the line has another shape, n is 0 and end stays null; the test of n below must come
      // first so that end is not dereferenced.
      const long n = f.size() == 2 && f[0] == "ngram" ? std::strtol(f[1].c_str(), &end, 10) : 0;
      double count = -1;
      if (n < 1 || *end != '=' || !ParseNumber(end + 1, &count) || count < 0 ||
          count != std::floor(count)) {
        return fail(line_number, "expected \"ngram N=count\"");
      }
      // 2^63 and above do not convert to a 64-bit count.
      if (count >= 9223372036854775808.0) {
        return fail(line_number, "n-gram count " + std::string(end + 1) + " is too large");
      }
      // Orders must be announced without gaps, so position i in announced always stands for order
      // i + 1.
      if (static_cast<size_t>(n) != announced.size() + 1) {
        return fail(line_number, "n-gram counts must be announced in order 1, 2, ...");
      }
      announced.push_back(static_cast<int64_t>(count));
      found.push_back(0);
      continue;
    }
    // An n-gram line: log10 probability, the words, an optional back-off.
    if (f.size() != order + 1 && f.size() != order + 2) {
      return fail(line_number, "expected a log-probability, " + std::to_string(order) +
                                   " word(s) and an optional back-off weight");
    }
    double log10p;
    // A log probability above 0 would mean a probability above 1.
    if (!ParseNumber(f[0], &log10p) || log10p > 0.0) {
      return fail(line_number, "bad log10 probability \"" + f[0] + "\"");
    }
    // The back-off weight only has to be a valid number; Entry has no field for it, so it does not
    // reach the model.
    if (f.size() == order + 2) {
      double backoff;
      if (!ParseNumber(f[order + 1], &backoff)) {
        return fail(line_number, "bad back-off weight \"" + f[order + 1] + "\"");
      }
    }
    Entry e;
    for (size_t i = 1; i <= order; ++i) {
      if (f[i].size() > input_limits::kMaxWordBytes) {
        return fail(line_number, "word of " + std::to_string(f[i].size()) +
                                     " bytes is longer than the limit of " +
                                     std::to_string(input_limits::kMaxWordBytes));
      }
      e.words.push_back(MapWord(f[i]));
    }
    // Converts from base 10 to natural logarithm: -1 becomes about -2.3026.
    e.logp = static_cast<float>(log10p * kLn10);
    e.line = line_number;
    ++found[order - 1];
    (order == 1 ? unigrams : ngrams).push_back(std::move(e));
  }
  if (state == kBeforeData) return fail(0, "no \\data\\ line");
  if (state != kEnd) return fail(0, "no \\end\\ line: the file is truncated");
  // Also catches an announced section that never appears, since its found count stays 0. An order
  // announced with 0 entries may go without a section.
  for (size_t i = 0; i < announced.size(); ++i) {
    if (announced[i] != found[i]) {
      return fail(0, "\\data\\ announces " + std::to_string(announced[i]) + " " +
                         std::to_string(i + 1) + "-grams, the file holds " +
                         std::to_string(found[i]));
    }
  }

  ModelBuilder builder;
  // The builder's range and the stored quantizer_max come from the same option, so the codes and
  // the parameters describe one scale.
  builder.options().lexicon_range = options.quantizer_max;
  builder.options().derive_prefix_logps = options.prefix_logps;
  keyboard::lm::LoudsLmParams params;
  params.set_format_version(keyboard::lm::LoudsLmParams::CURRENT_FORMAT_VERSION);
  params.set_quantizer_max(options.quantizer_max);
  params.set_content_version(options.content_version);
  builder.SetParams(params);

  size_t num_words = 0;
  std::unordered_set<std::string> vocabulary;
  for (const Entry& u : unigrams) {
    const std::string& w = u.words[0];
    // Only unigrams need the duplicate and UTF-8 checks here: every word of a longer n-gram must
    // later be found in this set.
    if (!vocabulary.insert(w).second) return fail(u.line, "unigram \"" + w + "\" appears twice");
    // The decoder spells lexicon words a code point at a time.
    if (!IsStructurallyValidUtf8(w)) return fail(u.line, "word \"" + w + "\" is not valid UTF-8");
    if (!IsReservedTerm(w)) ++num_words;
  }
  // Ids 0 to 3 are reserved, which leaves 65536 - 4 = 65532 words; reserved terms were not
  // counted.
  if (num_words > kMaxWords) {
    return fail(0, "vocabulary of " + std::to_string(num_words) +
                       " words does not fit the 16-bit term ids (at most " +
                       std::to_string(kMaxWords) + " besides <S>, </S>, <UNK> and <NONE>)");
  }
  for (const Entry& u : unigrams) {
    // Reserved terms get a unigram entry but no lexicon word, while other words get both with the
    // same probability.
    if (!IsReservedTerm(u.words[0])) builder.AddWord(u.words[0], Value::LogProb(u.logp));
    builder.AddNgram(u.words, Value::LogProb(u.logp));
  }
  for (const Entry& g : ngrams) {
    for (const std::string& w : g.words) {
      if (vocabulary.count(w) == 0) return fail(g.line, "word \"" + w + "\" is not a unigram");
    }
    builder.AddNgram(g.words, Value::LogProb(g.logp));
  }
  std::string build_error;
  // The image is not touched before this call, so earlier failures leave it as it was.
  if (!builder.Build(image, &build_error)) return fail(0, build_error);
  // Filled only after a successful build; callers that do not need the list may pass null.
  if (words_by_term_id != nullptr) *words_by_term_id = builder.words_by_term_id();
  return true;
}

}  // namespace model_writer
}  // namespace louds
}  // namespace lm
}  // namespace keyboard
