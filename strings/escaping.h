// Escaping and unescaping: C escapes, backslash escapes over a byte set,
// quoted-printable, Base64, Base32, hexadecimal, bit strings, file names,
// shell words and line endings.
//
// Bad input is reported through results (false, -1, 0); nothing here logs
// except the lenient UnescapeCEscapeSequences, whose errors are records.
// Functions that write into a caller's char buffer never write past the
// size they are given, or, without a size, past the maximum they state.
#ifndef STRINGS_ESCAPING_H_
#define STRINGS_ESCAPING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mobile/base/export.h"
#include "strings/stringpiece.h"

namespace strings {

// A set of byte values.
class MQ_EXPORT CharSet {
 public:
  CharSet() : bits_{0, 0, 0, 0} {}
  // Every byte of chars is a member.
  explicit CharSet(StringPiece chars);

  bool Test(char c) const {
    const unsigned char b = static_cast<unsigned char>(c);
    return (bits_[b >> 6] >> (b & 63)) & 1;
  }
  void Add(char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    bits_[b >> 6] |= uint64_t{1} << (b & 63);
  }

 private:
  uint64_t bits_[4];
};

// Bytes that a shell word may hold unquoted.
MQ_EXPORT extern const char kDontNeedShellEscapeChars[];

// ---- C escaping ----

// \n \r \t \" \' \\ as two-character escapes; other bytes outside 0x20-0x7E
// as \xhh (use_hex) or \ooo. With utf8_safe, bytes from 0x80 are kept. A hex
// digit right after a \x escape is escaped too, so it cannot extend it.
MQ_EXPORT std::string CEscapeInternal(const char* source, int length, bool use_hex,
                                      bool utf8_safe);

MQ_EXPORT std::string CEscape(StringPiece src);
MQ_EXPORT std::string CHexEscape(StringPiece src);
MQ_EXPORT std::string Utf8SafeCEscape(StringPiece src);
MQ_EXPORT std::string Utf8SafeCHexEscape(StringPiece src);

// src with every double quote doubled, NUL-terminated in dest; returns the
// length without the NUL, or -1 when that does not fit in dest_len bytes.
MQ_EXPORT int EscapeStrForCSV(const char* src, char* dest, int dest_len);

// ---- C unescaping ----
//
// Strict: false at the first bad escape, with its text in *error when error
// is given. The char* forms need room for source.size() bytes (the output is
// never longer) and may unescape in place (dest == source.data()). The
// string forms leave *dest holding what was decoded before an error.
// The ForNullTerminatedString forms copy an escape of value 0 unchanged.

MQ_EXPORT bool CUnescapeInternal(StringPiece source, bool leave_nulls_escaped, char* dest,
                                 int* dest_len, std::string* error);
MQ_EXPORT bool CUnescapeInternal(StringPiece source, bool leave_nulls_escaped,
                                 std::string* dest, std::string* error);
MQ_EXPORT bool CUnescape(StringPiece source, char* dest, int* dest_len, std::string* error);
MQ_EXPORT bool CUnescape(StringPiece source, std::string* dest, std::string* error);
MQ_EXPORT bool CUnescapeForNullTerminatedString(StringPiece source, char* dest,
                                                int* dest_len, std::string* error);
MQ_EXPORT bool CUnescapeForNullTerminatedString(StringPiece source, std::string* dest,
                                                std::string* error);

// Lenient: decodes the NUL-terminated source into dest (room for
// strlen(source) + 1 bytes; may be source itself), reporting each bad escape
// as an ERROR record, or into *errors when given, and going on. Returns the
// output length; the output is NUL-terminated.
MQ_EXPORT int UnescapeCEscapeSequences(const char* source, char* dest);
MQ_EXPORT int UnescapeCEscapeSequences(const char* source, char* dest,
                                       std::vector<std::string>* errors);
MQ_EXPORT int UnescapeCEscapeString(const std::string& src, std::string* dest);
MQ_EXPORT int UnescapeCEscapeString(const std::string& src, std::string* dest,
                                    std::vector<std::string>* errors);
MQ_EXPORT std::string UnescapeCEscapeString(const std::string& src);

// ---- Backslash escaping over a byte set ----

// Appends src with a backslash before every byte of to_escape.
MQ_EXPORT void BackslashEscape(StringPiece src, const CharSet& to_escape, std::string* dest);
// Appends src with the backslash dropped before every byte of to_unescape.
MQ_EXPORT void BackslashUnescape(StringPiece src, const CharSet& to_unescape,
                                 std::string* dest);
// First position of a byte of chars that no backslash escapes, or npos.
MQ_EXPORT StringPiece::size_type BackslashUnescapedFind(StringPiece src, const CharSet& chars);

// ---- Quoted text ----

MQ_EXPORT std::string QuotedPrintableUnescape(StringPiece source);
MQ_EXPORT std::string QEncodingUnescape(StringPiece source);

// ---- Base64 ----

MQ_EXPORT int CalculateBase64EscapedLen(int input_len, bool do_padding);
MQ_EXPORT int CalculateBase64EscapedLen(int input_len);

// Encodes szsrc bytes into dest (szdest bytes, no NUL); returns the length
// written, or 0 for empty input or when the output does not fit.
MQ_EXPORT int Base64EscapeInternal(const unsigned char* src, int szsrc, char* dest,
                                   int szdest, const char* base64, bool do_padding);
MQ_EXPORT int Base64Escape(const unsigned char* src, int szsrc, char* dest, int szdest);
MQ_EXPORT int WebSafeBase64Escape(const unsigned char* src, int szsrc, char* dest,
                                  int szdest, bool do_padding);
// The string forms replace *dest.
MQ_EXPORT void Base64Escape(const unsigned char* src, int szsrc, std::string* dest,
                            bool do_padding);
MQ_EXPORT void WebSafeBase64Escape(const unsigned char* src, int szsrc, std::string* dest,
                                   bool do_padding);
MQ_EXPORT void Base64Escape(StringPiece src, std::string* dest);
MQ_EXPORT void WebSafeBase64Escape(StringPiece src, std::string* dest);
MQ_EXPORT void WebSafeBase64EscapeWithPadding(StringPiece src, std::string* dest);

// Decodes szsrc bytes (whitespace skipped, a NUL ends the input, "=" or "."
// pad) with the given 256-entry table into dest (szdest bytes; null counts
// only); returns the decoded length, or -1 for bad input or no room.
MQ_EXPORT int Base64UnescapeInternal(const char* src, int szsrc, char* dest, int szdest,
                                     const signed char* unbase64);
MQ_EXPORT int WebSafeBase64Unescape(const char* src, int szsrc, char* dest, int szdest);
// The string forms replace *dest; on failure it is left empty.
MQ_EXPORT bool Base64Unescape(StringPiece src, std::string* dest);
MQ_EXPORT bool WebSafeBase64Unescape(StringPiece src, std::string* dest);

// ---- Base32 ----

MQ_EXPORT int CalculateBase32EscapedLen(size_t input_len);
// Encode with "=" padding into dest; the length written, or 0 for empty input
// or when a group of 8 characters does not fit.
MQ_EXPORT int Base32Escape(const unsigned char* src, size_t szsrc, char* dest, size_t szdest);
MQ_EXPORT bool Base32Escape(const std::string& src, std::string* dest);
MQ_EXPORT int Base32HexEscape(const unsigned char* src, size_t szsrc, char* dest,
                              size_t szdest);
MQ_EXPORT bool Base32HexEscape(const std::string& src, std::string* dest);
// Decodes the standard alphabet in either case; the length written, or -1.
MQ_EXPORT int Base32Unescape(const char* src, size_t slen, char* dest, size_t szdest);
MQ_EXPORT bool Base32Unescape(const char* src, size_t slen, std::string* dest);
// A-Z, 2-7 or "=".
MQ_EXPORT bool ValidBase32Byte(char c);
MQ_EXPORT void FiveBytesToEightBase32Digits(const unsigned char* in_bytes, char* out);
MQ_EXPORT void GeneralFiveBytesToEightBase32Digits(const unsigned char* in_bytes, char* out,
                                                   const char* alphabet);
// Digits outside the standard alphabet (either case) count as 0.
MQ_EXPORT void EightBase32DigitsToFiveBytes(const char* in, unsigned char* bytes_out);
MQ_EXPORT void EightBase32DigitsToTenHexDigits(const char* in, char* out);
MQ_EXPORT void TenHexDigitsToEightBase32Digits(const char* in, char* out);

// ---- Hexadecimal and bits ----

// 2 * num lower-case digits into to (no NUL).
MQ_EXPORT void b2a_hex(const unsigned char* from, char* to, int num);
// Appends to *to.
MQ_EXPORT void b2a_hex(const unsigned char* from, std::string* to, int num);
MQ_EXPORT std::string b2a_hex(const char* from, int num);
MQ_EXPORT std::string b2a_hex(StringPiece b);
// num bytes from 2 * num digits; a non-hex character counts as 0.
MQ_EXPORT void a2b_hex(const char* from, unsigned char* to, int num);
MQ_EXPORT void a2b_hex(const char* from, char* to, int num);
// Appends to *to.
MQ_EXPORT void a2b_hex(const char* from, std::string* to, int num);
MQ_EXPORT std::string a2b_hex(StringPiece a);
MQ_EXPORT std::string b2a_bin(const std::string& b, bool byte_order_msb);
MQ_EXPORT std::string a2b_bin(const std::string& a, bool byte_order_msb);

// ---- File names, shell words, byte strings, line endings ----

// Appends src with "/" as "~" and bytes outside [a-zA-Z0-9._-] as %hh. A name
// of only dots ("." or "..") has its dots escaped too, so it never names the
// folder itself or its parent.
MQ_EXPORT void EscapeFileName(StringPiece src, std::string* dst);
MQ_EXPORT void UnescapeFileName(StringPiece src, std::string* dst);

MQ_EXPORT std::string ShellEscape(StringPiece src);

// Appends the hex of the first min(bytes_to_read, size) bytes to *out.
MQ_EXPORT void ByteStringToAscii(const std::string& bytes, int bytes_to_read,
                                 std::string* out);
MQ_EXPORT bool ByteStringFromAscii(const std::string& hex, std::string* out);

// CR LF and lone CR become LF; with auto_end_last_line a non-empty text gets
// a final LF.
MQ_EXPORT void CleanStringLineEndings(std::string* str, bool auto_end_last_line);
// Appends the cleaned src to dst.
MQ_EXPORT void CleanStringLineEndings(const std::string& src, std::string* dst,
                                      bool auto_end_last_line);

}  // namespace strings

#endif  // STRINGS_ESCAPING_H_
