// StrCat and StrAppend: build a std::string from pieces with one allocation.
//
//   std::string key = StrCat(name, ":", strings::Hex(id, 8));
//   StrAppend(&out, " ", word);
#ifndef STRINGS_STRCAT_H_
#define STRINGS_STRCAT_H_

#include <cstdint>
#include <string>

#include "mobile/base/export.h"
#include "strings/stringpiece.h"

namespace strings {

// A value shown as lower-case hexadecimal digits, zero padded on the left to
// at least min_width (1 to 16) digits.
struct Hex {
  explicit Hex(uint64_t v, int width = 1) : value(v), min_width(width) {}
  uint64_t value;
  int min_width;
};

// One argument of StrCat/StrAppend: a view of the text to insert, which
// points into digits_ when the text came from a number conversion.
class MQ_EXPORT AlphaNum {
 public:
  AlphaNum(const char* c_str) : piece_(c_str) {}            // NOLINT
  AlphaNum(const std::string& str) : piece_(str) {}         // NOLINT
  constexpr AlphaNum(StringPiece piece) : piece_(piece) {}  // NOLINT
  AlphaNum(Hex hex);                                        // NOLINT

  AlphaNum(const AlphaNum&) = delete;
  AlphaNum& operator=(const AlphaNum&) = delete;

  StringPiece piece() const { return piece_; }
  const char* data() const { return piece_.data(); }
  int size() const { return piece_.size(); }

 private:
  StringPiece piece_;
  char digits_[32] = {};
};

// The empty piece, for the unused trailing arguments of StrAppend.
MQ_EXPORT extern const AlphaNum gEmptyAlphaNum;

namespace internal {

// Concatenates a null-terminated list of AlphaNum pointers.
MQ_EXPORT std::string StrCatNineOrMore(const AlphaNum* first, ...);

}  // namespace internal
}  // namespace strings

MQ_EXPORT std::string StrCat(const strings::AlphaNum& a, const strings::AlphaNum& b);
MQ_EXPORT std::string StrCat(const strings::AlphaNum& a, const strings::AlphaNum& b,
                             const strings::AlphaNum& c);
MQ_EXPORT std::string StrCat(const strings::AlphaNum& a, const strings::AlphaNum& b,
                             const strings::AlphaNum& c, const strings::AlphaNum& d);
MQ_EXPORT std::string StrCat(const strings::AlphaNum& a, const strings::AlphaNum& b,
                             const strings::AlphaNum& c, const strings::AlphaNum& d,
                             const strings::AlphaNum& e);
MQ_EXPORT std::string StrCat(const strings::AlphaNum& a, const strings::AlphaNum& b,
                             const strings::AlphaNum& c, const strings::AlphaNum& d,
                             const strings::AlphaNum& e, const strings::AlphaNum& f);
MQ_EXPORT std::string StrCat(const strings::AlphaNum& a, const strings::AlphaNum& b,
                             const strings::AlphaNum& c, const strings::AlphaNum& d,
                             const strings::AlphaNum& e, const strings::AlphaNum& f,
                             const strings::AlphaNum& g);
MQ_EXPORT std::string StrCat(const strings::AlphaNum& a, const strings::AlphaNum& b,
                             const strings::AlphaNum& c, const strings::AlphaNum& d,
                             const strings::AlphaNum& e, const strings::AlphaNum& f,
                             const strings::AlphaNum& g, const strings::AlphaNum& h);

// Nine or more pieces.
template <typename... More>
std::string StrCat(const strings::AlphaNum& a, const strings::AlphaNum& b,
                   const strings::AlphaNum& c, const strings::AlphaNum& d,
                   const strings::AlphaNum& e, const strings::AlphaNum& f,
                   const strings::AlphaNum& g, const strings::AlphaNum& h,
                   const strings::AlphaNum& i, const More&... more) {
  return strings::internal::StrCatNineOrMore(
      &a, &b, &c, &d, &e, &f, &g, &h, &i,
      &static_cast<const strings::AlphaNum&>(strings::AlphaNum(more))...,
      static_cast<const strings::AlphaNum*>(nullptr));
}

// Appends to *dest, growing it once. No piece may view *dest itself.
MQ_EXPORT void StrAppend(std::string* dest, const strings::AlphaNum& a);
MQ_EXPORT void StrAppend(std::string* dest, const strings::AlphaNum& a,
                         const strings::AlphaNum& b);
MQ_EXPORT void StrAppend(std::string* dest, const strings::AlphaNum& a,
                         const strings::AlphaNum& b, const strings::AlphaNum& c);
MQ_EXPORT void StrAppend(std::string* dest, const strings::AlphaNum& a,
                         const strings::AlphaNum& b, const strings::AlphaNum& c,
                         const strings::AlphaNum& d);
MQ_EXPORT void StrAppend(std::string* dest, const strings::AlphaNum& a,
                         const strings::AlphaNum& b, const strings::AlphaNum& c,
                         const strings::AlphaNum& d, const strings::AlphaNum& e,
                         const strings::AlphaNum& f = strings::gEmptyAlphaNum,
                         const strings::AlphaNum& g = strings::gEmptyAlphaNum,
                         const strings::AlphaNum& h = strings::gEmptyAlphaNum,
                         const strings::AlphaNum& i = strings::gEmptyAlphaNum);

#endif  // STRINGS_STRCAT_H_
