/*
 * Converts bytes to and from text forms such as C escapes, quoted-printable, Base64, Base32, hex,
 * file names and shell words, and normalizes line endings. Within a family, thin public functions
 * pick an alphabet or mode and pass the work to one shared routine. The Base64 and Base32 string
 * forms size the result for the largest case, let the buffer form fill it and cut it to the
 * returned length. Their buffer encoders return 0 on failure and their buffer decoders -1, while
 * the string decoders clear the result and return false. The lookup tables are constant, so calls
 * share no changing state.
 */
#include "strings/escaping.h"

#include <algorithm>
#include <cstring>

#include "mobile/base/logging.h"
#include "util/utf8/internal/rune.h"

namespace strings {

// Delegates to the default constructor, so that one has finished before the first Add.
CharSet::CharSet(StringPiece chars) : CharSet() {
  for (char c : chars) Add(c);
}

// ShellEscape leaves a word bare only when all of its characters are listed here. Space, quotes,
// "$", "*" and "~" are absent, so a word with one of them gets quoted.
const char kDontNeedShellEscapeChars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.=/:,@";

namespace {

const char kHexDigits[] = "0123456789abcdef";

// "%" and "~" must stay out of this set: EscapeFileName writes them as its own markers, so literal
// ones have to be escaped for UnescapeFileName to restore the name.
const CharSet kFileNameSafeCharSet(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.");

bool IsOctalDigit(unsigned char c) { return c >= '0' && c <= '7'; }

// The value of a hex digit; 0 for any other byte.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

// ---- C escaping ----

std::string CEscapeInternal(const char* source, int length, bool use_hex,
                            bool utf8_safe) {
  std::string out;
  // A negative length yields an empty string: nothing is reserved and the loop does not run.
  out.reserve(length > 0 ? length : 0);
  // Escapes are gathered in a small buffer and appended a block at a time.
  char block[256];
  int used = 0;
  // A \x escape has no fixed length when read back, so a hex digit right after one must be escaped
  // too. Byte 1 followed by "a" becomes \x01\x61, because \x01a would read as the single byte
  // 0x1a. Octal escapes always have three digits here and need no such care.
  bool last_hex_escape = false;
  for (int k = 0; k < length; ++k) {
    // One input byte adds at most 4 characters, so flushing above 252 keeps the 256-byte block
    // from overflowing.
    if (used > static_cast<int>(sizeof(block)) - 4) {
      out.append(block, used);
      used = 0;
    }
    const unsigned char c = source[k];
    bool is_hex_escape = false;
    char letter = 0;
    switch (c) {
      case '\n': letter = 'n'; break;
      case '\r': letter = 'r'; break;
      case '\t': letter = 't'; break;
      case '"': letter = '"'; break;
      case '\'': letter = '\''; break;
      case '\\': letter = '\\'; break;
      default:
        // With utf8_safe, bytes from 0x80 up are copied unchanged, which keeps multibyte
        // characters whole. ASCII control bytes and 0x7F are still escaped.
        if ((!utf8_safe || c < 0x80) &&
            (c < 0x20 || c > 0x7E || (last_hex_escape && ascii_isxdigit(c)))) {
          block[used++] = '\\';
          if (use_hex) {
            block[used++] = 'x';
            block[used++] = kHexDigits[c >> 4];
            block[used++] = kHexDigits[c & 15];
            is_hex_escape = true;
          } else {
            // Three octal digits hold 2, 3 and 3 bits: 0xE9 gives 3, 5 and 1, written as \351.
            block[used++] = static_cast<char>('0' + (c >> 6));
            block[used++] = static_cast<char>('0' + ((c >> 3) & 7));
            block[used++] = static_cast<char>('0' + (c & 7));
          }
        } else {
          block[used++] = static_cast<char>(c);
        }
    }
    if (letter != 0) {
      block[used++] = '\\';
      block[used++] = letter;
    }
    last_hex_escape = is_hex_escape;
  }
  out.append(block, used);
  return out;
}

std::string CEscape(StringPiece src) {
  return CEscapeInternal(src.data(), src.size(), false, false);
}
std::string CHexEscape(StringPiece src) {
  return CEscapeInternal(src.data(), src.size(), true, false);
}
std::string Utf8SafeCEscape(StringPiece src) {
  return CEscapeInternal(src.data(), src.size(), false, true);
}
std::string Utf8SafeCHexEscape(StringPiece src) {
  return CEscapeInternal(src.data(), src.size(), true, true);
}

// Doubles each double quote and adds the final NUL, but puts no quotes around the field. Returns
// the length without the NUL, or -1 when dest is too small; dest then holds a partial copy with no
// terminator. The text a"b needs 5 bytes: a, two quotes, b and the NUL.
int EscapeStrForCSV(const char* src, char* dest, int dest_len) {
  int used = 0;
  for (; *src != '\0'; ++src) {
    const int need = *src == '"' ? 2 : 1;
    if (dest_len - used <= need) return -1;  // keeps a byte for the NUL
    if (need == 2) dest[used++] = '"';
    dest[used++] = *src;
  }
  // Reached with no room only when src is empty and dest_len is 0 or less; otherwise the loop has
  // kept a byte back.
  if (used >= dest_len) return -1;
  dest[used] = '\0';
  return used;
}

// ---- C unescaping ----

namespace {

// Joins text, the source bytes from escape_begin up to but not including escape_end, and tail.
// Callers with nothing to quote pass the same pointer twice. A null error means the caller wants
// no message.
void SetError(std::string* error, const char* text, const char* escape_begin,
              const char* escape_end, const char* tail = "") {
  if (error == nullptr) return;
  error->assign(text);
  error->append(escape_begin, escape_end);
  error->append(tail);
}

// Reads up to max_digits digits of the base from *p (not past end) into
// *value, saturating above limit so that long runs cannot overflow.
template <typename IsDigit>
void ReadDigits(const char** p, const char* end, int max_digits, int base, IsDigit is_digit,
                uint32_t limit, uint32_t* value) {
  for (int n = 0; n < max_digits && *p != end && is_digit(**p); ++n, ++*p) {
    *value = *value * base + HexValue(**p);
    // Once over the limit the value stays at limit + 1 whatever digits follow. With limit 0xFF,
    // \x1000 goes 1, 16, 256, and then 4096 is set back to 256, still visibly too large.
    if (*value > limit) *value = limit + 1;
  }
}

// The byte of a one-letter escape (\n, \\, \" ...) into *out; false for others.
bool SimpleEscape(char letter, char* out) {
  // The two arrays run in parallel: the position of a letter in the first is the position of its
  // byte in the second. An entry added to one needs its partner in the other.
  static const char kLetters[] = "abfnrtv\\?'\"";
  static const char kBytes[] = "\a\b\f\n\r\t\v\\?'\"";
  // strchr also finds the terminating NUL, so without this test a NUL would count as a known
  // letter.
  if (letter == '\0') return false;
  const char* const at = strchr(kLetters, letter);
  if (at == nullptr) return false;
  *out = kBytes[at - kLetters];
  return true;
}

}  // namespace

// Decodes C escapes and stops at the first bad one, with *dest_len set to the bytes written before
// it. No escape yields more bytes than it occupies, so source.size() bytes of dest are enough, and
// the write position cannot overtake the read position when both share a buffer. No NUL is
// appended.
bool CUnescapeInternal(StringPiece source, bool leave_nulls_escaped, char* dest,
                       int* dest_len, std::string* error) {
  const char* p = source.data();
  const char* const end = source.end();
  char* d = dest;
  while (p != end) {
    if (*p != '\\') {
      *d++ = *p++;
      continue;
    }
    const char* const escape = p;  // the backslash
    // The source is bounded by its length and need not end in a NUL, so each step forward is
    // checked against end before the next read.
    if (++p == end) {
      SetError(error, "String cannot end with \\", p, p);
      *dest_len = d - dest;
      return false;
    }
    if (SimpleEscape(*p, d)) {
      ++d;
      ++p;
      continue;
    }
    switch (*p) {
      case '0': case '1': case '2': case '3':
      case '4': case '5': case '6': case '7':
      case 'x': case 'X': {
        uint32_t value = 0;
        if (*p == 'x' || *p == 'X') {
          ++p;
          if (p == end) {
            SetError(error, "String cannot end with \\x", p, p);
            *dest_len = d - dest;
            return false;
          }
          if (!ascii_isxdigit(*p)) {
            SetError(error, "\\x cannot be followed by a non-hex digit", p, p);
            *dest_len = d - dest;
            return false;
          }
          // The digit limit is the source size, so in effect all hex digits that follow belong to
          // the escape, as in C.
          ReadDigits(&p, end, source.size(), 16, [](char c) { return ascii_isxdigit(c); },
                     0xFF, &value);
        } else {
          // An octal escape takes at most three digits: \1234 is the byte 0123, "S", followed by a
          // plain "4".
          ReadDigits(&p, end, 3, 8, [](char c) { return IsOctalDigit(c); }, 0xFF,
                     &value);
        }
        // Octal can get here as well: \777 is 511 and is refused.
        if (value > 0xFF) {
          SetError(error, "Value of \\", escape + 1, p, " exceeds 0xff");
          *dest_len = d - dest;
          return false;
        }
        // In this mode an escape for a null is copied as it was written, so that no escape puts a
        // NUL into the result. The text may be \0, \000 or \x0; its own spelling is kept.
        if (value == 0 && leave_nulls_escaped) {
          // memmove, since the two ranges can overlap when decoding in place.
          memmove(d, escape, p - escape);
          d += p - escape;
        } else {
          *d++ = static_cast<char>(value);
        }
        break;
      }
      case 'u':
      case 'U': {
        const int digits = *p == 'u' ? 4 : 8;
        ++p;
        // Cut to the end of the source, so that neither the digit loop nor the error text reads
        // past it.
        const char* const digits_end = p + std::min<ptrdiff_t>(digits, end - p);
        uint32_t value = 0;
        for (const char* q = p; q != digits_end && ascii_isxdigit(*q); ++q) {
          value = value * 16 + HexValue(*q);
        }
        // The loop above stops quietly at the first non-digit; this test is what refuses an escape
        // that is too short or has a bad digit.
        if (digits_end - p < digits ||
            !std::all_of(p, digits_end, [](char c) { return ascii_isxdigit(c); })) {
          SetError(error,
                   digits == 4 ? "\\u must be followed by 4 hex digits: \\"
                               : "\\U must be followed by 8 hex digits: \\",
                   escape + 1, digits_end);
          *dest_len = d - dest;
          return false;
        }
        p = digits_end;
        if (value > 0x10FFFF) {
          SetError(error, "Value of \\", escape + 1, p, " exceeds Unicode limit (0x10FFFF)");
          *dest_len = d - dest;
          return false;
        }
        if (value == 0 && leave_nulls_escaped) {
          memmove(d, escape, p - escape);
          d += p - escape;
        } else {
          // At most 4 bytes for an escape of at least 6.
          char utf8[UTFmax];
          const Rune rune = static_cast<Rune>(value);
          const int n = runetochar(utf8, &rune);
          memcpy(d, utf8, n);
          d += n;
        }
        break;
      }
      default:
        SetError(error, "Unknown escape sequence: \\", p, p + 1);
        *dest_len = d - dest;
        return false;
    }
  }
  *dest_len = d - dest;
  return true;
}

bool CUnescapeInternal(StringPiece source, bool leave_nulls_escaped, std::string* dest,
                       std::string* error) {
  // Makes room for the largest result, then cuts to the length written. On failure dest keeps what
  // was decoded before the bad escape.
  dest->resize(source.size());
  int length = 0;
  const bool ok = CUnescapeInternal(source, leave_nulls_escaped, &(*dest)[0], &length, error);
  dest->resize(length);
  return ok;
}

bool CUnescape(StringPiece source, char* dest, int* dest_len, std::string* error) {
  return CUnescapeInternal(source, false, dest, dest_len, error);
}
bool CUnescape(StringPiece source, std::string* dest, std::string* error) {
  return CUnescapeInternal(source, false, dest, error);
}
// Only escapes for a null are held back; a raw NUL byte in the source is still copied as any other
// byte.
bool CUnescapeForNullTerminatedString(StringPiece source, char* dest, int* dest_len,
                                      std::string* error) {
  return CUnescapeInternal(source, true, dest, dest_len, error);
}
bool CUnescapeForNullTerminatedString(StringPiece source, std::string* dest,
                                      std::string* error) {
  return CUnescapeInternal(source, true, dest, error);
}

// A macro so that __FILE__ and __LINE__ name the place of the error. It yields a stream for the
// message, and capture hands the caller's vector to the logger.
#define LOG_STRING(severity, capture)                                           \
  NativeLogMessage(__FILE__, __LINE__, ::native_log::kTag, ::native_log::severity, \
                   capture)                                                     \
      .stream()

int UnescapeCEscapeSequences(const char* source, char* dest) {
  return UnescapeCEscapeSequences(source, dest, nullptr);
}

// The lenient decoder: it reads up to a NUL, logs bad escapes and goes on. Most malformed escapes
// add nothing to dest, but a byte value that is too large keeps its low 8 bits. dest needs
// strlen(source) + 1 bytes, because a NUL is appended. The returned length leaves that NUL out,
// yet counts any that came from an escape such as \0.
int UnescapeCEscapeSequences(const char* source, char* dest,
                             std::vector<std::string>* errors) {
  const char* p = source;
  char* d = dest;
  while (*p != '\0') {
    if (*p != '\\') {
      *d++ = *p++;
      continue;
    }
    // Points after the backslash because the messages print their own.
    const char* const escape = ++p;  // after the backslash
    if (SimpleEscape(*p, d)) {
      ++d;
      ++p;
      continue;
    }
    switch (*p) {
      case '\0':
        // p is left on the NUL, so the outer loop ends and the lone backslash is dropped.
        LOG_STRING(ERROR, errors) << "String cannot end with \\: ";
        break;
      case '0': case '1': case '2': case '3':
      case '4': case '5': case '6': case '7':
      case 'x': case 'X': {
        const bool hex = *p == 'x' || *p == 'X';
        uint32_t value = 0;
        bool too_big = false;
        if (hex) {
          ++p;
          if (!ascii_isxdigit(*p)) {
            LOG_STRING(ERROR, errors) << "\\x cannot be followed by a non-hex digit: \\"
                                      << std::string(escape, *p == '\0' ? p : p + 1);
            break;  // dropped; the byte after the x is read again
          }
          for (; ascii_isxdigit(*p); ++p) {
            // The mask keeps a long run of digits from overflowing but can also bring the value
            // back into range, so too_big remembers. \x10000 ends with value 0 and is still
            // reported.
            too_big |= value > 0xFF;
            value = (value & 0xFFF) * 16 + HexValue(*p);
          }
        } else {
          for (int n = 0; n < 3 && IsOctalDigit(*p); ++n, ++p) value = value * 8 + (*p - '0');
        }
        if (too_big || value > 0xFF) {
          LOG_STRING(ERROR, errors) << "Value of \\" << std::string(escape, p)
                                    << " exceeds 8 bits";
        }
        *d++ = static_cast<char>(value & 0xFF);
        break;
      }
      case 'u':
      case 'U': {
        const int digits = *p == 'u' ? 4 : 8;
        ++p;
        uint32_t value = 0;
        int n = 0;
        // A NUL is not a hex digit, so the loop cannot run past the end of the source.
        for (; n < digits && ascii_isxdigit(p[n]); ++n) value = value * 16 + HexValue(p[n]);
        if (n < digits) {
          LOG_STRING(ERROR, errors)
              << (digits == 4 ? "\\u must be followed by 4 hex digits: \\"
                              : "\\U must be followed by 8 hex digits: \\")
              << std::string(escape, p + n);
          break;  // dropped; what follows the u is read as text again
        }
        p += n;
        if (value > 0x10FFFF) {
          LOG_STRING(ERROR, errors) << "Value of \\" << std::string(escape, p)
                                    << " exceeds Unicode limit (0x10FFFF)";
          break;
        }
        const Rune rune = static_cast<Rune>(value);
        // Written straight into dest: at most 4 bytes, for an escape that took at least 6.
        d += runetochar(d, &rune);
        break;
      }
      default:
        LOG_STRING(ERROR, errors) << "Unknown escape sequence: \\" << *p;
        ++p;
        break;
    }
  }
  *d = '\0';
  return d - dest;
}

#undef LOG_STRING

int UnescapeCEscapeString(const std::string& src, std::string* dest) {
  return UnescapeCEscapeString(src, dest, nullptr);
}

int UnescapeCEscapeString(const std::string& src, std::string* dest,
                          std::vector<std::string>* errors) {
  CHECK(dest);
  // One byte more than src, for the NUL the decoder appends; the second resize removes it again.
  dest->resize(src.size() + 1);
  // Goes through c_str(), so an embedded NUL in src ends the decoding there.
  const int length = UnescapeCEscapeSequences(src.c_str(), &(*dest)[0], errors);
  dest->resize(length);
  return length;
}

std::string UnescapeCEscapeString(const std::string& src) {
  std::string dest;
  UnescapeCEscapeString(src, &dest, nullptr);
  return dest;
}

// ---- Backslash escaping ----

void BackslashEscape(StringPiece src, const CharSet& to_escape, std::string* dest) {
  dest->reserve(dest->size() + src.size());
  for (char c : src) {
    // A backslash in src is escaped only if the set contains it. BackslashUnescape can restore
    // arbitrary text only when it does.
    if (to_escape.Test(c)) dest->push_back('\\');
    dest->push_back(c);
  }
}

// Appends src to dest, dropping a backslash only when the byte after it is in the set. With just a
// comma in the set, \, becomes a plain comma while \n stays as it is.
void BackslashUnescape(StringPiece src, const CharSet& to_unescape, std::string* dest) {
  dest->reserve(dest->size() + src.size());
  const char* const end = src.end();
  for (const char* p = src.data(); p != end; ++p) {
    // Byte and backslash are consumed as a pair, so the second of two backslashes cannot start
    // another escape. A backslash at the very end has no partner and is copied.
    if (*p == '\\' && p + 1 != end) {
      if (!to_unescape.Test(p[1])) dest->push_back('\\');
      dest->push_back(*++p);
    } else {
      dest->push_back(*p);
    }
  }
}

// Finds the first byte of the set that no backslash escapes, or npos. If the set lacks the
// backslash, each one simply hides the byte after it. If the set contains it, a backslash may
// itself be the match, so whole runs have to be counted.
StringPiece::size_type BackslashUnescapedFind(StringPiece src, const CharSet& chars) {
  const StringPiece::size_type n = src.size();
  const bool backslash_in_set = chars.Test('\\');
  for (StringPiece::size_type i = 0; i < n; ++i) {
    if (src[i] == '\\') {
      if (!backslash_in_set) {
        ++i;  // the escaped byte
        continue;
      }
      StringPiece::size_type run = 1;
      while (i + run < n && src[i + run] == '\\') ++run;
      // An even run is made of pairs that escape each other, so none of it matches. The loop's own
      // increment supplies the last step past the run.
      if (run % 2 == 0) {
        i += run - 1;
        continue;
      }
      const StringPiece::size_type next = i + run;
      // After an odd run the last backslash escapes this byte, so both are passed over.
      if (next < n && chars.Test(src[next])) {
        i = next;
        continue;
      }
      // The last backslash precedes nothing from the set, so it is the match itself. With
      // backslash and comma in the set, a\,b\c skips the comma and returns 4.
      return next - 1;
    }
    if (chars.Test(src[i])) return i;
  }
  return StringPiece::npos;
}

// ---- Quoted text ----

namespace {

// Decodes =XX pairs in both modes, so =3D gives "=". Quoted-printable also removes "=" before a
// line end, which is a soft line break; the Q form instead turns "_" into a space. Reading stops
// at a NUL or at the end of source.
std::string QuotedUnescape(StringPiece source, bool q_encoding) {
  std::string out;
  out.reserve(source.size());
  const char* p = source.data();
  const char* const end = source.end();
  while (p != end && *p != '\0') {
    if (*p == '=') {
      // The length test comes first, so that p[1] and p[2] exist. If they are not both hex digits,
      // only the "=" is consumed and they are read again as text.
      if (end - p >= 3 && ascii_isxdigit(p[1]) && ascii_isxdigit(p[2])) {
        out.push_back(static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2])));
        p += 3;
      } else if (!q_encoding && end - p >= 2 && p[1] == '\n') {
        p += 2;
      } else if (!q_encoding && end - p >= 3 && p[1] == '\r' && p[2] == '\n') {
        p += 3;
      } else {
        ++p;  // a stray "=" is dropped
      }
    } else if (q_encoding && *p == '_') {
      out.push_back(' ');
      ++p;
    } else {
      out.push_back(*p++);
    }
  }
  return out;
}

}  // namespace

