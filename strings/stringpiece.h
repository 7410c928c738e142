// StringPiece: a non-owning view of bytes (pointer and signed 32-bit length).
// The viewed bytes must outlive the view. Positions and counts are unsigned
// 32-bit values; npos means "not found".
#ifndef STRINGS_STRINGPIECE_H_
#define STRINGS_STRINGPIECE_H_

#include <backward/hash_fun.h>

#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>

#include "mobile/base/export.h"

class MQ_EXPORT StringPiece {
 public:
  typedef uint32_t size_type;
  typedef const char* const_iterator;
  typedef const char* iterator;

  static const size_type npos;

  constexpr StringPiece() : ptr_(nullptr), length_(0) {}
  StringPiece(const char* str)  // NOLINT: implicit on purpose
      : ptr_(str), length_(str == nullptr ? 0 : CheckedSize(strlen(str))) {}
  StringPiece(const std::string& str)  // NOLINT: implicit on purpose
      : ptr_(str.data()), length_(CheckedSize(str.size())) {}
  constexpr StringPiece(const char* data, int length)
      : ptr_(data), length_(length) {}
  // The rest of piece from pos; pos must not exceed its length.
  StringPiece(StringPiece piece, size_type pos);
  // min(len, length - pos) bytes of piece from pos; pos must not exceed its length.
  StringPiece(StringPiece piece, size_type pos, size_type len);

  constexpr const char* data() const { return ptr_; }
  constexpr int size() const { return length_; }
  constexpr int length() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  const_iterator begin() const { return ptr_; }
  const_iterator end() const { return ptr_ + length_; }
  char operator[](size_type i) const { return ptr_[i]; }

  void clear() {
    ptr_ = nullptr;
    length_ = 0;
  }
  void set(const char* data, int length) {
    ptr_ = data;
    length_ = length;
  }
  void remove_prefix(int n) {
    ptr_ += n;
    length_ -= n;
  }
  void remove_suffix(int n) { length_ -= n; }

  bool starts_with(StringPiece x) const {
    return x.length_ == 0 ||
           (length_ >= x.length_ && memcmp(ptr_, x.ptr_, x.length_) == 0);
  }
  bool ends_with(StringPiece x) const {
    return x.length_ == 0 ||
           (length_ >= x.length_ &&
            memcmp(ptr_ + (length_ - x.length_), x.ptr_, x.length_) == 0);
  }
  // Bytewise three-way comparison, shorter first on a common prefix.
  int compare(StringPiece x) const;

  std::string as_string() const { return ToString(); }
  std::string ToString() const { return std::string(data_or_empty(), length_); }
  void CopyToString(std::string* target) const;
  void AppendToString(std::string* target) const;
  size_type copy(char* buf, size_type n, size_type pos = 0) const;

  bool Consume(StringPiece x);
  bool ConsumeFromEnd(StringPiece x);

  size_type find(StringPiece s, size_type pos = 0) const;
  size_type find(char c, size_type pos = 0) const;
  size_type rfind(StringPiece s, size_type pos = npos) const;
  size_type rfind(char c, size_type pos = npos) const;
  size_type find_first_of(StringPiece s, size_type pos = 0) const;
  size_type find_first_of(char c, size_type pos = 0) const { return find(c, pos); }
  size_type find_first_not_of(StringPiece s, size_type pos = 0) const;
  size_type find_first_not_of(char c, size_type pos = 0) const;
  size_type find_last_of(StringPiece s, size_type pos = npos) const;
  size_type find_last_of(char c, size_type pos = npos) const { return rfind(c, pos); }
  size_type find_last_not_of(StringPiece s, size_type pos = npos) const;
  size_type find_last_not_of(char c, size_type pos = npos) const;
  bool contains(StringPiece s) const { return find(s, 0) != npos; }

  StringPiece substr(size_type pos, size_type n = npos) const;

  [[noreturn]] static void LogFatalSizeTooBig(size_t size, const char* details);

 private:
  static int CheckedSize(size_t size) {
    if (__builtin_expect(size > 0x7FFFFFFF, 0)) {
      LogFatalSizeTooBig(size, "size_t to int conversion");
    }
    return static_cast<int>(size);
  }
  // std::string refuses a null pointer even with length 0.
  const char* data_or_empty() const { return ptr_ == nullptr ? "" : ptr_; }

  const char* ptr_;
  int length_;
};

MQ_EXPORT bool operator==(StringPiece x, StringPiece y);
inline bool operator!=(StringPiece x, StringPiece y) { return !(x == y); }
inline bool operator<(StringPiece x, StringPiece y) { return x.compare(y) < 0; }
inline bool operator>(StringPiece x, StringPiece y) { return y < x; }
inline bool operator<=(StringPiece x, StringPiece y) { return !(y < x); }
inline bool operator>=(StringPiece x, StringPiece y) { return !(x < y); }

