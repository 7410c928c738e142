/*
 * Implements StringPiece, a pointer and length view over bytes it does not own, together with
 * ASCII helpers built on it. Searches return an index counted from the start of the view, or npos,
 * and most of those over byte sets go through a stack table and two shared scan loops. The strings
 * helpers that take a StringPiece pointer shrink the caller's view in place and leave the bytes
 * themselves alone. Number parsing goes through a terminated copy, because a view need not end in
 * NUL.
 */
#include "strings/stringpiece.h"

#include <algorithm>
#include <ostream>

#include <cerrno>
#include <cstdlib>

#include "mobile/base/logging.h"
#include "strings/numbers.h"
#include "strings/util.h"

// Passed as a start position, this value is clamped to the end by the backward searches and lies
// past the end for the forward ones.
const StringPiece::size_type StringPiece::npos = 0xFFFFFFFF;

namespace {

typedef StringPiece::size_type size_type;

// Membership of every byte value in a set, built on the stack per search.
struct ByteTable {
  // The cast to unsigned char matters where char is signed: byte 0xE9 would otherwise index at -23
  // instead of 233.
  explicit ByteTable(StringPiece set) {
    memset(in, 0, sizeof(in));
    for (char c : set) in[static_cast<unsigned char>(c)] = true;
  }
  bool contains(char c) const { return in[static_cast<unsigned char>(c)]; }
  bool in[256];
};

// Last index at or below min(pos, length - 1) whose byte satisfies keep.
template <typename Keep>
size_type ScanDown(const char* p, int length, size_type pos, Keep keep) {
  // An empty piece must leave here, because length - 1 would be -1 and turn into a huge unsigned
  // bound.
  if (length == 0) return StringPiece::npos;
  // The index is unsigned, so a condition such as i >= 0 could not end the loop; the test for 0
  // has to come before the decrement. Searching "abca" for 'a' from pos 2 checks indexes 2, 1 and
  // 0 and returns 0.
  for (size_type i = std::min<size_type>(pos, length - 1);; --i) {
    if (keep(p[i])) return i;
    if (i == 0) return StringPiece::npos;
  }
}

// First index in [pos, length) whose byte satisfies keep.
template <typename Keep>
size_type ScanUp(const char* p, int length, size_type pos, Keep keep) {
  // A pos at or beyond length reads no byte and falls through to npos.
  for (size_type i = pos; i < static_cast<size_type>(length); ++i) {
    if (keep(p[i])) return i;
  }
  return StringPiece::npos;
}

}  // namespace

// Gives the tail of piece from pos. A pos equal to the length is allowed and yields an empty view,
// while a larger one fails the CHECK.
StringPiece::StringPiece(StringPiece piece, size_type pos)
    : ptr_(piece.ptr_), length_(piece.length_) {
  CHECK(pos <= static_cast<size_type>(piece.length_));
  ptr_ += pos;
  length_ -= pos;
}

StringPiece::StringPiece(StringPiece piece, size_type pos, size_type len)
    : ptr_(piece.ptr_), length_(piece.length_) {
  CHECK(pos <= static_cast<size_type>(piece.length_));
  ptr_ += pos;
  // Only len is clamped to what remains, so npos can stand for "to the end"; pos itself has to
  // pass the CHECK above.
  length_ = std::min<size_type>(len, piece.length_ - pos);
}

// Orders by unsigned byte value, then by length, so "ab" sorts before "abc". Callers may rely only
// on the sign, since memcmp can return any nonzero number.
int StringPiece::compare(StringPiece x) const {
  const int common = std::min(length_, x.length_);
  // Skipping memcmp for zero bytes keeps a null ptr_ of an empty piece away from it.
  const int r = common == 0 ? 0 : memcmp(ptr_, x.ptr_, common);
  if (r != 0) return r;
  return length_ < x.length_ ? -1 : (length_ > x.length_ ? 1 : 0);
}

