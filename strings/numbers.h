// Number parsing and formatting: strict parsers that report failure, lenient
// parsers of a leading number with a default, formatting into caller buffers,
// floating-point text that reads back exactly, size mnemonics, digit-aware
// comparison and a numeric range parser.
//
// Whitespace is \t \n \v \f \r and blank. Parsers never log; the only fatal
// records are the checks on caller misuse named below.
#ifndef STRINGS_NUMBERS_H_
#define STRINGS_NUMBERS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "mobile/base/export.h"
#include "strings/stringpiece.h"

// An unsigned 128-bit value: the low 64 bits, then the high 64 bits.
struct uint128 {
  uint64_t lo;
  uint64_t hi;
};
inline bool operator==(uint128 a, uint128 b) { return a.lo == b.lo && a.hi == b.hi; }
inline bool operator!=(uint128 a, uint128 b) { return !(a == b); }

// ---- Strict parsers ----
// The whole text, trimmed of whitespace at both ends, must be one number:
// an optional sign ('-' fails the unsigned forms) and digits of the base.
// Base 0 reads a 0x/0X prefix as base 16 and a leading 0 as base 8; base 16
// also skips a 0x/0X prefix; other bases run from 2 to 36. *value is 0 on an
// empty text or a bad base, the saturated limit on overflow, and the value
// read so far on a stray byte; only a clean parse returns true.
MQ_EXPORT bool safe_strto32_base(StringPiece text, int32_t* value, int base);
MQ_EXPORT bool safe_strto64_base(StringPiece text, int64_t* value, int base);
MQ_EXPORT bool safe_strtou32_base(StringPiece text, uint32_t* value, int base);
MQ_EXPORT bool safe_strtou64_base(StringPiece text, uint64_t* value, int base);
MQ_EXPORT bool safe_strtosize_t_base(StringPiece text, size_t* value, int base);

// strtod over the text (converted to float for safe_strtof); trailing
// whitespace is allowed, nothing else. False for a text without a number.
// Out-of-range values are not failures. A NUL byte inside a std::string or
// StringPiece counts as something else following.
MQ_EXPORT bool safe_strtof(const char* str, float* value);
MQ_EXPORT bool safe_strtof(const std::string& str, float* value);
MQ_EXPORT bool safe_strtof(StringPiece str, float* value);
MQ_EXPORT bool safe_strtod(const char* str, double* value);
MQ_EXPORT bool safe_strtod(const std::string& str, double* value);
MQ_EXPORT bool safe_strtod(StringPiece str, double* value);

// t/y/1, f/n/0, yes/no, true/false, ignoring case and without whitespace.
// False, with *value untouched, for anything else.
MQ_EXPORT bool safe_strtob(StringPiece str, bool* value);

// ---- Lenient parsers of a leading number ----
// The C library's conversion of the leading number (leading whitespace and a
// sign allowed, anything may follow), or deflt when no digit could be read.
// The 32-bit forms saturate at their type's limits, as the conversions do
// where long has 32 bits.
MQ_EXPORT int32_t ParseLeadingInt32Value(const char* str, int32_t deflt);     // base 0
MQ_EXPORT uint32_t ParseLeadingUInt32Value(const char* str, uint32_t deflt);  // base 0
MQ_EXPORT int32_t ParseLeadingDec32Value(const char* str, int32_t deflt);
MQ_EXPORT uint32_t ParseLeadingUDec32Value(const char* str, uint32_t deflt);
MQ_EXPORT int64_t ParseLeadingInt64Value(const char* str, int64_t deflt);     // base 0
MQ_EXPORT uint64_t ParseLeadingUInt64Value(const char* str, uint64_t deflt);  // base 0
MQ_EXPORT uint64_t ParseLeadingHex64Value(const char* str, uint64_t deflt);
MQ_EXPORT int64_t ParseLeadingDec64Value(const char* str, int64_t deflt);
MQ_EXPORT uint64_t ParseLeadingUDec64Value(const char* str, uint64_t deflt);
// strtod's value, or deflt when it read nothing or set errno.
MQ_EXPORT double ParseLeadingDoubleValue(const char* str, double deflt);
// The leading run of letters and digits after whitespace: y/n, 1/0, yes/no,
// true/false ignoring case; anything else gives deflt.
MQ_EXPORT bool ParseLeadingBoolValue(StringPiece str, bool deflt);

// ---- Size mnemonics ----
// A decimal number times the multiplier of an optional K, M, G or T (powers
// of 1024, either case); products past 2^64 - 1 saturate there. Any other
// suffix is a fatal error.
MQ_EXPORT uint64_t atoi_kmgt(const char* s);
// i in the largest of T, G, M, K that leaves a magnitude of at least 2,
// rounded down ("2K" for 3000); small values without a suffix.
MQ_EXPORT std::string ItoaKMGT(int64_t i);