std::string QuotedPrintableUnescape(StringPiece source) { return QuotedUnescape(source, false); }
std::string QEncodingUnescape(StringPiece source) { return QuotedUnescape(source, true); }

// ---- Base64 ----

namespace {

const char kBase64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kWebSafeBase64Chars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Maps each byte to its position in the alphabet, or to -1. The negative mark lets a decoder test
// four values at once by combining them with "or".
struct DecodeTable {
  explicit DecodeTable(const char* alphabet) {
    // memset fills bytes, which works here because each element is one byte and all bits set is -1
    // in a signed char.
    memset(values, -1, sizeof(values));
    for (int i = 0; alphabet[i] != '\0'; ++i) {
      values[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    }
  }
  signed char values[256];
};

const DecodeTable kUnBase64(kBase64Chars);
const DecodeTable kUnWebSafeBase64(kWebSafeBase64Chars);

// Whole groups of 3 bytes take 4 characters; a rest takes a full group with padding, or one
// character more than its bytes without. For 4 bytes that is 8 or 6.
size_t Base64EscapedLen(size_t n, bool do_padding) {
  size_t len = n / 3 * 4;
  if (n % 3 != 0) len += do_padding ? 4 : n % 3 + 1;
  return len;
}

}  // namespace

int CalculateBase64EscapedLen(int input_len, bool do_padding) {
  return static_cast<int>(Base64EscapedLen(input_len, do_padding));
}
int CalculateBase64EscapedLen(int input_len) { return CalculateBase64EscapedLen(input_len, true); }

// Encodes szsrc bytes with the given alphabet and returns the characters written, without a NUL. 0
// means empty input or too little room; when only the last group fails to fit, the groups before
// it have already been written.
int Base64EscapeInternal(const unsigned char* src, int szsrc, char* dest, int szdest,
                         const char* base64, bool do_padding) {
  // 64-bit: 4 * szsrc overflows an int above 512 MiB.
  if (szsrc <= 0 || szdest < 0 || 4 * int64_t{szsrc} > 3 * int64_t{szdest}) return 0;
  const unsigned char* s = src;
  // The entry test guarantees room for all whole groups, so this loop needs no check. For "Man"
  // the 24 bits split into 19, 22, 5 and 46, which gives "TWFu".
  const unsigned char* const whole_end = src + szsrc / 3 * 3;
  char* d = dest;
  for (; s != whole_end; s += 3, d += 4) {
    const uint32_t v = (s[0] << 16) | (s[1] << 8) | s[2];
    d[0] = base64[v >> 18];
    d[1] = base64[(v >> 12) & 63];
    d[2] = base64[(v >> 6) & 63];
    d[3] = base64[v & 63];
  }
  const int rest = szsrc % 3;
  if (rest != 0) {
    // The entry test does not cover the rounding of the last group. Four bytes into room for 6
    // pass it, but only 2 places are left here: enough for the unpadded form, not for the 4 of the
    // padded one.
    const int64_t room = dest + szdest - d;
    if (room < (do_padding ? 4 : rest + 1)) return 0;
    // s[1] is read only when it exists; with one byte left, the missing bits are zero.
    const uint32_t v = (s[0] << 16) | (rest == 2 ? s[1] << 8 : 0);
    *d++ = base64[v >> 18];
    *d++ = base64[(v >> 12) & 63];
    if (rest == 2) *d++ = base64[(v >> 6) & 63];
    if (do_padding) {
      *d++ = '=';
      if (rest == 1) *d++ = '=';
    }
  }
  return static_cast<int>(d - dest);
}

int Base64Escape(const unsigned char* src, int szsrc, char* dest, int szdest) {
  return Base64EscapeInternal(src, szsrc, dest, szdest, kBase64Chars, true);
}

int WebSafeBase64Escape(const unsigned char* src, int szsrc, char* dest, int szdest,
                        bool do_padding) {
  return Base64EscapeInternal(src, szsrc, dest, szdest, kWebSafeBase64Chars, do_padding);
}

namespace {

void Base64EscapeToString(const unsigned char* src, int szsrc, std::string* dest,
                          bool do_padding, const char* alphabet) {
  // The exact length, so the encoder finds just enough room. Empty or negative input leaves dest
  // empty.
  const size_t len = szsrc > 0 ? Base64EscapedLen(szsrc, do_padding) : 0;
  dest->resize(len);
  if (len == 0) return;
  const int written = Base64EscapeInternal(src, szsrc, &(*dest)[0], static_cast<int>(len),
                                           alphabet, do_padding);
  dest->resize(written);
}

}  // namespace

void Base64Escape(const unsigned char* src, int szsrc, std::string* dest, bool do_padding) {
  Base64EscapeToString(src, szsrc, dest, do_padding, kBase64Chars);
}
void WebSafeBase64Escape(const unsigned char* src, int szsrc, std::string* dest,
                         bool do_padding) {
  Base64EscapeToString(src, szsrc, dest, do_padding, kWebSafeBase64Chars);
}
void Base64Escape(StringPiece src, std::string* dest) {
  Base64EscapeToString(reinterpret_cast<const unsigned char*>(src.data()), src.size(), dest,
                       true, kBase64Chars);
}
// This form writes no padding, unlike Base64Escape on a StringPiece;
// WebSafeBase64EscapeWithPadding is the padded one.
void WebSafeBase64Escape(StringPiece src, std::string* dest) {
  Base64EscapeToString(reinterpret_cast<const unsigned char*>(src.data()), src.size(), dest,
                       false, kWebSafeBase64Chars);
}
void WebSafeBase64EscapeWithPadding(StringPiece src, std::string* dest) {
  Base64EscapeToString(reinterpret_cast<const unsigned char*>(src.data()), src.size(), dest,
                       true, kWebSafeBase64Chars);
}

// Decodes up to szsrc characters or a NUL and returns the byte count, or -1 for bad input or too
// little room. With a null dest it only counts. Whitespace is skipped anywhere, and both "=" and
// "." count as padding. After -1, dest may already hold some decoded bytes.
int Base64UnescapeInternal(const char* src, int szsrc, char* dest, int szdest,
                           const signed char* unbase64) {
  const char* p = src;
  const char* const end = src + (szsrc > 0 ? szsrc : 0);
  int64_t written = 0;
  // Stores one byte, or just counts it when dest is null; false means dest is full.
  auto put = [&](uint32_t byte) {
    if (dest != nullptr) {
      if (written >= szdest) return false;
      dest[written] = static_cast<char>(byte);
    }
    ++written;
    return true;
  };
  uint32_t group = 0;  // the 6-bit values of the current group
  int in_group = 0;
  int padding = 0;
  for (; p != end && *p != '\0'; ++p) {
    // Whole groups of four alphabet characters, the common case, at once.
    if (in_group == 0 && padding == 0) {
      // Runs only while 3 more bytes fit. Near the end of dest the slower path below takes over,
      // because put checks the room byte by byte.
      while (end - p >= 4 && (dest == nullptr || szdest - written >= 3)) {
        const int a = unbase64[static_cast<unsigned char>(p[0])];
        const int b = unbase64[static_cast<unsigned char>(p[1])];
        const int c = unbase64[static_cast<unsigned char>(p[2])];
        const int d = unbase64[static_cast<unsigned char>(p[3])];
        // One negative value makes the combined result negative. Nothing has been consumed yet, so
        // the slow path looks at the same four characters one at a time.
        if ((a | b | c | d) < 0) break;  // whitespace, padding, NUL or bad
        const uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        if (dest != nullptr) {
          dest[written] = static_cast<char>(v >> 16);
          dest[written + 1] = static_cast<char>(v >> 8);
          dest[written + 2] = static_cast<char>(v);
        }
        written += 3;
        p += 4;
      }
      // The fast loop may have used up the input, so p is checked again before it is read.
      if (p == end || *p == '\0') break;
    }
    const char c = *p;
    if (ascii_isspace(c)) continue;
    if (c == '=' || c == '.') {
      ++padding;
      continue;
    }
    if (padding > 0) return -1;  // data after padding
    const int value = unbase64[static_cast<unsigned char>(c)];
    if (value < 0) return -1;
    group = (group << 6) | value;
    if (++in_group == 4) {
      if (!put(group >> 16) || !put((group >> 8) & 0xFF) || !put(group & 0xFF)) return -1;
      group = 0;
      in_group = 0;
    }
  }
  // The last group: 2 or 3 characters, with exactly the padding that
  // completes it or none.
  switch (in_group) {
    case 0:
      // Padding after complete groups, as in "TWFu=", completes nothing and is an error.
      if (padding != 0) return -1;
      break;
    case 2:
      if (padding != 0 && padding != 2) return -1;
      // Two characters carry 12 bits: one byte and 4 spare bits, which are discarded.
      if (!put(group >> 4)) return -1;
      break;
    case 3:
      if (padding != 0 && padding != 1) return -1;
      // Three characters carry 18 bits: two bytes and 2 spare bits. "TWE=" gives "Ma".
      if (!put(group >> 10) || !put((group >> 2) & 0xFF)) return -1;
      break;
    default:
      // A single character holds 6 bits, too few for a byte.
      return -1;
  }
  return static_cast<int>(written);
}

int WebSafeBase64Unescape(const char* src, int szsrc, char* dest, int szdest) {
  return Base64UnescapeInternal(src, szsrc, dest, szdest, kUnWebSafeBase64.values);
}

namespace {

bool Base64UnescapeToString(StringPiece src, std::string* dest, const signed char* table) {
  const size_t n = src.size();
  // An upper bound that also covers a missing padding: 6 characters get 5 bytes although they
  // decode to 4. The final resize removes the excess.
  dest->resize(3 * (n / 4) + n % 4);
  // An empty source leaves dest empty; the null pointer then selects counting mode, which finds 0
  // bytes and succeeds.
  const int len = Base64UnescapeInternal(src.data(), src.size(), dest->empty() ? nullptr : &(*dest)[0],
                                         static_cast<int>(dest->size()), table);
  if (len < 0) {
    dest->clear();
    return false;
  }
  dest->resize(len);
  return true;
}

}  // namespace

bool Base64Unescape(StringPiece src, std::string* dest) {
  return Base64UnescapeToString(src, dest, kUnBase64.values);
}
bool WebSafeBase64Unescape(StringPiece src, std::string* dest) {
  return Base64UnescapeToString(src, dest, kUnWebSafeBase64.values);
}

// ---- Base32 ----

namespace {

const char kBase32Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
const char kBase32HexChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

// The value of a standard Base32 digit (either case); "=" and others give 0.
int Base32Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return 0;
}

// Turns each started group of 5 bytes into 8 characters, with padding but without a NUL. Returns 0
// for empty input and also when a group does not fit, in which case earlier groups have already
// been written.
int Base32EscapeWith(const unsigned char* src, size_t szsrc, char* dest, size_t szdest,
                     const char* alphabet) {
  if (szsrc == 0) return 0;
  char* d = dest;
  size_t room = szdest;
  for (size_t i = 0; i < szsrc; i += 5) {
    if (room < 8) return 0;
    const size_t n = std::min<size_t>(5, szsrc - i);
    // The zeros stand in for missing input, so the last digit that holds real bits has zeros in
    // its unused ones.
    unsigned char group[5] = {0, 0, 0, 0, 0};
    memcpy(group, src + i, n);
    GeneralFiveBytesToEightBase32Digits(group, d, alphabet);
    // Digits that carry no input bits are padding.
    static const int kDigitsFor[6] = {0, 2, 4, 5, 7, 8};
    // n bytes need 8n / 5 digits, rounded up: 3 bytes are 24 bits and take 5 digits, so the last 3
    // places become "=".
    for (int k = kDigitsFor[n]; k < 8; ++k) d[k] = '=';
    d += 8;
    room -= 8;
  }
  return static_cast<int>(d - dest);
}

bool Base32EscapeToString(const std::string& src, std::string* dest, const char* alphabet) {
  dest->resize(CalculateBase32EscapedLen(src.size()) + 1);
  const int len = Base32EscapeWith(reinterpret_cast<const unsigned char*>(src.data()),
                                   src.size(), &(*dest)[0], dest->size(), alphabet);
  dest->resize(len);
  return true;
}

}  // namespace

