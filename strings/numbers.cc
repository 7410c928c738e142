/*
 * Turns text into integers, floating-point values, booleans and numeric ranges, and numbers back
 * into text. The strict integer parsers share one path: ParseInteger has ParsePrelude strip the
 * text down to its digits and settle the base, then picks the Accumulate instance for that base.
 * The lenient integer parsers pass a C-library-style conversion to ParseLeading, which returns the
 * default when nothing was consumed. Decimal formatting counts the digits first and writes them
 * backward from the end, while the floating-point writers print, read back and retry with more
 * digits. Range parsing moves a RangeReader over NUL-terminated text and maps its stopping point
 * back to the caller's.
 */
#include "strings/numbers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "mobile/base/logging.h"
#include "strings/strcat.h"
#include "strings/stringprintf.h"

namespace {

// Value of every byte as a digit of bases up to 36; 36 for non-digits.
struct DigitTable {
  constexpr DigitTable() : value() {
    for (int c = 0; c < 256; ++c) {
      value[c] = c >= '0' && c <= '9'   ? c - '0'
                 : c >= 'a' && c <= 'z' ? c - 'a' + 10
                 : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                        : 36;
    }
  }
  unsigned char value[256];
};
constexpr DigitTable kDigits;

// The cast matters where plain char is signed: a byte above 127 would otherwise index before the
// table. Non-digits give 36, which fails a "digit >= base" test for every base up to 36.
inline int DigitValue(char c) { return kDigits.value[static_cast<unsigned char>(c)]; }

// The 100 two-digit pairs "00" to "99".
struct TwoDigitTable {
  constexpr TwoDigitTable() : pairs() {
    for (int i = 0; i < 100; ++i) {
      // Pair n sits at offset 2 * n, so 42 is stored as '4' at 84 and '2' at 85.
      pairs[2 * i] = static_cast<char>('0' + i / 10);
      pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
  char pairs[200];
};
constexpr TwoDigitTable kTwoDigits;

constexpr char kHexDigits[] = "0123456789abcdef";

// ---- Strict integer parsing ----

// Trims the text, takes the sign and resolves the base; false when no
// digits can follow.
bool ParsePrelude(StringPiece* text, bool* negative, int* base) {
  strings::RemoveWhitespaceContext(text);
  if (text->empty()) return false;
  *negative = false;
  if ((*text)[0] == '-' || (*text)[0] == '+') {
    *negative = (*text)[0] == '-';
    text->remove_prefix(1);
    if (text->empty()) return false;
  }
  // The size test requires a byte after the prefix. A bare "0x" therefore keeps its '0', and the
  // 'x' is later refused as a stray byte.
  const bool hex_prefix =
      text->size() > 2 && (*text)[0] == '0' && ((*text)[1] == 'x' || (*text)[1] == 'X');
  if (*base == 0) {
    if (hex_prefix) {
      *base = 16;
      text->remove_prefix(2);
    } else if ((*text)[0] == '0') {
      *base = 8;
      // A lone "0" keeps its only digit so that Accumulate has something to read. In "017" the
      // marker goes and "17" is read in base 8, giving 15.
      if (text->size() > 1) text->remove_prefix(1);
    } else {
      *base = 10;
    }
  } else if (*base == 16) {
    if (hex_prefix) text->remove_prefix(2);
  } else if (*base < 2 || *base > 36) {
    return false;
  }
  return true;
}

// Accumulates the magnitude in the unsigned type; kBase 0 takes the base at
// run time, a constant base lets the compiler fold the arithmetic.
template <typename T, int kBase>
bool Accumulate(StringPiece digits, bool negative, int runtime_base, T* value) {
  using U = typename std::make_unsigned<T>::type;
  const unsigned base = kBase != 0 ? kBase : runtime_base;
  // The negative limit is one larger than the positive one: for int32_t 2147483648 against
  // 2147483647. Computing it in U avoids negating the minimum, which T cannot represent.
  const U limit = negative ? U(0) - static_cast<U>(std::numeric_limits<T>::min())
                           : static_cast<U>(std::numeric_limits<T>::max());
  // Negation happens in the unsigned type, where it wraps, so a magnitude of 2147483648 becomes
  // the int32_t minimum without signed overflow.
  const auto signed_value = [negative](U magnitude) {
    return static_cast<T>(negative ? U(0) - magnitude : magnitude);
  };
  const auto digit_of = [](char c) -> unsigned {
    // In base 10 a byte below '0' wraps to a large unsigned value, so the single test against the
    // base rejects bytes on both sides of the digits.
    return kBase == 10 ? static_cast<unsigned char>(c - '0') : DigitValue(c);
  };
  const char* p = digits.data();
  const char* const end = p + digits.size();
  // So many decimal digits cannot pass the limit: no overflow checks.
  const char* const unchecked_end =
      kBase == 10 && end - p > std::numeric_limits<T>::digits10
          ? p + std::numeric_limits<T>::digits10
          : (kBase == 10 ? end : p);
  U v = 0;
  for (; p < unchecked_end; ++p) {
    const unsigned digit = digit_of(*p);
    if (digit >= base) {
      *value = signed_value(v);  // what was read so far
      return false;
    }
    v = v * base + digit;
  }
  // Takes the digits left after the unchecked ones, or all of them for bases other than 10. For
  // int32_t "2147483648", nine digits are read unchecked; the tenth makes v 2147483648, which fits
  // U but passes the positive limit, so the result saturates. With a '-' the same magnitude is
  // accepted.
  for (; p < end; ++p) {
    const unsigned digit = digit_of(*p);
    if (digit >= base) {
      *value = signed_value(v);
      return false;
    }
    if (__builtin_mul_overflow(v, static_cast<U>(base), &v) ||
        __builtin_add_overflow(v, static_cast<U>(digit), &v) || v > limit) {
      *value = negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
      return false;
    }
  }
  *value = signed_value(v);
  return true;
}

// The text is a by-value copy, so trimming never reaches the caller. *value is zeroed first, which
// is what the caller finds after an empty text, a bad base or a refused sign.
template <typename T>
bool ParseInteger(StringPiece text, T* value, int base) {
  *value = 0;
  bool negative;
  if (!ParsePrelude(&text, &negative, &base)) return false;
  // Refuses any '-' for unsigned types, "-0" included. Accumulate relies on this, since its
  // negative limit for an unsigned type would be 0.
  if (negative && !std::is_signed<T>::value) return false;
  switch (base) {
    case 10: return Accumulate<T, 10>(text, negative, base, value);
    case 16: return Accumulate<T, 16>(text, negative, base, value);
    case 8: return Accumulate<T, 8>(text, negative, base, value);
    default: return Accumulate<T, 0>(text, negative, base, value);
  }
}

// ---- Floating point ----

// strtod over the len bytes at str (NUL-terminated), allowing trailing
// whitespace only.
bool ParseDouble(const char* str, size_t len, double* value) {
  char* end = nullptr;
  *value = strtod(str, &end);
  if (end == str) return false;  // no number at all, whitespace only included
  while (ascii_isspace(*end)) ++end;
  // The length comparison also catches a NUL inside the text: strtod and the whitespace loop both
  // stop there, short of len.
  return static_cast<size_t>(end - str) == len;
}

// ---- Lenient parsing ----

template <typename T, typename Convert>
T ParseLeading(const char* str, T deflt, int base, Convert convert) {
  // The conversion moves end past what it read, so an end still at str means no digits were found.
  // This tells a text "0", which gives 0, from one without a number, which gives deflt.
  char* end = const_cast<char*>(str);
  const T value = convert(str, &end, base);
  return end == str ? deflt : value;
}

long long StrToLL(const char* s, char** end, int base) { return strtoll(s, end, base); }
unsigned long long StrToULL(const char* s, char** end, int base) {
  return strtoull(s, end, base);
}

// ---- Formatting ----

// Writes the decimal digits of u to end back, two at a time; returns the
// first digit.
template <typename U>
char* DigitsBackward(U u, char* end) {
  // For 12345 this writes "45", then "23", and leaves 1 for the code below the loop. Zero skips
  // the loop and still produces one digit.
  while (u >= 100) {
    const unsigned pair = static_cast<unsigned>(u % 100);
    u /= 100;
    end -= 2;
    memcpy(end, kTwoDigits.pairs + 2 * pair, 2);
  }
  if (u >= 10) {
    end -= 2;
    memcpy(end, kTwoDigits.pairs + 2 * u, 2);
  } else {
    *--end = static_cast<char>('0' + u);
  }
  return end;
}

// Decimal digits of u: from its bit width (1233 / 4096 is just above
// log10(2)) and one comparison.
int CountDigits32(uint32_t u) {
  static const uint32_t kPowers[] = {1,      10,      100,      1000,      10000,
                                     100000, 1000000, 10000000, 100000000, 1000000000};
  // The estimate t is at most 9, so it stays inside kPowers. Both 999 and 1000 have 10 bits and
  // give t = 3; the comparison with 1000 then separates 3 digits from 4. Or-ing in 1 keeps
  // __builtin_clz away from 0, where it is undefined.
  const int t = ((32 - __builtin_clz(u | 1)) * 1233) >> 12;
  const int digits = t + 1 - (u < kPowers[t] ? 1 : 0);
  return digits == 0 ? 1 : digits;  // u == 0
}


// The exported forms are interposable and so never inlined; they share these.
inline char* FormatUInt32(uint32_t u, char* buffer) {
  // The count must be exact: DigitsBackward fills from end toward buffer, and only a correct count
  // puts the first digit at buffer[0].
  char* const end = buffer + CountDigits32(u);
  DigitsBackward(u, end);
  *end = '\0';
  return end;
}

// Returns the terminating NUL, like FormatUInt32. For 18446744073709551615 the pieces are top 18,
// middle 446744073 and low 709551615, so the length is 2 + 9 * 2 = 20.
inline char* FormatUInt64(uint64_t u, char* buffer) {
  if (u <= std::numeric_limits<uint32_t>::max()) {
    return FormatUInt32(static_cast<uint32_t>(u), buffer);
  }
  // Chunks of nine digits in 32-bit arithmetic: at most two full ones below
  // the leading part.
  constexpr uint32_t kChunk = 1000000000;
  const uint32_t low = static_cast<uint32_t>(u % kChunk);
  uint64_t rest = u / kChunk;
  uint32_t middle = 0;
  int full_chunks = 1;
  if (rest >= kChunk) {
    middle = static_cast<uint32_t>(rest % kChunk);
    rest /= kChunk;
    full_chunks = 2;
  }
  const uint32_t top = static_cast<uint32_t>(rest);
  char* const end = buffer + CountDigits32(top) + 9 * full_chunks;
  *end = '\0';
  char* p = end;
  for (int c = 0; c < full_chunks; ++c) {
    // Lower chunks always fill nine places. In 5000000007 the low chunk is 7, so eight zeros are
    // put before it to keep the leading 5 in its proper place.
    char* const start = p - 9;
    char* first = DigitsBackward(c == 0 ? low : middle, p);
    while (first > start) *--first = '0';
    p = start;
  }
  DigitsBackward(top, p);
  return end;
}

}  // namespace

// ---- Strict parsers ----

bool safe_strto32_base(StringPiece text, int32_t* value, int base) {
  return ParseInteger(text, value, base);
}
bool safe_strto64_base(StringPiece text, int64_t* value, int base) {
  return ParseInteger(text, value, base);
}
bool safe_strtou32_base(StringPiece text, uint32_t* value, int base) {
  return ParseInteger(text, value, base);
}
bool safe_strtou64_base(StringPiece text, uint64_t* value, int base) {
  return ParseInteger(text, value, base);
}
bool safe_strtosize_t_base(StringPiece text, size_t* value, int base) {
  return ParseInteger(text, value, base);
}

bool safe_strtod(const char* str, double* value) { return ParseDouble(str, strlen(str), value); }
bool safe_strtod(const std::string& str, double* value) {
  return ParseDouble(str.c_str(), str.size(), value);
}
// The copy supplies the terminating NUL that strtod needs and a StringPiece need not have.
bool safe_strtod(StringPiece str, double* value) { return safe_strtod(str.ToString(), value); }

bool safe_strtof(const char* str, float* value) {
  double d;
  // d is written even when parsing fails, so *value is set either way: 0 for a text without a
  // number, the leading number when something else follows it.
  const bool ok = safe_strtod(str, &d);
  *value = static_cast<float>(d);
  return ok;
}
bool safe_strtof(const std::string& str, float* value) {
  double d;
  const bool ok = safe_strtod(str, &d);
  *value = static_cast<float>(d);
  return ok;
}
bool safe_strtof(StringPiece str, float* value) { return safe_strtof(str.ToString(), value); }

bool safe_strtob(StringPiece str, bool* value) {
  CHECK(value != NULL) << "NULL output boolean given.";
  // Compares the whole text without trimming, so " true" fails. Unlike ParseLeadingBoolValue, this
  // parser also takes "t" and "f".
  auto is = [&str](const char* word) { return strings::EqualIgnoreCase(str, word); };
  if (is("t") || is("y") || is("1") || is("yes") || is("true")) {
    *value = true;
    return true;
  }
  if (is("f") || is("n") || is("0") || is("no") || is("false")) {
    *value = false;
    return true;
  }
  return false;
}

// ---- Lenient parsers ----

int32_t ParseLeadingInt32Value(const char* str, int32_t deflt) {
  // Base 0 lets the prefix choose: "0x1F" gives 31 and "010" gives 8. The Dec forms below pass 10
  // and read "010" as 10.
  return ParseLeading(str, deflt, 0, strings::internal::StrToL32);
}
uint32_t ParseLeadingUInt32Value(const char* str, uint32_t deflt) {
  return ParseLeading(str, deflt, 0, strings::internal::StrToUL32);
}
int32_t ParseLeadingDec32Value(const char* str, int32_t deflt) {
  return ParseLeading(str, deflt, 10, strings::internal::StrToL32);
}
uint32_t ParseLeadingUDec32Value(const char* str, uint32_t deflt) {
  return ParseLeading(str, deflt, 10, strings::internal::StrToUL32);
}
int64_t ParseLeadingInt64Value(const char* str, int64_t deflt) {
  return ParseLeading<int64_t>(str, deflt, 0, StrToLL);
}
uint64_t ParseLeadingUInt64Value(const char* str, uint64_t deflt) {
  return ParseLeading<uint64_t>(str, deflt, 0, StrToULL);
}
uint64_t ParseLeadingHex64Value(const char* str, uint64_t deflt) {
  return ParseLeading<uint64_t>(str, deflt, 16, StrToULL);
}
int64_t ParseLeadingDec64Value(const char* str, int64_t deflt) {
  return ParseLeading<int64_t>(str, deflt, 10, StrToLL);
}
uint64_t ParseLeadingUDec64Value(const char* str, uint64_t deflt) {
  return ParseLeading<uint64_t>(str, deflt, 10, StrToULL);
}

double ParseLeadingDoubleValue(const char* str, double deflt) {
  // strtod reports range errors only through errno and does not clear it on success, so a value
  // left by an earlier call would wrongly select deflt.
  errno = 0;
  char* end = const_cast<char*>(str);
  const double value = strtod(str, &end);
  // A text such as "1e999" gives deflt here, unlike the integer forms, which saturate.
  return errno != 0 || end == str ? deflt : value;
}

bool ParseLeadingBoolValue(StringPiece str, bool deflt) {
  strings::RemoveLeadingWhitespace(&str);
  // The complete run must match a word: "yes, please" gives true, while "yesterday" gives deflt.
  // An empty run also gives deflt.
  int run = 0;
  while (run < str.size() && ascii_isalnum(str[run])) ++run;
  const StringPiece word(str.data(), run);
  auto is = [&word](const char* w) { return strings::EqualIgnoreCase(word, w); };
  if (is("y") || is("1") || is("yes") || is("true")) return true;
  if (is("n") || is("0") || is("no") || is("false")) return false;
  return deflt;
}

// ---- Size mnemonics ----

uint64_t atoi_kmgt(const char* s) {
  char* end = const_cast<char*>(s);
  const uint64_t n = strtoull(s, &end, 10);
  // Only the byte right after the digits is examined, and what follows it is ignored. A text
  // without digits counts as 0 but still needs a valid suffix or an immediate end.
  const char suffix = ascii_toupper(*end);
  int shift = 0;
  switch (suffix) {
    case '\0': shift = 0; break;
    case 'K': shift = 10; break;
    case 'M': shift = 20; break;
    case 'G': shift = 30; break;
    case 'T': shift = 40; break;
    default:
      LOG(FATAL) << "Invalid mnemonic: `" << suffix << "';"
                 << " should be one of `K', `M', `G', and `T'.";
  }
  // Saturates rather than wrapping.
  if (n > (std::numeric_limits<uint64_t>::max() >> shift)) {
    // With K the largest n that fits is 2^54 - 1; one more would shift its top bit out of 64 bits.
    return std::numeric_limits<uint64_t>::max();
  }
  return n << shift;
}

std::string ItoaKMGT(int64_t i) {
  const char* sign = i < 0 ? "-" : "";
  // The minimum has no positive counterpart in int64_t, so -i would overflow; the largest positive
  // value stands in as its magnitude.
  const uint64_t m = i == std::numeric_limits<int64_t>::min()
                         ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                     : i < 0 ? static_cast<uint64_t>(-i)
                             : static_cast<uint64_t>(i);
  static const struct {
    int shift;
    const char* suffix;
  } kUnits[] = {{40, "T"}, {30, "G"}, {20, "M"}, {10, "K"}};
  // Units go from largest to smallest and the first that leaves at least 2 wins. 1048576 is only
  // 1M, so it prints as "1024K", and 2047 prints without a suffix.
  for (const auto& unit : kUnits) {
    if ((m >> unit.shift) >= 2) {
      return StringPrintf("%s%lld%s", sign, static_cast<long long>(m >> unit.shift),
                          unit.suffix);
    }
  }
  return StringPrintf("%s%lld%s", sign, static_cast<long long>(m), "");
}

// ---- Formatting into caller buffers ----

char* FastUInt32ToBufferLeft(uint32_t u, char* buffer) { return FormatUInt32(u, buffer); }

char* FastInt32ToBufferLeft(int32_t i, char* buffer) {
  uint32_t u = static_cast<uint32_t>(i);
  if (i < 0) {
    *buffer++ = '-';
    // Unsigned negation also handles the minimum: -2147483648 casts to 2147483648 and 0 - u gives
    // 2147483648 again. buffer has already moved past the '-'.
    u = 0 - u;
  }
  return FormatUInt32(u, buffer);
}

char* FastUInt64ToBufferLeft(uint64_t u, char* buffer) { return FormatUInt64(u, buffer); }

char* FastInt64ToBufferLeft(int64_t i, char* buffer) {
  uint64_t u = static_cast<uint64_t>(i);
  if (i < 0) {
    *buffer++ = '-';
    u = 0 - u;
  }
  return FormatUInt64(u, buffer);
}

// Needs num_digits + 1 bytes. Digits are filled from the right, lowest four bits first: 0x1a with
// num_digits 4 gives "001a". Higher bits that do not fit in num_digits are dropped.
char* InternalFastHexToBuffer(uint64_t value, char* buffer, int num_digits) {
  buffer[num_digits] = '\0';
  for (int i = num_digits - 1; i >= 0; --i) {
    buffer[i] = kHexDigits[value & 0xF];
    value >>= 4;
  }
  return buffer;
}

char* FastHex64ToBuffer(uint64_t value, char* buffer) {
  return InternalFastHexToBuffer(value, buffer, 16);
}

char* FastHex32ToBuffer(uint32_t value, char* buffer) {
  return InternalFastHexToBuffer(value, buffer, 8);
}

int u64tostr_base36(uint64_t number, size_t buf_size, char* buffer) {
  CHECK(buf_size > 0);
  CHECK(buffer);
  static const char kBase36[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // Digits come out lowest first, so they are built at the far end of the buffer and then moved to
  // its front. The number 36 becomes "10".
  char* const last = buffer + buf_size - 1;
  char* p = last;
  *p = '\0';
  // The body runs at least once so that 0 yields "0" and a count of 1. A return of 0 can thus only
  // mean that the digits did not fit.
  do {
    if (p == buffer) {
      *buffer = '\0';  // no partial digits left behind
      return 0;
    }
    *--p = kBase36[number % 36];
    number /= 36;
  } while (number > 0);
  const int digits = static_cast<int>(last - p);
  // Source and target may overlap, which memcpy does not allow. The extra byte carries the NUL
  // along.
  memmove(buffer, p, digits + 1);
  return digits;
}

namespace {

// "%.*g" of value (std::to_chars with a precision prints as printf does),
// NUL-terminated in size bytes.
template <typename F>
void PrintG(F value, int digits, char* buffer, int size) {
  // Passing size - 1 keeps the last byte free for the NUL, which std::to_chars does not write.
  char* const end =
      std::to_chars(buffer, buffer + size - 1, value, std::chars_format::general, digits).ptr;
  *end = '\0';
}

// strtod's reading of a text DoubleToBuffer or FloatToBuffer wrote.
double ReadBack(const char* text) {
  // std::from_chars leaves d untouched when the value is out of range. The largest double rounds
  // up at 15 digits to 1.79769313486232e+308, so this returns 0, the comparison fails and the
  // caller prints 17 digits.
  double d = 0;
  std::from_chars(text, text + strlen(text), d);
  return d;
}

}  // namespace

char* DoubleToBuffer(double d, char* buffer) {
  PrintG(d, 15, buffer, kDoubleToBufferSize);
  // The sum 0.1 + 0.2 prints as "0.3" at 15 digits, reads back as a different double and is
  // printed again as "0.30000000000000004". Infinities and NaN skip the check; NaN would never
  // compare equal to itself.
  if (std::isfinite(d) && ReadBack(buffer) != d) PrintG(d, 17, buffer, kDoubleToBufferSize);
  return buffer;
}

char* FloatToBuffer(float f, char* buffer) {
  // 6 digits, then 8, then 9: some floats need all 9 to read back exactly.
  PrintG(f, 6, buffer, kFloatToBufferSize);
  if (!std::isfinite(f)) return buffer;
  // Each pass tests the text printed before it, then prints with more digits. 16777216 first gives
  // "1.67772e+07", which reads back as 16777200; the 8-digit text "16777216" passes in the second
  // round. The 9-digit text needs no test.
  for (int digits : {8, 9}) {
    if (static_cast<float>(ReadBack(buffer)) == f) return buffer;
    PrintG(f, digits, buffer, kFloatToBufferSize);
  }
  return buffer;
}

std::string SimpleDtoa(double d) {
  char buffer[kDoubleToBufferSize];
  return DoubleToBuffer(d, buffer);
}

std::string SimpleFtoa(float f) {
  char buffer[kFloatToBufferSize];
  return FloatToBuffer(f, buffer);
}

std::string SimpleBtoa(bool b) { return b ? "true" : "false"; }

std::string FpToString(uint64_t fp) {
  char buffer[kFastHex64ToBufferSize];
  return FastHex64ToBuffer(fp, buffer);
}

std::string Uint128ToHexString(uint128 value) {
  return StrCat(strings::Hex(value.hi, 16), strings::Hex(value.lo, 16));
}

bool HexStringToUint128(StringPiece hex, uint128* value) {
  *value = uint128{0, 0};
  if (hex.empty() || hex.size() > 32) return false;
  // All bytes are checked before any is combined: the digit value of a non-digit, 36, would spill
  // into the neighbouring four bits.
  for (char c : hex) {
    if (!ascii_isxdigit(c)) return false;
  }
  uint64_t halves[2] = {0, 0};  // low, high
  int digit = 0;
  // Walks from the last character, so digit counts places from the right: 0 to 15 fill the low
  // half and 16 to 31 the high half. "1" followed by sixteen zeros stores lo = 0 and hi = 1.
  for (int i = hex.size() - 1; i >= 0; --i, ++digit) {
    halves[digit / 16] |= static_cast<uint64_t>(DigitValue(hex[i])) << (4 * (digit % 16));
  }
  *value = uint128{halves[0], halves[1]};
  return true;
}

// ---- Comparison and small utilities ----

int AutoDigitStrCmp(const char* a, int alen, const char* b, int blen, bool strict) {
  int ai = 0;
  int bi = 0;
  while (ai < alen && bi < blen) {
    // Digit runs are compared as numbers only when both sides have one at this point; a digit
    // against another byte is compared by byte value.
    if (ascii_isdigit(a[ai]) && ascii_isdigit(b[bi])) {
      const int a_start = ai;
      const int b_start = bi;
      while (ai < alen && a[ai] == '0') ++ai;
      while (bi < blen && b[bi] == '0') ++bi;
      int a_end = ai;
      int b_end = bi;
      while (a_end < alen && ascii_isdigit(a[a_end])) ++a_end;
      while (b_end < blen && ascii_isdigit(b[b_end])) ++b_end;
      // With leading zeros skipped, the longer run is the larger number, so "2" sorts before "10".
      // Comparing lengths and then digits works for runs too long for any integer type.
      if (a_end - ai != b_end - bi) return a_end - ai < b_end - bi ? -1 : 1;
      for (; ai < a_end; ++ai, ++bi) {
        if (a[ai] != b[bi]) return a[ai] < b[bi] ? -1 : 1;
      }
      // The significant digits are equal here, so the difference in total run length is the
      // difference in leading zeros. With strict it decides at once, before any later text: "a01b"
      // sorts before "a1a".
      const int a_zeros = (a_end - a_start) - (b_end - b_start);
      if (strict && a_zeros != 0) return a_zeros > 0 ? -1 : 1;
      bi = b_end;
    } else {
      // Unsigned bytes make values above 127 sort after ASCII even where char is signed.
      const unsigned char ac = a[ai];
      const unsigned char bc = b[bi];
      if (ac != bc) return ac < bc ? -1 : 1;
      ++ai;
      ++bi;
    }
  }
  // One text has run out with everything before it equal, so the shorter one comes first.
  if (ai < alen) return 1;
  if (bi < blen) return -1;
  return 0;
}

bool AutoDigitLessThan(const char* a, int alen, const char* b, int blen) {
  return AutoDigitStrCmp(a, alen, b, blen, false) < 0;
}

bool StrictAutoDigitLessThan(const char* a, int alen, const char* b, int blen) {
  return AutoDigitStrCmp(a, alen, b, blen, true) < 0;
}

// Stops at the first byte that is not a hex digit, so a NUL ends the scan before num_digits is
// reached. A count of 0 gives true.
bool HexDigitsPrefix(const char* buf, int num_digits) {
  for (int i = 0; i < num_digits; ++i) {
    if (!ascii_isxdigit(buf[i])) return false;
  }
  return true;
}

void ConsumeStrayLeadingZeroes(std::string* str) {
  if (str->size() < 2 || (*str)[0] != '0') return;
  const size_t first = str->find_first_not_of('0');
  // A text made only of zeros loses all but one of them, so the result is never empty.
  str->erase(0, first == std::string::npos ? str->size() - 1 : first);
}

// ---- Ranges ----

namespace {

// Reads one range from NUL-terminated text. p_ moves only past what was accepted, so position() is
// meaningful after a failed Parse too. The options are held by reference and must outlive the
// reader.
class RangeReader {
 public:
  RangeReader(const char* text, const DoubleRangeOptions& opts) : p_(text), opts_(opts) {}

  bool Parse(double* from, double* to, bool* currency);
  const char* position() const { return p_; }

 private:
  // strchr also finds the terminating NUL of its list, so without the first test the end of the
  // text would count as a separator.
  bool IsSeparator(char c) const { return c != '\0' && strchr(opts_.separators, c) != nullptr; }
  bool SeparatorsHave(char c) const { return strchr(opts_.separators, c) != nullptr; }
  // Length of the separator at p (0 when there is none); gave_back tells
  // that the lower bound returned a trailing '.'.
  int SeparatorLength(const char* p, bool gave_back) const;
  // A number at p, which must start with one of "-+.0123456789".
  static bool ReadNumber(const char* p, double* value, const char** end);
  bool TakeCurrency(bool* currency) {
    if (!opts_.allow_currency || *p_ != '$') return false;
    *currency = true;
    ++p_;
    return true;
  }
  bool TakeUnbounded() {
    if (!opts_.allow_unbounded_markers || *p_ != '?') return false;
    ++p_;
    return true;
  }

  const char* p_;
  const DoubleRangeOptions& opts_;
};

bool RangeReader::ReadNumber(const char* p, double* value, const char** end) {
  // This test keeps strtod from skipping leading whitespace or accepting words such as "nan". The
  // outputs are written only on success.
  if (*p == '\0' || strchr("-+.0123456789", *p) == nullptr) return false;
  char* e = const_cast<char*>(p);
  const double v = strtod(p, &e);
  if (e == p) return false;
  *value = v;
  *end = e;
  return true;
}

int RangeReader::SeparatorLength(const char* p, bool gave_back) const {
  if (!IsSeparator(*p)) return 0;
  if (*p != '.') return 1;
  // A '.' separates only together with the byte after it.
  if (p[1] == '.') return gave_back && p[2] == '.' ? 3 : 2;
  return IsSeparator(p[1]) ? 2 : 0;
}

bool RangeReader::Parse(double* from, double* to, bool* currency) {
  // A comparator sets one bound, leaves the other as it was and returns without looking at
  // num_required_bounds. The optional '=' changes nothing in the result.
  if (opts_.allow_comparators && (*p_ == '<' || *p_ == '>')) {
    const bool upper = *p_ == '<';
    ++p_;
    if (*p_ == '=') ++p_;
    TakeCurrency(currency);
    if (TakeUnbounded()) return true;
    double v;
    const char* e;
    if (!ReadNumber(p_, &v, &e)) return false;
    p_ = e;
    *(upper ? to : from) = v;
    return true;
  }

  uint32_t bounds = 0;
  TakeCurrency(currency);
  bool gave_back = false;
  if (TakeUnbounded()) {
    ++bounds;
  } else {
    double v;
    const char* e;
    // A number that begins with a separator, such as "+5" when '+' separates, is not taken as the
    // lower bound. A leading '-' is exempt because it is settled further down.
    if (ReadNumber(p_, &v, &e) && !(*p_ != '-' && SeparatorLength(p_, false) > 0)) {
      // strtod takes the first dot of "10..20" as part of "10.", so that dot is returned for
      // SeparatorLength to see "..". The position test requires at least one byte before the dot.
      if (SeparatorsHave('.') && e[-1] == '.' && e - 1 > p_) {
        --e;  // the '.' may start a separator
        gave_back = true;
      }
      // With '-' as a separator a leading '-' is a minus sign only when a
      // separator follows the number: "-5" means at most 5.
      const bool minus_is_separator = *p_ == '-' && SeparatorsHave('-') &&
                                      opts_.num_required_bounds < 2 &&
                                      SeparatorLength(e, gave_back) == 0;
      if (!minus_is_separator) {
        *from = v;
        ++bounds;
        p_ = e;
      } else {
        gave_back = false;
      }
    }
  }

  const int separator = SeparatorLength(p_, gave_back);
  if (separator == 0) {
    if (gave_back) ++p_;  // the '.' ends the lone lower bound after all
    // Only a bound standing alone is refused: an empty text or one that
    // stops at once is left to the end and bound checks.
    if (opts_.require_separator && bounds > 0) return false;
  } else {
    p_ += separator;
    TakeCurrency(currency);
    if (TakeUnbounded()) {
      ++bounds;
    } else {
      double v;
      const char* e;
      // A missing number after the separator is no error in itself: "3-" counts one bound and
      // leaves *to alone, and the final count decides.
      if (ReadNumber(p_, &v, &e)) {
        *to = v;
        ++bounds;
        p_ = e;
      }
    }
  }
  return bounds >= opts_.num_required_bounds;
}

}  // namespace

bool ParseDoubleRange(const char* text, int len, const char** end, double* from, double* to,
                      bool* is_currency, const DoubleRangeOptions& opts) {
  // The bounds are preset before parsing because Parse writes only those it reads. They may
  // therefore have changed even when the function returns false.
  if (!opts.dont_modify_unbounded) {
    *from = -std::numeric_limits<double>::infinity();
    *to = std::numeric_limits<double>::infinity();
  }
  if (opts.allow_currency && is_currency != nullptr) *is_currency = false;

  // strtod needs a NUL-terminated text.
  std::string copy;
  const char* s = text;
  if (len >= 0) {
    copy.assign(text, len);
    s = copy.c_str();
  }
  RangeReader reader(s, opts);
  bool currency = false;
  const bool parsed = reader.Parse(from, to, &currency);
  const char* stop = reader.position();
  *end = text + (stop - s);
  if (currency && is_currency != nullptr) *is_currency = true;
  if (!parsed) return false;
  // The NUL must be handled before strchr, which would find it at the end of any terminator list.
  // A NUL inside a text of given length counts as its end too.
  if (*stop == '\0') return opts.null_terminator_ok;
  return strchr(opts.acceptable_terminators, *stop) != nullptr;
}

namespace strings {
namespace internal {

int32_t StrToL32(const char* str, char** end, int base) {
  // A value beyond 64 bits comes back from strtoll as a 64-bit limit, so the same two comparisons
  // clamp it to 32 bits.
  const long long v = strtoll(str, end, base);
  if (v > std::numeric_limits<int32_t>::max()) {
    errno = ERANGE;
    return std::numeric_limits<int32_t>::max();
  }
  if (v < std::numeric_limits<int32_t>::min()) {
    errno = ERANGE;
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(v);
}

uint32_t StrToUL32(const char* str, char** end, int base) {
  const int saved_errno = errno;
  // errno is cleared so that ERANGE can only come from this conversion; the earlier value is put
  // back when no error was set.
  errno = 0;
  char* stop = const_cast<char*>(str);
  const unsigned long long v = strtoull(str, &stop, base);
  const bool overflow = errno == ERANGE;
  if (errno == 0) errno = saved_errno;
  if (end != nullptr) *end = stop;
  if (stop == str) return 0;
  const char* p = str;
  while (ascii_isspace(*p)) ++p;
  const bool negative = *p == '-';
  // strtoull negates in 64 bits; the magnitude decides the 32-bit overflow.
  const unsigned long long magnitude = negative ? 0 - v : v;
  if (overflow || magnitude > std::numeric_limits<uint32_t>::max()) {
    errno = ERANGE;
    return std::numeric_limits<uint32_t>::max();
  }
  const uint32_t m = static_cast<uint32_t>(magnitude);
  return negative ? 0 - m : m;
}

}  // namespace internal
}  // namespace strings