// ---- Formatting into caller buffers ----
// Longest outputs, terminating NUL included.
inline constexpr int kFastInt32ToBufferSize = 12;   // "-2147483648"
inline constexpr int kFastUInt32ToBufferSize = 11;  // "4294967295"
inline constexpr int kFastInt64ToBufferSize = 21;   // "-9223372036854775808"
inline constexpr int kFastUInt64ToBufferSize = 21;  // "18446744073709551615"
inline constexpr int kFastHex32ToBufferSize = 9;
inline constexpr int kFastHex64ToBufferSize = 17;
// Buffer sizes DoubleToBuffer and FloatToBuffer need.
inline constexpr int kDoubleToBufferSize = 32;
inline constexpr int kFloatToBufferSize = 24;

// Decimal digits ('-' first when negative) and a NUL; returns the NUL.
MQ_EXPORT char* FastInt32ToBufferLeft(int32_t i, char* buffer);
MQ_EXPORT char* FastUInt32ToBufferLeft(uint32_t i, char* buffer);
MQ_EXPORT char* FastInt64ToBufferLeft(int64_t i, char* buffer);
MQ_EXPORT char* FastUInt64ToBufferLeft(uint64_t i, char* buffer);

// Exactly 16 (or 8, or num_digits) zero-padded lower-case hex digits and a
// NUL; returns buffer.
MQ_EXPORT char* FastHex64ToBuffer(uint64_t value, char* buffer);
MQ_EXPORT char* FastHex32ToBuffer(uint32_t value, char* buffer);
MQ_EXPORT char* InternalFastHexToBuffer(uint64_t value, char* buffer, int num_digits);

// Base-36 digits (0-9a-z) and a NUL into buffer; the number of digits, or 0
// when they do not fit.
MQ_EXPORT int u64tostr_base36(uint64_t number, size_t buf_size, char* buffer);

// "%.15g", or "%.17g" when that does not read back as d; buffer holds
// kDoubleToBufferSize bytes. Returns buffer.
MQ_EXPORT char* DoubleToBuffer(double d, char* buffer);
// "%.6g", or more digits when that does not read back as f; buffer holds
// kFloatToBufferSize bytes. Returns buffer.
MQ_EXPORT char* FloatToBuffer(float f, char* buffer);
MQ_EXPORT std::string SimpleDtoa(double d);
MQ_EXPORT std::string SimpleFtoa(float f);
MQ_EXPORT std::string SimpleBtoa(bool b);

// 16 lower-case hex digits.
MQ_EXPORT std::string FpToString(uint64_t fp);
// 32 lower-case hex digits, high half first.
MQ_EXPORT std::string Uint128ToHexString(uint128 value);
// Up to 32 hex digits of either case; false (and 0 stored) otherwise.
MQ_EXPORT bool HexStringToUint128(StringPiece hex, uint128* value);

// ---- Comparison and small utilities ----
// -1, 0 or 1, comparing runs of digits as numbers ("a2" < "a10"). With strict,
// equal numbers with more leading zeros come first ("a01" < "a1").
MQ_EXPORT int AutoDigitStrCmp(const char* a, int alen, const char* b, int blen, bool strict);
MQ_EXPORT bool AutoDigitLessThan(const char* a, int alen, const char* b, int blen);
MQ_EXPORT bool StrictAutoDigitLessThan(const char* a, int alen, const char* b, int blen);

// True when the first num_digits bytes are hex digits.
MQ_EXPORT bool HexDigitsPrefix(const char* buf, int num_digits);
// "007" becomes "7" and "000" becomes "0"; shorter texts stay.
MQ_EXPORT void ConsumeStrayLeadingZeroes(std::string* str);

// How ParseDoubleRange reads a range such as "3-5", "<7", "$10..20" or "?-4".
struct DoubleRangeOptions {
  const char* separators;           // bytes that separate the two bounds
  char require_separator;           // a lone number without separator fails
  const char* acceptable_terminators;  // bytes that may follow the range
  bool null_terminator_ok;          // the result when the text is used up
  bool allow_unbounded_markers;     // "?" stands for an open end
  uint32_t num_required_bounds;     // 0 to 2
  bool dont_modify_unbounded;       // leave *from and *to unless read
  bool allow_currency;              // "$" may stand before a bound
  bool allow_comparators;           // leading "<" or ">" (with optional "=")
};

// Reads a range from text (len bytes, or NUL-terminated when len is -1) into
// *from and *to (minus and plus infinity for open ends unless the options
// keep them); *end is where reading stopped; *is_currency (may be null) tells
// whether a "$" was read.
MQ_EXPORT bool ParseDoubleRange(const char* text, int len, const char** end, double* from,
                                double* to, bool* is_currency,
                                const DoubleRangeOptions& opts);

namespace strings {
namespace internal {

// strtol and strtoul as they behave where long has 32 bits: out-of-range
// values saturate at the 32-bit limits (with errno ERANGE); a negated
// unsigned magnitude wraps modulo 2^32.
int32_t StrToL32(const char* str, char** end, int base);
uint32_t StrToUL32(const char* str, char** end, int base);

}  // namespace internal
}  // namespace strings

#endif  // STRINGS_NUMBERS_H_