int CalculateBase32EscapedLen(size_t input_len) {
  // Rounds up to whole groups: 6 bytes give 10 / 5 = 2 groups, or 16 characters.
  return static_cast<int>((input_len + 4) / 5 * 8);
}

int Base32Escape(const unsigned char* src, size_t szsrc, char* dest, size_t szdest) {
  return Base32EscapeWith(src, szsrc, dest, szdest, kBase32Chars);
}
bool Base32Escape(const std::string& src, std::string* dest) {
  return Base32EscapeToString(src, dest, kBase32Chars);
}
int Base32HexEscape(const unsigned char* src, size_t szsrc, char* dest, size_t szdest) {
  return Base32EscapeWith(src, szsrc, dest, szdest, kBase32HexChars);
}
bool Base32HexEscape(const std::string& src, std::string* dest) {
  return Base32EscapeToString(src, dest, kBase32HexChars);
}

// Accepts upper case only; Base32Unescape raises letters before it asks.
bool ValidBase32Byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7') || c == '=';
}

// Decodes in groups of 8 and returns the byte count, or -1 for a bad character, a damaged group or
// too little room. Letters may be in either case, but whitespace is refused, unlike in the Base64
// decoder.
int Base32Unescape(const char* src, size_t slen, char* dest, size_t szdest) {
  // Bytes a group yields by the position of its first "="; -1 where no
  // encoder pads from (1, 3, 6): such a group is damaged, not short.
  static const int kBytesForPadAt[9] = {0, -1, 1, -1, 2, 3, -1, 4, 5};
  size_t written = 0;
  for (size_t i = 0; i < slen; i += 8) {
    char group[8];
    int first_pad = 8;
    for (int k = 0; k < 8; ++k) {
      // A short last group is filled up with "=", so unpadded input takes the same path as padded
      // input.
      char c = i + k < slen ? src[i + k] : '=';
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!ValidBase32Byte(c)) return -1;
      if (c == '=' && first_pad == 8) first_pad = k;
      group[k] = c;
    }
    // "MZXW6===" has its first "=" at 5 and yields the 3 bytes of "foo".
    const int n = kBytesForPadAt[first_pad];
    if (n < 0) return -1;
    // written never exceeds szdest, so the subtraction cannot wrap. With a null dest of size 0,
    // any group that yields bytes fails here before the copy.
    if (szdest - written < static_cast<size_t>(n)) return -1;
    unsigned char bytes[5];
    EightBase32DigitsToFiveBytes(group, bytes);
    if (n > 0) memcpy(dest + written, bytes, n);
    written += n;
  }
  return static_cast<int>(written);
}

