// Byte-string search and the seeded byte hash of the hashed string
// containers; C-string, std::string and raw-memory utilities. "Ignoring case"
// means ASCII case only; whitespace is \t \n \v \f \r and blank.
#ifndef STRINGS_UTIL_H_
#define STRINGS_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "mobile/base/export.h"
#include "strings/stringpiece.h"

// Seed of every string hash in the system.
inline constexpr uint32_t kStringHashSeed = 314159265;  // 0x12B9B0A1

// First occurrence of needle in haystack, or null. An empty needle matches
// at the haystack's start.
MQ_EXPORT const char* memmatch(const char* haystack, size_t haystack_length,
                               const char* needle, size_t needle_length);

// Seeded 32-bit hash of length bytes; the empty input hashes to seed.
uint32_t HashBytes32(const char* bytes, size_t length, uint32_t seed);

// ---- Prefixes, suffixes and small tests (null means "no") ----

// str + prefix_len when str starts with prefix, else null.
MQ_EXPORT const char* strnprefix(const char* str, int str_len, const char* prefix,
                                 int prefix_len);
MQ_EXPORT const char* strncaseprefix(const char* str, int str_len, const char* prefix,
                                     int prefix_len);
// Where the suffix starts in str when str ends with it, else null.
MQ_EXPORT const char* strcasesuffix(const char* str, const char* suffix);
MQ_EXPORT const char* strnsuffix(const char* str, int str_len, const char* suffix,
                                 int suffix_len);
MQ_EXPORT const char* strncasesuffix(const char* str, int str_len, const char* suffix,
                                     int suffix_len);

MQ_EXPORT bool IsAscii(const char* str, int len);
namespace strings {
// Every byte is 0x20-0x7E.
MQ_EXPORT bool IsPrint(StringPiece str);
}  // namespace strings
MQ_EXPORT bool OnlyWhitespace(StringPiece str);

// Past the identifier ([A-Za-z_][A-Za-z0-9_]*) that str starts with, or null.
MQ_EXPORT const char* AdvanceIdentifier(const char* str);
MQ_EXPORT bool IsIdentifier(const char* str);

// ---- Searches ----

// First needle lying wholly within the first haystack_len bytes of haystack
// (which ends at its NUL); an empty needle matches at haystack.
MQ_EXPORT const char* strnstr(const char* haystack, const char* needle, size_t haystack_len);
MQ_EXPORT const char* gstrcasestr(const char* haystack, const char* needle);
MQ_EXPORT const char* gstrncasestr(const char* haystack, const char* needle, size_t len);
// Within the first n bytes, the first separator byte preceded by prefix and
// followed by suffix (ignoring case; either may be null or empty); points at
// the prefix's start.
MQ_EXPORT const char* gstrncasestr_split(const char* str, const char* prefix, char separator,
                                         const char* suffix, size_t n);
// First match ignoring case and every byte that is not a letter or digit,
// in both texts; points at the match's first letter or digit.
MQ_EXPORT const char* strcasestr_alnum(const char* haystack, const char* needle);
// needle as a whole field between delimiters (or the text's ends).
MQ_EXPORT const char* strstr_delimited(const char* haystack, const char* needle, char delimiter);
// The n-th c in str (n from 1), or null.
MQ_EXPORT const char* strchrnth(const char* str, char c, int n);
// The n-th separator when n > 0 and there is one, else the last one.
MQ_EXPORT const char* AdjustedLastPos(const char* str, char separator, int n);
// Position of the n-th c from the start (or the end), or StringPiece::npos.
MQ_EXPORT StringPiece::size_type FindNth(StringPiece s, char c, int n);
MQ_EXPORT StringPiece::size_type ReverseFindNth(StringPiece s, char c, int n);
namespace strings {
// The first "\n", "\r\n" or lone "\r"; the empty view at the end when none.
MQ_EXPORT StringPiece FindEol(StringPiece s);
}  // namespace strings
// Occurrences of substring, overlapping ones included; substring must not
// be empty.
MQ_EXPORT int CountSubstring(StringPiece text, StringPiece substring);
// First occurrence (ignoring case unless case_sensitive); an empty needle
// matches at the start.
MQ_EXPORT const char* int_memmatch(const char* haystack, size_t haystack_len,
                                   const char* needle, size_t needle_len,
                                   bool case_sensitive);
