#include "inputmethod/keyboard/decoder/android/badword-filter.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "mobile/base/logging.h"
#include "strings/split.h"
#include "strings/stringpiece.h"
#include "util/utf8/internal/unilib.h"

namespace keyboard {
namespace decoder {
namespace android {
namespace {

// Opens a regular file for reading; -1 for anything else. O_NONBLOCK keeps
// a FIFO from stalling the open; it changes nothing for a regular file.
int OpenRegularFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) return -1;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Splits the bytes read into lines; a line that grows past the bound is
// dropped whole.
class LineCollector {
 public:
  explicit LineCollector(std::vector<std::string>* entries) : entries_(entries) {}

  void Add(const char* bytes, size_t count) {
    const char* const end = bytes + count;
    while (bytes < end) {
      const char* const newline = static_cast<const char*>(memchr(bytes, '\n', end - bytes));
      Append(bytes, (newline != nullptr ? newline : end) - bytes);
      if (newline == nullptr) return;
      EndLine();
      bytes = newline + 1;
    }
  }
  void EndLine() {
    if (overlong_) {
      ++dropped_;
    } else if (!line_.empty()) {
      entries_->push_back(ToLowerUtf8(line_));
    }
    line_.clear();
    overlong_ = false;
  }
  int dropped() const { return dropped_; }

 private:
  void Append(const char* bytes, size_t count) {
    if (overlong_) return;
    if (line_.size() + count > kMaxBadwordLineLength) {
      overlong_ = true;
      line_.clear();
      return;
    }
    line_.append(bytes, count);
  }

  std::vector<std::string>* entries_;
  std::string line_;
  bool overlong_ = false;
  int dropped_ = 0;
};

}  // namespace

bool ReadBadwordsFromTextFile(const std::string& path, int32_t offset, int32_t length,
                              std::vector<std::string>* entries) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return false;
  // A seek that fails leaves reading to meet the end of the file.
  if (offset > 0) lseek(fd, offset, SEEK_SET);
  if (length < 0) {
    close(fd);
    return true;
  }
  LineCollector lines(entries);
  char buffer[1 << 14];
  int64_t count = 0;
  bool at_end = false;
  while (length == 0 || count < length) {
    size_t want = sizeof(buffer);
    if (length > 0) want = std::min<int64_t>(want, length - count);
    const ssize_t n = read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A read error ends the region like the end of the file.
      at_end = true;
      break;
    }
    lines.Add(buffer, n);
    count += n;
  }
  close(fd);
  // At a premature end the pending last line may be cut short; it is not
  // taken.
  const bool premature = at_end && length > 0;
  if (!premature) lines.EndLine();
  if (lines.dropped() > 0) {
    LOG(WARNING) << "Dropped " << lines.dropped() << " lines longer than "
                 << kMaxBadwordLineLength << " bytes from " << path;
  }
  if (premature) {
    LOG(ERROR) << "Prematurely reached EOF: " << count << "/" << length;
    return false;
  }
  return true;
}

void BadwordFilter::AddBadwords(const std::vector<std::string>& badwords) {
  for (const std::string& badword : badwords) badwords_.insert(ToLowerUtf8(badword));
}

void BadwordFilter::AddLowerCasedBadwords(std::vector<std::string> badwords) {
  for (std::string& badword : badwords) badwords_.insert(std::move(badword));
}

bool BadwordFilter::AddBadwordsFromTextFile(const std::string& path, int32_t offset,
                                            int32_t length) {
  std::vector<std::string> entries;
  const bool read = ReadBadwordsFromTextFile(path, offset, length, &entries);
  AddLowerCasedBadwords(std::move(entries));
  return read;
}

int BadwordFilter::Check(const std::string& candidate, const std::string& context) const {
  const strings::delimiter::Literal space(" ");
  const std::vector<StringPiece> candidate_words = SplitToStringPieces(candidate, space);
  if (badwords_.empty() || candidate_words.empty()) return kNotBadword;
  const std::vector<StringPiece> context_words = SplitToStringPieces(context, space);
  // A phrase starts at most two context words back; earlier ones never count.
  const size_t skipped = context_words.size() > 2 ? context_words.size() - 2 : 0;
  const size_t c = context_words.size() - skipped;
  std::vector<std::string> tokens;
  tokens.reserve(c + candidate_words.size());
  for (size_t i = skipped; i < context_words.size(); ++i) {
    tokens.push_back(ToLowerUtf8(context_words[i].data(), context_words[i].size()));
  }
  for (StringPiece word : candidate_words) tokens.push_back(ToLowerUtf8(word.data(), word.size()));
  const size_t n = tokens.size();
  std::string phrase;
  for (size_t h = 0; h < n; ++h) {
    phrase = tokens[h];
    if (h >= c && badwords_.count(phrase) > 0) return kBadwordInCandidate;
    for (size_t i = h + 1; i <= h + 2 && i < n; ++i) {
      phrase += ' ';
      phrase += tokens[i];
      if (i >= c && badwords_.count(phrase) > 0) {
        return h >= c ? kBadwordInCandidate : kBadwordAcrossContext;
      }
    }
  }
  return kNotBadword;
}

}  // namespace android
}  // namespace decoder
}  // namespace keyboard
