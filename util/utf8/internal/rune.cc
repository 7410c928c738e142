/*
 * Decodes and encodes single UTF-8 code points. charntorune does the decoding for chartorune and
 * isvalidcharntorune; it reports failure as Runeerror with a count of 0 (incomplete) or 1
 * (malformed), while a spelled-out U+FFFD comes back with 3. runetochar and runelen split the
 * runes at the same limits, so a computed length matches the bytes written.
 */
#include "util/utf8/internal/rune.h"

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// The checks run in this order so that a short buffer counts as incomplete
// only when the bytes it holds were acceptable so far.
int charntorune(Rune* rune, const char* str, int length) {
  // Unsigned bytes keep comparisons such as c0 <= 0xDF right where char is signed.
  const unsigned char* s = reinterpret_cast<const unsigned char*>(str);
  *rune = Runeerror;
  if (length <= 0) return 0;
  const unsigned c0 = s[0];
  if (c0 < Runeself) {
    *rune = c0;
    return 1;
  }
  // A lone byte from 0x80 up counts as incomplete, even 0xFF, which can start no sequence.
  if (length == 1) return 0;
  if (!IsContinuation(s[1])) return 1;
  const unsigned c1 = s[1] & 0x3F;
  if (c0 <= 0xDF) {
    if (c0 <= 0xBF) return 1;
    // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    const unsigned r = ((c0 & 0x1F) << 6) | c1;
    // Refuses overlong forms: C0 80 would give 0, which fits in one byte.
    if (r < 0x80) return 1;
    *rune = r;
    return 2;
  }
  if (length == 2) return 0;
  if (!IsContinuation(s[2])) return 1;
  const unsigned c2 = s[2] & 0x3F;
  if (c0 <= 0xEF) {
    const unsigned r = ((c0 & 0x0F) << 12) | (c1 << 6) | c2;
    if (r < 0x800) return 1;
    *rune = r;
    return 3;
  }
  if (length == 3) return 0;
  if (!IsContinuation(s[3]) || c0 > 0xF7) return 1;
  const unsigned r = ((c0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | (s[3] & 0x3F);
  // F4 90 80 80 gives 0x110000, just above Runemax, and is refused; values below 0x10000 are
  // overlong here.
  if (r < 0x10000 || r > Runemax) return 1;
  *rune = r;
  return 4;
}

// Every byte read before the last is a lead or continuation byte, so a NUL
// ends a short sequence before anything past it is read.
int chartorune(Rune* rune, const char* str) { return charntorune(rune, str, UTFmax); }

int isvalidcharntorune(const char* str, int length, Rune* rune, int* consumed) {
  *consumed = charntorune(rune, str, length);
  // Failures count 0 or 1, so Runeerror with a count of 3 can only be a genuine EF BF BD.
  return *rune != Runeerror || *consumed == 3;
}

int runetochar(char* str, const Rune* rune) {
  // As unsigned, a negative rune lies above Runemax and so is written as U+FFFD.
  const unsigned r = *rune;
  if (r <= 0x7F) {
    str[0] = static_cast<char>(r);
    return 1;
  }
  if (r <= 0x7FF) {
    str[0] = static_cast<char>(0xC0 | (r >> 6));
    str[1] = static_cast<char>(0x80 | (r & 0x3F));
    return 2;
  }
  const unsigned v = r > unsigned{Runemax} ? unsigned{Runeerror} : r;
  if (v <= 0xFFFF) {
    str[0] = static_cast<char>(0xE0 | (v >> 12));
    str[1] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    str[2] = static_cast<char>(0x80 | (v & 0x3F));
    return 3;
  }
  str[0] = static_cast<char>(0xF0 | (v >> 18));
  str[1] = static_cast<char>(0x80 | ((v >> 12) & 0x3F));
  str[2] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
  str[3] = static_cast<char>(0x80 | (v & 0x3F));
  return 4;
}

int runelen(Rune rune) {
  const unsigned r = rune;
  if (r <= 0x7F) return 1;
  if (r <= 0x7FF) return 2;
  // Runes above Runemax, negative ones included, count 3: the size of the U+FFFD that runetochar
  // writes for them.
  if (r <= 0xFFFF || r > Runemax) return 3;
  return 4;
}

int runenlen(const Rune* runes, int count) {
  int total = 0;
  for (int k = 0; k < count; ++k) total += runelen(runes[k]);
  return total;
}

int fullrune(const char* str, int n) {
  if (n <= 0) return 0;
  const unsigned char c0 = str[0];
  if (c0 <= 0x7F) return 1;
  if (n == 1) return 0;
  // A stray continuation byte counts as full here, because charntorune can already settle it as
  // malformed.
  if (c0 <= 0xDF) return 1;
  if (n == 2) return 0;
  if (n > 3) return 1;
  return c0 <= 0xEF ? 1 : 0;
}
