// Number parsing over arbitrary text never crashes; what parses formats
// back to text that parses to the same value, and float text reads back
// exactly.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "strings/numbers.h"
#include "strings/stringpiece.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

// NaN differs from itself, so it needs its own case. Zero and negative zero count as the same.
bool SameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// What parses in the given base formats to decimal text that parses back
// in base 10 to the same value.
template <typename T, typename Format>
bool DecimalRoundTrip(StringPiece text, int base, bool (*parse)(StringPiece, T*, int),
                      Format format, T* value) {
  // A false return means only that the text is no number in this base, and the caller must then
  // not use value. On success "ff" in base 16 gives 255, is written as "255" and must read back in
  // base 10 as 255. The buffer, sized for 64-bit values, serves the 32-bit types too.
  if (!parse(text, value, base)) return false;
  char buf[kFastInt64ToBufferSize];
  format(*value, buf);
  T back;
  Check(parse(buf, &back, 10) && back == *value);
  return true;
}

void Integers(StringPiece text, int base) {
  // Left unset when the text does not parse; the later comparison reads it only after a parse that
  // succeeded.
  int64_t i64;
  DecimalRoundTrip(text, base, safe_strto64_base, FastInt64ToBufferLeft, &i64);
  int32_t i32;
  if (DecimalRoundTrip(text, base, safe_strto32_base, FastInt32ToBufferLeft, &i32)) {
    // Whatever fits 32 bits must also parse as 64 bits, to the same value.
    Check(safe_strto64_base(text, &i64, base) && i64 == i32);
  }
  uint32_t u32;
  DecimalRoundTrip(text, base, safe_strtou32_base, FastUInt32ToBufferLeft, &u32);
  uint64_t u64;
  if (DecimalRoundTrip(text, base, safe_strtou64_base, FastUInt64ToBufferLeft, &u64)) {
    uint64_t back;
    // Unsigned 64-bit values also go through hexadecimal and base 36, each read back in its own
    // base.
    char hex[kFastHex64ToBufferSize];
    FastHex64ToBuffer(u64, hex);
    Check(safe_strtou64_base(hex, &back, 16) && back == u64);
    // The largest 64-bit value has 13 digits in base 36, so 16 bytes hold it with its terminator.
    char b36[16];
    Check(u64tostr_base36(u64, sizeof(b36), b36) > 0);
    Check(safe_strtou64_base(b36, &back, 36) && back == u64);
  }
  size_t size;
  safe_strtosize_t_base(text, &size, base);
}

// What parses formats to text that reads back as exactly the same value.
template <typename F>
void FloatRoundTrip(const std::string& text, bool (*parse)(const std::string&, F*),
                    char* (*format)(F, char*)) {
  // Float and double are tested from the same text, but each must match its own rounded value and
  // not the text: "0.1" is a different number in each type.
  F value;
  if (!parse(text, &value)) return;
  char buf[kDoubleToBufferSize];
  format(value, buf);
  F back;
  Check(parse(buf, &back) && SameDouble(back, value));
}

void Floats(const std::string& text) {
  FloatRoundTrip<double>(text, safe_strtod, DoubleToBuffer);
  FloatRoundTrip<float>(text, safe_strtof, FloatToBuffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte is read below, so empty input has to leave here.
  if (size == 0 || size > 4096) return 0;
  // One byte steers the base, the separator and the range flags, so those choices are linked; the
  // rest of the input is the text.
  const int selector = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const StringPiece piece(text);

  // A selector of 11 gives base 10, 17 gives 16 and 37 gives 36, while 38 wraps round to -1.
  Integers(piece, selector % 38 - 1);  // bases -1 to 36
  Floats(text);
  bool b = false;
  safe_strtob(piece, &b);

  // Ends at the first NUL, while piece covers the whole text. The leading-value calls below run
  // only to show that they return, and their results are dropped.
  const char* c = text.c_str();
  ParseLeadingInt32Value(c, 0);
  ParseLeadingUInt32Value(c, 0);
  ParseLeadingDec32Value(c, 0);
  ParseLeadingUDec32Value(c, 0);
  ParseLeadingInt64Value(c, 0);
  ParseLeadingUInt64Value(c, 0);
  ParseLeadingHex64Value(c, 0);
  ParseLeadingDec64Value(c, 0);
  ParseLeadingUDec64Value(c, 0);
  ParseLeadingDoubleValue(c, 0);
  ParseLeadingBoolValue(piece, false);
  // Starts at 0, so the bound also holds when nothing is parsed and the count is left alone.
  uint32_t consumed = 0;
  strings::ParseInt32Prefix(piece, &consumed, selector % 38 - 1);
  Check(consumed <= text.size());
  strings::ParseInt64Prefix(piece, &consumed, selector % 38 - 1);
  Check(consumed <= text.size());

  // Only a known mnemonic, which the caller must guarantee.
  char* end;
  strtoull(c, &end, 10);
  // "12k" and "12" are passed on, "12kb" and "12x" are not. The first test is needed on its own,
  // because strchr also finds the terminating NUL and end[1] would then be read past it.
  if (*end == '\0' || (strchr("kKmMgGtT", *end) != nullptr && end[1] == '\0')) atoi_kmgt(c);

  uint128 v128;
  if (HexStringToUint128(piece, &v128)) {
    uint128 back;
    Check(HexStringToUint128(Uint128ToHexString(v128), &back) && back == v128);
  }

  // Digit-aware order is antisymmetric.
  const int half = static_cast<int>(text.size() / 2);
  const char* second = text.data() + half;
  const int second_len = static_cast<int>(text.size()) - half;
  for (bool strict : {false, true}) {
    // Swapping the arguments must negate the result; equal parts give 0 both ways.
    Check(AutoDigitStrCmp(text.data(), half, second, second_len, strict) ==
          -AutoDigitStrCmp(second, second_len, text.data(), half, strict));
  }

  static const char* const kSeparators[] = {"-", ".", "-.", ",", ""};
  DoubleRangeOptions opts;
  opts.separators = kSeparators[selector % 5];
  opts.require_separator = (selector & 8) != 0;
  opts.acceptable_terminators = ",; ";
  opts.null_terminator_ok = true;
  opts.allow_unbounded_markers = (selector & 16) != 0;
  // Gives 0, 1 or 2 and shares bits with the flags around it. Selector 73 picks "," (73 % 5 = 3),
  // requires the separator, asks for 2 bounds (73 >> 5 = 2) and allows comparators but not
  // currency.
  opts.num_required_bounds = (selector >> 5) % 3;
  opts.dont_modify_unbounded = false;
  opts.allow_currency = (selector & 32) != 0;
  opts.allow_comparators = (selector & 64) != 0;
  const char* range_end = nullptr;
  double from, to;
  bool currency;
  ParseDoubleRange(text.data(), static_cast<int>(text.size()), &range_end, &from, &to,
                   &currency, opts);
  // The end may equal the end of the text but not pass it.
  Check(range_end >= text.data() && range_end <= text.data() + text.size());
  // Again with length -1, where the terminator ends the text, and with no place for the currency
  // result.
  ParseDoubleRange(c, -1, &range_end, &from, &to, nullptr, opts);
  Check(range_end >= c && range_end <= c + text.size());
  return 0;
}