void StringPiece::CopyToString(std::string* target) const {
  target->assign(data_or_empty(), length_);
}

void StringPiece::AppendToString(std::string* target) const {
  if (length_ > 0) target->append(ptr_, length_);
}

// Copies at most n bytes and adds no terminator, so the caller must use the returned count to know
// where the text ends.
StringPiece::size_type StringPiece::copy(char* buf, size_type n, size_type pos) const {
  CHECK(pos <= static_cast<size_type>(length_));
  const size_type count = std::min<size_type>(n, length_ - pos);
  if (count > 0) memcpy(buf, ptr_ + pos, count);
  return count;
}

// The prefix is tested before anything is removed, so a false result leaves the view unchanged.
bool StringPiece::Consume(StringPiece x) {
  if (!starts_with(x)) return false;
  remove_prefix(x.length_);
  return true;
}

bool StringPiece::ConsumeFromEnd(StringPiece x) {
  if (!ends_with(x)) return false;
  remove_suffix(x.length_);
  return true;
}

StringPiece::size_type StringPiece::find(StringPiece s, size_type pos) const {
  // An empty piece is settled before any pointer arithmetic: only an empty pattern at pos 0 is
  // found in it.
  if (length_ == 0) return (s.length_ == 0 && pos == 0) ? 0 : npos;
  if (pos > static_cast<size_type>(length_)) return npos;
  const char* hit = memmatch(ptr_ + pos, length_ - pos, s.ptr_, s.length_);
  // Subtracting ptr_ rather than ptr_ + pos makes the result an index into the whole piece.
  return hit == nullptr ? npos : static_cast<size_type>(hit - ptr_);
}

StringPiece::size_type StringPiece::find(char c, size_type pos) const {
  if (length_ == 0 || pos >= static_cast<size_type>(length_)) return npos;
  const void* hit = memchr(ptr_ + pos, c, length_ - pos);
  return hit == nullptr ? npos
                        : static_cast<size_type>(static_cast<const char*>(hit) - ptr_);
}

// Here pos is the highest index where a match may start, not where it may end. In "abcabc",
// looking for "bc" with pos npos starts at 6 - 2 = 4 and returns 4; with pos 3 it steps down to 1.
StringPiece::size_type StringPiece::rfind(StringPiece s, size_type pos) const {
  if (length_ < s.length_) return npos;
  // An empty pattern matches everywhere, including just past the last byte, so the result can
  // equal length_.
  if (s.length_ == 0) return std::min<size_type>(length_, pos);
  for (size_type i = std::min<size_type>(length_ - s.length_, pos);; --i) {
    if (memcmp(ptr_ + i, s.ptr_, s.length_) == 0) return i;
    if (i == 0) return npos;
  }
}

StringPiece::size_type StringPiece::rfind(char c, size_type pos) const {
  return ScanDown(ptr_, length_, pos, [c](char b) { return b == c; });
}

StringPiece::size_type StringPiece::find_first_of(StringPiece s, size_type pos) const {
  if (length_ == 0 || s.length_ == 0) return npos;
  // A set of one byte needs no 256-entry table, so it goes to the single-character search.
  if (s.length_ == 1) return find(s.ptr_[0], pos);
  const ByteTable table(s);
  return ScanUp(ptr_, length_, pos, [&table](char b) { return table.contains(b); });
}

StringPiece::size_type StringPiece::find_first_not_of(StringPiece s, size_type pos) const {
  if (length_ == 0) return npos;
  if (s.length_ == 0) return 0;
  if (s.length_ == 1) return find_first_not_of(s.ptr_[0], pos);
  const ByteTable table(s);
  return ScanUp(ptr_, length_, pos, [&table](char b) { return !table.contains(b); });
}

StringPiece::size_type StringPiece::find_first_not_of(char c, size_type pos) const {
  if (length_ == 0) return npos;
  return ScanUp(ptr_, length_, pos, [c](char b) { return b != c; });
}

