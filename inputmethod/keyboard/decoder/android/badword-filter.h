// The offensive words and phrases a decode must not offer, and the test of
// one result against them.
#ifndef INPUTMETHOD_KEYBOARD_DECODER_ANDROID_BADWORD_FILTER_H_
#define INPUTMETHOD_KEYBOARD_DECODER_ANDROID_BADWORD_FILTER_H_

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace keyboard {
namespace decoder {
namespace android {

// Reads a bad-word text file region: one word or phrase per line, lines
// ended by '\n' alone (a '\r' stays in its entry), empty lines skipped.
// Reading starts at offset when it is above 0; length 0 reads to the end of
// the file and a negative length reads nothing. The entries come back as
// lower-cased, appended to *entries.
//
// False when the path is no regular file that can be opened (nothing
// logged), and when the file ends before a positive length is reached (one
// ERROR; the lines completed before the end are still appended). A line
// longer than kMaxBadwordLineLength bytes cannot be a word anyone types; it
// is dropped with one WARNING per file.
bool ReadBadwordsFromTextFile(const std::string& path, int32_t offset, int32_t length,
                              std::vector<std::string>* entries);

inline constexpr size_t kMaxBadwordLineLength = 1024;

// Holds no lock: its owner serialises every call.
class BadwordFilter {
 public:
  enum CheckResult {
    kNotBadword = 0,
    // A listed word or phrase lies wholly inside the candidate.
    kBadwordInCandidate = 1,
    // A listed phrase starts in the last one or two context words and ends
    // inside the candidate.
    kBadwordAcrossContext = 2,
  };

  BadwordFilter() = default;
  BadwordFilter(const BadwordFilter&) = delete;
  BadwordFilter& operator=(const BadwordFilter&) = delete;

  // Inserts the lower-cased form of each string, empty ones included.
  void AddBadwords(const std::vector<std::string>& badwords);
  // Entries already lower-cased, as ReadBadwordsFromTextFile gives them.
  void AddLowerCasedBadwords(std::vector<std::string> badwords);
  // ReadBadwordsFromTextFile into the set; true when the region was read as
  // asked.
  bool AddBadwordsFromTextFile(const std::string& path, int32_t offset, int32_t length);

  // Phrases of one to three tokens are tried, each ending in the candidate
  // and starting at most two context words before it; the first found, from
  // the earliest start on, decides. Tokens are lower-cased.
  int Check(const std::string& candidate, const std::string& context) const;

  void Clear() { badwords_.clear(); }
  size_t size() const { return badwords_.size(); }

 private:
  std::unordered_set<std::string> badwords_;
};

}  // namespace android
}  // namespace decoder
}  // namespace keyboard

#endif  // INPUTMETHOD_KEYBOARD_DECODER_ANDROID_BADWORD_FILTER_H_
