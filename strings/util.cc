#include "strings/util.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "mobile/base/logging.h"
#include "strings/numbers.h"

// Jumps with memchr to the next byte equal to the needle's first, then compares the rest. Both
// texts may contain NUL bytes. For "bab" in "abaabab", starts 0 to 4 are possible: memchr stops at
// 1, where the rest differs, then at 4, which matches.
const char* memmatch(const char* haystack, size_t haystack_length,
                     const char* needle, size_t needle_length) {
  // Must come first: the code below reads needle[0] and computes needle_length - 1, which would
  // wrap for 0.
  if (needle_length == 0) return haystack;
  // Keeps the unsigned subtraction in last from wrapping.
  if (haystack_length < needle_length) return nullptr;
  const char* p = haystack;
  // One past the last place the needle can start.
  const char* const last = haystack + (haystack_length - needle_length) + 1;
  while (p < last) {
    p = static_cast<const char*>(memchr(p, needle[0], last - p));
    if (p == nullptr) return nullptr;
    if (memcmp(p + 1, needle + 1, needle_length - 1) == 0) return p;
    ++p;
  }
  return nullptr;
}

namespace {

// The 16 smallest primes above 65536.
constexpr uint32_t kPrimes[16] = {
    0x10001, 0x10003, 0x10007, 0x1000F, 0x10015, 0x1001B, 0x1002B, 0x1002D,
    0x10033, 0x1003F, 0x10049, 0x10051, 0x1005D, 0x10061, 0x1006F, 0x10073,
};

}  // namespace

// Takes two bytes per step, low byte first, and mixes them in with two primes from the table.
// Arithmetic wraps modulo 2^32. A change to the byte order, the primes or the steps changes the
// hash values, which the tests pin.
uint32_t HashBytes32(const char* bytes, size_t length, uint32_t seed) {
  // Unsigned bytes make 0xFF count as 255 on every platform, not as -1 where char is signed.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  uint32_t h = seed;
  unsigned i = 0;
  // The indices stay 8 apart: step k multiplies the hash by prime k % 16 and the data by prime (k
  // + 8) % 16.
  unsigned j = 8;
  for (; length >= 2; length -= 2, p += 2) {
    h = (h * kPrimes[i]) ^ ((p[0] + 256u * p[1]) * kPrimes[j]);
    i = (i + 1) & 15;
    j = (j + 1) & 15;
  }
  // An odd last byte takes the next primes in turn. For "abc" these are entries 1 and 9, as one
  // pair came before.
  if (length == 1) h = (h * kPrimes[i]) ^ (p[0] * kPrimes[j]);
  return h;
}

// ---- Prefixes, suffixes and small tests ----