StringPiece::size_type StringPiece::find_last_of(StringPiece s, size_type pos) const {
  if (length_ == 0 || s.length_ == 0) return npos;
  if (s.length_ == 1) return rfind(s.ptr_[0], pos);
  const ByteTable table(s);
  return ScanDown(ptr_, length_, pos, [&table](char b) { return table.contains(b); });
}

StringPiece::size_type StringPiece::find_last_not_of(StringPiece s, size_type pos) const {
  if (length_ == 0) return npos;
  // With nothing to exclude, the last byte at or before pos qualifies. The subtraction is valid
  // because an empty piece has already returned.
  if (s.length_ == 0) return std::min<size_type>(pos, length_ - 1);
  if (s.length_ == 1) return find_last_not_of(s.ptr_[0], pos);
  const ByteTable table(s);
  return ScanDown(ptr_, length_, pos, [&table](char b) { return !table.contains(b); });
}

StringPiece::size_type StringPiece::find_last_not_of(char c, size_type pos) const {
  return ScanDown(ptr_, length_, pos, [c](char b) { return b != c; });
}

// Clamps both arguments instead of failing a CHECK as the constructors do. On "hello", substr(3,
// 10) gives "lo", and substr(9, 1) moves pos to 5 and gives an empty view.
StringPiece StringPiece::substr(size_type pos, size_type n) const {
  pos = std::min<size_type>(pos, length_);
  n = std::min<size_type>(n, length_ - pos);
  return StringPiece(ptr_ + pos, static_cast<int>(n));
}

void StringPiece::LogFatalSizeTooBig(size_t size, const char* details) {
  LOG(FATAL) << "size too big: " << size << " details: " << details;
  // LOG(FATAL) ends the process; this tells the compiler that control does not come back.
  __builtin_unreachable();
}

// Comparing sizes first bounds the memcmp, and two empty pieces are equal whatever their pointers
// are.
bool operator==(StringPiece x, StringPiece y) {
  return x.size() == y.size() &&
         (x.size() == 0 || memcmp(x.data(), y.data(), x.size()) == 0);
}

// write sends exactly size() bytes, embedded NULs included, and ignores the stream's width and
// fill settings.
std::ostream& operator<<(std::ostream& o, StringPiece piece) {
  return o.write(piece.data(), piece.size());
}

namespace __gnu_cxx {

size_t hash<StringPiece>::operator()(StringPiece s) const {
  const uint32_t h = HashBytes32(s.data(), s.size(), kStringHashSeed);
  // Folds the all-ones hash onto its neighbour, so this functor never returns 0xFFFFFFFF.
  return h == 0xFFFFFFFFu ? 0xFFFFFFFEu : h;
}

size_t hash<std::string>::operator()(const std::string& s) const {
  return HashBytes32(s.data(), s.size(), kStringHashSeed);
}

}  // namespace __gnu_cxx

// Elements without an initialiser are zero. An index taken from a char has to be converted to
// unsigned char first.
const unsigned char kAsciiPropertyBits[256] = {
    0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x68, 0x48, 0x48, 0x48, 0x48, 0x40, 0x40,  // 0x00
    0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40,  // 0x10
    0x28, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,  // 0x20
    0x84, 0x84, 0x84, 0x84, 0x84, 0x84, 0x84, 0x84, 0x84, 0x84, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,  // 0x30
    0x10, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05,  // 0x40
    0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x10, 0x10, 0x10, 0x10, 0x10,  // 0x50
    0x10, 0x85, 0x85, 0x85, 0x85, 0x85, 0x85, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05,  // 0x60
    0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x10, 0x10, 0x10, 0x10, 0x40,  // 0x70
    // 0x80 to 0xFF: no class.
};

