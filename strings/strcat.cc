/*
 * Builds strings from several text pieces while sizing the result before any byte is copied.
 * Arguments arrive as AlphaNum views, and the fixed-arity overloads pass their addresses to Concat
 * or Append, which sum the sizes, grow the string and then copy in argument order. Longer StrCat
 * calls take a variadic route that reads a null-terminated pointer list twice. The views own no
 * caller text, so the source strings must stay alive until the call returns.
 */
#include "strings/strcat.h"

#include <cstdarg>
#include <cstring>

#include "mobile/base/logging.h"

namespace strings {

// Digits are written from the end of digits_ towards the front, lowest nibble first, so no
// reversal is needed. For value 255 and width 4 the first loop writes f and f, the second adds two
// zeros, and piece_ views "00ff". Because piece_ points into this same object, a copied AlphaNum
// would view the old object's buffer.
AlphaNum::AlphaNum(Hex hex) {
  // A 64-bit value has at most 16 hex digits and the width is capped at 16 too, so p stays inside
  // the 32-byte digits_.
  CHECK(hex.min_width >= 1 && hex.min_width <= 16);
  static const char kDigits[] = "0123456789abcdef";
  char* const end = digits_ + sizeof(digits_);
  char* p = end;
  uint64_t v = hex.value;
  // Testing after the write makes value 0 give one "0" rather than an empty piece.
  do {
    *--p = kDigits[v & 15];
    v >>= 4;
  } while (v != 0);
  while (end - p < hex.min_width) *--p = '0';
  piece_ = StringPiece(p, static_cast<int>(end - p));
}

constexpr AlphaNum gEmptyAlphaNum(StringPiece("", 0));

namespace {

size_t TotalSize(const AlphaNum* const* pieces, int count) {
  size_t total = 0;
  for (int k = 0; k < count; ++k) total += pieces[k]->size();
  return total;
}

char* CopyPieces(char* out, const AlphaNum* const* pieces, int count) {
  for (int k = 0; k < count; ++k) {
    const size_t n = pieces[k]->size();
    if (n > 0) memcpy(out, pieces[k]->data(), n);
    out += n;
  }
  return out;
}

// The list holds pointers because AlphaNum cannot be copied. Taking &result[0] is valid even when
// the total is 0, since it then refers to the terminator.
std::string Concat(std::initializer_list<const AlphaNum*> list) {
  std::string result(TotalSize(list.begin(), list.size()), '\0');
  CopyPieces(&result[0], list.begin(), list.size());
  return result;
}

void Append(std::string* dest, std::initializer_list<const AlphaNum*> list) {
  // The old size is saved before resize, as it marks where the new bytes start. The resize may
  // move the buffer, which would leave a piece that views *dest dangling.
  const size_t old_size = dest->size();
  dest->resize(old_size + TotalSize(list.begin(), list.size()));
  CopyPieces(&(*dest)[0] + old_size, list.begin(), list.size());
}

}  // namespace

namespace internal {

// Every variadic argument must be a const AlphaNum*, including the null that ends the list;
// without that null the walk would run past the arguments.
std::string StrCatNineOrMore(const AlphaNum* first, ...) {
  // Two walks over the list: sizes first, so the result is allocated once.
  va_list args;
  va_start(args, first);
  va_list again;
  // Reading with va_arg uses up args, so the copy is taken before the first walk to let the second
  // one restart at the argument after first.
  va_copy(again, args);
  size_t total = 0;
  for (const AlphaNum* p = first; p != nullptr; p = va_arg(args, const AlphaNum*)) {
    total += p->size();
  }
  va_end(args);
  std::string result(total, '\0');
  char* out = &result[0];
  for (const AlphaNum* p = first; p != nullptr; p = va_arg(again, const AlphaNum*)) {
    out = CopyPieces(out, &p, 1);
  }
  va_end(again);
  return result;
}

}  // namespace internal
}  // namespace strings

using strings::AlphaNum;

std::string StrCat(const AlphaNum& a, const AlphaNum& b) {
  return strings::Concat({&a, &b});
}
std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c) {
  return strings::Concat({&a, &b, &c});
}
std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c,
                   const AlphaNum& d) {
  return strings::Concat({&a, &b, &c, &d});
}
std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c,
                   const AlphaNum& d, const AlphaNum& e) {
  return strings::Concat({&a, &b, &c, &d, &e});
}
std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c,
                   const AlphaNum& d, const AlphaNum& e, const AlphaNum& f) {
  return strings::Concat({&a, &b, &c, &d, &e, &f});
}
std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c,
                   const AlphaNum& d, const AlphaNum& e, const AlphaNum& f,
                   const AlphaNum& g) {
  return strings::Concat({&a, &b, &c, &d, &e, &f, &g});
}
std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c,
                   const AlphaNum& d, const AlphaNum& e, const AlphaNum& f,
                   const AlphaNum& g, const AlphaNum& h) {
  return strings::Concat({&a, &b, &c, &d, &e, &f, &g, &h});
}

void StrAppend(std::string* dest, const AlphaNum& a) { strings::Append(dest, {&a}); }
void StrAppend(std::string* dest, const AlphaNum& a, const AlphaNum& b) {
  strings::Append(dest, {&a, &b});
}
void StrAppend(std::string* dest, const AlphaNum& a, const AlphaNum& b,
               const AlphaNum& c) {
  strings::Append(dest, {&a, &b, &c});
}
void StrAppend(std::string* dest, const AlphaNum& a, const AlphaNum& b,
               const AlphaNum& c, const AlphaNum& d) {
  strings::Append(dest, {&a, &b, &c, &d});
}
void StrAppend(std::string* dest, const AlphaNum& a, const AlphaNum& b,
               const AlphaNum& c, const AlphaNum& d, const AlphaNum& e,
               const AlphaNum& f, const AlphaNum& g, const AlphaNum& h,
               const AlphaNum& i) {
  strings::Append(dest, {&a, &b, &c, &d, &e, &f, &g, &h, &i});
}