// The viewed bytes, unformatted (the stream's width is ignored).
MQ_EXPORT std::ostream& operator<<(std::ostream& o, StringPiece piece);

// ASCII classes of every byte: kAsciiPropertyBits[b] & kAscii* is non-zero
// when b belongs to the class. Bytes from 0x80 up belong to none.
enum AsciiPropertyBit : unsigned char {
  kAsciiAlpha = 0x01,
  kAsciiAlnum = 0x04,
  kAsciiSpace = 0x08,  // \t \n \v \f \r and blank
  kAsciiPunct = 0x10,
  kAsciiBlank = 0x20,  // blank and tab
  kAsciiCntrl = 0x40,
  kAsciiXDigit = 0x80,
};
MQ_EXPORT extern const unsigned char kAsciiPropertyBits[256];
// A-Z to a-z (and a-z to A-Z); every other byte maps to itself.
MQ_EXPORT extern const char kAsciiToLower[256];
MQ_EXPORT extern const char kAsciiToUpper[256];

inline bool ascii_isspace(char c) {
  return kAsciiPropertyBits[static_cast<unsigned char>(c)] & kAsciiSpace;
}
inline bool ascii_isalnum(char c) {
  return kAsciiPropertyBits[static_cast<unsigned char>(c)] & kAsciiAlnum;
}
inline bool ascii_isalpha(char c) {
  return kAsciiPropertyBits[static_cast<unsigned char>(c)] & kAsciiAlpha;
}
inline bool ascii_isxdigit(char c) {
  return kAsciiPropertyBits[static_cast<unsigned char>(c)] & kAsciiXDigit;
}
inline bool ascii_isdigit(char c) { return c >= '0' && c <= '9'; }
inline char ascii_tolower(char c) { return kAsciiToLower[static_cast<unsigned char>(c)]; }
inline char ascii_toupper(char c) { return kAsciiToUpper[static_cast<unsigned char>(c)]; }

// Functions over views. Those taking a StringPiece* move only the view,
// never the bytes; "ignoring case" is ASCII case through kAsciiToLower.
namespace strings {

// Each returns the number of bytes dropped from the view.
MQ_EXPORT int RemoveLeadingWhitespace(StringPiece* text);
MQ_EXPORT int RemoveTrailingWhitespace(StringPiece* text);
MQ_EXPORT int RemoveWhitespaceContext(StringPiece* text);
// Drops everything up to and including the first sentinel (all of it when
// there is none).
MQ_EXPORT int RemoveUntil(StringPiece* text, char sentinel);

// Takes the leading decimal digits (no sign, no whitespace) as *value. False,
// with nothing changed, without a leading digit or when they exceed 2^64 - 1.
MQ_EXPORT bool ConsumeLeadingDigits(StringPiece* text, uint64_t* value);

MQ_EXPORT bool EqualIgnoreCase(StringPiece a, StringPiece b);
MQ_EXPORT bool StartsWithIgnoreCase(StringPiece text, StringPiece prefix);
MQ_EXPORT bool EndsWithIgnoreCase(StringPiece text, StringPiece suffix);
// First position of needle in haystack ignoring case, or StringPiece::npos.
MQ_EXPORT StringPiece::size_type FindIgnoreCase(StringPiece haystack, StringPiece needle);
// The bytes both begin with, as a view into a; the null view when either
// is empty.
MQ_EXPORT StringPiece FindLongestCommonPrefix(StringPiece a, StringPiece b);

// strtol/strtoll over the view (leading whitespace, sign and radix prefixes
// as the C library reads them; a NUL byte ends the text). *consumed, when
// not null, gets the number of bytes read. The 32-bit form saturates at the
// int32 limits, as strtol does where long has 32 bits.
MQ_EXPORT int32_t ParseInt32Prefix(StringPiece text, uint32_t* consumed, int radix);
MQ_EXPORT int64_t ParseInt64Prefix(StringPiece text, uint32_t* consumed, int radix);

}  // namespace strings

// Hash of the ASCII-lower-cased bytes, for containers keyed ignoring case.
struct MQ_EXPORT StringPieceCaseHash {
  size_t operator()(StringPiece s) const;
};

namespace __gnu_cxx {

template <>
struct MQ_EXPORT hash<StringPiece> {
  // HashBytes32 under kStringHashSeed, never 0xFFFFFFFF.
  size_t operator()(StringPiece s) const;
};

// Keys of the hashed string containers: HashBytes32 under kStringHashSeed.
template <>
struct MQ_EXPORT hash<std::string> {
  size_t operator()(const std::string& s) const;
};

}  // namespace __gnu_cxx

#endif  // STRINGS_STRINGPIECE_H_