// Maps every byte to itself except 'A' to 'Z', independent of the locale; bytes from 0x80 up are
// unchanged, so UTF-8 sequences survive.
const char kAsciiToLower[256] = {
    '\x00', '\x01', '\x02', '\x03', '\x04', '\x05', '\x06', '\x07', '\x08', '\x09', '\x0a', '\x0b', '\x0c', '\x0d', '\x0e', '\x0f',
    '\x10', '\x11', '\x12', '\x13', '\x14', '\x15', '\x16', '\x17', '\x18', '\x19', '\x1a', '\x1b', '\x1c', '\x1d', '\x1e', '\x1f',
    ' ', '!', '"', '#', '$', '%', '&', '\x27', '(', ')', '*', '+', ',', '-', '.', '/',
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ':', ';', '<', '=', '>', '?',
    '@', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
    'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '[', '\x5c', ']', '^', '_',
    '`', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
    'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '{', '|', '}', '~', '\x7f',
    '\x80', '\x81', '\x82', '\x83', '\x84', '\x85', '\x86', '\x87', '\x88', '\x89', '\x8a', '\x8b', '\x8c', '\x8d', '\x8e', '\x8f',
    '\x90', '\x91', '\x92', '\x93', '\x94', '\x95', '\x96', '\x97', '\x98', '\x99', '\x9a', '\x9b', '\x9c', '\x9d', '\x9e', '\x9f',
    '\xa0', '\xa1', '\xa2', '\xa3', '\xa4', '\xa5', '\xa6', '\xa7', '\xa8', '\xa9', '\xaa', '\xab', '\xac', '\xad', '\xae', '\xaf',
    '\xb0', '\xb1', '\xb2', '\xb3', '\xb4', '\xb5', '\xb6', '\xb7', '\xb8', '\xb9', '\xba', '\xbb', '\xbc', '\xbd', '\xbe', '\xbf',
    '\xc0', '\xc1', '\xc2', '\xc3', '\xc4', '\xc5', '\xc6', '\xc7', '\xc8', '\xc9', '\xca', '\xcb', '\xcc', '\xcd', '\xce', '\xcf',
    '\xd0', '\xd1', '\xd2', '\xd3', '\xd4', '\xd5', '\xd6', '\xd7', '\xd8', '\xd9', '\xda', '\xdb', '\xdc', '\xdd', '\xde', '\xdf',
    '\xe0', '\xe1', '\xe2', '\xe3', '\xe4', '\xe5', '\xe6', '\xe7', '\xe8', '\xe9', '\xea', '\xeb', '\xec', '\xed', '\xee', '\xef',
    '\xf0', '\xf1', '\xf2', '\xf3', '\xf4', '\xf5', '\xf6', '\xf7', '\xf8', '\xf9', '\xfa', '\xfb', '\xfc', '\xfd', '\xfe', '\xff',
};