bool Base32Unescape(const char* src, size_t slen, std::string* dest) {
  // Bytes to allow for the characters after the last whole group: 2, 4, 5 and 7 of them give 1, 2,
  // 3 and 4. The counts 1, 3 and 6 get the full 5, since they are damaged unless they include
  // padding: "MY=" still decodes to one byte.
  static const int kExtra[8] = {0, 5, 1, 5, 2, 3, 5, 4};
  dest->resize(5 * (slen / 8) + kExtra[slen % 8]);
  const int len = Base32Unescape(src, slen, dest->empty() ? nullptr : &(*dest)[0], dest->size());
  if (len < 0) {
    dest->clear();
    return false;
  }
  dest->resize(len);
  return true;
}

void GeneralFiveBytesToEightBase32Digits(const unsigned char* in_bytes, char* out,
                                         const char* alphabet) {
  // Gathers 40 bits with the first byte on top, then takes 5 at a time from the bottom, which is
  // why the digits are filled from last to first.
  uint64_t v = 0;
  for (int i = 0; i < 5; ++i) v = (v << 8) | in_bytes[i];
  for (int i = 7; i >= 0; --i, v >>= 5) out[i] = alphabet[v & 31];
}

void FiveBytesToEightBase32Digits(const unsigned char* in_bytes, char* out) {
  GeneralFiveBytesToEightBase32Digits(in_bytes, out, kBase32Chars);
}

