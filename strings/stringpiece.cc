#include "strings/stringpiece.h"

#include <algorithm>
#include <ostream>

#include "mobile/base/logging.h"
#include "strings/util.h"

const StringPiece::size_type StringPiece::npos = 0xFFFFFFFF;

namespace {

typedef StringPiece::size_type size_type;

// Membership of every byte value in a set, built on the stack per search.
struct ByteTable {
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
  if (length == 0) return StringPiece::npos;
  for (size_type i = std::min<size_type>(pos, length - 1);; --i) {
    if (keep(p[i])) return i;
    if (i == 0) return StringPiece::npos;
  }
}

// First index in [pos, length) whose byte satisfies keep.
template <typename Keep>
size_type ScanUp(const char* p, int length, size_type pos, Keep keep) {
  for (size_type i = pos; i < static_cast<size_type>(length); ++i) {
    if (keep(p[i])) return i;
  }
  return StringPiece::npos;
}

}  // namespace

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
  length_ = std::min<size_type>(len, piece.length_ - pos);
}

int StringPiece::compare(StringPiece x) const {
  const int common = std::min(length_, x.length_);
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

StringPiece::size_type StringPiece::copy(char* buf, size_type n, size_type pos) const {
  CHECK(pos <= static_cast<size_type>(length_));
  const size_type count = std::min<size_type>(n, length_ - pos);
  if (count > 0) memcpy(buf, ptr_ + pos, count);
  return count;
}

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
  if (length_ == 0) return (s.length_ == 0 && pos == 0) ? 0 : npos;
  if (pos > static_cast<size_type>(length_)) return npos;
  const char* hit = memmatch(ptr_ + pos, length_ - pos, s.ptr_, s.length_);
  return hit == nullptr ? npos : static_cast<size_type>(hit - ptr_);
}

StringPiece::size_type StringPiece::find(char c, size_type pos) const {
  if (length_ == 0 || pos >= static_cast<size_type>(length_)) return npos;
  const void* hit = memchr(ptr_ + pos, c, length_ - pos);
  return hit == nullptr ? npos
                        : static_cast<size_type>(static_cast<const char*>(hit) - ptr_);
}

StringPiece::size_type StringPiece::rfind(StringPiece s, size_type pos) const {
  if (length_ < s.length_) return npos;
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
  if (s.length_ == 0) return std::min<size_type>(pos, length_ - 1);
  if (s.length_ == 1) return find_last_not_of(s.ptr_[0], pos);
  const ByteTable table(s);
  return ScanDown(ptr_, length_, pos, [&table](char b) { return !table.contains(b); });
}

StringPiece::size_type StringPiece::find_last_not_of(char c, size_type pos) const {
  return ScanDown(ptr_, length_, pos, [c](char b) { return b != c; });
}

StringPiece StringPiece::substr(size_type pos, size_type n) const {
  pos = std::min<size_type>(pos, length_);
  n = std::min<size_type>(n, length_ - pos);
  return StringPiece(ptr_ + pos, static_cast<int>(n));
}

void StringPiece::LogFatalSizeTooBig(size_t size, const char* details) {
  LOG(FATAL) << "size too big: " << size << " details: " << details;
  __builtin_unreachable();
}

bool operator==(StringPiece x, StringPiece y) {
  return x.size() == y.size() &&
         (x.size() == 0 || memcmp(x.data(), y.data(), x.size()) == 0);
}

std::ostream& operator<<(std::ostream& o, StringPiece piece) {
  return o.write(piece.data(), piece.size());
}

namespace __gnu_cxx {

size_t hash<StringPiece>::operator()(StringPiece s) const {
  const uint32_t h = HashBytes32(s.data(), s.size(), kStringHashSeed);
  return h == 0xFFFFFFFFu ? 0xFFFFFFFEu : h;
}

size_t hash<std::string>::operator()(const std::string& s) const {
  return HashBytes32(s.data(), s.size(), kStringHashSeed);
}

}  // namespace __gnu_cxx