// The counterpart for upper case: only 'a' to 'z' change.
const char kAsciiToUpper[256] = {
    '\x00', '\x01', '\x02', '\x03', '\x04', '\x05', '\x06', '\x07', '\x08', '\x09', '\x0a', '\x0b', '\x0c', '\x0d', '\x0e', '\x0f',
    '\x10', '\x11', '\x12', '\x13', '\x14', '\x15', '\x16', '\x17', '\x18', '\x19', '\x1a', '\x1b', '\x1c', '\x1d', '\x1e', '\x1f',
    ' ', '!', '"', '#', '$', '%', '&', '\x27', '(', ')', '*', '+', ',', '-', '.', '/',
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ':', ';', '<', '=', '>', '?',
    '@', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
    'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '[', '\x5c', ']', '^', '_',
    '`', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
    'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '{', '|', '}', '~', '\x7f',
    '\x80', '\x81', '\x82', '\x83', '\x84', '\x85', '\x86', '\x87', '\x88', '\x89', '\x8a', '\x8b', '\x8c', '\x8d', '\x8e', '\x8f',
    '\x90', '\x91', '\x92', '\x93', '\x94', '\x95', '\x96', '\x97', '\x98', '\x99', '\x9a', '\x9b', '\x9c', '\x9d', '\x9e', '\x9f',
    '\xa0', '\xa1', '\xa2', '\xa3', '\xa4', '\xa5', '\xa6', '\xa7', '\xa8', '\xa9', '\xaa', '\xab', '\xac', '\xad', '\xae', '\xaf',
    '\xb0', '\xb1', '\xb2', '\xb3', '\xb4', '\xb5', '\xb6', '\xb7', '\xb8', '\xb9', '\xba', '\xbb', '\xbc', '\xbd', '\xbe', '\xbf',
    '\xc0', '\xc1', '\xc2', '\xc3', '\xc4', '\xc5', '\xc6', '\xc7', '\xc8', '\xc9', '\xca', '\xcb', '\xcc', '\xcd', '\xce', '\xcf',
    '\xd0', '\xd1', '\xd2', '\xd3', '\xd4', '\xd5', '\xd6', '\xd7', '\xd8', '\xd9', '\xda', '\xdb', '\xdc', '\xdd', '\xde', '\xdf',
    '\xe0', '\xe1', '\xe2', '\xe3', '\xe4', '\xe5', '\xe6', '\xe7', '\xe8', '\xe9', '\xea', '\xeb', '\xec', '\xed', '\xee', '\xef',
    '\xf0', '\xf1', '\xf2', '\xf3', '\xf4', '\xf5', '\xf6', '\xf7', '\xf8', '\xf9', '\xfa', '\xfb', '\xfc', '\xfd', '\xfe', '\xff',
};