// The reverse: eight 5-bit values make 40 bits, stored from the last byte back. It validates
// nothing, and padding counts as zero bits, so the caller decides how many of the 5 bytes are
// real.
void EightBase32DigitsToFiveBytes(const char* in, unsigned char* bytes_out) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 5) | Base32Value(in[i]);
  for (int i = 4; i >= 0; --i, v >>= 8) bytes_out[i] = static_cast<unsigned char>(v);
}

void EightBase32DigitsToTenHexDigits(const char* in, char* out) {
  unsigned char bytes[5];
  EightBase32DigitsToFiveBytes(in, bytes);
  b2a_hex(bytes, out, 5);
}

void TenHexDigitsToEightBase32Digits(const char* in, char* out) {
  unsigned char bytes[5];
  // A character that is not a hex digit counts as 0 here rather than as an error.
  a2b_hex(in, bytes, 5);
  FiveBytesToEightBase32Digits(bytes, out);
}

// ---- Hexadecimal and bits ----

void b2a_hex(const unsigned char* from, char* to, int num) {
  // Writes exactly 2 * num characters in lower case and no NUL; a num of 0 or less writes nothing.
  for (int i = 0; i < num; ++i) {
    to[2 * i] = kHexDigits[from[i] >> 4];
    to[2 * i + 1] = kHexDigits[from[i] & 15];
  }
}