// Difference of the first differing lower-cased bytes, else 0.
MQ_EXPORT int memcasecmp(const char* s1, const char* s2, size_t len);
// Byte-range forms of strrchr, strspn, strcspn and strpbrk; the sets are
// NUL-terminated.
MQ_EXPORT const char* memrchr(const char* s, int c, size_t len);
MQ_EXPORT size_t memspn(const char* s, size_t len, const char* accept);
MQ_EXPORT size_t memcspn(const char* s, size_t len, const char* reject);
MQ_EXPORT const char* mempbrk(const char* s, size_t len, const char* accept);

// ---- Building and changing strings ----

// Appends s to *out with the first (or every, left to right) oldsub replaced.
MQ_EXPORT void StringReplace(StringPiece s, StringPiece oldsub, StringPiece newsub,
                             bool replace_all, std::string* out);
MQ_EXPORT std::string StringReplace(StringPiece s, StringPiece oldsub, StringPiece newsub,
                                    bool replace_all);
// Replaces every occurrence in *s, left to right; the number replaced.
MQ_EXPORT int GlobalReplaceSubstring(StringPiece substring, StringPiece replacement,
                                     std::string* s);
MQ_EXPORT void FastStringAppend(std::string* s, const char* data, int len);
// new[] copies with a NUL (strndup stops at a NUL or after n bytes); null
// for a null str.
MQ_EXPORT char* strndup_with_new(const char* str, int n);
MQ_EXPORT char* strdup_with_new(const char* str);
// A malloc'ed copy, or null.
MQ_EXPORT char* memdup(const char* s, size_t len);
// separator after every interval bytes, never at the end.
MQ_EXPORT void UniformInsertString(std::string* s, int interval, const char* separator);
// separator at each of the ascending byte positions in indices.
MQ_EXPORT void InsertString(std::string* s, const std::vector<uint32_t>& indices,
                            const char* separator);
// strsep: the token at *stringp, cut at the first delimiter byte; *stringp
// moves past it (null after the last token).
MQ_EXPORT char* gstrsep(char** stringp, const char* delimiters);
// vsnprintf's count when the output fit, else 0.
MQ_EXPORT int SafeSnprintf(char* str, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ---- Scanning and order ----

// The first word of the_string (null when none); *end_ptr gets its end.
MQ_EXPORT const char* ScanForFirstWord(const char* the_string, const char** end_ptr);
namespace strings {
MQ_EXPORT StringPiece ScanForFirstWord(StringPiece input);
}  // namespace strings
// The smallest string above every string starting with prefix; empty when
// there is none.
MQ_EXPORT std::string PrefixSuccessor(StringPiece prefix);
// The smallest string above s.
MQ_EXPORT std::string ImmediateSuccessor(StringPiece s);
// Sets *separator to a short string in [start, limit).
MQ_EXPORT void FindShortestSeparator(StringPiece start, StringPiece limit,
                                     std::string* separator);
// Reads up to the delimiter (not stored) into *line, which is emptied
// first; false at end of file or on a stream error, *line holding what was
// read.
MQ_EXPORT bool GetlineFromStdioFile(FILE* file, std::string* line, char delimiter);

// Size of FastTimeToBuffer's output, NUL included.
inline constexpr int kFastTimeToBufferSize = 30;
// "Thu, 01 Jan 1970 00:00:01 GMT" (UTC) for seconds (0: now), or "Invalid:"
// and the seconds when the time cannot be shown. Returns buffer.
MQ_EXPORT char* FastTimeToBuffer(time_t seconds, char* buffer);

#endif  // STRINGS_UTIL_H_