namespace strings {

// Returns the number of bytes dropped. The size test in the loop comes first, so text that is
// empty or all whitespace is not read past its end.
int RemoveLeadingWhitespace(StringPiece* text) {
  int n = 0;
  while (n < text->size() && ascii_isspace(text->data()[n])) ++n;
  text->remove_prefix(n);
  return n;
}

int RemoveTrailingWhitespace(StringPiece* text) {
  int n = 0;
  while (n < text->size() && ascii_isspace(text->data()[text->size() - 1 - n])) ++n;
  text->remove_suffix(n);
  return n;
}

int RemoveWhitespaceContext(StringPiece* text) {
  // Leading space goes first and shrinks the view, so text made only of whitespace is empty by the
  // second call and its bytes are not counted twice. For "  a " the result is 2 + 1 = 3.
  const int leading = RemoveLeadingWhitespace(text);
  return leading + RemoveTrailingWhitespace(text);
}

// Removes everything through the first sentinel, or the whole text when there is none. With '=' on
// "key=value" the index is 3, so 4 bytes go and "value" remains.
int RemoveUntil(StringPiece* text, char sentinel) {
  const size_type pos = text->find(sentinel);
  const int n = pos == StringPiece::npos ? text->size() : static_cast<int>(pos) + 1;
  text->remove_prefix(n);
  return n;
}

// Reads decimal digits only, with no sign or leading space. On failure, whether from a missing
// digit or overflow, both *text and *value keep their old contents.
bool ConsumeLeadingDigits(StringPiece* text, uint64_t* value) {
  const char* p = text->data();
  const char* const end = p + text->size();
  if (p == end || !ascii_isdigit(*p)) return false;
  uint64_t v = 0;
  for (; p != end && ascii_isdigit(*p); ++p) {
    const unsigned digit = *p - '0';
    // Checks before multiplying, since unsigned overflow would wrap silently. With v at
    // 1844674407370955161 a next digit of 5 gives exactly UINT64_MAX and passes, while 6 lowers
    // the limit to 1844674407370955160 and is rejected.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  text->remove_prefix(static_cast<int>(p - text->data()));
  return true;
}

// Folds ASCII letters only and compares byte by byte, so differing lengths can never be equal.
bool EqualIgnoreCase(StringPiece a, StringPiece b) {
  if (a.size() != b.size()) return false;
  for (int i = 0; i < a.size(); ++i) {
    if (ascii_tolower(a[i]) != ascii_tolower(b[i])) return false;
  }
  return true;
}

bool StartsWithIgnoreCase(StringPiece text, StringPiece prefix) {
  // The length test must come first, because the view built next would otherwise reach beyond
  // text.
  return text.size() >= prefix.size() &&
         EqualIgnoreCase(StringPiece(text.data(), prefix.size()), prefix);
}

bool EndsWithIgnoreCase(StringPiece text, StringPiece suffix) {
  return text.size() >= suffix.size() &&
         EqualIgnoreCase(
             StringPiece(text.data() + (text.size() - suffix.size()), suffix.size()), suffix);
}

// Tries each start in turn, so the cost can grow with the product of both lengths. An empty needle
// matches at 0, and one longer than haystack never enters the loop and gives npos.
StringPiece::size_type FindIgnoreCase(StringPiece haystack, StringPiece needle) {
  for (int p = 0; p + needle.size() <= haystack.size(); ++p) {
    if (StartsWithIgnoreCase(StringPiece(haystack.data() + p, haystack.size() - p), needle)) {
      return p;
    }
  }
  return StringPiece::npos;
}

// The result views the bytes of a, not b, and is valid only as long as they are. For "abcd" and
// "abxy" it is "ab".
StringPiece FindLongestCommonPrefix(StringPiece a, StringPiece b) {
  if (a.empty() || b.empty()) return StringPiece();
  const int limit = std::min(a.size(), b.size());
  int k = 0;
  while (k < limit && a[k] == b[k]) ++k;
  return StringPiece(a.data(), k);
}

namespace {

// The C conversion over a NUL-terminated copy of text.
template <typename T, typename Convert>
T ParsePrefix(StringPiece text, uint32_t* consumed, int radix, Convert convert) {
  // An invalid radix reads nothing; the C conversion leaves its end pointer
  // unspecified there.
  if (radix != 0 && (radix < 2 || radix > 36)) {
    if (consumed != nullptr) *consumed = 0;
    return 0;
  }
  // The C conversion needs a terminator that the view may lack. It also stops at a NUL embedded in
  // the text.
  const std::string copy = text.ToString();
  char* end = const_cast<char*>(copy.c_str());
  const T value = convert(copy.c_str(), &end, radix);
  // The count is measured from the start of the copy, so it includes any leading whitespace and
  // sign the conversion accepted. It must be taken while copy is alive, because end points into
  // it.
  if (consumed != nullptr) *consumed = static_cast<uint32_t>(end - copy.c_str());
  return value;
}

}  // namespace

int32_t ParseInt32Prefix(StringPiece text, uint32_t* consumed, int radix) {
  return ParsePrefix<int32_t>(text, consumed, radix, internal::StrToL32);
}

// strtoll clamps values out of range to the int64_t limits and still consumes their digits; text
// without a number gives 0 with 0 consumed. Radix 0 lets a 0x or 0 prefix choose the base.
int64_t ParseInt64Prefix(StringPiece text, uint32_t* consumed, int radix) {
  return ParsePrefix<int64_t>(text, consumed, radix,
                              [](const char* s, char** end, int base) -> int64_t {
                                return strtoll(s, end, base);
                              });
}

}  // namespace strings

// Lower-casing each byte first gives pieces that are equal under EqualIgnoreCase the same hash.
// The uint32_t sum wraps on long input, which is well defined. For "aB" it is 97 * 5 + 98 = 583,
// the same as for "Ab".
size_t StringPieceCaseHash::operator()(StringPiece s) const {
  uint32_t h = 0;
  for (char c : s) h = h * 5 + static_cast<unsigned char>(ascii_tolower(c));
  return h;
}