// Appends to the string instead of replacing it, as the a2b_hex form for strings does.
void b2a_hex(const unsigned char* from, std::string* to, int num) {
  if (num <= 0) return;
  const size_t start = to->size();
  to->resize(start + 2 * static_cast<size_t>(num));
  b2a_hex(from, &(*to)[start], num);
}

std::string b2a_hex(const char* from, int num) {
  std::string out;
  b2a_hex(reinterpret_cast<const unsigned char*>(from), &out, num);
  return out;
}

std::string b2a_hex(StringPiece b) { return b2a_hex(b.data(), b.size()); }

// Reads 2 * num characters without checking them; ByteStringFromAscii is the form that refuses bad
// digits.
void a2b_hex(const char* from, unsigned char* to, int num) {
  for (int i = 0; i < num; ++i) {
    to[i] = static_cast<unsigned char>(HexValue(from[2 * i]) * 16 + HexValue(from[2 * i + 1]));
  }
}

void a2b_hex(const char* from, char* to, int num) {
  a2b_hex(from, reinterpret_cast<unsigned char*>(to), num);
}

void a2b_hex(const char* from, std::string* to, int num) {
  if (num <= 0) return;
  const size_t start = to->size();
  to->resize(start + num);
  a2b_hex(from, &(*to)[start], num);
}