namespace {

// c is one of the bytes of the NUL-terminated set.
inline bool InSet(const char* set, char c) { return c != '\0' && strchr(set, c) != nullptr; }

inline bool IsIdentifierByte(char c) { return ascii_isalnum(c) || c == '_'; }

// Appends n bytes; data may be null when n is 0.
inline void AppendBytes(std::string* out, const char* data, size_t n) {
  if (n > 0) out->append(data, n);
}

// length does not count the NUL added here. The caller owns the array and releases it with
// delete[].
char* CopyWithNew(const char* str, size_t length) {
  char* copy = new char[length + 1];
  memcpy(copy, str, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

const char* strnprefix(const char* str, int str_len, const char* prefix, int prefix_len) {
  // The length test comes first, so the comparison stays within str. An empty prefix matches and
  // gives str itself, which is not null.
  return str_len >= prefix_len && memcmp(str, prefix, prefix_len) == 0 ? str + prefix_len
                                                                       : nullptr;
}

const char* strncaseprefix(const char* str, int str_len, const char* prefix, int prefix_len) {
  return str_len >= prefix_len && memcasecmp(str, prefix, prefix_len) == 0 ? str + prefix_len
                                                                           : nullptr;
}

const char* strcasesuffix(const char* str, const char* suffix) {
  return strncasesuffix(str, static_cast<int>(strlen(str)), suffix,
                        static_cast<int>(strlen(suffix)));
}

const char* strnsuffix(const char* str, int str_len, const char* suffix, int suffix_len) {
  // Without the length test a longer suffix would put the start before str. For "HelloWorld" and
  // "World" the comparison starts at 10 - 5 = 5; an empty suffix matches at str + str_len.
  return str_len >= suffix_len && memcmp(str + str_len - suffix_len, suffix, suffix_len) == 0
             ? str + str_len - suffix_len
             : nullptr;
}

const char* strncasesuffix(const char* str, int str_len, const char* suffix, int suffix_len) {
  return str_len >= suffix_len &&
                 memcasecmp(str + str_len - suffix_len, suffix, suffix_len) == 0
             ? str + str_len - suffix_len
             : nullptr;
}

bool IsAscii(const char* str, int len) {
  for (int i = 0; i < len; ++i) {
    // Without the cast a signed char could not reach 0x80 and the test would not fire.
    if (static_cast<unsigned char>(str[i]) >= 0x80) return false;
  }
  return true;
}

namespace strings {

bool IsPrint(StringPiece str) {
  for (char c : str) {
    // Bytes from 0x80 up fail either way: as negative values below 0x20 when char is signed, or as
    // values above 0x7E when it is not.
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace strings

bool OnlyWhitespace(StringPiece str) {
  for (char c : str) {
    if (!ascii_isspace(c)) return false;
  }
  return true;
}

const char* AdvanceIdentifier(const char* str) {
  // A digit is refused here though it may follow later. An empty string fails as well, since its
  // NUL is neither a letter nor an underscore.
  if (!ascii_isalpha(*str) && *str != '_') return nullptr;
  ++str;
  while (IsIdentifierByte(*str)) ++str;
  return str;
}

bool IsIdentifier(const char* str) {
  const char* end = AdvanceIdentifier(str);
  // The null test guards the read of *end; requiring the NUL there refuses trailing bytes, as in
  // "a-b".
  return end != nullptr && *end == '\0';
}

// ---- Searches ----

const char* strnstr(const char* haystack, const char* needle, size_t haystack_len) {
  // strnlen stops at the NUL or the limit, so the haystack needs no NUL within haystack_len bytes.
  return memmatch(haystack, strnlen(haystack, haystack_len), needle, strlen(needle));
}

const char* gstrcasestr(const char* haystack, const char* needle) {
  return int_memmatch(haystack, strlen(haystack), needle, strlen(needle), false);
}

const char* gstrncasestr(const char* haystack, const char* needle, size_t len) {
  return int_memmatch(haystack, strnlen(haystack, len), needle, strlen(needle), false);
}

// Walks i over the possible separator places and compares the text on both sides of it. In "x=1
// Key=Value" with "key", '=' and "VALUE", i = 7 is the hit and 7 - 3 = 4 is returned. This needs n
// of at least 7 + 1 + 5 = 13.
const char* gstrncasestr_split(const char* str, const char* prefix, char separator,
                               const char* suffix, size_t n) {
  // A null prefix or suffix gets length 0, and memcasecmp does not touch its pointers then.
  const size_t prefix_len = prefix == nullptr ? 0 : strlen(prefix);
  const size_t suffix_len = suffix == nullptr ? 0 : strlen(suffix);
  const size_t len = strnlen(str, n);
  // Starting at prefix_len leaves room for the prefix. Adding on the left, rather than subtracting
  // from len, avoids an unsigned wrap in short texts.
  for (size_t i = prefix_len; i + 1 + suffix_len <= len; ++i) {
    if (str[i] == separator &&
        memcasecmp(str + i - prefix_len, prefix, prefix_len) == 0 &&
        memcasecmp(str + i + 1, suffix, suffix_len) == 0) {
      return str + i - prefix_len;
    }
  }
  return nullptr;
}

const char* strcasestr_alnum(const char* haystack, const char* needle) {
  while (*needle != '\0' && !ascii_isalnum(*needle)) ++needle;
  // A needle without letters or digits matches at the very start of the haystack, even if that
  // byte is punctuation.
  if (*needle == '\0') return haystack;
  for (const char* start = haystack; *start != '\0'; ++start) {
    if (!ascii_isalnum(*start)) continue;
    const char* h = start;
    const char* n = needle;
    for (;;) {
      while (*n != '\0' && !ascii_isalnum(*n)) ++n;
      // Tested before the haystack's end, so that a match reaching the last letter still counts.
      if (*n == '\0') return start;
      while (*h != '\0' && !ascii_isalnum(*h)) ++h;
      // A later start has fewer letters and digits left than this one, which already ran out.
      if (*h == '\0') return nullptr;  // no later start can match either
      if (ascii_tolower(*h) != ascii_tolower(*n)) break;
      ++h;
      ++n;
    }
  }
  return nullptr;
}

const char* strstr_delimited(const char* haystack, const char* needle, char delimiter) {
  if (haystack == nullptr || needle == nullptr) return nullptr;
  const size_t len = strlen(needle);
  for (const char* field = haystack;;) {
    // strncmp stops at a NUL, so field[len] is read only after len bytes matched and lies within
    // the string. The needle itself may contain delimiters: "ab,abc" matches at the start of
    // "ab,abc,c".
    if (strncmp(field, needle, len) == 0 &&
        (field[len] == '\0' || (field[len] == delimiter && delimiter != '\0'))) {
      return field;
    }
    // strchr would find the terminator for a NUL delimiter, and the step after it would leave the
    // string.
    if (delimiter == '\0') return nullptr;
    field = strchr(field, delimiter);
    if (field == nullptr) return nullptr;
    // After a trailing delimiter this points at the terminator, so the empty last field is tested
    // too.
    ++field;
  }
}

const char* strchrnth(const char* str, char c, int n) {
  if (n <= 0) return nullptr;
  for (; *str != '\0'; ++str) {
    // n goes down only on a match, because && skips the decrement otherwise.
    if (*str == c && --n == 0) return str;
  }
  return nullptr;
}

const char* AdjustedLastPos(const char* str, char separator, int n) {
  if (str == nullptr) return nullptr;
  const char* nth = n > 0 ? strchrnth(str, separator, n) : nullptr;
  // In "a/b/c/d", n = 1 gives offset 1, while n = 9 or n = 0 falls back to the last slash at 5.
  // Null remains possible when there is no separator at all.
  return nth != nullptr ? nth : strrchr(str, separator);
}

StringPiece::size_type FindNth(StringPiece s, char c, int n) {
  for (int i = 0; n > 0 && i < s.size(); ++i) {
    if (s[i] == c && --n == 0) return i;
  }
  return StringPiece::npos;
}

StringPiece::size_type ReverseFindNth(StringPiece s, char c, int n) {
  // i must be signed: it ends at -1, and starts there for an empty text.
  for (int i = s.size() - 1; n > 0 && i >= 0; --i) {
    if (s[i] == c && --n == 0) return i;
  }
  return StringPiece::npos;
}

namespace strings {

// The result is a view into s, so its data pointer gives the line's end and data plus size the
// next line's start, even when no ending was found.
StringPiece FindEol(StringPiece s) {
  for (int i = 0; i < s.size(); ++i) {
    if (s[i] == '\n') return StringPiece(s.data() + i, 1);
    if (s[i] == '\r') {
      // The bound check comes before s[i + 1] is read; a "\r" as the last byte is an ending of
      // length 1.
      return StringPiece(s.data() + i, i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1);
    }
  }
  return StringPiece(s.data() + s.size(), 0);
}

}  // namespace strings

int CountSubstring(StringPiece text, StringPiece substring) {
  CHECK(substring.length() > 0);
  int count = 0;
  // Advancing by one byte, not by the match's length, is what counts overlaps: "aa" occurs in
  // "aaa" at 0 and 1.
  for (StringPiece::size_type pos = text.find(substring); pos != StringPiece::npos;
       pos = text.find(substring, pos + 1)) {
    ++count;
  }
  return count;
}

const char* int_memmatch(const char* haystack, size_t haystack_len, const char* needle,
                         size_t needle_len, bool case_sensitive) {
  if (case_sensitive) return memmatch(haystack, haystack_len, needle, needle_len);
  if (needle_len == 0) return haystack;
  // Written as a sum because haystack_len - needle_len would wrap for a needle longer than the
  // haystack.
  for (size_t start = 0; start + needle_len <= haystack_len; ++start) {
    if (memcasecmp(haystack + start, needle, needle_len) == 0) return haystack + start;
  }
  return nullptr;
}

int memcasecmp(const char* s1, const char* s2, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    // Unsigned values order 0xFF above 'a'. A NUL is compared like any other byte and does not end
    // the loop.
    const unsigned char c1 = ascii_tolower(s1[i]);
    const unsigned char c2 = ascii_tolower(s2[i]);
    if (c1 != c2) return c1 - c2;
  }
  return 0;
}

const char* memrchr(const char* s, int c, size_t len) {
  // i stays one above the index it tests, so the unsigned counter can stop at 0 without wrapping.
  for (size_t i = len; i > 0; --i) {
    if (s[i - 1] == static_cast<char>(c)) return s + i - 1;
  }
  return nullptr;
}

// A NUL byte in s ends the span: InSet refuses it, although strchr would find the set's own
// terminator. In memcspn the same rule lets the scan run past NUL bytes.
size_t memspn(const char* s, size_t len, const char* accept) {
  size_t n = 0;
  while (n < len && InSet(accept, s[n])) ++n;
  return n;
}

size_t memcspn(const char* s, size_t len, const char* reject) {
  size_t n = 0;
  while (n < len && !InSet(reject, s[n])) ++n;
  return n;
}

const char* mempbrk(const char* s, size_t len, const char* accept) {
  const size_t n = memcspn(s, len, accept);
  // memcspn returns len when no byte is in the set, which becomes null here.
  return n < len ? s + n : nullptr;
}

// ---- Building and changing strings ----

void StringReplace(StringPiece s, StringPiece oldsub, StringPiece newsub, bool replace_all,
                   std::string* out) {
  // An empty oldsub would leave pos where it is after a hit, so the text is appended unchanged.
  if (oldsub.empty()) {
    s.AppendToString(out);
    return;
  }
  // pos is the first byte of s not yet dealt with. Since *out may reallocate as it grows, neither
  // s nor newsub may view it.
  StringPiece::size_type pos = 0;
  for (StringPiece::size_type hit = s.find(oldsub); hit != StringPiece::npos;
       hit = s.find(oldsub, pos)) {
    AppendBytes(out, s.data() + pos, hit - pos);
    newsub.AppendToString(out);
    // Moves past the whole match, so matches do not overlap and inserted text is not searched:
    // "aaa" with "aa" to "b" gives "ba".
    pos = hit + oldsub.size();
    if (!replace_all) break;
  }
  // Adds the tail, which is the whole text when nothing was found.
  AppendBytes(out, s.data() + pos, s.size() - pos);
}

std::string StringReplace(StringPiece s, StringPiece oldsub, StringPiece newsub,
                          bool replace_all) {
  std::string out;
  StringReplace(s, oldsub, newsub, replace_all, &out);
  return out;
}

int GlobalReplaceSubstring(StringPiece substring, StringPiece replacement, std::string* s) {
  CHECK(s != NULL);
  if (s->empty() || substring.empty()) return 0;
  // Views *s, which must stay unchanged until the swap. The arguments may view it as well.
  const StringPiece text(*s);
  int count = 0;
  // Steps by the match's length, as StringReplace does, so the count agrees with the replacements
  // made.
  for (StringPiece::size_type pos = text.find(substring); pos != StringPiece::npos;
       pos = text.find(substring, pos + substring.size())) {
    ++count;
  }
  if (count == 0) return 0;
  std::string result;
  StringReplace(text, substring, replacement, true, &result);
  s->swap(result);
  return count;
}

void FastStringAppend(std::string* s, const char* data, int len) {
  // Also lets data be null when there is nothing to append.
  if (len <= 0) return;
  const size_t old_size = s->size();
  // May move the string's storage, so data must not point into *s.
  s->resize(old_size + len);
  memcpy(&(*s)[old_size], data, len);
}

char* strndup_with_new(const char* str, int n) {
  if (str == nullptr) return nullptr;
  // A negative n counts as 0 and gives an empty string, not null.
  return CopyWithNew(str, strnlen(str, n < 0 ? 0 : n));
}

char* strdup_with_new(const char* str) {
  return str == nullptr ? nullptr : CopyWithNew(str, strlen(str));
}

// Release the copy with free, not delete[]. For len 0 the result is whatever malloc(0) gives,
// which may be null without a failure.
char* memdup(const char* s, size_t len) {
  char* copy = static_cast<char*>(malloc(len));
  if (copy != nullptr && len > 0) memcpy(copy, s, len);
  return copy;
}

void UniformInsertString(std::string* s, int interval, const char* separator) {
  // Bad arguments leave *s as it was. The empty case must go, as size() - 1 below would wrap.
  if (interval <= 0 || s->empty() || separator == nullptr || *separator == '\0') return;
  const size_t separator_len = strlen(separator);
  const size_t step = interval;
  std::string result;
  // Separators stand only between pieces: 7 bytes with interval 2 make (7 - 1) / 2 = 3, and 6
  // bytes make 2.
  result.reserve(s->size() + (s->size() - 1) / step * separator_len);
  for (size_t i = 0; i < s->size(); i += step) {
    if (i > 0) result.append(separator, separator_len);
    // append cuts the count at the string's end, so the last piece may be shorter.
    result.append(*s, i, step);
  }
  s->swap(result);
}

// Indices refer to the text before insertion, so they need no shift for earlier separators.
// "abcdef" with {0, 2, 2, 6} and "|" becomes "|ab||cdef|".
void InsertString(std::string* s, const std::vector<uint32_t>& indices,
                  const char* separator) {
  if (indices.empty() || separator == nullptr || *separator == '\0') return;
  const size_t separator_len = strlen(separator);
  std::string result;
  result.reserve(s->size() + indices.size() * separator_len);
  // Bytes of *s already copied. It only grows and stays at most s->size(), which append requires
  // of its start position.
  size_t done = 0;
  for (uint32_t index : indices) {
    // Positions past the end, or out of order, insert where the text stands.
    const size_t at = std::max<size_t>(done, std::min<size_t>(index, s->size()));
    result.append(*s, done, at - done);
    result.append(separator, separator_len);
    done = at;
  }
  result.append(*s, done, std::string::npos);
  s->swap(result);
}

// Writes NULs into the caller's buffer, and the tokens point into it. Two delimiters in a row give
// an empty token between them.
char* gstrsep(char** stringp, const char* delimiters) {
  char* const token = *stringp;
  if (token == nullptr) return nullptr;
  char* const end = token + strcspn(token, delimiters);
  if (*end == '\0') {
    *stringp = nullptr;
  } else {
    *end = '\0';
    *stringp = end + 1;
  }
  return token;
}

int SafeSnprintf(char* str, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(str, size, format, args);
  va_end(args);
  // vsnprintf returns the length needed without the NUL, so n == size is already cut short. With 6
  // bytes "hello" gives 5 and "hello!" gives 0. Empty output and errors give 0 as well.
  return n >= 0 && static_cast<size_t>(n) < size ? n : 0;
}

// ---- Scanning and order ----

const char* ScanForFirstWord(const char* the_string, const char** end_ptr) {
  // Checked before the string, so a null end_ptr aborts even when the_string is null.
  CHECK(end_ptr != NULL) << ": precondition violated";
  // *end_ptr keeps its old value whenever null is returned.
  if (the_string == nullptr) return nullptr;
  while (ascii_isspace(*the_string)) ++the_string;
  if (*the_string == '\0') return nullptr;
  const char* end = the_string;
  while (*end != '\0' && !ascii_isspace(*end)) ++end;
  *end_ptr = end;
  return the_string;
}

namespace strings {

StringPiece ScanForFirstWord(StringPiece input) {
  int start = 0;
  while (start < input.size() && ascii_isspace(input[start])) ++start;
  int end = start;
  while (end < input.size() && !ascii_isspace(input[end])) ++end;
  // Without a word this is an empty view at the end of input.
  return StringPiece(input.data() + start, end - start);
}

}  // namespace strings

// Drops trailing 0xFF bytes, which cannot go up, then raises the last remaining byte: "ab\xff"
// becomes "ac". If nothing remains, the empty result means that no upper bound exists.
std::string PrefixSuccessor(StringPiece prefix) {
  std::string limit = prefix.ToString();
  while (!limit.empty()) {
    if (static_cast<unsigned char>(limit.back()) != 0xFF) {
      ++limit.back();
      return limit;
    }
    limit.pop_back();
  }
  return limit;
}

std::string ImmediateSuccessor(StringPiece s) {
  std::string successor = s.ToString();
  // No string fits between s and s followed by a zero byte.
  successor.push_back('\0');
  return successor;
}

void FindShortestSeparator(StringPiece start, StringPiece limit, std::string* separator) {
  const int common = std::min(start.size(), limit.size());
  int i = 0;
  while (i < common && start[i] == limit[i]) ++i;
  if (i < common && i + 1 < start.size() && static_cast<unsigned char>(start[i]) != 0xFF) {
    std::string shorter(start.data(), i + 1);
    ++shorter.back();
    if (StringPiece(shorter) < limit) {
      *separator = std::move(shorter);
      return;
    }
  }
  separator->assign(start.data(), start.size());
}

bool GetlineFromStdioFile(FILE* file, std::string* line, char delimiter) {
  line->clear();
  for (;;) {
    // An int keeps EOF apart from a real 0xFF byte.
    const int c = getc(file);
    // A last line without a delimiter also ends here, so the caller must look at *line even on
    // false.
    if (c == EOF) return false;  // end of file or a stream error
    if (c == static_cast<unsigned char>(delimiter)) return true;
    line->push_back(static_cast<char>(c));
  }
}

namespace {

// Correct for v from 0 to 99; writes no NUL.
inline char* PutTwoDigits(int v, char* p) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}

inline char* PutName(const char* const* names, int count, int index, char* p) {
  // Copies three letters without a NUL, so names must be exactly that long.
  memcpy(p, index >= 0 && index < count ? names[index] : "Xxx", 3);
  return p + 3;
}

}  // namespace

// Fills at most 30 bytes: the date takes 29 and a NUL. The longest failure text is 8 bytes of
// "Invalid:", 20 for the lowest 64-bit value and a NUL.
char* FastTimeToBuffer(time_t seconds, char* buffer) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Because 0 stands for now, the epoch second itself cannot be printed.
  if (seconds == 0) seconds = time(nullptr);
  struct tm tm;
  // Widened before adding 1900, since tm_year can be near the top of int. A failed gmtime_r gives
  // -1 and so takes the invalid path.
  const int64_t year =
      gmtime_r(&seconds, &tm) == nullptr ? -1 : static_cast<int64_t>(tm.tm_year) + 1900;
  if (year < 0 || year > 9999) {
    memcpy(buffer, "Invalid:", 8);
    FastInt64ToBufferLeft(seconds, buffer + 8);
    return buffer;
  }
  char* p = PutName(kDays, 7, tm.tm_wday, buffer);
  *p++ = ',';
  *p++ = ' ';
  p = PutTwoDigits(tm.tm_mday, p);
  *p++ = ' ';
  p = PutName(kMonths, 12, tm.tm_mon, p);
  *p++ = ' ';
  // The year is written as two pairs, 1970 as 19 and 70, which is why it must be within 0 to 9999.
  p = PutTwoDigits(static_cast<int>(year / 100), p);
  p = PutTwoDigits(static_cast<int>(year % 100), p);
  *p++ = ' ';
  p = PutTwoDigits(tm.tm_hour, p);
  *p++ = ':';
  p = PutTwoDigits(tm.tm_min, p);
  *p++ = ':';
  p = PutTwoDigits(tm.tm_sec, p);
  // Five bytes, so the literal's NUL ends the text.
  memcpy(p, " GMT", 5);
  return buffer;
}