std::string a2b_hex(StringPiece a) {
  std::string out;
  // Halving drops an odd last digit: "abc" gives the single byte 0xAB.
  a2b_hex(a.data(), &out, a.size() / 2);
  return out;
}

// Writes eight digits for each byte, highest bit first if byte_order_msb is set, else lowest
// first. 0x61 becomes 01100001 or 10000110.
std::string b2a_bin(const std::string& b, bool byte_order_msb) {
  std::string out;
  out.reserve(b.size() * 8);
  for (unsigned char c : b) {
    for (int bit = 0; bit < 8; ++bit) {
      const int shift = byte_order_msb ? 7 - bit : bit;
      out.push_back((c >> shift) & 1 ? '1' : '0');
    }
  }
  return out;
}

std::string a2b_bin(const std::string& a, bool byte_order_msb) {
  // Rounds up, so 9 digits give 2 bytes; the bits without a digit stay zero.
  std::string out((a.size() + 7) / 8, '\0');
  for (size_t byte = 0; byte < out.size(); ++byte) {
    unsigned char c = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const size_t at = byte * 8 + bit;
      if (at >= a.size() || a[at] == '\0') break;
      // Any character other than "0" sets its bit, not just "1".
      if (a[at] != '0') c |= 1 << (byte_order_msb ? 7 - bit : bit);
    }
    out[byte] = static_cast<char>(c);
  }
  return out;
}

// ---- File names, shell words, byte strings, line endings ----

void EscapeFileName(StringPiece src, std::string* dst) {
  // "." and ".." would name the folder or its parent: escape their dots.
  const bool only_dots = (src == "." || src == "..");
  dst->reserve(dst->size() + src.size());
  for (char c : src) {
    if (c == '/') {
      dst->push_back('~');
    } else if (kFileNameSafeCharSet.Test(c) && !only_dots) {
      dst->push_back(c);
    } else {
      // Through unsigned char, since shifting a negative char would give an index outside the
      // digit table. A "~" in the name becomes %7e, which keeps it apart from an escaped slash.
      const unsigned char b = c;
      dst->push_back('%');
      dst->push_back(kHexDigits[b >> 4]);
      dst->push_back(kHexDigits[b & 15]);
    }
  }
}

// Reverses EscapeFileName and appends to dst. A "%" with fewer than two characters after it is
// copied as it is.
void UnescapeFileName(StringPiece src, std::string* dst) {
  const char* const end = src.end();
  for (const char* p = src.data(); p != end; ++p) {
    if (*p == '~') {
      dst->push_back('/');
    } else if (*p == '%' && end - p >= 3) {
      dst->push_back(static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2])));
      p += 2;
    } else {
      dst->push_back(*p);
    }
  }
}

std::string ShellEscape(StringPiece src) {
  // An empty word must be written as a pair of quotes, or the shell would see no argument at all.
  if (src.empty()) return "''";
  if (src.find_first_not_of(kDontNeedShellEscapeChars) == StringPiece::npos) {
    return src.ToString();
  }
  // Single quotes keep everything literal in a shell but cannot contain a single quote, so a word
  // with one goes on to double quotes.
  if (src.find('\'') == StringPiece::npos) return "'" + src.ToString() + "'";
  std::string out = "\"";
  for (char c : src) {
    // These four keep a special meaning inside double quotes and need a backslash: it's $5 becomes
    // "it's \$5".
    if (c == '"' || c == '$' || c == '\\' || c == '`') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

void ByteStringToAscii(const std::string& bytes, int bytes_to_read, std::string* out) {
  // A count beyond the string is cut to its size; the comparison is in 64 bits so that a large
  // size is not narrowed first. A negative count survives it and fails the CHECK.
  bytes_to_read = static_cast<int>(std::min<int64_t>(bytes_to_read, bytes.size()));
  CHECK(bytes_to_read >= 0);
  b2a_hex(reinterpret_cast<const unsigned char*>(bytes.data()), out, bytes_to_read);
}

// Replaces out and accepts only an even number of hex digits, in either case. When a bad digit is
// found, out keeps the bytes decoded before it.
bool ByteStringFromAscii(const std::string& hex, std::string* out) {
  out->clear();
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (!ascii_isxdigit(hex[i]) || !ascii_isxdigit(hex[i + 1])) return false;
    out->push_back(static_cast<char>(HexValue(hex[i]) * 16 + HexValue(hex[i + 1])));
  }
  return true;
}

void CleanStringLineEndings(const std::string& src, std::string* dst, bool auto_end_last_line) {
  std::string cleaned = src;
  // Cleans a copy first, so the final newline depends on src alone and text already in dst is not
  // touched.
  CleanStringLineEndings(&cleaned, auto_end_last_line);
  dst->append(cleaned);
}

// Turns each CR LF and each lone CR into one LF, in place: a CR LF b CR c becomes a LF b LF c.
// Every step writes no more than it reads, so out never passes in and unread text is not
// overwritten.
void CleanStringLineEndings(std::string* str, bool auto_end_last_line) {
  const size_t n = str->size();
  char* const s = &(*str)[0];
  size_t out = 0;
  size_t in = 0;
  while (in < n) {
    // Copy the stretch up to the next carriage return at once.
    const void* cr = memchr(s + in, '\r', n - in);
    const size_t stop = cr == nullptr ? n : static_cast<const char*>(cr) - s;
    // Until the first CR LF both positions are equal and nothing has to move; afterwards the
    // ranges may overlap, hence memmove.
    if (out != in) memmove(s + out, s + in, stop - in);
    out += stop - in;
    in = stop;
    if (in == n) break;
    s[out++] = '\n';
    in += (in + 1 < n && s[in + 1] == '\n') ? 2 : 1;
  }
  str->resize(out);
  // An empty result gets no newline, and one that already ends in a newline gets no second.
  if (auto_end_last_line && out > 0 && (*str)[out - 1] != '\n') str->push_back('\n');
}

}  // namespace strings
